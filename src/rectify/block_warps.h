#pragma once

// Pixel copies from a source image into a target image through a perspective transform that maps source onto
// target. Each takes the nearest source pixel (coordinates truncated) and leaves a target pixel alone whose source
// lies outside the source image, or is not a finite position.

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// Where a cell lies in a grid of cells that covers the whole target image; a cell on the border stretches its outer
// sides to the image's border.
enum class CellPosition {
  Interior = 0,
  TopLeft = 1,
  Top = 2,
  TopRight = 3,
  Left = 4,
  Right = 5,
  BottomLeft = 6,
  Bottom = 7,
  BottomRight = 8,
};

// The position of cell (row, column) among rows x columns cells; both start at 1, as the grids that use it count.
CellPosition PositionOfCell(int row, int column, int rows, int columns);

// Fills the target rectangle x0 <= x < x1, y0 <= y < y1, which lies inside the target image.
void WarpPerspectiveBlock(const QVMatrix& source, QVMatrix& target, const Matrix3& sourceToTarget, int x0, int y0,
                          int x1, int y1);

// Fills the target pixels inside the quadrilateral (top-left, top-right, bottom-right, bottom-left), stretched to the
// image border as its position says. Draws nothing when a stretched corner cannot be found.
void PerspectiveRowSampler(const QVMatrix& source, QVMatrix& target, const Matrix3& sourceToTarget,
                           const QuadPointsF& quad, CellPosition position);

}  // namespace quorvex::qcr
