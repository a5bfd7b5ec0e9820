#include "bounds/probes/neighbour_probe_line.h"

#include <algorithm>
#include <array>
#include <opencv2/core/hal/intrin.hpp>

#include "bounds/probes/pixel_profile.h"

namespace quorvex::qcr {
namespace {

constexpr int kUnreadable = -1;

// `valueAt` gives the value of a pixel, or kUnreadable for one that is to be skipped.
template <typename ValueAt>
NeighbourLineStats MeasureLinePixels(int count, int barValue, ValueAt valueAt) {
  const int half = (count + 1) / 2;
  const int third = count / 3;
  NeighbourLineStats stats;
  int previous = kUnreadable;
  int firstReadable = 0;
  for (int i = 0; i < count; ++i) {
    const int value = valueAt(i);
    if (value == kUnreadable) continue;
    if (value == barValue) {
      ++stats.barPixelCount;
      stats.halfBars[0] += i < half;
      stats.halfBars[1] += i >= count - half;
      ++stats.thirdBars[(i >= third) + (i >= count - third)];
    }
    if (value == previous) continue;
    if (previous == kUnreadable) {
      firstReadable = i;
    } else {
      ++stats.runCount;
      if (i != half) ++stats.changes[i > half];
    }
    previous = value;
  }
  // The end of the line closes the last run. With no readable pixel at all that is one run as long as the line.
  ++stats.runCount;
  ++stats.changes[1];

  stats.meanRunLength = ShareOf(count - firstReadable, stats.runCount);
  for (int i = 0; i < 2; ++i) stats.halfRatios[i] = ShareOf(stats.halfBars[i], half);
  for (int i = 0; i < 3; ++i) stats.thirdRatios[i] = ShareOf(stats.thirdBars[i], third);
  return stats;
}

// The values of a line and, as bits, where they are bars and where they differ from the value before. A probe line
// samples no more pixels than this.
struct LineValues {
  static constexpr int kMaxCount = 256;

  explicit LineValues(int valueCount) : size(valueCount) {}
  std::uint8_t* First() { return values.data() + 1; }
  int Sixteens() const { return (size + 15) / 16; }

  // Once the values are in place.
  void FindBarsAndChanges(int barValue) {
    values[0] = size > 0 ? values[1] : 0;
    // Zeros after the values, as far as the last sixteen that is read.
    std::fill(values.begin() + 1 + size, values.begin() + 1 + 16 * Sixteens(), 0);
    const bool isByte = barValue >= 0 && barValue <= 255;
    const auto store = [&](std::array<std::uint64_t, kWords>& bits, int sixteen, unsigned mask) {
      bits[sixteen / 4] |= std::uint64_t{mask} << (16 * (sixteen % 4));
    };
    for (int sixteen = 0; sixteen < Sixteens(); ++sixteen) {
      const std::uint8_t* here = values.data() + 1 + 16 * sixteen;
#if CV_SIMD128
      const cv::v_uint8x16 now = cv::v_load(here), before = cv::v_load(here - 1);
      const cv::v_uint8x16 bar = cv::v_setall_u8(static_cast<std::uint8_t>(barValue));
      if (isByte) store(bars, sixteen, static_cast<unsigned>(cv::v_signmask(now == bar)));
      store(changes, sixteen, static_cast<unsigned>(cv::v_signmask(now != before)));
#else
      unsigned barMask = 0, changeMask = 0;
      for (int i = 0; i < 16; ++i) {
        barMask |= unsigned{isByte && here[i] == barValue} << i;
        changeMask |= unsigned{here[i] != here[i - 1]} << i;
      }
      store(bars, sixteen, barMask);
      store(changes, sixteen, changeMask);
#endif
    }
  }

  // Bars outside the stretch of positions from `first` to `last` are forgotten.
  void KeepBarsWithin(int first, int last) {
    for (int word = 0; word < kWords; ++word) {
      const int low = std::clamp(first - 64 * word, 0, 64), high = std::clamp(last + 1 - 64 * word, 0, 64);
      const auto below = [](int bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; };
      bars[word] &= low < high ? below(high) & ~below(low) : 0;
    }
  }

  static constexpr int kWords = kMaxCount / 64;
  int size;
  std::array<std::uint8_t, 1 + kMaxCount> values;
  std::array<std::uint64_t, kWords> bars{};
  std::array<std::uint64_t, kWords> changes{};
};

// The build targets the base instruction set, on which std::popcount is a call into the runtime library: the bits
// are added up in place, in pairs, fours and bytes.
int CountSetBits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

// How many bits are set before each position up to `last`, from the counts of the whole words before it.
class BitsBefore {
 public:
  BitsBefore(const std::array<std::uint64_t, LineValues::kWords>& bits, int last) : m_bits(bits) {
    const int words = std::min((last + 63) / 64, LineValues::kWords);
    for (int word = 0; word < words; ++word) m_words[word + 1] = m_words[word] + CountSetBits(bits[word]);
  }

  int operator()(int position) const {
    const int word = position / 64, within = position % 64;
    return m_words[word] + (within == 0 ? 0 : CountSetBits(m_bits[word] << (64 - within)));
  }

 private:
  const std::array<std::uint64_t, LineValues::kWords>& m_bits;
  std::array<int, LineValues::kWords + 1> m_words{};
};

// The same measures of a line whose readable pixels begin at `firstReadable` and go on to its end or to pixels that
// repeat the last readable value, from its values; the bars lie in the readable stretch only. The bars of each half
// and third follow from the count of bars before the borders between them.
NeighbourLineStats MeasureReadableValues(const LineValues& line, int firstReadable) {
  const int count = line.size;
  const int half = (count + 1) / 2;
  const int third = count / 3;
  NeighbourLineStats stats;
  const BitsBefore barsBefore(line.bars, count);
  const int bars = barsBefore(count);
  const int beforeLastHalf = barsBefore(count - half), beforeLastThird = barsBefore(count - third);
  const int inFirstThird = barsBefore(third);
  stats.barPixelCount = bars;
  stats.halfBars = {barsBefore(half), bars - beforeLastHalf};
  stats.thirdBars = {inFirstThird, beforeLastThird - inFirstThird, bars - beforeLastThird};
  // A change at the middle counts as a run but in neither half; the end of the line closes the last run. No change
  // stands at the first value.
  const BitsBefore changesBefore(line.changes, count);
  const int changes = changesBefore(count);
  stats.changes = {changesBefore(half), changes - changesBefore(std::min(half + 1, count))};
  stats.runCount = changes + 1;
  ++stats.changes[1];

  stats.meanRunLength = ShareOf(count - firstReadable, stats.runCount);
  for (int k = 0; k < 2; ++k) stats.halfRatios[k] = ShareOf(stats.halfBars[k], half);
  for (int k = 0; k < 3; ++k) stats.thirdRatios[k] = ShareOf(stats.thirdBars[k], third);
  return stats;
}

}  // namespace

void BdProbeLineWithNeighbour::SetProbeLine(QVPoint start, QVPoint end, int step, int offsetScale) {
  // The pixels of a line depend on its direction and length only, so a line moved as a whole has the old pixels moved
  // alike; one moved straight across the side has also measured the old neighbours, at other offsets.
  const QVPoint moved = start - m_vertices[0];
  const bool isMoved = !m_pixels.empty() && end - m_vertices[1] == moved;
  m_vertices = {start, end};
  m_offsetScale = offsetScale;
  const int imageExtent = IsHorizontal(m_side) ? m_image->GetRows() : m_image->GetCols();
  const bool stepLeavesImage = std::ranges::any_of(m_vertices, [&](QVPoint vertex) {
    const int across = Across(vertex, m_side) + OutwardSign(m_side) * step;
    return across < 0 || across >= imageExtent;
  });
  m_step = stepLeavesImage ? 1 : step;
  // The whole judgement is cleared, side hint and half bias too: judging a line writes them before it reads them.
  judgement = {};
  // The line is pixelated here, with its sampling step, rather than when a neighbour is first asked for: every line
  // that is set is measured, and nothing reads the pixels, their count or the step before that.
  if (isMoved) {
    m_moved += moved;
  } else {
    PixelateLine();
  }
  if (!isMoved || Along(moved, m_side) != 0) {
    m_measured.clear();
    return;
  }
  // Far neighbours are seldom asked for again; they are forgotten, so that the list stays short.
  constexpr int kMostKeptOffset = 12;
  const int distance = OutwardSign(m_side) * Across(moved, m_side);
  std::erase_if(m_measured, [&](Measured& entry) {
    entry.offset -= distance;
    entry.isAskedFor = false;
    return std::abs(entry.offset) > kMostKeptOffset;
  });
}

void BdProbeLineWithNeighbour::PixelateLine() {
  m_pixelStep = SamplingStepFor(Line());
  m_pixels.clear();
  Line().Pixelate(m_pixels, m_pixelStep);
  const std::ptrdiff_t rowStep = m_image->GetWidthStep();
  m_offsets.resize(m_pixels.size());
  std::ranges::transform(m_pixels, m_offsets.begin(), [&](QVPoint pixel) { return pixel.y * rowStep + pixel.x; });
  m_moved = {};
}

inline QVPoint BdProbeLineWithNeighbour::ShiftOf(int offset) const { return MovedOutward(m_moved, m_side, offset); }

inline std::ptrdiff_t BdProbeLineWithNeighbour::IndexShift(QVPoint shift) const {
  return shift.y * m_image->GetWidthStep() + shift.x;
}

BdProbeLineWithNeighbour::Measured* BdProbeLineWithNeighbour::FindMeasured(int offset) const {
  const auto found = std::ranges::find(m_measured, offset, &Measured::offset);
  return found == m_measured.end() ? nullptr : &*found;
}

bool BdProbeLineWithNeighbour::IsNearMeasured(int count) const {
  if (count == m_step) return true;
  const Measured* known = FindMeasured(count * m_offsetScale);
  return known != nullptr && known->isAskedFor;
}

inline int BdProbeLineWithNeighbour::PixelValue(int index, int offset) const {
  return m_image->GetPixelOr(m_pixels[index] + ShiftOf(offset), kUnreadable);
}

NeighbourLineStats BdProbeLineWithNeighbour::Neighbour(int offset) const {
  if (Measured* known = FindMeasured(offset)) {
    known->isAskedFor = true;
    return known->stats;
  }
  if (PixelCount() > LineValues::kMaxCount) {
    const auto valueAt = [&](int i) { return PixelValue(i, offset); };
    return m_measured.emplace_back(offset, true, MeasureLinePixels(PixelCount(), m_barValue, valueAt)).stats;
  }
  // The pixels in the image are read without a look at the bounds. Those before and after them repeat the nearest
  // one, so that no change of colour is seen there, and their bars are forgotten.
  const auto [first, last, shift] = ReadableStretchAt(offset);
  const uint8_t* const pixels = m_image->ptr(0);
  LineValues line(PixelCount());
  std::uint8_t* const values = line.First();
  for (int i = first; i <= last; ++i) values[i] = pixels[m_offsets[i] + shift];
  const bool isReadable = first <= last;
  std::fill(values, values + first, isReadable ? values[first] : 0);
  std::fill(values + std::max(first, last + 1), values + PixelCount(), isReadable ? values[last] : 0);
  line.FindBarsAndChanges(m_barValue);
  if (first > 0 || last < PixelCount() - 1) line.KeepBarsWithin(first, last);
  return m_measured.emplace_back(offset, true, MeasureReadableValues(line, isReadable ? first : 0)).stats;
}

BdProbeLineWithNeighbour::ReadableStretch BdProbeLineWithNeighbour::ReadableStretchAt(int offset) const {
  const QVPoint shift = ShiftOf(offset);
  const auto isInside = [&](int i) { return m_image->isValidPoint(m_pixels[i] + shift); };
  ReadableStretch stretch{.first = 0, .last = PixelCount() - 1, .shift = IndexShift(shift)};
  while (stretch.first <= stretch.last && !isInside(stretch.first)) ++stretch.first;
  while (stretch.last >= stretch.first && !isInside(stretch.last)) --stretch.last;
  return stretch;
}

std::optional<std::ptrdiff_t> BdProbeLineWithNeighbour::InsideShift(int offset) const {
  const QVPoint shift = ShiftOf(offset);
  // Each coordinate of the pixels runs one way from the first to the last, so these two span their box.
  if (m_pixels.empty() || !m_image->isValidPoint(m_pixels.front() + shift) ||
      !m_image->isValidPoint(m_pixels.back() + shift))
    return std::nullopt;
  return IndexShift(shift);
}

NeighbourLineStats BdProbeLineWithNeighbour::MeasureNeighbourUnion(std::span<const int> offsets) const {
  // Lines that all lie in the image are read without a look at the bounds.
  constexpr std::size_t kMostReadDirectly = 8;
  std::array<std::ptrdiff_t, kMostReadDirectly> shifts{};
  bool isInside = offsets.size() <= kMostReadDirectly;
  for (std::size_t k = 0; isInside && k < offsets.size(); ++k) {
    const auto shift = InsideShift(offsets[k]);
    isInside = shift.has_value();
    if (isInside) shifts[k] = *shift;
  }
  // `valueAt(i, neighbour)` reads pixel i of one of the `neighbours`.
  const auto unionOf = [&](auto neighbours, auto valueAt) {
    return MeasureLinePixels(PixelCount(), m_barValue, [&](int i) {
      const auto isBar = [&](auto neighbour) { return valueAt(i, neighbour) == m_barValue; };
      return std::ranges::any_of(neighbours, isBar) ? m_barValue : kUnreadable;
    });
  };
  if (isInside) {
    const uint8_t* const pixels = m_image->ptr(0);
    return unionOf(std::span(shifts).first(offsets.size()),
                   [&](int i, std::ptrdiff_t shift) { return int{pixels[m_offsets[i] + shift]}; });
  }
  return unionOf(offsets, [&](int i, int offset) { return PixelValue(i, offset); });
}

BdProbeLineWithNeighbour::Runs BdProbeLineWithNeighbour::NeighbourRuns(int offset) const {
  // The pixels in the image are read without a look at the bounds; the runs begin at the first of them.
  const auto [first, last, shift] = ReadableStretchAt(offset);
  const uint8_t* const pixels = m_image->ptr(0);
  Runs runs;
  // Room for the runs of most lines, so that the list seldom grows.
  constexpr std::size_t kTypicalRunCount = 32;
  runs.lengths.reserve(kTypicalRunCount);
  int runStart = first <= last ? first : 0;
  if (first <= last) {
    int previous = pixels[m_offsets[first] + shift];
    runs.startsWithBar = previous == m_barValue;
    for (int i = first + 1; i <= last; ++i) {
      const int value = pixels[m_offsets[i] + shift];
      if (value == previous) continue;
      runs.lengths.push_back(i - runStart);
      runStart = i;
      previous = value;
    }
  }
  runs.lengths.push_back(PixelCount() - runStart);
  return runs;
}

}  // namespace quorvex::qcr
