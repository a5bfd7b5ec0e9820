#include "bounds/probes/neighbour_probe_line.h"

#include <algorithm>
#include <array>
#include <bit>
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
  // The end of the line closes the last run.
  ++stats.runCount;
  ++stats.changes[1];

  stats.meanRunLength = ShareOf(count - firstReadable, stats.runCount);
  for (int i = 0; i < 2; ++i) stats.halfRatios[i] = ShareOf(stats.halfBars[i], half);
  for (int i = 0; i < 3; ++i) stats.thirdRatios[i] = ShareOf(stats.thirdBars[i], third);
  return stats;
}

// How many of the values are the given one.
int CountEqual(std::span<const uint8_t> values, uint8_t value) {
  int count = 0;
  std::size_t i = 0;
#if CV_SIMD128
  const cv::v_uint8x16 wanted = cv::v_setall_u8(value);
  for (; i + cv::v_uint8x16::nlanes <= values.size(); i += cv::v_uint8x16::nlanes) {
    count += std::popcount(static_cast<unsigned>(cv::v_signmask(cv::v_load(values.data() + i) == wanted)));
  }
#endif
  for (; i < values.size(); ++i) count += values[i] == value;
  return count;
}

// At how many positions from `from` (at least 1) to `to` the value differs from the one before it.
int CountChanges(std::span<const uint8_t> values, std::size_t from, std::size_t to) {
  int count = 0;
  std::size_t i = from;
#if CV_SIMD128
  for (; i + cv::v_uint8x16::nlanes <= to; i += cv::v_uint8x16::nlanes) {
    const cv::v_uint8x16 here = cv::v_load(values.data() + i), before = cv::v_load(values.data() + i - 1);
    count += std::popcount(static_cast<unsigned>(cv::v_signmask(here != before)));
  }
#endif
  for (; i < to; ++i) count += values[i] != values[i - 1];
  return count;
}

// The same measures of a line whose every pixel is readable, from its values. The bars of each half and third follow
// from the count of bars before the borders between them.
NeighbourLineStats MeasureReadableValues(std::span<const uint8_t> values, int barValue) {
  const int count = static_cast<int>(values.size());
  const int half = (count + 1) / 2;
  const int third = count / 3;
  NeighbourLineStats stats;
  std::array<int, 4> borders{third, half, count - half, count - third};
  std::ranges::sort(borders);
  std::array<int, 4> barsBeforeBorder{};
  int bars = 0;
  const bool isByte = barValue >= 0 && barValue <= 255;
  const auto barsIn = [&](int from, int to) {
    return isByte && from < to ? CountEqual(values.subspan(from, to - from), static_cast<uint8_t>(barValue)) : 0;
  };
  for (int border = 0; border < 4; ++border) {
    bars += barsIn(border > 0 ? borders[border - 1] : 0, borders[border]);
    barsBeforeBorder[border] = bars;
  }
  bars += barsIn(borders[3], count);
  const auto barsBefore = [&](int position) {
    return barsBeforeBorder[std::ranges::find(borders, position) - borders.begin()];
  };
  stats.barPixelCount = bars;
  stats.halfBars = {barsBefore(half), bars - barsBefore(count - half)};
  stats.thirdBars = {barsBefore(third), barsBefore(count - third) - barsBefore(third),
                     bars - barsBefore(count - third)};
  // A change at the middle counts as a run but in neither half; the end of the line closes the last run.
  const auto changesIn = [&](int from, int to) {
    return from < to ? CountChanges(values, static_cast<std::size_t>(from), static_cast<std::size_t>(to)) : 0;
  };
  stats.changes = {changesIn(1, half), changesIn(std::max(half + 1, 1), count)};
  stats.runCount = stats.changes[0] + stats.changes[1] + changesIn(std::max(half, 1), std::min(half + 1, count)) + 1;
  ++stats.changes[1];

  stats.meanRunLength = ShareOf(count, stats.runCount);
  for (int k = 0; k < 2; ++k) stats.halfRatios[k] = ShareOf(stats.halfBars[k], half);
  for (int k = 0; k < 3; ++k) stats.thirdRatios[k] = ShareOf(stats.thirdBars[k], third);
  return stats;
}

}  // namespace

void BdProbeLineWithNeighbour::SetProbeLine(QVPoint start, QVPoint end, int step, int offsetScale) {
  m_vertices = {start, end};
  m_offsetScale = offsetScale;
  const int imageExtent = IsHorizontal(m_side) ? m_image->GetRows() : m_image->GetCols();
  const bool stepLeavesImage = std::ranges::any_of(m_vertices, [&](QVPoint vertex) {
    const int across = Across(vertex, m_side) + OutwardSign(m_side) * step;
    return across < 0 || across >= imageExtent;
  });
  m_step = stepLeavesImage ? 1 : step;

  m_pixelStep = SamplingStepFor(Line());
  m_pixels.clear();
  Line().Pixelate(m_pixels, m_pixelStep);
  const std::ptrdiff_t rowStep = m_image->GetWidthStep();
  m_offsets.resize(m_pixels.size());
  std::ranges::transform(m_pixels, m_offsets.begin(), [&](QVPoint pixel) { return pixel.y * rowStep + pixel.x; });
  // Each coordinate of the pixels runs one way from the first to the last, which therefore span their box.
  const QVPoint first = m_pixels.empty() ? QVPoint() : m_pixels.front();
  const QVPoint last = m_pixels.empty() ? QVPoint() : m_pixels.back();
  m_pixelBox = {QVPoint(std::min(first.x, last.x), std::min(first.y, last.y)),
                QVPoint(std::max(first.x, last.x), std::max(first.y, last.y))};
  m_measured.clear();
  judgement = {};
}

const NeighbourLineStats* BdProbeLineWithNeighbour::FindMeasured(int offset) const {
  const auto found = std::ranges::find_if(m_measured, [&](const auto& entry) { return entry.first == offset; });
  return found == m_measured.end() ? nullptr : &found->second;
}

inline int BdProbeLineWithNeighbour::PixelValue(int index, int offset) const {
  return m_image->GetPixelOr(MovedOutward(m_pixels[index], m_side, offset), kUnreadable);
}

NeighbourLineStats BdProbeLineWithNeighbour::Neighbour(int offset) const {
  if (const NeighbourLineStats* known = FindMeasured(offset)) return *known;
  const QVPoint shift = MovedOutward({}, m_side, offset);
  const auto valueAt = [&](int i) { return m_image->GetPixelOr(m_pixels[i] + shift, kUnreadable); };
  // A line whose box lies in the image reads every pixel without a look at the bounds.
  const bool isInside =
      !m_pixels.empty() && m_image->isValidPoint(m_pixelBox[0] + shift) && m_image->isValidPoint(m_pixelBox[1] + shift);
  if (!isInside) return m_measured.emplace_back(offset, MeasureLinePixels(PixelCount(), m_barValue, valueAt)).second;
  const uint8_t* const pixels = m_image->ptr(0);
  const std::ptrdiff_t shiftOffset = shift.y * m_image->GetWidthStep() + shift.x;
  m_values.resize(m_offsets.size());
  std::ranges::transform(m_offsets, m_values.begin(), [&](std::ptrdiff_t at) { return pixels[at + shiftOffset]; });
  return m_measured.emplace_back(offset, MeasureReadableValues(m_values, m_barValue)).second;
}

NeighbourLineStats BdProbeLineWithNeighbour::MeasureNeighbourUnion(std::span<const int> offsets) const {
  return MeasureLinePixels(PixelCount(), m_barValue, [&](int i) {
    const auto isBar = [&](int offset) { return PixelValue(i, offset) == m_barValue; };
    return std::ranges::any_of(offsets, isBar) ? m_barValue : kUnreadable;
  });
}

BdProbeLineWithNeighbour::Runs BdProbeLineWithNeighbour::NeighbourRuns(int offset) const {
  Runs runs;
  int previous = kUnreadable;
  int runStart = 0;
  for (int i = 0; i < PixelCount(); ++i) {
    const int value = PixelValue(i, offset);
    if (value == kUnreadable || value == previous) continue;
    if (previous == kUnreadable) {
      runs.startsWithBar = value == m_barValue;
    } else {
      runs.lengths.push_back(i - runStart);
    }
    runStart = i;
    previous = value;
  }
  runs.lengths.push_back(PixelCount() - runStart);
  return runs;
}

}  // namespace quorvex::qcr
