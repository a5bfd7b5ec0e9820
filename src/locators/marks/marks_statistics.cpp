// The marks-statistics search: localisation passes on morphologically filtered copies of the binary image, each
// suggesting the next filter, and the selection, fitting and ordering of the zones found.
#include <algorithm>
#include <climits>
#include <ranges>

#include "locators/marks/marks_locator.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

constexpr int kMarkIndexCellLog = 5;
constexpr int kMaxFailures = 2;
constexpr int kMarksStatisticsGoodScore = 80;
constexpr int kMarksStatisticsMaxModules = 100;
constexpr int kLeftoverLimit = 35;
constexpr int kMinFallbackMembers = 15;
constexpr float kEdgeSupportPitches = 0.8f;
constexpr int kMinEdgeSupport = 4;

// The earlier of two DotCode areas by density, then by size, then by density again.
bool ComesFirst(const QCR_CodeArea& x, const QCR_CodeArea& y) {
  // A zone fitted to no area is counted empty, and goes late, rather than dividing by zero.
  const auto density = [](const QCR_CodeArea& area) {
    const int size = area.GetArea();
    return size > 0 ? static_cast<float>(area.refine.markPoints.size()) / static_cast<float>(size) : 0.0f;
  };
  const float dx = density(x);
  const float dy = density(y);
  if (dx > 2 * dy) return true;
  if (dy > 2 * dx) return false;
  if (x.GetArea() > 2 * y.GetArea()) return true;
  if (2 * x.GetArea() < y.GetArea()) return false;
  return dx > dy;
}

}  // namespace

// The comparison above is not transitive; insertion keeps the sort well defined whatever it says.
void OrderDotCodeAreas(CodeAreaList& areas) {
  for (std::size_t i = 1; i < areas.size(); ++i)
    for (std::size_t j = i; j > 0 && ComesFirst(*areas[j], *areas[j - 1]); --j) std::swap(areas[j], areas[j - 1]);
}

void ClearZoneBoxes(QVMatrix& image, const CodeAreaList& areas) {
  for (const QVRef<QCR_CodeArea>& area : areas) {
    const std::array<QVPoint, 4>& corners = area->refine.vertices;
    int left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (const QVPoint p : corners) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    left = std::clamp(left, 0, image.GetCols() - 1);
    right = std::clamp(right, 0, image.GetCols() - 1);
    top = std::clamp(top, 0, image.GetRows() - 1);
    bottom = std::clamp(bottom, 0, image.GetRows() - 1);
    image.Fill({left, top, right - left + 1, bottom - top + 1}, kPaper);
  }
}

// A DotCode zone whose edges do not each run along a row of its members may be cut off: it gets `boundaryUncertain`.
void FlagWeakEdges(QCR_CodeArea& area) {
  CodeAreaRefineInfo& zone = area.refine;
  for (int k = 0; k < 4 && !zone.needsRefine; ++k) {
    const float threshold = kEdgeSupportPitches * static_cast<float>(k % 2 == 0 ? zone.pitchA : zone.pitchB);
    const QV_LineSegmentEnhanced edge = area.GetEdge(k);
    std::vector<float> distances;
    for (const QVPoint centre : zone.markPoints) {
      const float distance = edge.CalcAbsDistanceToPoint(centre);  // to the edge's line, not the segment
      if (distance < threshold) distances.push_back(distance);
    }
    if (distances.size() < static_cast<std::size_t>(kMinEdgeSupport)) {
      zone.needsRefine = true;
      break;
    }
    const auto [low, high] = std::minmax_element(distances.begin(), distances.end());
    if ((*high - *low) * 4 > *low) zone.needsRefine = true;
  }
}

// Only the first area is looked at. Its leftover share may reach the limit itself here, where a zone's own test
// stops below it.
bool FirstSearchSuffices(const CodeAreaList& results) {
  return !results.empty() && IsGoodZone(results.front()->refine, kLeftoverLimit + 1);
}

MarksStatisticsLocator::MarksStatisticsLocator(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout,
                                               MarksFamily family, const QCR_BarcodeReaderTaskSetting* taskSetting)
    : m_binary(binaryImage),
      m_timeout(timeout),
      m_family(family),
      m_taskSetting(taskSetting),
      m_index(binaryImage.GetRows(), binaryImage.GetCols(), kMarkIndexCellLog) {}

void MarksStatisticsLocator::EraseInnerContours() {
  for (int i = 0; i < m_contours.size(); ++i) {
    if (m_contours.Info(i).level != 1) continue;
    const std::span<const QVPoint> points = m_contours.Points(i);
    // A traced hole always has boundary points; the test only keeps the row span below from being sized on none.
    if (points.empty()) continue;
    // The boundary points of a hole may reach beyond the box of its own pixels: the rows come from the points.
    // Clearing the contour's region (`QV_ImageProcess::ClearContourRange`) is done here, row by row: each row of the
    // boundary is cleared from its leftmost to its rightmost point. That covers the hole and its boundary; a bay of ink
    // reaching into a ragged hole from the side is cleared with it.
    const auto [low, high] = std::ranges::minmax(points | std::views::transform(&QVPoint::y));
    std::vector<std::pair<int, int>> spans(high - low + 1, {INT_MAX, INT_MIN});
    for (const QVPoint p : points) {
      std::pair<int, int>& span = spans[p.y - low];
      span = {std::min(span.first, p.x), std::max(span.second, p.x)};
    }
    for (int row = 0; row <= high - low; ++row)
      if (spans[row].first <= spans[row].second)
        m_erased.Fill({spans[row].first, low + row, spans[row].second - spans[row].first + 1, 1}, kPaper);
  }
}

// What the zone found with the filter in effect suggests to try next.
MorphologySuggestion SuggestNextFilter(const CodeAreaRefineInfo& zone, MorphologyFilter inEffect) {
  const int m = std::min(zone.markWidth, zone.markHeight);
  const int s = inEffect.size;
  const int least = s + 1;
  const auto filter = [](int operation, int size) { return std::optional<MorphologyFilter>({operation, size}); };
  const bool manyModules = zone.moduleCount > kMarksStatisticsMaxModules;
  const bool strong = zone.markConfidence >= kMarksStatisticsGoodScore;
  const bool plain = inEffect.operation == 0;
  if (manyModules && !strong) return {filter(0, std::max(least, plain ? m - 1 + s : m)), false};
  if (manyModules) return {filter(0, std::max(least, plain ? (m - 1 + s) >> 1 : m >> 1)), true};
  if (!strong) return {filter(0, std::max(least, (m - 1 + s) >> 2)), false};
  if (zone.leftoverPercent >= kLeftoverLimit) {
    if (plain) return {filter(2, std::max(least, (m - 1 + s) >> 2)), true};
    if (inEffect.operation == 2) return {filter(2, least), true};
    return {filter(0, std::max(least, (m - 1 + s) >> 1)), true};
  }
  return {};
}

bool MorphologySearch::HasNextTry() const {
  const bool allTried = !m_candidates.empty() && m_next >= static_cast<int>(m_candidates.size());
  return !allTried && m_failures <= kMaxFailures;
}

std::optional<MorphologyFilter> MorphologySearch::StartTry() {
  std::optional<MorphologyFilter> filter;
  if (!m_candidates.empty()) {
    std::stable_sort(m_candidates.begin() + m_next, m_candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    m_inEffect = m_candidates[m_next].filter;
    filter = m_inEffect;
  }
  ++m_next;
  return filter;
}

void MorphologySearch::NothingFound(int smallestMarkWidth) {
  if (m_next != 0) ++m_failures;
  const int size = m_inEffect.size;
  int newSize =
      smallestMarkWidth == INT_MAX ? 2 * size : std::max(m_previousSize + size, (size - 1 + smallestMarkWidth) >> 2);
  m_previousSize = size;
  for (const Candidate& candidate : m_candidates)
    if (candidate.score == 0) newSize = std::max(newSize, candidate.filter.size + 1);
  m_candidates.push_back({0, {0, newSize}});
}

// Sets `morphologyOperationFlag` (held as morphologyApplied) and `morphologySize` of an area that is kept.
void MorphologySearch::Keep(QCR_CodeArea& area) const {
  area.refine.morphologyApplied = m_inEffect.operation != 0;
  area.refine.morphologySize = m_inEffect.size;
}

bool MorphologySearch::Found(const CodeAreaList& found, CodeAreaList& results) {
  int tryMaximum = 0;
  bool asksForMore = false;
  for (const QVRef<QCR_CodeArea>& area : found) {
    CodeAreaRefineInfo& zone = area->refine;
    tryMaximum = std::max(tryMaximum, zone.markConfidence);
    bool becomesBest = zone.markConfidence > m_bestScore;
    if (!becomesBest && zone.markConfidence == m_bestScore && m_best) {
      const CodeAreaRefineInfo& held = m_best->refine;
      becomesBest = (held.moduleCount > kMarksStatisticsMaxModules && zone.moduleCount < held.moduleCount) ||
                    held.leftoverPercent > zone.leftoverPercent;
    }
    if (becomesBest) {
      m_best = area;
      m_bestScore = zone.markConfidence;
      Keep(*area);
    }
    const MorphologySuggestion suggestion = SuggestNextFilter(zone, m_inEffect);
    asksForMore = asksForMore || suggestion.asksForMore;
    if (IsGoodZone(zone, kLeftoverLimit)) {
      zone.zoneImage = m_binary.Clone();
      Keep(*area);
      results.push_back(area);
      m_bestScore = 0;
      continue;
    }
    const bool listed = std::ranges::any_of(
        m_candidates, [&](const Candidate& candidate) { return candidate.filter == suggestion.filter; });
    if (!listed) m_candidates.push_back({zone.markConfidence, *suggestion.filter});
  }
  if (m_bestScore > tryMaximum) ++m_failures;
  return results.empty() || asksForMore;
}

void MorphologySearch::AddFallback(CodeAreaList& results) const {
  if (!results.empty() || !m_best || m_best->refine.markPoints.size() < static_cast<std::size_t>(kMinFallbackMembers))
    return;
  m_best->refine.zoneImage = m_binary.Clone();
  results.push_back(m_best);
}

void MarksStatisticsLocator::LocateWithMorphologySearch(CodeAreaList& results, bool secondSearch) {
  results.clear();
  m_working = m_binary.Clone();
  m_workingIsBinary = true;
  m_morphologyApplied = false;
  if (secondSearch) {
    m_erased = m_working.Clone();
    // Before erasing, the copy holds the binary image's pixels, so contours already traced of them are the same.
    m_contours = m_binaryContours ? *m_binaryContours : ContourptsAndHierarchySet(m_erased, m_timeout);
    m_hasContours = !m_erased.empty();
    EraseInnerContours();
  }
  if (Stopped()) return;
  MorphologySearch search(m_binary);
  while (search.HasNextTry()) {
    if (const std::optional<MorphologyFilter> filter = search.StartTry()) {
      m_working = QVBlur::Morphology(secondSearch ? m_erased : m_binary, static_cast<MorphOperation>(filter->operation),
                                     MorphShape::Rectangle, filter->size, filter->size);
      m_morphologyApplied = true;
      m_workingIsBinary = false;
      if (Stopped()) return;
    }
    ClearZoneBoxes(m_working, results);
    // Once zones are cleared out of it, the working image no longer matches the binary image's contours.
    if (!results.empty()) m_workingIsBinary = false;
    if (Stopped()) return;
    m_index.Clear();
    CodeAreaList found;
    const int smallest = LocateZonesOnce(found, secondSearch);
    if (Stopped()) return;
    if (smallest < 0) break;
    if (found.empty()) {
      search.NothingFound(smallest);
    } else if (!search.Found(found, results)) {
      break;
    }
  }
  search.AddFallback(results);
}

void LocateByMarksStatistics(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout, CodeAreaList& results,
                             MarksFamily family, const QCR_BarcodeReaderTaskSetting* taskSetting) {
  MarksStatisticsLocator locator(binaryImage, timeout, family, taskSetting);
  locator.LocateWithMorphologySearch(results, false);
  if (locator.Stopped()) return;
  if (!FirstSearchSuffices(results)) {
    locator.LocateWithMorphologySearch(results, true);
    if (locator.Stopped()) return;
  }
  if (!results.empty()) {
    if (locator.IsDotCode())
      for (const QVRef<QCR_CodeArea>& area : results) {
        area->refine.pitchA /= 2;
        area->refine.pitchB /= 2;
      }
    locator.SelectZones(results);
    locator.FitZonesToImage(results);
    if (locator.Stopped()) return;
  }
  if (!locator.IsDotCode()) return;
  for (const QVRef<QCR_CodeArea>& area : results)
    if (!area->refine.needsRefine) FlagWeakEdges(*area);
  OrderDotCodeAreas(results);
}

}  // namespace quorvex::qcr
