// The JPEG library's header needs these first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "platform/imaging/codec_files.h"

namespace quorvex {
namespace {

// The manager has to stay the first member: the library only knows its address, and JpegFileFail
// casts that address back to the whole hook to reach `failure`.
struct ErrorHook {
  jpeg_error_mgr manager;
  std::jmp_buf failure;
};

// The library expects its error exit not to return. The jump lands in Read's setjmp, whose result
// of 1 makes Read give an empty image.
[[noreturn]] void JpegFileFail(j_common_ptr codec) {
  std::longjmp(reinterpret_cast<ErrorHook*>(codec->err)->failure, 1);
}
void JpegFileSilence(j_common_ptr) {}

// Adobe's writers store the four inks inverted, as most CMYK files are.
void CmykToRgb(const std::uint8_t* inks, int width, bool isInverted, std::uint8_t* out) {
  for (int x = 0; x < width; ++x, inks += 4) {
    // From here on 255 means no ink, so the product darkens a channel by its own ink and by black.
    // With 200 and 100 it is (20000 + 127) / 255 = 78; the 127 rounds to the nearest level.
    const int black = isInverted ? inks[3] : 255 - inks[3];
    for (int channel = 0; channel < 3; ++channel) {
      const int ink = isInverted ? inks[channel] : 255 - inks[channel];
      *out++ = static_cast<std::uint8_t>((ink * black + 127) / 255);
    }
  }
}

class JpegReader {
 public:
  JpegReader(FileBytes bytes, const QVTimeoutChecker& deadline) : m_bytes(bytes), m_deadline(deadline) {
    m_codec.err = jpeg_std_error(&m_hook.manager);
    m_hook.manager.error_exit = JpegFileFail;
    m_hook.manager.output_message = JpegFileSilence;
    jpeg_create_decompress(&m_codec);
  }
  // A copy's codec would still point to the error manager inside the first reader.
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader() { jpeg_destroy_decompress(&m_codec); }

  // No object with a destructor lives in this frame, which the codec may leave by a long jump.
  QVMatrix Read() {
    if (setjmp(m_hook.failure)) return {};
    m_codec.mem->max_memory_to_use = static_cast<long>(kJpegBaseWorkBytes + kJpegWorkBytesPerFileByte * m_bytes.size());
    jpeg_mem_src(&m_codec, m_bytes.data(), static_cast<unsigned long>(m_bytes.size()));
    jpeg_read_header(&m_codec, TRUE);
    const bool isCmyk = m_codec.jpeg_color_space == JCS_CMYK || m_codec.jpeg_color_space == JCS_YCCK;
    // The library turns YCCK into CMYK but neither into RGB, so CmykToRgb does that last step row
    // by row.
    m_codec.out_color_space = m_codec.num_components == 1 ? JCS_GRAYSCALE : isCmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&m_codec);
    m_image = QVMatrix::Uninitialized(static_cast<int>(m_codec.output_height), static_cast<int>(m_codec.output_width),
                                      isCmyk ? 3 : m_codec.output_components);
    // Empty when the header announces more than kMaxImagePixels.
    if (m_image.empty()) return {};
    if (isCmyk) m_inks.resize(std::size_t{4} * m_codec.output_width);
    while (m_codec.output_scanline < m_codec.output_height) {
      if (IsPastDeadline() || !ReadRow(isCmyk)) return {};
    }
    jpeg_finish_decompress(&m_codec);
    return m_image;
  }

 private:
  bool ReadRow(bool isCmyk) {
    // Taken before the read, which moves output_scanline on to the next row.
    std::uint8_t* row = m_image.ptr(static_cast<int>(m_codec.output_scanline));
    JSAMPROW target = isCmyk ? m_inks.data() : row;
    if (jpeg_read_scanlines(&m_codec, &target, 1) != 1) return false;
    if (isCmyk) CmykToRgb(m_inks.data(), m_image.GetCols(), m_codec.saw_Adobe_marker, row);
    return true;
  }

  QVMatrix m_image;
  // The clock is read at row 0 and then once every kRowsBetweenClockReadings rows.
  bool IsPastDeadline() const {
    return m_codec.output_scanline % kRowsBetweenClockReadings == 0 && m_deadline.IsNeedExiting();
  }

  FileBytes m_bytes;
  QVTimeoutChecker m_deadline;
  ErrorHook m_hook;
  jpeg_decompress_struct m_codec{};
  std::vector<std::uint8_t> m_inks;
};

}  // namespace

QVMatrix ReadJpegFile(FileBytes bytes, const QVTimeoutChecker& deadline) { return JpegReader(bytes, deadline).Read(); }

}  // namespace quorvex
