#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <opencv2/core/hal/intrin.hpp>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/codec_files.h"
#include "platform/imaging/inflate.h"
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

// The rows of an eight-bit grey image are unfiltered sixteen at a time, one in each lane of a vector, as a wavefront:
// each lane works one pixel behind the lane before it, so that the pixels above and above-left of a lane's pixel are
// what the lane before it found one and two steps earlier. The lanes then go on side by side instead of each pixel
// waiting on the one to its left. Lane 0 carries the row above the group as it stands (with no filter), so a group
// unfilters fifteen rows.
using Lanes = std::array<cv::v_uint8x16, cv::v_uint8x16::nlanes>;
constexpr int kLanes = cv::v_uint8x16::nlanes;
constexpr int kGroupRows = kLanes - 1;

enum RowFilter : std::uint8_t { kNone, kLeft, kUp, kMean, kPaeth, kFilterCount };

// For each filter, all ones in the lanes of the rows that use it.
struct LaneFilters {
  cv::v_uint8x16 left, up, mean, paeth;
};

// Sixteen vectors of sixteen bytes turned rows into columns: each turn interleaves vector i with vector i + 8, which
// rotates the four bits of the vector and the four of the byte, taken as one number, by one; four turns swap them.
void Transpose(Lanes& lanes) {
  for (int turn = 0; turn < 4; ++turn) {
    Lanes next;
    for (int i = 0; i < kLanes / 2; ++i) cv::v_zip(lanes[i], lanes[i + kLanes / 2], next[2 * i], next[2 * i + 1]);
    lanes = next;
  }
}

// What each lane's filter predicts from the pixels to the left, above and above-left, bit for bit as the filters
// define it, in eight bits. Paeth's guess left + up - aboveLeft lies |up - aboveLeft| from left, |left - aboveLeft|
// from up, and from above-left as far as the sum of the two signed differences. Each difference is taken as its
// parts above and below zero, saturated, one of which is zero; the distance from above-left is then the difference
// of the sum of the parts above and the sum of those below. Only a sum of two parts of one sign can exceed 255, and
// saturated it still compares with the other two distances as the true sum does, since neither of them exceeds 255.
// Where every lane with a row uses Paeth's filter, only Paeth's guess is made.
template <bool kPaethOnly>
cv::v_uint8x16 Predict(const cv::v_uint8x16& left, const cv::v_uint8x16& up, const cv::v_uint8x16& aboveLeft,
                       const LaneFilters& filters) {
  const cv::v_uint8x16 upOver = up - aboveLeft, upUnder = aboveLeft - up;
  const cv::v_uint8x16 leftOver = left - aboveLeft, leftUnder = aboveLeft - left;
  const cv::v_uint8x16 fromLeft = upOver | upUnder, fromUp = leftOver | leftUnder;
  const cv::v_uint8x16 fromAboveLeft = cv::v_absdiff(upOver + leftOver, upUnder + leftUnder);
  // a <= b, unsigned: nothing is left of a less b.
  const cv::v_uint8x16 zero = cv::v_setzero_u8();
  const cv::v_uint8x16 leftNearest = (fromLeft - cv::v_min(fromUp, fromAboveLeft)) == zero;
  const cv::v_uint8x16 upNearer = (fromUp - fromAboveLeft) == zero;
  const cv::v_uint8x16 paeth = cv::v_select(leftNearest, left, cv::v_select(upNearer, up, aboveLeft));
  if constexpr (kPaethOnly) return paeth & filters.paeth;
  // The mean rounded down: the bits both have, and half of those only one has, shifted in sixteen bits and masked.
  const cv::v_uint8x16 either = cv::v_reinterpret_as_u8(cv::v_reinterpret_as_u16(left ^ up) >> 1);
  const cv::v_uint8x16 mean = cv::v_add_wrap(left & up, either & cv::v_setall_u8(0x7f));
  return (left & filters.left) | (up & filters.up) | (mean & filters.mean) | (paeth & filters.paeth);
}

// One row for each lane, from the filtered bytes to the pixels, width pixels each. Lane k's pixel x is found at step
// x + k; the steps go sixteen at a time, each lane's sixteen bytes turned into a column of the sixteen steps. Before
// its first pixel every lane holds zero, as the filters take left of the first pixel; past its last it holds what
// nothing reads.
template <bool kPaethOnly>
void UnfilterLanes(const std::array<const std::uint8_t*, kLanes>& in, const std::array<std::uint8_t*, kLanes>& out,
                   int width, const LaneFilters& filters) {
  // Where sixteen steps lie wholly inside every lane's row, its bytes are loaded and stored as they are; elsewhere
  // one by one, those outside the row taken as zero and left out.
  const auto inRow = [width](int x, int j) { return x + j >= 0 && x + j < width; };
  cv::v_uint8x16 left = cv::v_setzero_u8(), aboveLeft = left;
  for (int start = 0; start < width + kLanes - 1; start += kLanes) {
    const bool inside = start >= kLanes - 1 && start + kLanes <= width;
    Lanes steps;
    if (inside) {
      for (int k = 0; k < kLanes; ++k) steps[k] = cv::v_load(in[k] + start - k);
    } else {
      for (int k = 0, x = start; k < kLanes; ++k, --x) {
        alignas(16) std::array<std::uint8_t, kLanes> bytes{};
        for (int j = 0; j < kLanes; ++j) bytes[j] = inRow(x, j) ? in[k][x + j] : 0;
        steps[k] = cv::v_load_aligned(bytes.data());
      }
    }
    Transpose(steps);
    for (cv::v_uint8x16& step : steps) {
      const cv::v_uint8x16 up = cv::v_rotate_left<1>(left);
      left = step = cv::v_add_wrap(step, Predict<kPaethOnly>(left, up, aboveLeft, filters));
      aboveLeft = up;
    }
    Transpose(steps);
    if (inside) {
      for (int k = 0; k < kLanes; ++k) cv::v_store(out[k] + start - k, steps[k]);
    } else {
      for (int k = 0, x = start; k < kLanes; ++k, --x) {
        alignas(16) std::array<std::uint8_t, kLanes> bytes;
        cv::v_store_aligned(bytes.data(), steps[k]);
        for (int j = 0; j < kLanes; ++j) {
          if (inRow(x, j)) out[k][x + j] = bytes[j];
        }
      }
    }
  }
}

// Up to fifteen rows of the image from `first` on, inflated one after the other each behind its filter byte, unfiltered
// below the row `above`. The lanes without a row read `zeros` and write `spare`, each as long as a row. False for a
// filter that does not exist.
bool UnfilterGreyRows(const std::uint8_t* inflated, int rows, const std::uint8_t* above, QVMatrix& image, int first,
                      const std::uint8_t* zeros, std::uint8_t* spare) {
  const int width = image.GetCols();
  std::array<const std::uint8_t*, kLanes> in;
  std::array<std::uint8_t*, kLanes> out;
  in.fill(zeros);
  out.fill(spare);
  in[0] = above;
  alignas(16) std::array<std::array<std::uint8_t, kLanes>, kFilterCount> users{};
  bool paethOnly = true;
  for (int k = 1; k <= rows; ++k) {
    const std::uint8_t* const row = inflated + static_cast<std::size_t>(k - 1) * (width + 1);
    if (row[0] >= kFilterCount) return false;
    users[row[0]][k] = 0xff;
    paethOnly = paethOnly && (row[0] == kPaeth || row[0] == kNone);
    in[k] = row + 1;
    out[k] = image.ptr(first + k - 1);
  }
  const LaneFilters filters{cv::v_load_aligned(users[kLeft].data()), cv::v_load_aligned(users[kUp].data()),
                            cv::v_load_aligned(users[kMean].data()), cv::v_load_aligned(users[kPaeth].data())};
  // A lane with no filter or no row takes no guess, which Paeth's guess masked by its users gives as well.
  if (paethOnly) {
    UnfilterLanes<true>(in, out, width, filters);
  } else {
    UnfilterLanes<false>(in, out, width, filters);
  }
  return true;
}

// The compressed rows of a file whose image data stand in one run of chunks, each with a sound checksum, right
// before a sound end chunk; they inflate into the rows one after the other. The data's own header and checksum are
// read here, so that the checksum of the rows is summed sixteen bytes at a time. Data in more than one chunk are
// joined for the inflater.
class ImageDataStream {
 public:
  explicit ImageDataStream(FileBytes bytes) {
    std::size_t at = FindPngChunk(bytes, "IDAT");
    if (at == kNotInFile) return;
    std::vector<FileBytes> chunks;
    for (at -= kPngChunkHead; at + kPngChunkFrame <= bytes.size();) {
      const std::uint32_t length = BigEndian(bytes, at, 4);
      if (length > 0x7fffffffu || length > bytes.size() - at - kPngChunkFrame) return;
      const FileBytes named = bytes.subspan(at + 4, 4 + length);
      if (BigEndian(bytes, at + kPngChunkHead + length, 4) != Crc32(0, named)) return;
      if (AsText(named).substr(0, 4) != "IDAT") {
        m_sound = length == 0 && AsText(named) == "IEND";
        break;
      }
      chunks.push_back(named.subspan(4));
      at += kPngChunkFrame + length;
    }
    if (chunks.size() == 1) {
      m_data = chunks[0];
    } else {
      std::size_t size = 0;
      for (const FileBytes chunk : chunks) size += chunk.size();
      m_joined.reserve(size);
      for (const FileBytes chunk : chunks) m_joined.insert(m_joined.end(), chunk.begin(), chunk.end());
      m_data = m_joined;
    }
    m_sound = m_sound && ReadHeader();
  }
  ImageDataStream(const ImageDataStream&) = delete;
  ImageDataStream& operator=(const ImageDataStream&) = delete;

  bool Sound() const { return m_sound; }

  // Pieces of at most longestPiece bytes will be asked for, each with at least `kept` bytes before it kept.
  void Start(std::size_t longestPiece, std::size_t kept) {
    m_inflater.emplace(m_data.subspan(kHeaderBytes), m_windowBits, longestPiece, kept);
  }

  // Exactly count bytes, or null. They stand until the next call, behind the bytes given before.
  const std::uint8_t* Inflate(std::size_t count) {
    const std::uint8_t* const piece = m_inflater->Inflate(count);
    if (piece) m_checksum = Adler32(m_checksum, {piece, count});
    return piece;
  }

  // The stream ends right here, followed by its sound checksum, with no data of the image left over.
  bool EndsHere() {
    const std::optional<std::size_t> end = m_inflater->End();
    if (!end) return false;
    const FileBytes rest = m_data.subspan(kHeaderBytes + *end);
    return rest.size() == kChecksumBytes && BigEndian(rest, 0, kChecksumBytes) == m_checksum;
  }

 private:
  static constexpr std::size_t kHeaderBytes = 2, kChecksumBytes = 4;

  // The two bytes before the compressed data: the method, the size of the window, no preset dictionary.
  bool ReadHeader() {
    constexpr int kDeflate = 8;
    constexpr int kLeastWindowBits = 8, kMostWindowBits = 15;
    constexpr std::uint8_t kPresetDictionary = 0x20;
    if (m_data.size() < kHeaderBytes) return false;
    m_windowBits = (m_data[0] >> 4) + kLeastWindowBits;
    return (m_data[0] << 8 | m_data[1]) % 31 == 0 && (m_data[0] & 0x0f) == kDeflate &&
           m_windowBits <= kMostWindowBits && !(m_data[1] & kPresetDictionary);
  }

  std::vector<std::uint8_t> m_joined;
  FileBytes m_data;
  std::optional<Inflater> m_inflater;
  int m_windowBits = 0;
  std::uint32_t m_checksum = 1;
  bool m_sound = false;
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
    // fastest on long stretches of output. Rows too few to fill a group wait in front of the next ones, which are
    // inflated behind them, but for the last of the image.
    const int height = m_image.GetRows();
    const std::size_t rowBytes = static_cast<std::size_t>(width) + 1;
    stream.Start(rowBytes * std::min(kRowsBetweenClockReadings, height), rowBytes * (kGroupRows - 1));
    const std::vector<std::uint8_t> zeros(width);
    std::vector<std::uint8_t> spare(width);
    int waiting = 0;
    for (int top = 0; top < height; top += kRowsBetweenClockReadings) {
      if (m_deadline.IsNeedExiting()) return DirectRead::OutOfTime;
      const int rows = std::min(kRowsBetweenClockReadings, height - top);
      const std::uint8_t* const fresh = stream.Inflate(rowBytes * rows);
      if (!fresh) return DirectRead::NotPossible;
      const std::uint8_t* const inflated = fresh - waiting * rowBytes;
      waiting += rows;
      const int firstWaiting = top + rows - waiting;
      const bool last = top + rows == height;
      int done = 0;
      while (waiting - done >= kGroupRows || (last && done < waiting)) {
        const int group = std::min(kGroupRows, waiting - done), y = firstWaiting + done;
        if (!UnfilterGreyRows(inflated + done * rowBytes, group, y == 0 ? zeros.data() : m_image.ptr(y - 1), m_image, y,
                              zeros.data(), spare.data()))
          return DirectRead::NotPossible;
        done += group;
      }
      waiting -= done;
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

#if defined(__x86_64__)
// The checksum of PNG chunks is the remainder of the data, as a polynomial over two elements, divided by a polynomial
// of degree 32 (with a start and an end inverted). Sixteen bytes of data are moved on by some distance, to be added
// to the bytes there, by carry-less products of their two halves with remainders of powers of x: each product stays
// below 128 bits. The stream holds each byte's lowest bit first, so the highest power of a half is its lowest bit.
constexpr std::uint64_t kChecksumPolynomial = 0x104c11db7;

// The remainder of x to the power divided by the polynomial, as a factor of the products: the power x^d of the
// remainder at bit 63 - d, one power lower than meant, since the product of two such halves stands one bit lower.
constexpr std::uint64_t PowerRemainderFactor(unsigned power) {
  std::uint64_t remainder = 1;
  for (unsigned i = 1; i < power; ++i) {
    remainder <<= 1;
    if (remainder >> 32) remainder ^= kChecksumPolynomial;
  }
  std::uint64_t factor = 0;
  for (unsigned degree = 0; degree < 32; ++degree) factor |= (remainder >> degree & 1) << (63 - degree);
  return factor;
}

// The factors that move sixteen bytes on by kBytes bytes: for the half of the higher powers in the low lane, for the
// lower half in the high lane.
template <unsigned kBytes>
__attribute__((target("pclmul"))) __m128i MoveOnFactors() {
  constexpr std::uint64_t kLowerHalf = PowerRemainderFactor(8 * kBytes),
                          kHigherHalf = PowerRemainderFactor(8 * kBytes + 64);
  return _mm_set_epi64x(static_cast<long long>(kLowerHalf), static_cast<long long>(kHigherHalf));
}

__attribute__((target("pclmul"))) __m128i MoveOnAndAdd(__m128i sixteen, __m128i factors, __m128i there) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(sixteen, factors, 0x00), _mm_clmulepi64_si128(sixteen, factors, 0x11)), there);
}

// At least 64 bytes: four runs of sixteen are moved on by 64 bytes at a time, then joined into the last sixteen
// whole bytes, whose checksum, with the bytes after them, is the checksum of all.
__attribute__((target("pclmul"))) std::uint32_t FoldedCrc32(std::uint32_t checksum, FileBytes bytes) {
  const auto load = [&bytes](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
  };
  // The inverted start is added to the first four bytes.
  __m128i runs[4] = {_mm_xor_si128(load(0), _mm_cvtsi32_si128(static_cast<int>(~checksum))), load(16), load(32),
                     load(48)};
  std::size_t at = 64;
  const __m128i by64 = MoveOnFactors<64>(), by16 = MoveOnFactors<16>();
  for (; bytes.size() - at >= 64; at += 64) {
    for (std::size_t i = 0; i < std::size(runs); ++i) runs[i] = MoveOnAndAdd(runs[i], by64, load(at + 16 * i));
  }
  __m128i last = runs[0];
  for (std::size_t i = 1; i < std::size(runs); ++i) last = MoveOnAndAdd(last, by16, runs[i]);
  for (; bytes.size() - at >= 16; at += 16) last = MoveOnAndAdd(last, by16, load(at));
  alignas(16) std::array<std::uint8_t, 16> folded;
  _mm_store_si128(reinterpret_cast<__m128i*>(folded.data()), last);
  // Those bytes stand for all before them with the start already added: their checksum is taken from a start of none.
  const uLong before = crc32_z(0xffffffff, folded.data(), folded.size());
  return static_cast<std::uint32_t>(crc32_z(before, bytes.data() + at, bytes.size() - at));
}

// Whether the processor has carry-less products, asked once when the library is loaded.
const bool kCarryLessProducts = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") != 0;
}();
#endif

}  // namespace

std::uint32_t Crc32(std::uint32_t checksum, FileBytes bytes) {
#if defined(__x86_64__)
  if (kCarryLessProducts && bytes.size() >= 64) return FoldedCrc32(checksum, bytes);
#endif
  return static_cast<std::uint32_t>(crc32_z(checksum, bytes.data(), bytes.size()));
}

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
