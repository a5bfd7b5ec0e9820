#pragma once

// A warped symbol rebuilt piece by piece: junctions where the grid of data regions or of alignment patterns should
// lie and where they were found, one cell per square of that junction grid, and the warp blocks whose perspective
// transform carries a cell onto its laid-out place.

#include <array>
#include <climits>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/transform.h"
#include "symbology/twod/deblur/deblur_geometry.h"

namespace quorvex::qcr {

// A point that has not been set.
inline constexpr QVPoint kUnsetGridPoint{INT_MIN, INT_MIN};

// The pixel window in which a junction is searched.
struct JunctionWindow {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// One junction of the grid.
struct AlignmentPatternInfo {
  // The deblurrer counts a junction as placed once it has been found.
  bool IsPlaced() const { return refined.x >= 0; }

  // The junction's place in module coordinates, as the deblurrer defines it; -1 until set.
  int rowIndex = -1;
  int columnIndex = -1;
  JunctionWindow window;
  QVPoint laidOut = kUnsetGridPoint;  // where the junction should lie
  QVPoint refined = kUnsetGridPoint;  // where it was found
};

// The four corners of a cell, clockwise from the top left.
enum class CellCorner { TopLeft = 0, TopRight = 1, BottomRight = 2, BottomLeft = 3 };

// One cell of the junction grid.
struct SubBlock {
  using Corners = std::array<QVPoint, 4>;  // by CellCorner
  static constexpr QVPoint kNoCorner{-1, -1};

  // The cell's extent on the rectified image: the inner bound on the top and left, and on the bottom and right the
  // outer one when all junctions concerned were placed, else the inner one.
  DeblurRect GetBounds() const;

  int blockIndex = -1;  // of the warp block that serves the cell; -1 for none
  Corners workCorners{kNoCorner, kNoCorner, kNoCorner, kNoCorner};       // on the work image
  Corners rectifiedCorners{kNoCorner, kNoCorner, kNoCorner, kNoCorner};  // the same, on the rectified image
  // The cell's own corners (before any widening at the border), on the rectified image.
  Corners rectifiedJunctions{kNoCorner, kNoCorner, kNoCorner, kNoCorner};
  std::array<const AlignmentPatternInfo*, 4> junctions{};  // by CellCorner, in the deblurrer's junction array
};

// A rectangle of junctions whose observed corners are warped onto their laid-out ones. A limit of -1 (first row or
// column), or of the junction count (last), lies beyond the grid on that side.
struct WarpBlock {
  WarpBlock(int firstRow, int lastRow, int firstColumn, int lastColumn, bool isInterior)
      : r0(firstRow), r1(lastRow), c0(firstColumn), c1(lastColumn), interior(isInterior) {}

  // Fills both corner sets once, from the junctions (row by row, `junctionColumns` a row) and, beyond the grid,
  // from the first and last grid lines. `junctionRows` below 0 means as many as the columns.
  void FillCorners(int junctionColumns, std::span<const AlignmentPatternInfo> junctions, std::span<const int> rowLines,
                   std::span<const int> columnLines, int junctionRows);
  // The perspective map from the observed corners to the laid-out ones, made once; none when a corner set is
  // degenerate.
  const std::optional<Matrix3>& GetTransform();

  int r0;
  int r1;
  int c0;
  int c1;
  // In the order (r0, c0), (r0, c1), (r1, c1), (r1, c0).
  std::array<QVPoint, 4> observed{kUnsetGridPoint, kUnsetGridPoint, kUnsetGridPoint, kUnsetGridPoint};
  std::array<QVPoint, 4> laidOut{kUnsetGridPoint, kUnsetGridPoint, kUnsetGridPoint, kUnsetGridPoint};
  bool interior;  // all four limits are junctions of the grid

 private:
  std::optional<Matrix3> m_transform;
  bool m_transformMade = false;
};

}  // namespace quorvex::qcr
