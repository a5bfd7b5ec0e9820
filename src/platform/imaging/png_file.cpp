#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/imaging/codec_files.h"
#include "platform/imaging/pixel_buffer.h"

namespace quorvex {
namespace {

[[noreturn]] void Fail(png_structp codec, png_const_charp) { png_longjmp(codec, 1); }
void Silence(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp codec, png_bytep out, std::size_t count) {
  auto& rest = *static_cast<FileBytes*>(png_get_io_ptr(codec));
  if (count > rest.size()) png_error(codec, "");
  std::memcpy(out, rest.data(), count);
  rest = rest.subspan(count);
}

// One row as libpng gives it, grey or red, green and blue, each perhaps with alpha, into a row of the matrix.
void StoreRow(const std::uint8_t* in, int width, int inChannels, int outChannels, std::uint8_t* out) {
  const bool hasAlpha = inChannels % 2 == 0;
  const int colours = hasAlpha ? inChannels - 1 : inChannels;
  for (int x = 0; x < width; ++x, in += inChannels) {
    const int alpha = hasAlpha ? in[colours] : 255;
    for (int channel = 0; channel < outChannels; ++channel) *out++ = OnWhite(in[channel % colours], alpha);
  }
}

class PngReader {
 public:
  PngReader(FileBytes bytes, const QVTimeoutChecker& deadline)
      : m_rest(bytes),
        m_deadline(deadline),
        m_codec(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Silence)) {
    if (m_codec) m_info = png_create_info_struct(m_codec);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&m_codec, &m_info, nullptr); }

  // No object with a destructor lives in this frame, which the codec may leave by a long jump.
  QVMatrix Read() {
    if (!m_info || setjmp(png_jmpbuf(m_codec))) return {};
    png_set_read_fn(m_codec, &m_rest, ReadFromMemory);
    png_read_info(m_codec, m_info);
    const int outChannels = IsGrey() ? 1 : 3;
    png_set_expand(m_codec);
    png_set_strip_16(m_codec);
    const int passes = png_set_interlace_handling(m_codec);
    png_read_update_info(m_codec, m_info);
    const int inChannels = png_get_channels(m_codec, m_info);
    m_image = QVMatrix::Uninitialized(static_cast<int>(png_get_image_height(m_codec, m_info)),
                                      static_cast<int>(png_get_image_width(m_codec, m_info)), outChannels);
    if (m_image.empty()) return {};
    // An interlaced image comes in passes over all rows, so it needs them all at once.
    const std::size_t rowBytes = png_get_rowbytes(m_codec, m_info);
    m_rows.resize(rowBytes * (passes > 1 ? m_image.GetRows() : 1));
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = 0; y < m_image.GetRows(); ++y) {
        if (y % kRowsBetweenClockReadings == 0 && m_deadline.IsNeedExiting()) return {};
        // Rows that are stored as they come need no copy.
        if (passes == 1 && inChannels == outChannels) {
          png_read_row(m_codec, m_image.ptr(y), nullptr);
          continue;
        }
        std::uint8_t* row = m_rows.data() + (passes > 1 ? y * rowBytes : 0);
        png_read_row(m_codec, row, nullptr);
        if (passes == 1) StoreRow(row, m_image.GetCols(), inChannels, outChannels, m_image.ptr(y));
      }
    }
    for (int y = 0; passes > 1 && y < m_image.GetRows(); ++y) {
      StoreRow(m_rows.data() + y * rowBytes, m_image.GetCols(), inChannels, outChannels, m_image.ptr(y));
    }
    return m_image;
  }

 private:
  // A palette of greys only makes a grey image as well.
  bool IsGrey() const {
    const int type = png_get_color_type(m_codec, m_info);
    if (!(type & PNG_COLOR_MASK_COLOR)) return true;
    png_colorp palette = nullptr;
    int count = 0;
    if (type != PNG_COLOR_TYPE_PALETTE || !png_get_PLTE(m_codec, m_info, &palette, &count)) return false;
    return std::all_of(palette, palette + count,
                       [](const png_color& c) { return c.red == c.green && c.red == c.blue; });
  }

  QVMatrix m_image;
  FileBytes m_rest;
  QVTimeoutChecker m_deadline;
  png_structp m_codec;
  png_infop m_info = nullptr;
  std::vector<std::uint8_t> m_rows;
};

}  // namespace

QVMatrix ReadPngFile(FileBytes bytes, const QVTimeoutChecker& deadline) { return PngReader(bytes, deadline).Read(); }

}  // namespace quorvex
