#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/core/point.h"

namespace quorvex::codec {

// A point in image coordinates. Construction moves a negative coordinate to 0, unless keepNegative is given. A plain
// value: the patterns built on it add fields but read and write the coordinates alike, so there are no virtual
// accessors: `getX`/`getY`/`setX`/`setY` are the public fields x and y. Equality is the point's own.
struct ResultPoint : QVPointF {
  ResultPoint() : QVPointF{0.0f, 0.0f} {}
  ResultPoint(float px, float py, bool keepNegative = false)
      : QVPointF{keepNegative ? px : std::max(px, 0.0f), keepNegative ? py : std::max(py, 0.0f)} {}
  ResultPoint(int px, int py, bool keepNegative = false)
      : ResultPoint(static_cast<float>(px), static_cast<float>(py), keepNegative) {}
  template <typename T>
  explicit ResultPoint(const QVPoint_<T>& point, bool keepNegative = false)
      : ResultPoint(point.x, point.y, keepNegative) {}

  // The distance of two points and of two pairs of coordinates (`PointDistance`) is this one function: a pair of
  // coordinates is a QVPointF. The root of a float is the double root rounded to float, so the root is not taken in
  // double first.
  static float distance(const QVPointF& a, const QVPointF& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  }

  // Orders three finder patterns as bottom-left, top-left (opposite the longest side), top-right.
  template <typename Pattern>
  static void orderBestPatterns(std::array<Pattern, 3>& patterns) {
    auto& [a, b, c] = patterns;
    // The two swaps give the three cases of which point lies opposite the longest side.
    const float ab = distance(a, b), bc = distance(b, c), ac = distance(a, c);
    if (bc >= ab && bc >= ac) {
      std::swap(a, b);
    } else if (ac < bc || ac < ab) {
      std::swap(b, c);
    }
    if ((c.x - b.x) * (a.y - b.y) - (c.y - b.y) * (a.x - b.x) < 0) std::swap(a, c);
  }
};

}  // namespace quorvex::codec
