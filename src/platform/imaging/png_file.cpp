#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <opencv2/core/hal/intrin.hpp>
#include <vector>

#include "platform/imaging/codec_files.h"
#include "platform/imaging/pixel_buffer.h"

namespace quorvex {
namespace {

[[noreturn]] void PngFileFail(png_structp codec, png_const_charp) { png_longjmp(codec, 1); }
void PngFileSilence(png_structp, png_const_charp) {}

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

// Which neighbour the Paeth filter predicts from depends only on how far left and up lie from above-left: it is the
// one nearest to left + up - above-left, left before up before above-left on a tie, found by where that threshold
// lies against the smaller and the larger of left and up. The table holds, for every pair of differences, what the
// prediction adds to above-left, modulo 256, at `PaethEntry(up - aboveLeft) + left - aboveLeft`.
constexpr int kPaethRow = 512;
constexpr int PaethEntry(int upStep) { return (upStep + 255) * kPaethRow + 255; }

const std::uint8_t* PaethSteps() {
  static const std::vector<std::uint8_t> steps = [] {
    std::vector<std::uint8_t> table(PaethEntry(255) + 256);
    for (int up = -255; up <= 255; ++up) {
      for (int left = -255; left <= 255; ++left) {
        const int threshold = -(left + up);
        const int low = std::min(left, up), high = std::max(left, up);
        const int guess = threshold <= low ? high : high <= threshold ? low : 0;
        table[PaethEntry(up) + left] = static_cast<std::uint8_t>(guess);
      }
    }
    return table;
  }();
  return steps.data();
}

// What the Paeth filter of a row needs beside the pixel to the left, made ahead for the whole row: where each pixel's
// row of the table starts, shifted back by above-left, and the filtered byte plus above-left.
struct PaethRoom {
  explicit PaethRoom(int width) : entries(width), sums(width) {}
  std::vector<std::uint32_t> entries;
  std::vector<std::uint8_t> sums;
};

void PreparePaethRow(const std::uint8_t* in, const std::uint8_t* above, int width, PaethRoom& room) {
  const auto prepare = [&](int x) {
    const int aboveLeft = x > 0 ? above[x - 1] : 0;
    room.entries[x] = static_cast<std::uint32_t>(PaethEntry(above[x] - aboveLeft) - aboveLeft);
    room.sums[x] = static_cast<std::uint8_t>(in[x] + aboveLeft);
  };
  int x = 0;
  if (width > 0) prepare(x++);
#if CV_SIMD128
  // PaethEntry(up - aboveLeft) - aboveLeft = up * 512 + 255 * 513 - aboveLeft * 513, sixteen pixels at a time: each
  // pixel's up and above-left side by side, weighted and added in one step.
  const cv::v_int32x4 offset = cv::v_setall_s32(PaethEntry(0));
  const cv::v_int16x8 weights(512, -513, 512, -513, 512, -513, 512, -513);
  for (; x + cv::v_uint8x16::nlanes <= width; x += cv::v_uint8x16::nlanes) {
    const cv::v_uint8x16 up = cv::v_load(above + x), aboveLeft = cv::v_load(above + x - 1);
    cv::v_store(room.sums.data() + x, cv::v_add_wrap(cv::v_load(in + x), aboveLeft));
    cv::v_uint16x8 ups[2], aboveLefts[2];
    cv::v_expand(up, ups[0], ups[1]);
    cv::v_expand(aboveLeft, aboveLefts[0], aboveLefts[1]);
    for (int half = 0; half < 2; ++half) {
      cv::v_uint16x8 pairs[2];
      cv::v_zip(ups[half], aboveLefts[half], pairs[0], pairs[1]);
      for (int quarter = 0; quarter < 2; ++quarter) {
        const cv::v_int32x4 entry = cv::v_dotprod(cv::v_reinterpret_as_s16(pairs[quarter]), weights) + offset;
        cv::v_store(room.entries.data() + x + 8 * half + 4 * quarter, cv::v_reinterpret_as_u32(entry));
      }
    }
  }
#endif
  for (; x < width; ++x) prepare(x);
}

// Undoes the filter of one row of an eight-bit grey image against the row above (all zero above the first row),
// from the row as it was inflated into the row of the image.
bool UnfilterGreyRow(int filter, const std::uint8_t* in, std::uint8_t* row, const std::uint8_t* above, int width,
                     PaethRoom& room) {
  switch (filter) {
    case 0:
      std::copy_n(in, width, row);
      return true;
    case 1: {
      std::uint8_t left = 0;
      for (int x = 0; x < width; ++x) left = row[x] = static_cast<std::uint8_t>(in[x] + left);
      return true;
    }
    case 2:
      for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(in[x] + above[x]);
      return true;
    case 3: {
      int left = 0;
      for (int x = 0; x < width; ++x) left = row[x] = static_cast<std::uint8_t>(in[x] + ((left + above[x]) >> 1));
      return true;
    }
    case 4: {
      // Only the look-up of the table waits for the pixel to the left.
      PreparePaethRow(in, above, width, room);
      const std::uint8_t* const steps = PaethSteps();
      const std::uint32_t* const entries = room.entries.data();
      const std::uint8_t* const sums = room.sums.data();
      const auto unfilter = [&](std::size_t x, std::uint8_t left) {
        return row[x] = static_cast<std::uint8_t>(sums[x] + steps[entries[x] + left]);
      };
      // Four pixels a turn of the loop, which then counts and tests a quarter as often.
      std::uint8_t left = 0;
      std::size_t x = 0;
      for (const std::size_t end = width; x + 4 <= end; x += 4) {
        left = unfilter(x + 3, unfilter(x + 2, unfilter(x + 1, unfilter(x, left))));
      }
      for (const std::size_t end = width; x < end; ++x) left = unfilter(x, left);
      return true;
    }
    default:
      return false;
  }
}

// The compressed rows of a file whose image data stand in one run of chunks, each with a sound checksum, right
// before a sound end chunk; they inflate into the rows one after the other. The data's own header and checksum are
// read here, as the inflater would read them, so that the checksum of the rows is summed sixteen bytes at a time.
class ImageDataStream {
 public:
  explicit ImageDataStream(FileBytes bytes) {
    std::size_t at = FindPngChunk(bytes, "IDAT");
    if (at == kNotInFile) return;
    for (at -= kPngChunkHead; at + kPngChunkFrame <= bytes.size();) {
      const std::uint32_t length = BigEndian(bytes, at, 4);
      if (length > 0x7fffffffu || length > bytes.size() - at - kPngChunkFrame) return;
      const FileBytes named = bytes.subspan(at + 4, 4 + length);
      if (BigEndian(bytes, at + kPngChunkHead + length, 4) != crc32(0, named.data(), static_cast<uInt>(named.size())))
        return;
      if (AsText(named).substr(0, 4) != "IDAT") {
        m_sound = length == 0 && AsText(named) == "IEND";
        break;
      }
      m_chunks.push_back(named.subspan(4));
      at += kPngChunkFrame + length;
    }
    m_sound = m_sound && ReadHeader() && inflateInit2(&m_stream, -m_windowBits) == Z_OK;
    m_open = m_sound;
  }
  ImageDataStream(const ImageDataStream&) = delete;
  ImageDataStream& operator=(const ImageDataStream&) = delete;
  ~ImageDataStream() {
    if (m_open) inflateEnd(&m_stream);
  }

  bool Sound() const { return m_sound; }

  // Exactly count bytes, or false.
  bool Inflate(std::uint8_t* out, std::size_t count) {
    m_stream.next_out = out;
    m_stream.avail_out = static_cast<uInt>(count);
    while (m_stream.avail_out > 0) {
      if (m_ended || !Feed() || !Step()) return false;
    }
    return true;
  }

  // The stream ends right here, with no data of the image left over and no chunk unread.
  bool EndsHere() {
    std::uint8_t spare = 0;
    while (!m_ended && Feed()) {
      m_stream.next_out = &spare;
      m_stream.avail_out = 1;
      if (!Step() || m_stream.avail_out == 0) return false;
    }
    return m_ended && m_stream.avail_in == 0 &&
           std::all_of(m_chunks.begin() + m_next, m_chunks.end(), [](FileBytes chunk) { return chunk.empty(); });
  }

 private:
  // The two bytes before the compressed data: the method, the size of the window, no preset dictionary.
  bool ReadHeader() {
    constexpr int kDeflate = 8;
    constexpr int kLeastWindowBits = 8, kMostWindowBits = 15;
    constexpr std::uint8_t kPresetDictionary = 0x20;
    std::array<std::uint8_t, 2> header{};
    if (!Take(header)) return false;
    m_windowBits = (header[0] >> 4) + kLeastWindowBits;
    return (header[0] << 8 | header[1]) % 31 == 0 && (header[0] & 0x0f) == kDeflate &&
           m_windowBits <= kMostWindowBits && !(header[1] & kPresetDictionary);
  }

  // One call of the inflater. What it gives joins the checksum, which follows the end of the compressed data.
  bool Step() {
    std::uint8_t* const from = m_stream.next_out;
    const int status = inflate(&m_stream, Z_NO_FLUSH);
    m_checksum = Adler32(m_checksum, {from, m_stream.next_out});
    if (status != Z_STREAM_END) return status == Z_OK;
    std::array<std::uint8_t, 4> stored{};
    m_ended = Take(stored) && BigEndian(stored, 0, 4) == m_checksum;
    return m_ended;
  }

  // The next bytes of input, across chunks.
  template <std::size_t kCount>
  bool Take(std::array<std::uint8_t, kCount>& bytes) {
    for (std::uint8_t& byte : bytes) {
      if (!Feed()) return false;
      byte = *m_stream.next_in++;
      --m_stream.avail_in;
    }
    return true;
  }

  // Input is at hand, from the next chunk if need be.
  bool Feed() {
    while (m_stream.avail_in == 0) {
      if (m_next == m_chunks.size()) return false;
      m_stream.next_in = const_cast<Bytef*>(m_chunks[m_next].data());
      m_stream.avail_in = static_cast<uInt>(m_chunks[m_next++].size());
    }
    return true;
  }

  std::vector<FileBytes> m_chunks;
  std::size_t m_next = 0;
  z_stream m_stream{};
  int m_windowBits = 0;
  std::uint32_t m_checksum = 1;
  bool m_sound = false;
  bool m_open = false;
  bool m_ended = false;
};

class PngReader {
 public:
  PngReader(FileBytes bytes, const QVTimeoutChecker& deadline)
      : m_bytes(bytes),
        m_rest(bytes),
        m_deadline(deadline),
        m_codec(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFileFail, PngFileSilence)) {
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
    if (IsPlainGrey()) {
      const DirectRead read = ReadGreyRowsDirectly();
      if (read != DirectRead::NotPossible) return read == DirectRead::Done ? m_image : QVMatrix{};
    }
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
  enum class DirectRead { Done, OutOfTime, NotPossible };

  // Eight-bit grey, rows one after the other, no transparent grey: the rows stand in the file as they are stored.
  bool IsPlainGrey() const {
    return png_get_color_type(m_codec, m_info) == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(m_codec, m_info) == 8 &&
           png_get_interlace_type(m_codec, m_info) == PNG_INTERLACE_NONE &&
           png_get_filter_type(m_codec, m_info) == PNG_FILTER_TYPE_BASE &&
           !png_get_valid(m_codec, m_info, PNG_INFO_tRNS);
  }

  // Such rows are inflated and unfiltered here, which the codec does a byte at a time. Anything unusual in the
  // image data, which the codec might answer with an error or a warning, leaves the file to the codec.
  DirectRead ReadGreyRowsDirectly() {
    ImageDataStream stream(m_bytes);
    if (!stream.Sound()) return DirectRead::NotPossible;
    const int width = static_cast<int>(png_get_image_width(m_codec, m_info));
    m_image = QVMatrix::Uninitialized(static_cast<int>(png_get_image_height(m_codec, m_info)), width, 1);
    if (m_image.empty()) return DirectRead::NotPossible;
    // The rows between two clock readings are inflated at once, each behind its filter byte: the inflater works
    // fastest on long stretches of output.
    const std::size_t rowBytes = static_cast<std::size_t>(width) + 1;
    std::vector<std::uint8_t> inflated(rowBytes * std::min(kRowsBetweenClockReadings, m_image.GetRows()));
    const std::vector<std::uint8_t> zeros(width);
    PaethRoom paeth(width);
    for (int top = 0; top < m_image.GetRows(); top += kRowsBetweenClockReadings) {
      if (m_deadline.IsNeedExiting()) return DirectRead::OutOfTime;
      const int rows = std::min(kRowsBetweenClockReadings, m_image.GetRows() - top);
      if (!stream.Inflate(inflated.data(), rowBytes * rows)) return DirectRead::NotPossible;
      for (int y = top; y < top + rows; ++y) {
        const std::uint8_t* in = inflated.data() + (y - top) * rowBytes;
        if (!UnfilterGreyRow(in[0], in + 1, m_image.ptr(y), y == 0 ? zeros.data() : m_image.ptr(y - 1), width, paeth))
          return DirectRead::NotPossible;
      }
    }
    return stream.EndsHere() ? DirectRead::Done : DirectRead::NotPossible;
  }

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
  FileBytes m_bytes;
  FileBytes m_rest;
  QVTimeoutChecker m_deadline;
  png_structp m_codec;
  png_infop m_info = nullptr;
  std::vector<std::uint8_t> m_rows;
};

}  // namespace

QVMatrix ReadPngFile(FileBytes bytes, const QVTimeoutChecker& deadline) { return PngReader(bytes, deadline).Read(); }

std::uint32_t Adler32(std::uint32_t checksum, FileBytes bytes) {
  constexpr std::uint32_t kModulus = 65521;
  // The most bytes whose sums stay within 32 bits before they are reduced.
  constexpr std::size_t kMostUnreduced = 5552;
  std::uint32_t sum = checksum & 0xffff, sumOfSums = checksum >> 16;
  for (std::size_t start = 0; start < bytes.size(); start += kMostUnreduced) {
    const FileBytes part = bytes.subspan(start, std::min(kMostUnreduced, bytes.size() - start));
    std::size_t i = 0;
#if CV_SIMD128
    // Over n bytes the sum of sums grows by n times the sum before them and by each byte times the count of bytes
    // from it to the end. For sixteen at a time: each byte's count within its sixteen, and sixteen times the sum of
    // the bytes before its sixteen.
    const std::size_t sixteens = part.size() / 16;
    if (sixteens > 0) {
      const cv::v_int16x8 ones = cv::v_setall_s16(1);
      const cv::v_int16x8 firstCounts(16, 15, 14, 13, 12, 11, 10, 9), secondCounts(8, 7, 6, 5, 4, 3, 2, 1);
      cv::v_int32x4 sums = cv::v_setzero_s32(), sumsBefore = sums, counted = sums;
      for (std::size_t k = 0; k < sixteens; ++k) {
        cv::v_uint16x8 first, second;
        cv::v_expand(cv::v_load(part.data() + 16 * k), first, second);
        const cv::v_int16x8 a = cv::v_reinterpret_as_s16(first), b = cv::v_reinterpret_as_s16(second);
        sumsBefore += sums;
        sums += cv::v_dotprod(a, ones) + cv::v_dotprod(b, ones);
        counted += cv::v_dotprod(a, firstCounts) + cv::v_dotprod(b, secondCounts);
      }
      i = 16 * sixteens;
      sumOfSums = static_cast<std::uint32_t>((sumOfSums + std::uint64_t{sum} * i +
                                              16 * static_cast<std::uint64_t>(cv::v_reduce_sum(sumsBefore)) +
                                              static_cast<std::uint64_t>(cv::v_reduce_sum(counted))) %
                                             kModulus);
      sum = static_cast<std::uint32_t>((sum + static_cast<std::uint64_t>(cv::v_reduce_sum(sums))) % kModulus);
    }
#endif
    for (; i < part.size(); ++i) {
      sum += part[i];
      sumOfSums += sum;
    }
    sum %= kModulus;
    sumOfSums %= kModulus;
  }
  return sumOfSums << 16 | sum;
}

}  // namespace quorvex
