/*
 * Widens a symbol's cell to the border limits, finds the pixel box around four corners, and warps
 * the cell's pixels into the rectified image. The functions keep no state between calls: corners
 * are changed in place, and the caller supplies both the transform and the box.
 */
#include "symbology/twod/deblur/cell_warp.h"

#include <algorithm>
#include <limits>

#include "platform/core/line_segment.h"

namespace quorvex::qcr {
namespace {

enum Corner { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };

// Moves two corners along the sides that run through `fromA`-`a` and `fromB`-`b` to the line x or y = value.
bool MoveAlongSides(QuadPointsF& corners, Corner a, Corner fromA, Corner b, Corner fromB, float value,
                    bool horizontalLimit) {
  const auto move = [&](Corner moved, Corner other) {
    const QV_LineSegmentEnhanced side(TruncPoint(corners[moved]), TruncPoint(corners[other]));
    const float coordinate = horizontalLimit ? side.CalcX(value) : side.CalcY(value);
    // A side that runs along the limit never reaches it, and the cell cannot be widened.
    if (coordinate == std::numeric_limits<float>::max()) return false;
    corners[moved] = horizontalLimit ? QVPointF{coordinate, value} : QVPointF{value, coordinate};
    return true;
  };
  return move(a, fromA) && move(b, fromB);
}

}  // namespace

// The bottom, left and right steps build their sides from corners the earlier steps have already
// moved, so the order affects the result. On false those earlier moves stay in `corners`, which
// may then be partly widened.
bool WidenCellToBorders(QuadPointsF& corners, const CellBorderLimits& limits) {
  if (limits.top && !MoveAlongSides(corners, kTopLeft, kBottomLeft, kTopRight, kBottomRight, *limits.top, true)) {
    return false;
  }
  if (limits.bottom && !MoveAlongSides(corners, kBottomLeft, kTopLeft, kBottomRight, kTopRight, *limits.bottom, true)) {
    return false;
  }
  if (limits.left && !MoveAlongSides(corners, kTopLeft, kTopRight, kBottomLeft, kBottomRight, *limits.left, false)) {
    return false;
  }
  return !limits.right || MoveAlongSides(corners, kTopRight, kTopLeft, kBottomRight, kBottomLeft, *limits.right, false);
}

QVRect BoundingBox(const QuadPoints& points) {
  const auto [minX, maxX] = std::minmax({points[0].x, points[1].x, points[2].x, points[3].x});
  const auto [minY, maxY] = std::minmax({points[0].y, points[1].y, points[2].y, points[3].y});
  // Both end pixels count, hence the + 1: x from 3 to 7 gives a width of 5.
  return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

void PasteWarpedCell(const QVMatrix& work, QVMatrix& rectified, const Matrix3& transform, const QVRect& box) {
  // The product applies `transform` first and then subtracts the box's origin: a point sent to x =
  // 130 with box.x = 120 lands in patch column 10.
  const Matrix3 toBox = Matrix3::Translation(-box.x, -box.y) * transform;
  const QVMatrix patch = QVTransform::QVWarpPerspective(work, toBox, box.width, box.height);
  if (!patch.empty()) rectified.Paste(patch, {box.x, box.y});
}

}  // namespace quorvex::qcr
