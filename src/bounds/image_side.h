#pragma once

#include <array>

#include "platform/core/point.h"

namespace quorvex::qcr {

// The border of the image that an edge of a code area faces.
enum class ImageSide { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// Per edge of an upright, clockwise quadrilateral that starts at its top-left corner.
constexpr std::array<ImageSide, 4> kUprightSides = {ImageSide::Top, ImageSide::Right, ImageSide::Bottom,
                                                    ImageSide::Left};

constexpr bool IsHorizontal(ImageSide side) { return side == ImageSide::Top || side == ImageSide::Bottom; }

// The direction away from the code, on the axis across the side.
constexpr int OutwardSign(ImageSide side) { return side == ImageSide::Top || side == ImageSide::Left ? -1 : 1; }

// A point's coordinates along the side and across it.
template <typename Point>
constexpr auto& Along(Point& point, ImageSide side) {
  return IsHorizontal(side) ? point.x : point.y;
}
template <typename Point>
constexpr auto& Across(Point& point, ImageSide side) {
  return IsHorizontal(side) ? point.y : point.x;
}

inline QVPoint MovedOutward(QVPoint point, ImageSide side, int pixels) {
  Across(point, side) += OutwardSign(side) * pixels;
  return point;
}

// How far a line moves across the side for each pixel along it; 0 for a line at right angles to the side.
inline double SlopeAlong(QVPoint start, QVPoint end, ImageSide side) {
  const double run = static_cast<double>(Along(end, side)) - Along(start, side);
  return run == 0 ? 0.0 : (static_cast<double>(Across(end, side)) - Across(start, side)) / run;
}

}  // namespace quorvex::qcr
