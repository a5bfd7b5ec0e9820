// Turning the contours of the working image into marks (small, compact blobs) and sorting them into size classes, so
// that later steps combine only marks of one size.
#include <algorithm>
#include <climits>

#include "locators/marks/marks_locator.h"

namespace quorvex::qcr {
namespace {

constexpr int kMaxAspect = 3;
constexpr int kMaxPointsPerSide = 4;
constexpr float kMinFill = 0.42f;
constexpr int kMinClassMarks = 20;
constexpr int kMinDensestNeeded = 128;
constexpr int kMinPeakHalf = 3;
constexpr int kMinLeftovers = 129;
constexpr int kMaxLeftovers = 999;

struct Size {
  int width;
  int height;
};

Size SizeOf(const ContourInfo& info) { return {info.max.x - info.min.x + 1, info.max.y - info.min.y + 1}; }

// Peaks and ranges of a histogram of values from `first` on, merged, with the values restored.
void RangesOfValues(const std::vector<int>& values, std::vector<int>& peaks, std::vector<BinRange>& ranges) {
  peaks.clear();
  ranges.clear();
  if (values.empty()) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  std::vector<int> histogram(*high - *low + 1, 0);
  for (const int value : values) ++histogram[value - *low];
  while (TakeNextHistogramPeak(histogram, peaks, ranges)) {
  }
  for (int& peak : peaks) peak += *low;
  for (BinRange& range : ranges) range = {range.first + *low, range.second + *low};
  MergeSimilarPeaks(ranges, peaks);
}

}  // namespace

bool IsMark(const ContourShape& shape, bool morphologyApplied) {
  const int w = shape.width;
  const int h = shape.height;
  if (w > kMaxAspect * h || h > kMaxAspect * w || shape.pointCount > kMaxPointsPerSide * std::max(w, h)) return false;
  if (morphologyApplied) return true;
  return w != 1 && h != 1 &&
         static_cast<float>(shape.area) / static_cast<float>(h - 1) / static_cast<float>(w - 1) >= kMinFill;
}

MarkSizeClass BoundSizeClass(BinRange widthRange, const std::vector<int>& widthCounts, BinRange heightRange,
                             int peakHeight) {
  const std::vector<int>& g = widthCounts;
  const int top = *std::max_element(g.begin(), g.end());
  int peakIndex = 0;
  for (int i = 0; i < static_cast<int>(g.size()); ++i)
    if (g[i] == top) peakIndex = i;
  int firstUsed = 0;
  while (firstUsed < static_cast<int>(g.size()) && g[firstUsed] == 0) ++firstUsed;
  int trailingZeros = 0;
  while (trailingZeros < static_cast<int>(g.size()) && g[g.size() - 1 - trailingZeros] == 0) ++trailingZeros;
  MarkSizeClass sizeClass;
  sizeClass.peakWidth = widthRange.first + peakIndex;
  sizeClass.peakHeight = peakHeight;
  const int firstWidth = widthRange.first + firstUsed;
  const int lastWidth = widthRange.second - trailingZeros;
  const int pw = sizeClass.peakWidth;
  const int ph = sizeClass.peakHeight;
  sizeClass.minWidth = firstWidth > 0.6 * pw ? firstWidth : (pw + firstWidth) >> 1;
  sizeClass.maxWidth = lastWidth < pw + (pw >> 1) ? lastWidth : (pw + 1 + lastWidth) >> 1;
  sizeClass.minHeight = heightRange.first > 0.6 * ph ? heightRange.first : (heightRange.first + ph) >> 1;
  sizeClass.maxHeight = heightRange.second < ph + (ph >> 1) ? heightRange.second : (heightRange.second + 1 + ph) >> 1;
  return sizeClass;
}

// The bin count is the histogram's own size; no caller histograms fewer bins than it holds.
bool TakeNextHistogramPeak(const std::vector<int>& histogram, std::vector<int>& peaks, std::vector<BinRange>& ranges) {
  const int n = static_cast<int>(histogram.size());
  const auto listed = [&](int bin) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [bin](const BinRange& range) { return bin >= range.first && bin <= range.second; });
  };
  int peak = -1;
  for (int bin = 0; bin < n; ++bin)
    if (!listed(bin) && (peak < 0 || histogram[bin] >= histogram[peak])) peak = bin;
  // Every bin already lies in a range (or there is none): no peak is left to take.
  if (peak < 0) return false;
  const int half = histogram[peak] >> 1;
  if (half < kMinPeakHalf) return false;
  int rightLimit = n - 1;
  int leftLimit = 0;
  for (const BinRange& range : ranges) {
    if (range.first > peak) rightLimit = std::min(rightLimit, range.first);
    if (range.second < peak) leftLimit = std::max(leftLimit, range.second);
  }
  const auto grows = [&](int from, int to) {
    return (histogram[to] <= histogram[from] && histogram[to] >= kMinPeakHalf) || histogram[from] > half;
  };
  int right = peak;
  while (right < rightLimit && grows(right, right + 1)) ++right;
  int left = peak;
  while (left > leftLimit && grows(left, left - 1)) --left;
  peaks.push_back(peak);
  ranges.push_back({left, right});
  return true;
}

void MergeSimilarPeaks(std::vector<BinRange>& ranges, std::vector<int>& peaks) {
  for (std::size_t i = 0; i + 1 < peaks.size(); ++i)
    for (std::size_t j = i + 1; j < peaks.size();) {
      const double quotient = static_cast<float>(peaks[i]) / static_cast<float>(peaks[j]);
      if (!(quotient > 0.8 && quotient < 1.2)) {
        ++j;
        continue;
      }
      ranges[i] = {std::min(ranges[i].first, ranges[j].first), std::max(ranges[i].second, ranges[j].second)};
      ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(j));
      peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(j));
    }
}

void MarksStatisticsLocator::PrepareContours(bool secondSearch) {
  if (m_morphologyApplied || !secondSearch) {
    m_contours = ContourptsAndHierarchySet(m_working, m_timeout);
    // An empty working image gives no contour image at all, so that mark selection answers -1 rather than the
    // "no mark" of an image without blobs; either way the pass ends without zones.
    m_hasContours = !m_working.empty();
    // Kept for the second search, which erases inside a copy of this same binary image and needs its contours.
    if (m_workingIsBinary && !m_binaryContours) m_binaryContours = m_contours;
  }
  m_classMembers.clear();
  m_markCentres.clear();
  m_classes.clear();
  m_classLevels.clear();
  m_widthHistograms.clear();
  m_heightHistograms.clear();
}

// The area enclosed by a contour's boundary points.
double PolygonArea(std::span<const QVPoint> points) {
  double twice = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QVPoint a = points[i];
    const QVPoint b = points[(i + 1) % points.size()];
    twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return std::abs(twice) / 2;
}

int MarksStatisticsLocator::SelectMarks(std::vector<int>& selected) {
  if (!m_hasContours) return -1;
  const int rows = m_working.GetRows();
  const int columns = m_working.GetCols();
  int smallest = INT_MAX;
  for (int i = 0; i < m_contours.size(); ++i) {
    const ContourInfo& info = m_contours.Info(i);
    if (info.level & 1) continue;
    if (info.pointCount <= 1 || info.pointCount >= std::min(rows, columns)) continue;
    // The bounding rectangle comes from the contour's extreme points, which the contour set keeps; no quad is needed.
    // So there is no `GetContourQuadVertices` step, and the level tested above is the contour set's own, which needs no
    // `GetContourLevelIdx`.
    const auto [w, h] = SizeOf(info);
    const int x = info.min.x;
    const int y = info.min.y;
    if (IsDotCode() && (x <= 1 || y <= 1 || x + w - 1 >= columns - 2 || y + h - 1 >= rows - 2)) continue;
    const QVPoint centre(x + (w >> 1), y + (h >> 1));
    m_index.InsertBadContourIntoSpatialIndex(i, centre);
    // The enclosed area is measured only for a compact contour of an unfiltered image, the one case that reads it.
    ContourShape shape{.width = w, .height = h, .pointCount = info.pointCount};
    if (!IsMark(shape, /*morphologyApplied=*/true)) continue;
    if (!m_morphologyApplied) {
      shape.area = PolygonArea(m_contours.Points(i));
      if (!IsMark(shape, false)) continue;
    }
    m_markCentres.push_back(centre);
    selected.push_back(i);
    m_index.InsertSelectedContourIntoSpatialIndex(static_cast<int>(selected.size()) - 1, centre);
    smallest = std::min(smallest, w);
  }
  return smallest;
}

void MarksStatisticsLocator::ClassifyMarkSizes(const std::vector<int>& selected, const std::vector<QVPoint>& centres) {
  m_index.InsertSelectedContourSetIntoSpatialIndex(centres);
  int needed = std::max(kMinDensestNeeded, static_cast<int>(selected.size()) / 4);
  MarkIndexBlock block;
  int listed = m_index.GetMaxScoreNeededNum(needed, block);
  while (listed == -1) {
    needed >>= 1;
    if (needed < kMinClassMarks) break;
    listed = m_index.GetMaxScoreNeededNum(needed, block);
  }
  if (needed < kMinClassMarks) return;
  std::vector<int> marks = CollectBlockMarks(block);
  if (static_cast<int>(marks.size()) > listed) marks.resize(listed);
  if (marks.size() < static_cast<std::size_t>(kMinClassMarks)) return;
  std::vector<Size> sizes;
  for (const int member : marks) sizes.push_back(SizeOf(m_contours.Info(selected[member])));

  std::vector<int> widths;
  for (const Size size : sizes) widths.push_back(size.width);
  std::vector<int> widthPeaks;
  std::vector<BinRange> widthRanges;
  RangesOfValues(widths, widthPeaks, widthRanges);

  std::vector<MarkSizeClass> made;
  for (const BinRange& widthRange : widthRanges) {
    std::vector<Size> inRange;
    for (const Size size : sizes)
      if (size.width >= widthRange.first && size.width <= widthRange.second) inRange.push_back(size);
    std::vector<int> heights;
    for (const Size size : inRange) heights.push_back(size.height);
    std::vector<int> heightPeaks;
    std::vector<BinRange> heightRanges;
    RangesOfValues(heights, heightPeaks, heightRanges);
    for (std::size_t m = 0; m < heightRanges.size(); ++m) {
      const BinRange heightRange = heightRanges[m];
      std::vector<int> g(widthRange.second - widthRange.first + 1, 0);
      for (const Size size : inRange)
        if (size.height >= heightRange.first && size.height <= heightRange.second) ++g[size.width - widthRange.first];
      made.push_back(BoundSizeClass(widthRange, g, heightRange, heightPeaks[m]));
    }
  }
  if (made.empty()) return;
  const std::size_t first = m_classes.size();
  // A class always spans at least one bin; the floor at zero only keeps a malformed one from asking a negative size.
  for (const MarkSizeClass& sizeClass : made) {
    m_classMembers.emplace_back();
    m_widthHistograms.emplace_back(std::max(0, sizeClass.maxWidth - sizeClass.minWidth + 1), 0);
    m_heightHistograms.emplace_back(std::max(0, sizeClass.maxHeight - sizeClass.minHeight + 1), 0);
  }
  std::vector<int> leftover;
  std::vector<QVPoint> leftoverCentres;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const auto [w, h] = SizeOf(m_contours.Info(selected[i]));
    bool fits = false;
    for (std::size_t c = 0; c < made.size(); ++c) {
      if (!made[c].Holds(w, h)) continue;
      fits = true;
      m_classMembers[first + c].push_back(centres[i]);
      ++m_widthHistograms[first + c][w - made[c].minWidth];
      ++m_heightHistograms[first + c][h - made[c].minHeight];
    }
    if (!fits) {
      leftover.push_back(selected[i]);
      leftoverCentres.push_back(centres[i]);
    }
  }
  m_classes.insert(m_classes.end(), made.begin(), made.end());
  // The marks of these sizes are searched for blocks at the level at which they were found.
  m_classLevels.resize(m_classes.size(), block.level);
  // Leftovers are classed again only when this round classed some marks, so that the recursion ends.
  if (leftover.size() < selected.size() && leftover.size() >= static_cast<std::size_t>(kMinLeftovers) &&
      leftover.size() <= static_cast<std::size_t>(kMaxLeftovers))
    ClassifyMarkSizes(leftover, leftoverCentres);
}

}  // namespace quorvex::qcr
