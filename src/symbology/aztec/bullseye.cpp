#include "symbology/aztec/bullseye.h"

#include <algorithm>

#include "symbology/aztec/symbol_format.h"

namespace quorvex::codec::aztec {
namespace {

constexpr QuadPoints kBullseyeOutwards = {{{1, -1}, {1, 1}, {-1, 1}, {-1, -1}}};

// The outermost pixel of a colour along a diagonal, then as far along the row and the column as the colour reaches.
QVPoint GetFirstDifferent(const QVMatrix& binary, QVPointF start, int colour, QVPoint diagonal) {
  QVPoint point = TruncPoint(start + ToFloat(diagonal));
  for (const QVPoint step : {diagonal, QVPoint{diagonal.x, 0}, QVPoint{0, diagonal.y}}) {
    while (binary.GetPixelOr(point, -1) == colour) point += step;
    point -= step;
  }
  return {std::max(point.x, 0), std::max(point.y, 0)};
}

enum class LineColor { Dark, Light, Mixed };

LineColor GetLineColor(const QVMatrix& binary, QVPoint from, QVPoint to) {
  constexpr float kMaxImpurity = 0.1f;
  const auto length = static_cast<float>(from.DistanceTo(to));
  // A line of no length has no colour to tell; the share below would be 0 / 0.
  if (length == 0) return LineColor::Mixed;
  const QVPointF step = ToFloat(to - from) / length;
  const bool startsDark = binary.IsInk(from);
  int differing = 0;
  QVPointF point = ToFloat(from);
  for (int i = 0; i < length; ++i) differing += binary.IsInk(RoundPoint(point += step)) != startsDark;
  const float share = differing / length;
  if (share > kMaxImpurity && share < 1 - kMaxImpurity) return LineColor::Mixed;
  return (share <= kMaxImpurity) == startsDark ? LineColor::Dark : LineColor::Light;
}

// Tests lines 1, 3 and 6 pixels inside the corners, as far as the modules are large enough.
bool IsWhiteOrBlackRectangle(const QVMatrix& binary, QuadPoints corners, float moduleSize) {
  const int rounds = moduleSize <= 4 ? 1 : moduleSize < 6 ? 2 : 3;
  for (int inset = 1; inset <= rounds; ++inset) {
    for (int i = 0; i < 4; ++i) corners[i] = binary.ClampPoint(corners[i] - kBullseyeOutwards[i] * inset);
    const LineColor colour = GetLineColor(binary, corners[3], corners[0]);
    bool isUniform = colour != LineColor::Mixed;
    for (int i = 0; i < 3 && isUniform; ++i) isUniform = GetLineColor(binary, corners[i], corners[i + 1]) == colour;
    if (isUniform) return true;
  }
  return false;
}

// Whether the top side has grown about as much as it should from one ring to the next.
bool GrowsLikeARing(const QuadPoints& inner, const QuadPoints& outer, int ring) {
  constexpr float kMinGrowth = 0.75f;
  constexpr float kMaxGrowth = 1.25f;
  const auto innerSide = static_cast<float>(inner[3].DistanceTo(inner[0]));
  // A ring of no width has not grown like one; the quotient would be infinite or 0 / 0, which passes any bound.
  if (innerSide == 0) return false;
  const float growth = static_cast<float>(outer[3].DistanceTo(outer[0])) * ring / (innerSide * (ring + 2));
  return growth >= kMinGrowth && growth <= kMaxGrowth;
}

}  // namespace

QuadPoints ExpandCorners(const QuadPoints& corners, float share, int extra) {
  QuadPoints expanded;
  for (int i = 0; i < 2; ++i) {
    QVPoint span = corners[i] - corners[i + 2];
    span += QVPoint{span.x > 0 ? extra : -extra, span.y > 0 ? extra : -extra};
    expanded[i] = RoundPoint(ToFloat(corners[i]) + ToFloat(span) * share);
    expanded[i + 2] = RoundPoint(ToFloat(corners[i + 2]) - ToFloat(span) * share);
  }
  return expanded;
}

QuadPoints ExtrapolateSymbolCorners(const QuadPoints& ringCorners, const SymbolFormat& format) {
  const int rings = RingCount(format.compact);
  // Layers and reference-grid lines between the mode ring and the edge, from the symbol's size itself: counting the
  // grid lines as one from five layers on and one more every eight layers from twelve comes a line short at 27
  // layers, whose size of 131 modules has four lines on each side of the centre.
  const int modulesOutside = format.dimension() / 2 - rings;
  // Opposite corners of the ring are 2 x rings modules apart; a pixel more allows for the corner pixels themselves.
  return ExpandCorners(ringCorners, modulesOutside / (2.0f * rings), 1);
}

std::optional<ModeRing> FindBullseyeCorners(const QVMatrix& binary, QVPointF centre, float moduleSize) {
  constexpr int kMaxRings = 9;
  constexpr int kUntestedRings = 2;
  QuadPoints corners;
  corners.fill(TruncPoint(centre));
  // The first steps leave from the centre itself, which need not be on a pixel.
  QuadPointsF starts;
  starts.fill(centre);
  int rings = 1;
  for (; rings < kMaxRings; ++rings) {
    QuadPoints next;
    for (int i = 0; i < 4; ++i)
      next[i] = GetFirstDifferent(binary, starts[i], rings % 2 ? kInk : kPaper, kBullseyeOutwards[i]);
    if (rings > kUntestedRings &&
        !(GrowsLikeARing(corners, next, rings) && IsWhiteOrBlackRectangle(binary, next, moduleSize))) {
      break;
    }
    corners = next;
    starts = ToFloat(next);
  }
  if (rings != RingCount(true) && rings != RingCount(false)) return std::nullopt;

  // The corners are those of the last light ring; the middle of the mode ring lies a module and a half further out.
  const ModeRing ring{ExpandCorners(corners, 1.5f / (2 * rings - 3)), rings == RingCount(true)};
  if (!std::ranges::all_of(ring.corners, [&](QVPoint corner) { return binary.isValidPoint(corner); }))
    return std::nullopt;
  return ring;
}

}  // namespace quorvex::codec::aztec
