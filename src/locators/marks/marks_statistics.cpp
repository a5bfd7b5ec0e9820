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

// A filter to try, and the grid score of the zone that suggested it.
struct MorphologyCandidate {
  int score = 0;
  int operation = 0;
  int size = 1;
};

struct Suggestion {
  int operation = -1;  // -1 for none
  int size = 0;
  bool asksForMore = false;
};

// What the zone found with the filter in effect suggests to try next.
Suggestion MarksStatisticsJudge(const CodeAreaRefineInfo& zone, int operation, int size) {
  const int m = std::min(zone.markWidth, zone.markHeight);
  const int s = size;
  const int least = s + 1;
  const bool manyModules = zone.moduleCount > kMarksStatisticsMaxModules;
  const bool strong = zone.markConfidence >= kMarksStatisticsGoodScore;
  if (manyModules && !strong) return {0, std::max(least, operation == 0 ? m - 1 + s : m), false};
  if (manyModules) return {0, std::max(least, operation == 0 ? (m - 1 + s) >> 1 : m >> 1), true};
  if (!strong) return {0, std::max(least, (m - 1 + s) >> 2), false};
  if (zone.leftoverPercent >= kLeftoverLimit) {
    if (operation == 0) return {2, std::max(least, (m - 1 + s) >> 2), true};
    if (operation == 2) return {2, least, true};
    return {0, std::max(least, (m - 1 + s) >> 1), true};
  }
  return {};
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

// A DotCode zone whose edges do not each run along a row of its members may be cut off.
void FlagWeakEdges(QCR_CodeArea& area) {
  CodeAreaRefineInfo& zone = area.refine;
  for (int k = 0; k < 4 && !zone.needsRefine; ++k) {
    const float threshold = kEdgeSupportPitches * static_cast<float>(k % 2 == 0 ? zone.pitchA : zone.pitchB);
    const QV_LineSegmentEnhanced edge = area.GetEdge(k);
    std::vector<float> distances;
    for (const QVPoint centre : zone.markPoints) {
      const float distance = edge.CalcAbsDistanceToPoint(centre);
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
    if (points.empty()) continue;
    // The boundary points of a hole may reach beyond the box of its own pixels: the rows come from the points.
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

void MarksStatisticsLocator::LocateWithMorphologySearch(CodeAreaList& results, bool secondSearch) {
  results.clear();
  m_working = m_binary.Clone();
  m_workingIsBinary = true;
  m_morphologyApplied = false;
  if (secondSearch) {
    m_erased = m_working.Clone();
    m_contours = m_binaryContours ? *m_binaryContours : ContourptsAndHierarchySet(m_erased, m_timeout);
    m_hasContours = !m_erased.empty();
    EraseInnerContours();
  }
  if (Stopped()) return;
  std::vector<MorphologyCandidate> candidates;
  int next = -1;
  int failures = 0;
  int bestScore = 0;
  QVRef<QCR_CodeArea> best;
  int operation = 3;
  int size = 1;
  int previousSize = 1;
  for (;;) {
    if ((!candidates.empty() && next >= static_cast<int>(candidates.size())) || failures > kMaxFailures) break;
    if (!candidates.empty()) {
      std::stable_sort(candidates.begin() + next, candidates.end(),
                       [](const MorphologyCandidate& a, const MorphologyCandidate& b) { return a.score > b.score; });
      operation = candidates[next].operation;
      size = candidates[next].size;
      m_working = QVBlur::Morphology(secondSearch ? m_erased : m_binary, static_cast<MorphOperation>(operation),
                                     MorphShape::Rectangle, size, size);
      m_morphologyApplied = true;
      m_workingIsBinary = false;
      if (Stopped()) return;
    }
    ++next;
    ClearZoneBoxes(m_working, results);
    if (!results.empty()) m_workingIsBinary = false;
    if (Stopped()) return;
    m_index.Clear();
    CodeAreaList found;
    const int smallest = LocateZonesOnce(found, secondSearch);
    if (Stopped()) return;
    if (smallest < 0) break;
    if (found.empty()) {
      if (next != 0) ++failures;
      int newSize = smallest == INT_MAX ? 2 * size : std::max(previousSize + size, (size - 1 + smallest) >> 2);
      previousSize = size;
      for (const MorphologyCandidate& candidate : candidates)
        if (candidate.score == 0) newSize = std::max(newSize, candidate.size + 1);
      candidates.push_back({0, 0, newSize});
      continue;
    }
    int tryMaximum = 0;
    bool asksForMore = false;
    for (const QVRef<QCR_CodeArea>& area : found) {
      CodeAreaRefineInfo& zone = area->refine;
      tryMaximum = std::max(tryMaximum, zone.markConfidence);
      bool becomesBest = zone.markConfidence > bestScore;
      if (!becomesBest && zone.markConfidence == bestScore && best) {
        const CodeAreaRefineInfo& held = best->refine;
        becomesBest = (held.moduleCount > kMarksStatisticsMaxModules && zone.moduleCount < held.moduleCount) ||
                      held.leftoverPercent > zone.leftoverPercent;
      }
      if (becomesBest) {
        best = area;
        bestScore = zone.markConfidence;
        zone.morphologyApplied = operation != 0;
        zone.morphologySize = size;
      }
      const Suggestion suggestion = MarksStatisticsJudge(zone, operation, size);
      asksForMore = asksForMore || suggestion.asksForMore;
      if (IsGoodZone(zone, kLeftoverLimit)) {
        zone.zoneImage = m_binary.Clone();
        zone.morphologyApplied = operation != 0;
        zone.morphologySize = size;
        results.push_back(area);
        bestScore = 0;
        continue;
      }
      const bool listed = std::any_of(candidates.begin(), candidates.end(), [&](const MorphologyCandidate& c) {
        return c.operation == suggestion.operation && c.size == suggestion.size;
      });
      if (!listed) candidates.push_back({zone.markConfidence, suggestion.operation, suggestion.size});
    }
    if (bestScore > tryMaximum) ++failures;
    if (!results.empty() && !asksForMore) break;
  }
  if (results.empty() && best && best->refine.markPoints.size() >= static_cast<std::size_t>(kMinFallbackMembers)) {
    best->refine.zoneImage = m_binary.Clone();
    results.push_back(best);
  }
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
