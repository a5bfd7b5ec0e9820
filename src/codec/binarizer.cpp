#include "codec/binarizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <opencv2/core/hal/intrin.hpp>
#include <optional>
#include <vector>

namespace quorvex::codec {
namespace {

constexpr int kBucketShift = 3;
constexpr int kBucketCount = 256 >> kBucketShift;
// Counts in 64 bits, and so the scores made from them: a valley score multiplies a count by up to about 4,400, which
// leaves 32 bits once a bucket holds some 490,000 pixels (rows of a very wide image) and would then pick a wrong
// valley. Below that the scores are those of 32-bit counts.
using Histogram = std::array<int64_t, kBucketCount>;

constexpr int kFixedThreshold = 100;

// Thresholds are means over this many blocks each way.
constexpr int kNeighbourhood = 5;
// A block with no more contrast than this is of one colour.
constexpr int kMaxUniformRange = 24;

void CountPixels(const uint8_t* row, int from, int to, Histogram& histogram) {
  for (int x = from; x < to; ++x) ++histogram[row[x] >> kBucketShift];
}

// `estimateBlackPoint`: the bottom of the valley between the highest peak and the one that best combines height with
// distance from it.
std::optional<int> EstimateBlackPoint(const Histogram& histogram) {
  // Peaks two buckets apart or closer (a sixteenth of the 32) leave no valley between them.
  constexpr int kMinPeakDistance = 3;
  const int highest = static_cast<int>(std::ranges::max_element(histogram) - histogram.begin());
  const auto weight = [&](int i) { return histogram[i] * MathUtils::Square(i - highest); };
  int second = 0;
  for (int i = 1; i < kBucketCount; ++i) {
    if (weight(i) > weight(second)) second = i;
  }
  const auto [dark, light] = std::minmax(highest, second);
  if (light - dark < kMinPeakDistance) return std::nullopt;

  const auto depth = [&, dark = dark, light = light](int i) {
    return MathUtils::Square(i - dark) * (light - i) * (histogram[highest] - histogram[i]);
  };
  // Starting with the bucket below the lighter peak is the same as starting from a score of -1: no score is negative.
  int valley = light - 1;
  for (int i = light - 2; i > dark; --i) {
    if (depth(i) > depth(valley)) valley = i;
  }
  return valley << kBucketShift;
}

QVMatrix BlackBelow(const QVMatrix& source, int threshold) {
  QVMatrix binary = QVMatrix::Uninitialized(source.GetRows(), source.GetCols());
  const int columns = source.GetCols();
  for (int y = 0; y < binary.GetRows(); ++y) {
    const uint8_t* const pixels = source.ptr(y);
    uint8_t* const out = binary.ptr(y);
    int x = 0;
#if CV_SIMD128
    // Sixteen pixels at a time, while the threshold is a level: none lies below 0, every one below 256.
    if (threshold >= 0 && threshold <= 255) {
      const cv::v_uint8x16 level = cv::v_setall_u8(static_cast<uint8_t>(threshold));
      for (; x + cv::v_uint8x16::nlanes <= columns; x += cv::v_uint8x16::nlanes) {
        cv::v_store(out + x, cv::v_load(pixels + x) < level);
      }
    }
#endif
    for (; x < columns; ++x) out[x] = pixels[x] < threshold ? kInk : kPaper;
  }
  return binary;
}

// The truncated mean of a sum that is not negative. Most counts are a whole neighbourhood or a square block of a
// power of two, which need no division.
int MeanOf(int64_t sum, int count) {
  constexpr int kWholeNeighbourhood = kNeighbourhood * kNeighbourhood;
  if (count == kWholeNeighbourhood) return static_cast<int>(sum / kWholeNeighbourhood);
  // The highest bit by a bit scan: the usual test of a single bit becomes a call for a population count here.
  const int highestBit = std::bit_width(static_cast<unsigned>(count)) - 1;
  if (count == 1 << highestBit) return static_cast<int>(sum >> highestBit);
  return static_cast<int>(sum / count);
}

// Square blocks along one side of an image. The last is moved back so that it fits, and overlaps its neighbour.
struct BlockAxis {
  BlockAxis(int pixels, int shift)
      : length(pixels), size(std::min(1 << shift, pixels)), count(((pixels - 1) >> shift) + 1) {}

  int Offset(int block) const { return std::min(block * size, length - size); }
  int NeighbourhoodSize() const { return std::min(kNeighbourhood, count); }
  int NeighbourhoodStart(int block) const {
    return std::clamp(block - kNeighbourhood / 2, 0, count - NeighbourhoodSize());
  }

  int length;
  int size;
  int count;
};

// Minimum, maximum and sum of each column of a band of rows, whole rows at a time, sixteen columns at a time. The
// first row starts the extremes. The sums are taken in 16 bits over as many rows as fit, and then added up.
struct ColumnStatistics {
  void Measure(const QVMatrix& source, int top, int rowCount) {
    constexpr int kRowsIn16Bits = 65535 / 255;
    const int width = source.GetCols();
    minima.assign(source.ptr(top), source.ptr(top) + width);
    maxima = minima;
    sums.resize(width);
    partSums.resize(width);
    for (int part = top; part < top + rowCount; part += kRowsIn16Bits) {
      std::ranges::fill(partSums, 0);
      for (int y = part; y < std::min(part + kRowsIn16Bits, top + rowCount); ++y) AddRow(source.ptr(y), width);
      for (int x = 0; x < width; ++x) sums[x] = (part == top ? 0 : sums[x]) + partSums[x];
    }
  }

  void AddRow(const uint8_t* row, int width) {
    int x = 0;
#if CV_SIMD128
    for (; x + cv::v_uint8x16::nlanes <= width; x += cv::v_uint8x16::nlanes) {
      const cv::v_uint8x16 pixels = cv::v_load(row + x);
      cv::v_store(minima.data() + x, cv::v_min(cv::v_load(minima.data() + x), pixels));
      cv::v_store(maxima.data() + x, cv::v_max(cv::v_load(maxima.data() + x), pixels));
      cv::v_uint16x8 low, high;
      cv::v_expand(pixels, low, high);
      uint16_t* const at = partSums.data() + x;
      cv::v_store(at, cv::v_load(at) + low);
      cv::v_store(at + 8, cv::v_load(at + 8) + high);
    }
#endif
    for (; x < width; ++x) {
      minima[x] = std::min(minima[x], row[x]);
      maxima[x] = std::max(maxima[x], row[x]);
      partSums[x] = static_cast<uint16_t>(partSums[x] + row[x]);
    }
  }

  std::vector<uint8_t> minima;
  std::vector<uint8_t> maxima;
  // Plain zero-filled vectors are the working arrays (no `NewIntArray`).
  std::vector<int> sums;
  std::vector<uint16_t> partSums;
};

// Each block's extremes are taken over all its rows, a band of rows at a time, sixteen columns at once. Stopping a
// block's extremes at its first row of enough contrast gives the same black point: the mean still takes every pixel,
// and a range that has passed the uniform limit stays past it.
// Pixels are read through each row's own pointer rather than as one buffer of rows the width long, so that a view
// into a larger image, whose rows lie further apart, is read right.
class BlockThresholder {
 public:
  BlockThresholder(const QVMatrix& source, int shift)
      : m_source(source),
        m_columns(source.GetCols(), shift),
        m_rows(source.GetRows(), shift),
        m_blackPoints(m_rows.count, m_columns.count) {
    ColumnStatistics band;
    for (int y = 0; y < m_rows.count; ++y) {
      band.Measure(source, m_rows.Offset(y), m_rows.size);
      for (int x = 0; x < m_columns.count; ++x) m_blackPoints.at(x, y) = CalcBlackPoint(band, x, y);
    }
  }

  // Where blocks overlap, a pixel is black when either block finds it so. Rows of the last block that the block
  // before it has already written are added to, the others written anew.
  QVMatrix Binarize() const {
    QVMatrix binary = QVMatrix::Uninitialized(m_rows.length, m_columns.length);
    int written = 0;
    ForEachRow([&](int y, const uint8_t* pixels, const uint8_t* thresholds) {
      uint8_t* out = binary.ptr(y);
      if (y < written) {
        for (int x = 0; x < m_columns.length; ++x) out[x] |= pixels[x] <= thresholds[x] ? kInk : kPaper;
      } else {
        for (int x = 0; x < m_columns.length; ++x) out[x] = pixels[x] <= thresholds[x] ? kInk : kPaper;
      }
      written = std::max(written, y + 1);
    });
    return binary;
  }

  // The same straight into bits, which start clear and are only ever set.
  BitMatrix BinarizeToBits() const {
    BitMatrix bits(m_columns.length, m_rows.length);
    ForEachRow([&](int y, const uint8_t* pixels, const uint8_t* thresholds) {
      for (int x = 0; x < m_columns.length; ++x) {
        if (pixels[x] <= thresholds[x]) bits.set(x, y);
      }
    });
    return bits;
  }

 private:
  // Hands each image row of each row of blocks on with the thresholds of its pixels: within a row of blocks, the
  // larger of two overlapping blocks' thresholds, so that a pixel either block finds black is black.
  template <typename Write>
  void ForEachRow(Write write) const {
    std::vector<uint8_t> thresholds(m_columns.length);
    const std::vector<int> sums = SumBlackPoints();
    for (int blockY = 0; blockY < m_rows.count; ++blockY) {
      std::ranges::fill(thresholds, 0);
      for (int blockX = 0; blockX < m_columns.count; ++blockX) {
        const uint8_t threshold = CalcThreshold(sums, blockX, blockY);
        const int left = m_columns.Offset(blockX), right = left + m_columns.size;
        for (int x = left; x < right; ++x) thresholds[x] = std::max(thresholds[x], threshold);
      }
      const int top = m_rows.Offset(blockY);
      for (int y = top; y < top + m_rows.size; ++y) write(y, m_source.ptr(y), thresholds.data());
    }
  }

  uint8_t CalcBlackPoint(const ColumnStatistics& band, int blockX, int blockY) const {
    int minimum = 255, maximum = 0;
    int64_t sum = 0;
    const int left = m_columns.Offset(blockX);
    for (int x = left; x < left + m_columns.size; ++x) {
      minimum = std::min<int>(minimum, band.minima[x]);
      maximum = std::max<int>(maximum, band.maxima[x]);
      sum += band.sums[x];
    }
    if (maximum - minimum > kMaxUniformRange) return MeanOf(sum, m_columns.size * m_rows.size);

    // A uniform block is background, unless it is darker than the black points next to it.
    if (blockX > 0 && blockY > 0) {
      const int neighbours = (m_blackPoints.at(blockX, blockY - 1) + 2 * m_blackPoints.at(blockX - 1, blockY) +
                              m_blackPoints.at(blockX - 1, blockY - 1)) /
                             4;
      if (minimum < neighbours) return neighbours;
    }
    return minimum / 2;
  }

  // The sums of the black points above and to the left of each block corner, a row of corners at a time.
  std::vector<int> SumBlackPoints() const {
    const int corners = m_columns.count + 1;
    std::vector<int> sums(static_cast<std::size_t>(corners) * (m_rows.count + 1));
    for (int y = 0; y < m_rows.count; ++y) {
      int row = 0;
      for (int x = 0; x < m_columns.count; ++x) {
        row += m_blackPoints.at(x, y);
        sums[(y + 1) * corners + x + 1] = sums[y * corners + x + 1] + row;
      }
    }
    return sums;
  }

  // The mean black point of the blocks around one.
  uint8_t CalcThreshold(const std::vector<int>& sums, int blockX, int blockY) const {
    const int width = m_columns.NeighbourhoodSize(), height = m_rows.NeighbourhoodSize();
    const int left = m_columns.NeighbourhoodStart(blockX), top = m_rows.NeighbourhoodStart(blockY);
    const int corners = m_columns.count + 1;
    const auto at = [&](int x, int y) { return sums[y * corners + x]; };
    const int sum = at(left + width, top + height) - at(left, top + height) - at(left + width, top) + at(left, top);
    return MeanOf(sum, width * height);
  }

  const QVMatrix& m_source;
  const BlockAxis m_columns;
  const BlockAxis m_rows;
  // One for each block, in a byte: every black point is a mean of pixels, half of one or a mean of other black
  // points, so none exceeds 255.
  QVMatrix m_blackPoints;
};

int ChooseBlockShift(const QVMatrix& source, int requested) {
  constexpr int kLargeImageSide = 1024;
  constexpr int kLargeImageShift = 6;
  constexpr int kSmallImageShift = 3;
  // A block of 2^20 pixels a side is more than any image; a larger shift would overflow the block size.
  constexpr int kMaxShift = 20;
  if (requested > 0) return std::min(requested, kMaxShift);
  return std::min(source.GetCols(), source.GetRows()) >= kLargeImageSide ? kLargeImageShift : kSmallImageShift;
}

}  // namespace

BitMatrix Binarizer::Deliver(const QVMatrix& binaryImage) {
  if (!m_keepImage) return CreateBitMatrixFromImage(binaryImage);
  m_binaryImage = binaryImage;
  // Marked as two-level, which it is: later cuts and warps of it then neither interpolate nor bring in a grey border.
  m_binaryImage.SetBinary(true);
  return {};
}

BitArray& Binarizer::PrepareRow(BitArray& row) const {
  if (row.getSize() >= m_source.GetCols()) {
    row.clear();
  } else {
    row = BitArray(m_source.GetCols());
  }
  return row;
}

bool GlobalHistogramBinarizer::getBlackRow(int y, BitArray& row) {
  const int width = m_source.GetCols();
  const uint8_t* pixels = m_source.ptr(y);
  PrepareRow(row);
  Histogram histogram{};
  CountPixels(pixels, 0, width, histogram);
  const auto blackPoint = EstimateBlackPoint(histogram);
  if (!blackPoint) return false;

  for (int x = 1; x < width - 1; ++x) {
    const int sharpened = (4 * pixels[x] - pixels[x - 1] - pixels[x + 1]) >> 1;
    if (sharpened < *blackPoint) row.set(x);
  }
  return true;
}

// The histogram is a local of each call rather than a member: nothing needs it between calls.
BitMatrix GlobalHistogramBinarizer::getBlackMatrix() {
  // An image without pixels has no black point.
  if (m_source.empty()) return {};
  // Four rows through the middle three fifths stand for the image.
  const int width = m_source.GetCols(), height = m_source.GetRows();
  Histogram histogram{};
  for (int fifth = 1; fifth < 5; ++fifth) {
    CountPixels(m_source.ptr(height * fifth / 5), width / 5, 4 * width / 5, histogram);
  }
  const auto blackPoint = EstimateBlackPoint(histogram);
  if (!blackPoint && !m_keepImage) return {};
  return Deliver(BlackBelow(m_source, blackPoint.value_or(0)));
}

std::unique_ptr<Binarizer> GlobalHistogramBinarizer::createBinarizer(const QVMatrix& source) const {
  return std::make_unique<GlobalHistogramBinarizer>(source);
}

HybridBinarizer::HybridBinarizer(const QVMatrix& source, int shift, bool keepImage)
    : GlobalHistogramBinarizer(source, keepImage) {
  shift = ChooseBlockShift(source, shift);
  const bool tooSmallForBlocks = std::max(source.GetCols(), source.GetRows()) < kNeighbourhood << shift;
  if (tooSmallForBlocks) {
    m_blackMatrix = GlobalHistogramBinarizer::getBlackMatrix();
    return;
  }
  const BlockThresholder thresholder(source, shift);
  // An output that cannot be allocated throws, as every allocation of the library does, rather than leaving the
  // binarizer quietly without a result; the reader's entry points catch it.
  if (keepImage) {
    Deliver(thresholder.Binarize());
  } else {
    m_blackMatrix = thresholder.BinarizeToBits();
  }
}

bool HybridBinarizer::getBlackRow(int y, BitArray& row) {
  if (m_blackMatrix.empty()) return false;
  m_blackMatrix.getRow(y, row);
  return true;
}

std::unique_ptr<Binarizer> HybridBinarizer::createBinarizer(const QVMatrix& source) const {
  return std::make_unique<HybridBinarizer>(source, 0, false);
}

BinarizerToNothing::BinarizerToNothing(const QVMatrix& source, bool keepImage) : Binarizer(source, keepImage) {
  if (keepImage) Deliver(BlackBelow(source, kFixedThreshold));
}

bool BinarizerToNothing::getBlackRow(int y, BitArray& row) {
  PrepareRow(row);
  for (int x = 1; x < m_source.GetCols() - 1; ++x) {
    if (m_source.at(x, y) < kFixedThreshold) row.set(x);
  }
  return true;
}

BitMatrix BinarizerToNothing::getBlackMatrix() {
  return CreateBitMatrixFromImage(BlackBelow(m_source, kFixedThreshold));
}

std::unique_ptr<Binarizer> BinarizerToNothing::createBinarizer(const QVMatrix& source) const {
  return std::make_unique<BinarizerToNothing>(source, false);
}

}  // namespace quorvex::codec
