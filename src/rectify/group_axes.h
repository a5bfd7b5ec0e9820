#pragma once

// Coordinates of a line family and differences of angles, as the line-group walks use them.

#include "platform/core/point.h"

namespace quorvex::qcr::group_axes {

// The coordinate along a family's lines (x for family 0, y for family 1) and the one across them.
inline int Main(QVPoint p, int family) { return family == 0 ? p.x : p.y; }
inline int Cross(QVPoint p, int family) { return family == 0 ? p.y : p.x; }
inline int& CrossOf(QVPoint& p, int family) { return family == 0 ? p.y : p.x; }

// a - b for angles of 0 to 359 degrees, in -180 .. 179.
inline int AngleDifference(int a, int b) {
  const int d = (a + 360 - b) % 360;
  return d >= 180 ? d - 360 : d;
}

// How far apart two directions are, 0 to 180 degrees.
inline int AngularDistance(int a, int b) {
  const int difference = AngleDifference(a, b);
  const int d = difference < 0 ? -difference : difference;
  return d >= 180 ? 360 - d : d;
}

}  // namespace quorvex::qcr::group_axes
