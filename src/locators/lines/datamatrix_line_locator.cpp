#include "locators/lines/datamatrix_line_locator.h"

#include <algorithm>

#include "codemodel/geometry.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr float kMinArmLength = 20;
// An arm of this length comes with at least so many lines inside the symbol.
constexpr float kLongArmLength = 100;
constexpr size_t kMinLinesInLargeSymbol = 30;

}  // namespace

bool QCRDMLineLocator::LocateZones(CodeAreaList& areas, int seed, const LineClass& lineClass, bool allowInverted) {
  m_states[seed] &= ~line_state::kRecheck;
  const QV_ContourLine& line = m_lines[seed];
  const auto& [first, second] = lineClass.partners;
  if (line.length < kMinArmLength || (first.line < 0 && second.line < 0)) return false;
  const auto unlikeness = [&](const LineNeighbour& p) { return std::abs(m_lines[p.line].length - line.length); };
  const bool takesSecond =
      lineClass.hasBrokenArm || first.line < 0 || (second.line >= 0 && unlikeness(second) < unlikeness(first));
  const LineNeighbour& partner = takesSecond ? second : first;

  QVPoint corner = NearEnd(partner);
  if (!partner.sharesEndPoint) GetLineSegmentsIntersection(line, m_lines[partner.line], corner);
  QVPoint endA = corner.DistanceTo(line.Start()) > corner.DistanceTo(line.End()) ? line.Start() : line.End();
  QVPoint endB = FarEnd(lineClass.hasBrokenArm ? first : partner);
  const float partnerLength =
      lineClass.hasBrokenArm ? static_cast<float>(corner.DistanceTo(endB)) : m_lines[partner.line].length;
  if (Cross(endB - endA, corner - endB) <= 0) std::swap(endA, endB);

  const bool inverted = line.CalcPointPositionStatus(MidPoint(endA, endB)) != LineSide::Right;
  if ((inverted && !allowInverted) || !HasModulesBetween({corner, endA}, {corner, endB}, inverted)) return false;

  const QuadPoints corners{endA, endA + endB - corner, endB, corner};
  const std::vector<int> inside = CollectLinesInsideQuad(corners, corners);
  if (line.length >= kLongArmLength && inside.size() < kMinLinesInLargeSymbol) return false;
  const std::array armLines{seed, partner.line, lineClass.hasBrokenArm ? first.line : seed};
  if (IsMadeOfLongLines(inside, armLines, std::min(line.length, partnerLength))) return false;

  const QVRef<QCR_CodeArea> area = NewCodeArea();
  area->SetVertices(corners);
  area->format.Add(family::kDataMatrix);
  area->localizationMode = LM_LINES;
  area->inverted = inverted;
  areas.push_back(area);
  m_states[partner.line] &= ~line_state::kRecheck;
  return true;
}

// Sweeps each arm along the other. One blank line is forgiven; a solid one may be an alignment pattern.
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

// As a table or a large letter is.
bool QCRDMLineLocator::IsMadeOfLongLines(const std::vector<int>& inside, std::array<int, 3> armLines,
                                         float armLength) const {
  if (inside.size() <= 3) return false;
  const auto longLines = std::ranges::count_if(inside, [&](int index) {
    return m_lines[index].length > 0.45f * armLength && std::ranges::count(armLines, index) == 0 &&
           IsLineClean(m_lines[index]);
  });
  return longLines >= (std::ssize(inside) - 2) / 2;
}

}  // namespace quorvex::qcr
