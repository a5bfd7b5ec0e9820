// Guesses the area of a symbol of which only one or two finder patterns were found.

#include <algorithm>

#include "locators/qr/qr_locator_base.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using Candidate = QRFinderPatternCandidate;

LineSide SideOfTimingCorner(const Line& centres, const Candidate& a, const Candidate& b) {
  for (int line = 0; line < 2; ++line) {
    for (const Candidate* pattern : {&a, &b}) {
      if (pattern->HasTiming(line)) return centres.CalcPointPositionStatus(pattern->Corner(pattern->timingCorner));
    }
  }
  return LineSide::On;
}

// Where a side next to the link is closed, the symbol lies beyond the side opposite to it.
LineSide SideOppositeClosedSide(const Line& centres, const Candidate& a, const Candidate& b) {
  constexpr int kParallelTolerance = 12;
  for (const int turn : {1, -1}) {
    for (const Candidate* pattern : {&a, &b}) {
      if (pattern->SideScore(pattern->linkSide + turn) >= 1) continue;
      const Line& outward = pattern->OutwardLine(pattern->linkSide - turn);
      if (MathUtils::AngleDistance(outward.GetAngle(), centres.GetAngle(), 180) > kParallelTolerance)
        return centres.CalcPointPositionStatus(outward.End());
    }
  }
  return LineSide::On;
}

// How many of five lines beside the pair are of one colour; nothing when they leave the image.
std::optional<int> CountPlainLines(const QVMatrix& image, Line line, float patternWidth, Direction direction) {
  const int step = MathUtils::trunc((line.GetRealLength() - patternWidth) / 6 + 0.5f);
  int plain = 0;
  for (int i = 0; i < 5; ++i) {
    line.TranslateBasedOnDirection(direction, i == 0 ? MathUtils::trunc(patternWidth * 0.5f + step) : step);
    const std::optional<float> share = LineWRatio(image, line);
    if (!share) return std::nullopt;
    plain += *share < 0.2f || *share > 0.8f;
  }
  return plain;
}

LineSide DecideCodeSide(const QVMatrix& image, const Line& centres, const Candidate& a, const Candidate& b) {
  for (const LineSide side : {SideOfTimingCorner(centres, a, b), SideOppositeClosedSide(centres, a, b)}) {
    if (side != LineSide::On) return side;
  }
  const float patternWidth = (a.moduleSize + b.moduleSize) * 3.5f;
  const auto right = CountPlainLines(image, centres, patternWidth, Direction::Right);
  if (!right) return LineSide::Left;
  const auto left = CountPlainLines(image, centres, patternWidth, Direction::Left);
  return left && *right > *left ? LineSide::Left : LineSide::Right;
}

// The shape of a pattern at its outer corner, which the symbol shares.
struct CornerShape {
  int angle;
  float depthPerWidth;  // its side away from the pair over its side along the pair
};

CornerShape MeasureCorner(const Candidate& pattern, int corner, bool nextSideIsAlongPair) {
  const Line next(pattern.Corner(corner), pattern.Corner(corner + 1));
  const Line previous(pattern.Corner(corner), pattern.Corner(corner - 1));
  const float along = (nextSideIsAlongPair ? next : previous).GetRealLength();
  const float away = (nextSideIsAlongPair ? previous : next).GetRealLength();
  // A side of no length gives an endless ratio, which the scale holds to its bound; a corner with neither side gives
  // no ratio at all and keeps the pair's own distance.
  return {MathUtils::AngleDistance(next.GetAngle(), previous.GetAngle(), 360),
          along > 0 || away > 0 ? away / along : 1};
}

QVPoint TurnedAndScaled(QVPoint origin, QVPoint target, int degrees, float scale) {
  const QVPointF leg = ToFloat(target - origin) * scale;
  // The library's own pi turns the leg; a pi cut to nine places would move it by less than a millionth of a pixel.
  // The turned leg is cut to whole pixels before it is added, so that a leg running up or left ends on the pixel
  // nearer the corner, as one running down or right does.
  return origin + TruncPoint(QVTransform::GetRotationMatrix({}, -degrees).Map(leg));
}

// `mirrored`: the symbol lies to the left of the line from A to B, so B is the last vertex, not the second.
QuadPoints CompleteQuadFromTwoPatterns(const Candidate& a, const Candidate& b, int cornerOfA, int cornerOfB,
                                       bool mirrored) {
  const CornerShape atA = MeasureCorner(a, cornerOfA, !mirrored);
  const CornerShape atB = MeasureCorner(b, cornerOfB, mirrored);
  const bool square = std::abs(atA.angle - 90) < 5 && std::abs(atB.angle - 90) < 5;
  const auto scale = [&](CornerShape shape) { return square ? 1.0f : std::clamp(shape.depthPerWidth, 0.8f, 1.2f); };
  const int sense = mirrored ? -1 : 1;
  const QVPoint outerA = a.Corner(cornerOfA);
  const QVPoint outerB = b.Corner(cornerOfB);
  const QVPoint beyondA = TurnedAndScaled(outerA, outerB, sense * atA.angle, scale(atB));
  const QVPoint beyondB = TurnedAndScaled(outerB, outerA, -sense * atB.angle, scale(atA));
  return mirrored ? QuadPoints{outerA, beyondA, beyondB, outerB} : QuadPoints{outerA, outerB, beyondB, beyondA};
}

// How many of five pairs of lines through the quadrant between two outward lines cross both colours. The lines are
// copies: a pattern open on three or four sides shares each outward line between two quadrants, and a line left where
// the probe of one quadrant moved it would start the probe of the next one inside the quadrant just measured.
int CountMixedLinesInQuadrant(const QVMatrix& image, std::array<Line, 2> lines, float moduleSize) {
  constexpr int kMaxSkew = 30;
  const int between = std::abs(lines[0].GetAngle(AngleDomain::Undirected) - lines[1].GetAngle(AngleDomain::Undirected));
  if (std::abs(90 - between) > kMaxSkew) return 0;
  // Both ways are taken before either line moves. Moving one line sideways runs its end nearly along the other line
  // (they are within 30 degrees of square), so its end stays on the side it was on; taking the second way after the
  // first move would give the same ways unless an end lay within a few modules of the other line.
  const std::array<Direction, 2> towardsOther{Towards(lines[0].CalcPointPositionStatus(lines[1].End())),
                                              Towards(lines[1].CalcPointPositionStatus(lines[0].End()))};
  for (int i = 0; i < 2; ++i) lines[i].TranslateBasedOnDirection(towardsOther[i], MathUtils::trunc(5 * moduleSize));
  int mixed = 0;
  for (int probe = 0; probe < 10; ++probe) {
    Line& line = lines[probe % 2];
    line.TranslateBasedOnDirection(towardsOther[probe % 2], MathUtils::round(1.75f * moduleSize));
    const std::optional<float> share = LineWRatio(image, line);
    if (!share) break;
    mixed += *share > 0.2f && *share < 0.8f;
  }
  return mixed;
}

int EstimateInnerCorner(const QVMatrix& image, const Candidate& pattern) {
  std::vector<int> open;
  for (int side = 0; side < 4; ++side) {
    if (pattern.SideScore(side) > 0) open.push_back(side);
  }
  if (open.size() == 1) return open[0] == 3 ? 0 : open[0];
  if (open.size() == 2) return open[0] == 0 && open[1] == 3 ? 0 : open[1];

  std::array<int, 4> mixed{};
  for (const int side : open) {
    if (pattern.SideScore(side + 1) > 0)
      mixed[side] = CountMixedLinesInQuadrant(image, {pattern.OutwardLine(side), pattern.OutwardLine(side + 1)},
                                              pattern.moduleSize);
  }
  return static_cast<int>(std::ranges::max_element(mixed) - mixed.begin() + 1) & 3;
}

// The smallest QR symbol is three patterns wide, the smallest Micro QR symbol one and a half.
QuadPoints GrowFromPattern(const Candidate& pattern, int innerCorner) {
  const QVPoint outer = pattern.Corner(innerCorner + 2);
  const auto grownSide = [&](int corner) {
    Line side(outer, pattern.Corner(corner));
    side.StretchLength(Alignment::End, pattern.kind == FinderKind::Qr ? 2.0 : 0.5, StretchMode::ShareOfLength);
    return side;
  };
  const Line top = grownSide(innerCorner - 1);
  const Line left = grownSide(innerCorner + 1);
  Line bottom = left;
  bottom.TranslateBasedOnAngle(top.GetAngle(), MathUtils::round(top.GetRealLength()));
  return {outer, top.End(), bottom.End(), left.End()};
}

}  // namespace

int QCRQRLocatorBase::SupplementPatternForType1(QRFinderCandidates& candidates, Areas& areas) const {
  constexpr int kPairConfidence = 90;
  const FunctionLog log(5, "SupplementPatternForType1");
  QVLog::WriteTextLog(9, "patternSize %d", static_cast<int>(candidates.size()));
  int added = 0;
  for (Candidate& a : candidates) {
    const int partner = a.used || a.linkSide == Candidate::kNone ? Candidate::kNone : a.partners[a.linkSide];
    if (partner == Candidate::kNone || candidates[partner].used) continue;
    Candidate& b = candidates[partner];
    const Line centres(a.centre, b.centre);
    const LineSide body = DecideCodeSide(Image(), centres, a, b);
    const auto outerCorner = [&](const Candidate& pattern) {
      return pattern.linkSide + (centres.CalcPointPositionStatus(pattern.Corner(pattern.linkSide)) == body ? 2 : 3);
    };
    const bool mirrored = body == LineSide::Left;

    const QVRef<QCR_CodeArea> area = NewCodeArea();
    RecordFinderPattern(area->qr, 0, a, outerCorner(a) + 2);
    RecordFinderPattern(area->qr, mirrored ? 3 : 1, b, outerCorner(b) + 2);
    area->format.Add(family::kQr);
    area->format.SetConfidence(family::kQr, kPairConfidence);
    area->moduleSize = (a.moduleSize + b.moduleSize) / 2;
    area->SetVertices(CompleteQuadFromTwoPatterns(a, b, outerCorner(a), outerCorner(b), mirrored));
    areas.push_back(area);
    a.used = b.used = true;
    ++added;
  }
  return added;
}

int QCRQRLocatorBase::SupplementPatternForType3(QRFinderCandidates& candidates, Areas& areas) const {
  constexpr int kSingleConfidence = 70;
  const FunctionLog log(5, "SupplementPatternForType3");
  int added = 0;
  for (Candidate& pattern : candidates) {
    if (pattern.used) continue;
    const int innerCorner = pattern.HasAnyTiming() ? pattern.timingCorner : EstimateInnerCorner(Image(), pattern);
    int confidence = kSingleConfidence;
    for (const CodeAreaFinderLine& timing : pattern.timingLines)
      confidence += MathUtils::trunc(0.15 * std::max(timing.score, 0));

    const QVRef<QCR_CodeArea> area = NewCodeArea();
    RecordFinderPattern(area->qr, 0, pattern, innerCorner);
    for (const auto& [excludedBy, symbolFamily] :
         {std::pair(FinderKind::MicroQr, family::kQr), std::pair(FinderKind::Qr, family::kMicroQr)}) {
      if (pattern.kind == excludedBy) continue;
      area->format.Add(symbolFamily);
      area->format.SetConfidence(symbolFamily, confidence);
    }
    area->moduleSize = pattern.moduleSize;
    area->SetVertices(GrowFromPattern(pattern, innerCorner));
    areas.push_back(area);
    pattern.used = true;
    ++added;
  }
  return added;
}

}  // namespace quorvex::qcr
