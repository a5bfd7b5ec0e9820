/*
 * Compares the sides of two code areas and reports which of them coincide. The area comparison
 * derives a pixel tolerance from the module size, works out which sides face each other, and
 * passes each tested pair to the edge test, which checks angle, distance and shared stretch in
 * turn.
 */
#include "codemodel/edge_matching.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

// An area without a module size is taken to be this many modules wide.
constexpr float kAssumedModuleCount = 100;

}  // namespace

bool IsEdgePairOverlapping(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b, float distanceLimit,
                           float angleLimit) {
  if (b.CalcAngleBetweenLines(a, AngleDomain::Acute) > angleLimit) return false;
  const bool isALonger = a.GetRealLength() > b.GetRealLength();
  const QV_LineSegmentEnhanced& longer = isALonger ? a : b;
  const QV_LineSegmentEnhanced& shorter = isALonger ? b : a;
  if (longer.CalcAbsDistanceToPoint(shorter.GetMidPoint()) >= distanceLimit) return false;

  const int axis = longer.GetLineDirectionStatus();
  // Spans 0 to 10 and 8 to 20 share a stretch; 0 to 10 and 10 to 20 only touch and fail.
  const auto [aFrom, aTo] = std::minmax({a.Start()[axis], a.End()[axis]});
  const auto [bFrom, bTo] = std::minmax({b.Start()[axis], b.End()[axis]});
  return std::max(aFrom, bFrom) < std::min(aTo, bTo);
}

EdgeMatches CountMatchingEdgesOfCodeAreas(const QCR_CodeArea& area, const QCR_CodeArea& other,
                                          const EdgeMatchLimits& limits, std::optional<int> onlyEdge) {
  float moduleSize = std::max(area.moduleSize, other.moduleSize);
  // An edge of 250 pixels gives 2.5 modules' worth, so with the default limit the tolerance is 20
  // pixels.
  if (moduleSize < 0) moduleSize = area.GetEdge(0).GetRealLength() / kAssumedModuleCount;
  const auto tolerance = static_cast<float>(MathUtils::trunc(moduleSize * limits.distanceInModules));

  EdgeMatches matches;
  matches.opposite =
      Dot(area.GetVertex(0) - area.CalcCentralPoint(), other.GetVertex(0) - other.CalcCentralPoint()) < 0;
  for (int k = 0; k < 4; ++k) {
    // A linear `area` has only edges 1 and 3 tested, unless `onlyEdge` names another.
    const bool isTested = onlyEdge ? k == *onlyEdge : k % 2 == 1 || !area.format.Has(family::kOneD);
    const QV_LineSegmentEnhanced& facing = other.GetEdge(matches.opposite ? k + 2 : k);
    matches.matched[k] = isTested && IsEdgePairOverlapping(area.GetEdge(k), facing, tolerance, limits.angle);
    if (matches.matched[k]) ++matches.count;
  }
  return matches;
}

}  // namespace quorvex::qcr
