/*
 * Counts bar pixels and runs along a line of pixels and along copies of it shifted across an image
 * side, outward for a positive offset. SetProbeLine has to come first, since it fills the one
 * pixel list that all measurements shift and read. What Neighbour measures is kept by offset until
 * the next line is laid, while unions and run lists are worked out at each call. Pixels outside
 * the image are skipped, not taken for paper.
 */
#include "bounds/neighbour_probe_line.h"

#include <algorithm>

#include "bounds/pixel_profile.h"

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
    // Leaves `previous` as it is, so a gap between two pixels of one value does not split their
    // run.
    if (value == kUnreadable) continue;
    if (value == barValue) {
      ++stats.barPixelCount;
      stats.halfBars[0] += i < half;
      // An odd count makes the halves share the middle pixel: of 7 pixels, half is 4 and pixel 3
      // counts in both.
      stats.halfBars[1] += i >= count - half;
      // The two tests add up to the index: of 9 pixels, pixel 2 gives 0, pixel 4 gives 1 and pixel
      // 7 gives 2.
      ++stats.thirdBars[(i >= third) + (i >= count - third)];
    }
    if (value == previous) continue;
    if (previous == kUnreadable) {
      firstReadable = i;
    } else {
      ++stats.runCount;
      // A change right at `half` raises the run count but belongs to neither half.
      if (i != half) ++stats.changes[i > half];
    }
    previous = value;
  }
  // The end of the line closes the last run.
  ++stats.runCount;
  ++stats.changes[1];

  // Skipped pixels before the first readable one are left out, later ones count. The run count is
  // at least 1 here, even if nothing was readable.
  stats.meanRunLength = ShareOf(count - firstReadable, stats.runCount);
  for (int i = 0; i < 2; ++i) stats.halfRatios[i] = ShareOf(stats.halfBars[i], half);
  for (int i = 0; i < 3; ++i) stats.thirdRatios[i] = ShareOf(stats.thirdBars[i], third);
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
  // One vertex too near the border is enough: in 100 rows, a bottom vertex at 97 with step 4 would
  // reach 101, so the step becomes 1.
  m_step = stepLeavesImage ? 1 : step;

  m_pixelStep = SamplingStepFor(Line());
  m_pixels.clear();
  Line().Pixelate(m_pixels, m_pixelStep);
  m_pixelBox = {m_pixels.empty() ? QVPoint() : m_pixels.front(), m_pixels.empty() ? QVPoint() : m_pixels.front()};
  for (const QVPoint pixel : m_pixels) {
    m_pixelBox[0] = {std::min(m_pixelBox[0].x, pixel.x), std::min(m_pixelBox[0].y, pixel.y)};
    m_pixelBox[1] = {std::max(m_pixelBox[1].x, pixel.x), std::max(m_pixelBox[1].y, pixel.y)};
  }
  // The entries are keyed by offset alone and would otherwise be returned for the new line.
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
  const auto insideValueAt = [&](int i) { return static_cast<int>(m_image->at(m_pixels[i] + shift)); };
  const NeighbourLineStats stats = isInside ? MeasureLinePixels(PixelCount(), m_barValue, insideValueAt)
                                            : MeasureLinePixels(PixelCount(), m_barValue, valueAt);
  return m_measured.emplace_back(offset, stats).second;
}

NeighbourLineStats BdProbeLineWithNeighbour::MeasureNeighbourUnion(std::span<const int> offsets) const {
  // A pixel without a bar at any of the offsets is skipped, so there is one run at most; only the
  // bar counts and ratios tell something.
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
  // Skipped pixels inside the line lengthen the run before them. With bar 1, the values skip, 1,
  // 1, 0, skip, 0, 0 give lengths 2 and 4.
  runs.lengths.push_back(PixelCount() - runStart);
  return runs;
}

}  // namespace quorvex::qcr
