#pragma once

#include <array>
#include <span>

#include "platform/core/point.h"

namespace quorvex {

struct QVRotatedRect {
  QVPointF center;
  float width = 0;   // Along the direction `angle`.
  float height = 0;  // Across it.
  float angle = 0;   // Degrees in [-90, 0), clockwise on screen.

  // Clockwise on screen; the side from corner 0 to corner 1 is a height.
  std::array<QVPointF, 4> Corners() const;
};

namespace QVContour {

// The rectangle of least area around the points.
// `MinAreaRectOfPoints` is this function under the contour layer's own name.
QVRotatedRect QVMinRect(std::span<const QVPointF> points);
QVRotatedRect QVMinRect(std::span<const QVPoint> points);

}  // namespace QVContour
}  // namespace quorvex
