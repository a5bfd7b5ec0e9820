/*
 * Turns the image positions of the orientation patterns into geometry: whether a rotation will do,
 * a warp onto a square, the module pitch, and the places and outline that follow. No state is kept
 * between calls. The warp, pitch and crop functions read ranks 0 to 3 of `order`, so four patterns
 * must have been found. The pitch measured here is handed on to the placing, crop and retry
 * functions, which count modules along the image's axes.
 */
#include "symbology/maxicode/reference_points.h"

#include <algorithm>

#include "platform/core/line_segment.h"
#include "symbology/maxicode/module_bit_numbers.h"

namespace quorvex::codec::maxicode {
namespace {

using Hexagon = std::array<QV_LineSegmentEnhanced, kGroups>;
using IndexPair = std::pair<int, int>;

float LengthDifference(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  return std::abs(a.GetRealLength() - b.GetRealLength());
}

float LengthSum(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  return a.GetRealLength() + b.GetRealLength();
}

// Two sides pass when they differ by less than a tenth of their mean length: 100 and 110 do (10
// against 10.5), 100 and 111 do not (11 against 10.55). Sides of no length fail, as 0 is not below
// 0.
bool HasEqualSides(const Hexagon& sides) {
  constexpr IndexPair kPairs[] = {{0, 3}, {1, 4}, {2, 5}, {1, 2}, {1, 5}, {4, 2},
                                  {4, 5}, {0, 1}, {0, 5}, {3, 2}, {3, 4}};
  return std::ranges::all_of(kPairs, [&](IndexPair pair) {
    const auto& a = sides[pair.first];
    const auto& b = sides[pair.second];
    return LengthDifference(a, b) < LengthSum(a, b) / 20;
  });
}

// Opposite sides are parallel, and the corners that mirror each other are alike.
bool HasSymmetricAngles(const Hexagon& sides) {
  constexpr int kOppositeTolerance = 4;
  constexpr int kMirrorTolerance = 7;
  constexpr IndexPair kMirroredCorners[] = {{0, 1}, {0, 4}, {3, 1}, {3, 4}};
  // The change of direction from the side that ends at this corner to the one that starts there;
  // for corner 0 the former is side 5.
  const auto turnAt = [&](int corner) {
    return MathUtils::Wrap(sides[corner].GetAngle() - sides[(corner + kGroups - 1) % kGroups].GetAngle(), 360);
  };
  for (int i = 0; i < kGroups / 2; ++i) {
    const int opposite = i + kGroups / 2;
    // The sides run round the hexagon, so parallel opposite ones point opposite ways and need half
    // a turn added before they compare.
    if (MathUtils::AngleDistance(sides[i].GetAngle() + 180, sides[opposite].GetAngle(), 360) >= kOppositeTolerance ||
        std::abs(turnAt(i) - turnAt(opposite)) >= kOppositeTolerance) {
      return false;
    }
  }
  return std::ranges::all_of(kMirroredCorners, [&](IndexPair pair) {
    return std::abs(turnAt(pair.first) - turnAt(pair.second)) < kMirrorTolerance;
  });
}

}  // namespace

bool IsMaxiCodeHexagonRegular(const ReferencePoints& references) {
  if (references.point(4).x < 0 || references.point(5).x < 0) return true;
  Hexagon sides;
  for (int i = 0; i < kGroups; ++i) sides[i] = {references.points[i], references.points[(i + 1) % kGroups]};
  // Equal sides settle it without the angles. First sides of 100 and 120 go on to the angles: 20
  // is above 220 / 20 = 11, but not above 220 / 6 = 36.7.
  if (HasEqualSides(sides)) return true;
  // Sides that differ this much are no view of a regular hexagon, whatever the angles.
  if (LengthDifference(sides[0], sides[1]) > LengthSum(sides[0], sides[1]) / 6) return false;
  return HasSymmetricAngles(sides);
}

std::optional<Matrix3> BuildMaxiCodeWarpTransform(const ReferencePoints& references, int size) {
  constexpr int kMarginBefore = 3;
  constexpr float kMargins = 5;
  QuadPointsF sources;
  QuadPointsF targets;
  for (int rank = 0; rank < 4; ++rank) {
    const QVPoint module = references.module(rank);
    // Positions are module centres, so three units before the first and five in all leave three
    // after the last as well. With 30 columns and a size of 700 a unit is 20 pixels, and column 11
    // goes to 280, or to 420 when mirrored.
    const float x = (module.x + kMarginBefore) * (size / (kColumns + kMargins));
    sources[rank] = ToFloat(references.point(rank));
    targets[rank] = {references.mirrored ? size - x : x, (module.y + kMarginBefore) * (size / (kRows + kMargins))};
  }
  return QVTransform::GetPerspectiveTransform(sources, targets);
}

ModulePitch EstimateMaxiCodeModulePitch(const ReferencePoints& references) {
  // Along each axis, from the two of the four most certain patterns that lie furthest apart.
  ModulePitch pitch;
  for (const int axis : {0, 1}) {
    int widestSpan = 0;
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        const int span = std::abs(references.module(i)[axis] - references.module(j)[axis]);
        // Starting at 0, this also passes over pairs in the same column or row, which would divide
        // by 0. Modules (8, 16) and (20, 16) lying 96 pixels apart along x give a pitch of 96 / 12
        // = 8.
        if (span <= widestSpan) continue;
        widestSpan = span;
        pitch[axis] = std::abs(references.point(i)[axis] - references.point(j)[axis]) / static_cast<float>(span);
      }
    }
  }
  return pitch;
}

// Whole numbers are module centres, so -0.5 is the symbol's edge. With module (11, 10) at x = 100
// and a pitch of 8, column -0.5 lies at 100 - 92 = 8, or at 192 when mirrored.
QVPoint PlaceInImage(const ReferencePoints& references, ModulePitch pitch, float column, float row) {
  const QVPoint anchorModule = references.module(0);
  const QVPoint offset = RoundPoint((column - anchorModule.x) * pitch.x, (row - anchorModule.y) * pitch.y);
  return references.point(0) + QVPoint{references.mirrored ? -offset.x : offset.x, offset.y};
}

QVRect PredictSymbolOutline(const ReferencePoints& references, ModulePitch pitch) {
  return QVRect::FromCorners(PlaceInImage(references, pitch, -0.5f, -0.5f),
                             PlaceInImage(references, pitch, kColumns - 0.5f, kRows - 0.5f));
}

bool CheckMaxiCodeCropFit(QVPoint size, const ReferencePoints& references, ModulePitch pitch) {
  constexpr float kTolerance = 0.085f;
  constexpr QVPoint kModules = {kColumns, kRows};
  for (int rank = 0; rank < 4; ++rank) {
    QVPoint point = references.point(rank);
    // Columns count from the right in a mirror image, so the position is measured from that side
    // too.
    if (references.mirrored) point.x = size.x - point.x;
    for (const int axis : {0, 1}) {
      const float modulesBefore = references.module(rank)[axis] + 0.5f;
      const float pitchBefore = point[axis] / modulesBefore;
      const float pitchAfter = (size[axis] - point[axis]) / (kModules[axis] - modulesBefore);
      // With 30 columns, a pattern of column 11 at x = 92 in a width of 240 gives 92 / 11.5 = 8
      // and 148 / 18.5 = 8. Another 20 pixels on the right make the latter 9.08, which is more
      // than 0.68 off, and the crop fails.
      if (std::abs(pitchBefore - pitchAfter) >= kTolerance * pitchBefore ||
          std::abs(pitchBefore - pitch[axis]) >= kTolerance * pitch[axis]) {
        return false;
      }
    }
  }
  return true;
}

std::optional<QuadPoints> ComputeMaxiCodeRetryArea(const ReferencePoints& references, ModulePitch pitch, QVPoint size,
                                                   const Matrix3& operate) {
  // Whether it lies inside is judged on whole-pixel pitches, from the middles of the outermost modules of a row that
  // is shifted by half a module.
  const QVPoint wholePitch = TruncPoint(pitch);
  const QVPoint anchor = references.point(0);
  const QVPoint module = references.module(0);
  const auto place = [&](int column, int row) {
    const QVPoint offset =
        RoundPoint((column - module.x + 0.5) * wholePitch.x, static_cast<double>(row - module.y) * wholePitch.y);
    return anchor + QVPoint{references.mirrored ? -offset.x : offset.x, offset.y};
  };
  const QVRect symbol = QVRect::FromCorners(place(0, 0), place(kColumns - 1, kRows - 1));
  if (symbol.x >= 1 && symbol.y >= 1 && symbol.Right() <= size.x && symbol.Bottom() <= size.y) return std::nullopt;
  // The outermost modules must be in it whole: the rows and columns are found from their edges.
  const QVRect outline = PredictSymbolOutline(references, pitch);
  // The union with the image itself, so the area never shrinks below it. An outline from -12 to
  // 230 in an image 300 wide gives -12 to 299.
  const QuadPointsF both =
      RectangleCorners(std::min(outline.x, 0), std::min(outline.y, 0), std::max(outline.Right(), size.x) - 1,
                       std::max(outline.Bottom(), size.y) - 1);
  const QuadPointsF inInput = operate.Inverted().Map(both);
  return QuadPoints{RoundPoint(inInput[0]), RoundPoint(inInput[1]), RoundPoint(inInput[2]), RoundPoint(inInput[3])};
}

}  // namespace quorvex::codec::maxicode
