#pragma once

// Warping one cell of a symbol, rebuilt piece by piece, onto its place in a rectified image.

#include <optional>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// Where the cells on the symbol's border reach out to; none for a side that is not on the border.
struct CellBorderLimits {
  std::optional<float> top;  // y
  std::optional<float> bottom;
  std::optional<float> left;  // x
  std::optional<float> right;
};

// Moves the corners of a cell (clockwise from the top left) along its sides to the limits, the top and the bottom
// first. Each side runs through its two corners as they stand, taken to whole pixels. False when a side runs parallel
// to the limit it should reach.
bool WidenCellToBorders(QuadPointsF& corners, const CellBorderLimits& limits);

// The pixels of the smallest rectangle that holds the points, inclusive.
QVRect BoundingBox(const QuadPoints& points);

// Warps the part of the work image that `transform` maps into `box` and pastes it there, as far as it lies in the
// rectified image.
void PasteWarpedCell(const QVMatrix& work, QVMatrix& rectified, const Matrix3& transform, const QVRect& box);

}  // namespace quorvex::qcr
