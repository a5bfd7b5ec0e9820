#pragma once

// Rectangles, sides and corners of a code on the grey image that a deblurrer works on. Each has named fields, so that
// the several orders in which callers list them cannot be mixed up.

#include <array>

#include "platform/core/point.h"

namespace quorvex::qcr {

// The pixels of a code: the first and last row, and the first and last column, all inclusive.
struct DeblurRect {
  int Height() const { return bottom - top; }
  int Width() const { return right - left; }
  // No row or no column between the two bounds.
  bool IsEmpty() const { return bottom <= top || right <= left; }
  // Each bound moved into the pixels of an image of that size.
  DeblurRect ClampedTo(int columns, int rows) const;
  bool operator==(const DeblurRect&) const = default;

  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// The sides of a code rectangle, clockwise from the top.
enum class CodeSide { Top = 0, Right = 1, Bottom = 2, Left = 3 };
inline constexpr std::array<CodeSide, 4> kCodeSides = {CodeSide::Top, CodeSide::Right, CodeSide::Bottom,
                                                       CodeSide::Left};

constexpr bool IsHorizontal(CodeSide side) { return side == CodeSide::Top || side == CodeSide::Bottom; }

// One value for each side of a code.
template <class T>
struct SideArray {
  T& operator[](CodeSide side) { return values[static_cast<int>(side)]; }
  const T& operator[](CodeSide side) const { return values[static_cast<int>(side)]; }
  bool operator==(const SideArray&) const = default;

  std::array<T, 4> values{};
};

// The four corners of a code.
template <class T>
struct CodeCorners {
  // Clockwise from the top left, as quadrilaterals list them.
  std::array<QVPoint_<T>, 4> Clockwise() const { return {topLeft, topRight, bottomRight, bottomLeft}; }
  static CodeCorners FromClockwise(const std::array<QVPoint_<T>, 4>& points) {
    return {points[0], points[1], points[2], points[3]};
  }
  bool operator==(const CodeCorners&) const = default;

  QVPoint_<T> topLeft;
  QVPoint_<T> topRight;
  QVPoint_<T> bottomRight;
  QVPoint_<T> bottomLeft;
};

using CodeCornersF = CodeCorners<float>;
using CodeCornersI = CodeCorners<int>;

CodeCornersI TruncCorners(const CodeCornersF& corners);

// The two axes of a module grid: the rows lie along the y axis, the columns along the x axis.
enum class GridAxis { Rows = 0, Columns = 1 };
inline constexpr std::array<GridAxis, 2> kGridAxes = {GridAxis::Rows, GridAxis::Columns};

// One value for each axis of a module grid.
template <class T>
struct AxisPair {
  T& operator[](GridAxis axis) { return values[static_cast<int>(axis)]; }
  const T& operator[](GridAxis axis) const { return values[static_cast<int>(axis)]; }
  bool operator==(const AxisPair&) const = default;

  std::array<T, 2> values{};
};

// Module sizes, in pixels, of the rows (along y) and of the columns (along x).
using AxisSizes = AxisPair<float>;

}  // namespace quorvex::qcr
