#include "locators/lines/datamatrix_line_locator.h"

#include <algorithm>
#include <optional>

#include "codemodel/geometry.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr float kMinArmLength = 20;
// An arm of this length comes with at least so many lines inside the symbol.
constexpr float kLongArmLength = 100;
// Drawn pages are searched enlarged 64 times.
constexpr float kMinDrawnArmLength = 200;
constexpr float kLongDrawnArmLength = 6400;
constexpr size_t kMinLinesInLargeSymbol = 30;

}  // namespace

bool QCRDMLineLocator::LocateZones(CodeAreaList& areas, int seed, const LineClass& lineClass, bool allowInverted) {
  m_states[seed] &= ~line_state::kRecheck;
  const QV_ContourLine& line = m_lines[seed];
  const auto& [first, second] = lineClass.partners;
  // The driver hands over lines with a partner; one without any has no other arm to read.
  if (line.length < (IsVectorMode() ? kMinDrawnArmLength : kMinArmLength) || (first.line < 0 && second.line < 0)) {
    return false;
  }
  const auto unlikeness = [&](const LineNeighbour& p) { return std::abs(m_lines[p.line].length - line.length); };
  const bool takesSecond =
      lineClass.hasBrokenArm || first.line < 0 || (second.line >= 0 && unlikeness(second) < unlikeness(first));
  const LineNeighbour& partner = takesSecond ? second : first;

  // A partner comes square to the seed, so the two lines cross; were they parallel, the partner's end nearest the seed
  // would stay the corner.
  QVPoint corner = NearEnd(partner);
  if (!partner.sharesEndPoint) GetLineSegmentsIntersection(line, m_lines[partner.line], corner);
  // A shared corner is one of the seed's ends in the very same pixel, so the seed's end farther from the corner is the
  // other end whether the corner was shared or found by crossing the two lines.
  QVPoint endA = corner.DistanceTo(line.Start()) > corner.DistanceTo(line.End()) ? line.Start() : line.End();
  // An arm broken by a gap comes as two partners, flagged by `hasBrokenArm`: the piece at the corner (the second) and
  // its continuation (the first), whose far end is B. The continuation's own line index is held as it is rather than
  // coded as a negative number, so there is nothing to decode or write back: the driver marks both partners.
  QVPoint endB = FarEnd(lineClass.hasBrokenArm ? first : partner);
  // Kept: a broken arm's length is measured to its own far end before the two ends are put in turning order. After the
  // swap B may be the seed's end, and its distance to the corner the seed's length, which would drop the shorter arm
  // from the bound on long lines inside.
  const float partnerLength =
      lineClass.hasBrokenArm ? static_cast<float>(corner.DistanceTo(endB)) : m_lines[partner.line].length;
  if (Cross(endB - endA, corner - endB) <= 0) std::swap(endA, endB);

  // The ends are vertices of lines in the image, so halving toward zero is the same as a shift here. With the ends in
  // turning order, a dark L on a light ground opens to the seed's right side, as our segments name their sides.
  const bool inverted = line.CalcPointPositionStatus(MidPoint(endA, endB)) != LineSide::Right;
  if ((inverted && !allowInverted) ||
      (!IsVectorMode() && !HasModulesBetween({corner, endA}, {corner, endB}, inverted))) {
    return false;
  }

  const QuadPoints corners{endA, endA + endB - corner, endB, corner};
  const WorkVector<int> inside = CollectLinesInsideQuad(corners, corners);
  if (line.length >= (IsVectorMode() ? kLongDrawnArmLength : kLongArmLength) &&
      inside.size() < kMinLinesInLargeSymbol) {
    return false;
  }
  const std::array armLines{seed, partner.line, lineClass.hasBrokenArm ? first.line : seed};
  if (IsMadeOfLongLines(inside, armLines, std::min(line.length, partnerLength))) return false;

  std::optional<float> timingModule;
  if (IsVectorMode() && !(timingModule = MeasureTimingModule(corners))) return false;

  // A drawn page has no binary image: its area takes the page's size, as one of no size lies outside every image and
  // would be passed over by the bound steps.
  const QVRef<QCR_CodeArea> area =
      IsVectorMode() ? MakeRef<QCR_CodeArea>(m_lineSet.Width(), m_lineSet.Height()) : NewCodeArea();
  if (timingModule) area->moduleSize = *timingModule;
  area->SetVertices(corners);
  area->format.Add(family::kDataMatrix);
  area->localizationMode = LM_LINES;
  area->inverted = inverted;
  areas.push_back(area);
  m_states[partner.line] &= ~line_state::kRecheck;
  return true;
}

// Sweeps each arm along the other. One blank line is forgiven; a solid one may be an alignment pattern.
// Kept: the measure is the share of 255, which is ink here, as for every other caller of it. Read as the share of
// light, the limits would change roles: a solid line would be forgiven once and a blank one measured again a quarter
// step back. Either way 2,560 DataMatrix pictures of every kind and condition read alike (1,179 and 1,196 of 1,280 for
// two seeds); this way the solid line of a large symbol's alignment pattern is the one looked at again.
bool QCRDMLineLocator::HasModulesBetween(const Line& armA, const Line& armB, bool inverted) const {
  constexpr float kBlankShare = 0.1f;
  constexpr float kSolidShare = 0.9f;
  const auto moduleShare = [&](const Line& line) {
    const auto inkShare = LineWRatio(Image(), line);
    return inkShare && inverted ? 1 - *inkShare : inkShare;
  };
  int blankLines = 0;
  for (auto [moving, guide] : {std::pair(armA, armB), std::pair(armB, armA)}) {
    for (const double share : {0.26, 0.38, 0.2}) {
      const int step = MathUtils::trunc(share * MathUtils::round(guide.GetRealLength()));
      moving.TranslateBasedOnAngle(guide.GetAngle(), step);
      auto measured = moduleShare(moving);
      if (!measured || (*measured < kBlankShare && ++blankLines > 1)) return false;
      if (*measured <= kSolidShare) continue;
      moving.TranslateBasedOnAngle(guide.GetAngle(), -(step / 4));
      measured = moduleShare(moving);
      if (!measured || *measured < kBlankShare || *measured > kSolidShare) return false;
    }
  }
  return true;
}

// On a drawn page the edges between the modules of the timing pattern along the side A-D are a module apart.
std::optional<float> QCRDMLineLocator::MeasureTimingModule(const QuadPoints& corners) const {
  constexpr float kOutsideShare = 0.01f;
  constexpr float kInsideShare = 0.11f;  // from the outer edge of the band
  constexpr float kMaxEdgeDistance = 64;
  constexpr size_t kMinTimingEdges = 8;
  constexpr int kMinModule = 10;
  constexpr int kMaxModuleSpread = 10;
  const auto& [a, d, b, c] = corners;
  const Line side(a, d);
  const float length = side.GetRealLength();
  const Line outer = side.Translated(Direction::Left, MathUtils::trunc(kOutsideShare * length));
  const Line inner = outer.Translated(Direction::Right, MathUtils::trunc(kInsideShare * length));
  const QuadPoints band{outer.Start(), outer.End(), inner.End(), inner.Start()};
  const int sideDirection = side.GetAngle(AngleDomain::Undirected);
  const Line seedArm(c, a);
  // Of each timing edge only its place along the side is kept: its direction and the rest are read by nothing.
  std::vector<int> positions;
  for (QVPoint cell : m_index.CellsOfQuad(band)) {
    for (const auto& entry : m_index.EntriesInCell(cell)) {
      const QV_ContourLine& edge = m_lines[entry.line];
      const int tilt = MathUtils::AngleDistance(edge.GetAngle(AngleDomain::Undirected), sideDirection, 180);
      if (tilt < 88 || tilt > 92) continue;
      if (side.CalcAbsDistanceToPoint(edge.Start()) >= kMaxEdgeDistance &&
          side.CalcAbsDistanceToPoint(edge.End()) >= kMaxEdgeDistance) {
        continue;
      }
      positions.push_back(MathUtils::trunc(seedArm.CalcAbsDistanceToPoint(edge.GetMidPoint())));
    }
  }
  if (positions.size() < kMinTimingEdges) return std::nullopt;
  std::ranges::sort(positions);
  std::vector<int> steps;
  for (size_t i = 1; i + 2 < positions.size(); ++i) {
    const int step = std::abs(positions[i + 1] - positions[i]);
    if (step >= kMinModule) steps.push_back(step);
  }
  if (steps.empty()) return 0.0f;
  const auto [smallest, largest] = std::ranges::minmax(steps);
  if (largest - smallest > kMaxModuleSpread) return std::nullopt;
  return static_cast<float>(largest);
}

// As a table or a large letter is. The lines are counted, not walked longest first: the count that rejects is reached
// or not whatever the order.
bool QCRDMLineLocator::IsMadeOfLongLines(std::span<const int> inside, std::array<int, 3> armLines,
                                         float armLength) const {
  if (inside.size() <= 3) return false;
  const auto longLines = std::ranges::count_if(inside, [&](int index) {
    return m_lines[index].length > 0.45f * armLength && std::ranges::count(armLines, index) == 0 &&
           IsLineClean(m_lines[index]);
  });
  return longLines >= (std::ssize(inside) - 2) / 2;
}

}  // namespace quorvex::qcr
