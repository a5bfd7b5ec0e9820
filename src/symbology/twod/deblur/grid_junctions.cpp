#include "symbology/twod/deblur/grid_junctions.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

// A junction counts here as placed only when it was found right of the image's first column.
int RefinedX(const AlignmentPatternInfo* junction) { return junction ? junction->refined.x : kUnsetGridPoint.x; }

// One bound of a cell from the coordinates of its two corners a and b on that side. With both or neither junction
// placed it takes the larger coordinate, or the smaller where `neitherTakesMin`; with one placed, that corner's,
// except that an unplaced a found exactly on the first column yields to a placed b.
int CellBound(int a, int b, const AlignmentPatternInfo* junctionA, const AlignmentPatternInfo* junctionB,
              bool neitherTakesMin) {
  const bool placedA = RefinedX(junctionA) > 0;
  const bool placedB = RefinedX(junctionB) > 0;
  if (placedA && placedB) return std::max(a, b);
  if (!placedA && !placedB) return neitherTakesMin ? std::min(a, b) : std::max(a, b);
  if (placedA) return a;
  return RefinedX(junctionA) == 0 ? b : a;
}

}  // namespace

DeblurRect SubBlock::GetBounds() const {
  constexpr int kTL = static_cast<int>(CellCorner::TopLeft), kTR = static_cast<int>(CellCorner::TopRight),
                kBR = static_cast<int>(CellCorner::BottomRight), kBL = static_cast<int>(CellCorner::BottomLeft);
  const Corners& p = rectifiedCorners;
  DeblurRect bounds;
  bounds.top = CellBound(p[kTL].y, p[kTR].y, junctions[kTL], junctions[kTR], false);
  bounds.bottom = CellBound(p[kBR].y, p[kBL].y, junctions[kBR], junctions[kBL], true);
  bounds.left = CellBound(p[kTL].x, p[kBL].x, junctions[kTL], junctions[kBL], false);
  bounds.right = CellBound(p[kTR].x, p[kBR].x, junctions[kTR], junctions[kBR], true);
  return bounds;
}

void WarpBlock::FillCorners(int junctionColumns, std::span<const AlignmentPatternInfo> junctions,
                            std::span<const int> rowLines, std::span<const int> columnLines, int junctionRows) {
  if (observed[0].x != kUnsetGridPoint.x) return;
  const int s = junctionColumns;
  const int n = junctionRows < 0 ? junctionColumns : junctionRows;
  // The four corner junctions as (row, column), in corner order; none beyond the grid.
  struct JunctionIndex {
    int row;
    int column;
  };
  const std::array<JunctionIndex, 4> limits = {{{r0, c0}, {r0, c1}, {r1, c1}, {r1, c0}}};
  std::array<const AlignmentPatternInfo*, 4> corner{};
  for (int k = 0; k < 4; ++k) {
    const auto [row, column] = limits[k];
    const int index = row * s + column;
    const bool inside = row != -1 && row != n && column != -1 && column != s && row >= 0 && column >= 0 &&
                        index < static_cast<int>(junctions.size());
    corner[k] = inside ? &junctions[index] : nullptr;
    observed[k] = inside ? corner[k]->refined : QVPoint{0, 0};
  }
  // A deblurrer without grid lines yet takes the image's first row and column for every missing line.
  const int firstRow = rowLines.empty() ? 0 : rowLines.front();
  const int lastRow = rowLines.empty() ? 0 : rowLines.back();
  const int firstColumn = columnLines.empty() ? 0 : columnLines.front();
  const int lastColumn = columnLines.empty() ? 0 : columnLines.back();
  if (r0 == -1) {
    observed[0] = {observed[3].x, firstRow};
    observed[1] = {observed[2].x, firstRow};
  } else if (r1 == n) {
    observed[2] = {observed[1].x, lastRow};
    observed[3] = {observed[0].x, lastRow};
  }
  if (c0 == -1) {
    observed[0] = {firstColumn, observed[1].y};
    observed[3] = {firstColumn, observed[2].y};
  } else if (c1 == s) {
    observed[1] = {lastColumn, observed[0].y};
    observed[2] = {lastColumn, observed[3].y};
  }
  for (int k = 0; k < 4; ++k) laidOut[k] = corner[k] ? corner[k]->laidOut : observed[k];
}

const std::optional<Matrix3>& WarpBlock::GetTransform() {
  if (!m_transformMade) {
    m_transform = QVTransform::GetPerspectiveTransform(ToFloat(observed), ToFloat(laidOut));
    m_transformMade = true;
  }
  return m_transform;
}

}  // namespace quorvex::qcr
