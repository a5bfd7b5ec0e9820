#pragma once

#include <array>
#include <cmath>

#include "platform/core/math_utils.h"

namespace quorvex {

// A position in an image: x to the right, y downwards.
template <class T>
struct QVPoint_ {
  T x = 0;
  T y = 0;

  constexpr QVPoint_() = default;
  constexpr QVPoint_(T px, T py) : x(px), y(py) {}

  // Axis 0 is x, axis 1 is y.
  constexpr T& operator[](int axis) { return axis == 0 ? x : y; }
  constexpr T operator[](int axis) const { return axis == 0 ? x : y; }

  double DistanceTo(const QVPoint_& other) const {
    const double dx = static_cast<double>(other.x) - x;
    const double dy = static_cast<double>(other.y) - y;
    return std::sqrt(dx * dx + dy * dy);
  }

  constexpr QVPoint_ operator+(const QVPoint_& other) const { return {x + other.x, y + other.y}; }
  constexpr QVPoint_ operator-(const QVPoint_& other) const { return {x - other.x, y - other.y}; }
  constexpr QVPoint_ operator*(T factor) const { return {x * factor, y * factor}; }
  constexpr QVPoint_ operator/(T divisor) const { return {x / divisor, y / divisor}; }
  constexpr QVPoint_& operator+=(const QVPoint_& other) { return *this = *this + other; }
  constexpr QVPoint_& operator-=(const QVPoint_& other) { return *this = *this - other; }
  // `PointsEqual`, as the defaulted comparison.
  constexpr bool operator==(const QVPoint_&) const = default;
};

using QVPoint = QVPoint_<int>;
using QVPointF = QVPoint_<float>;
using QuadPoints = std::array<QVPoint, 4>;
using QuadPointsF = std::array<QVPointF, 4>;

constexpr QVPointF ToFloat(QVPoint p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
constexpr QuadPointsF ToFloat(const QuadPoints& p) {
  return {ToFloat(p[0]), ToFloat(p[1]), ToFloat(p[2]), ToFloat(p[3])};
}
constexpr QVPoint RoundPoint(double x, double y) { return {MathUtils::round(x), MathUtils::round(y)}; }
constexpr QVPoint RoundPoint(QVPointF p) { return RoundPoint(p.x, p.y); }
constexpr QVPoint TruncPoint(QVPointF p) { return {MathUtils::trunc(p.x), MathUtils::trunc(p.y)}; }

// The corners of an upright rectangle, clockwise from the top left.
constexpr QuadPointsF RectangleCorners(float left, float top, float right, float bottom) {
  return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}
constexpr QuadPoints PixelRectangleCorners(int left, int top, int right, int bottom) {
  return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

// Integer coordinates are halved toward zero.
template <class T>
constexpr QVPoint_<T> MidPoint(QVPoint_<T> a, QVPoint_<T> b) {
  return (a + b) / 2;
}

template <class T>
constexpr double Dot(QVPoint_<T> a, QVPoint_<T> b) {
  return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y;
}

// Positive when b turns clockwise on screen from a.
template <class T>
constexpr double Cross(QVPoint_<T> a, QVPoint_<T> b) {
  return static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
}

// The pixels x .. x + width - 1 by y .. y + height - 1. Only whole pixels here; a rectangle in float coordinates is
// the QVRectF of the public image header.
// This is the `QVRect_<int>` of points: its centre is Centre(), computed rather than stored, and the default is all
// zero.
struct QVRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // The smallest rectangle that holds both pixels.
  static constexpr QVRect FromCorners(QVPoint a, QVPoint b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, (a.x < b.x ? b.x - a.x : a.x - b.x) + 1,
            (a.y < b.y ? b.y - a.y : a.y - b.y) + 1};
  }

  constexpr int Right() const { return x + width; }    // one past the last column
  constexpr int Bottom() const { return y + height; }  // one past the last row
  constexpr QVPoint Centre() const { return {x + width / 2, y + height / 2}; }
  constexpr bool empty() const { return width <= 0 || height <= 0; }
  constexpr bool Contains(QVPoint p) const { return p.x >= x && p.y >= y && p.x < Right() && p.y < Bottom(); }

  // Empty when the two do not meet.
  constexpr QVRect Intersect(const QVRect& other) const {
    const int left = x > other.x ? x : other.x;
    const int top = y > other.y ? y : other.y;
    const int right = Right() < other.Right() ? Right() : other.Right();
    const int bottom = Bottom() < other.Bottom() ? Bottom() : other.Bottom();
    return right > left && bottom > top ? QVRect{left, top, right - left, bottom - top} : QVRect{};
  }

  constexpr bool operator==(const QVRect&) const = default;
};

}  // namespace quorvex
