/*
 * Covers a grid of cells with rectangles whose corners are found junctions or lie on the symbol's
 * border. AssignWarpBlocks walks the cells row by row and asks FindBestWarpBlock for each cell
 * that no earlier block covers. The chosen block then claims the free cells inside it, so the walk
 * order decides which block a cell gets.
 */
#include "symbology/twod/deblur/warp_block_choice.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

int Area(const WarpBlock& block) { return (block.r1 - block.r0) * (block.c1 - block.c0); }

}  // namespace

std::optional<WarpBlock> FindBestWarpBlock(int row, int column, const JunctionGridShape& shape,
                                           std::span<const AlignmentPatternInfo> junctions) {
  // An index past the end of the junctions counts as not placed.
  const auto placed = [&](int junctionRow, int junctionColumn) {
    const size_t index = static_cast<size_t>(junctionRow) * shape.junctionColumns + junctionColumn;
    return index < junctions.size() && junctions[index].IsPlaced();
  };
  std::vector<WarpBlock> candidates;
  // Limits grow outwards from the cell, so every candidate holds it. A missing corner skips only
  // the limits that depend on it.
  for (int r0 = row; r0 >= -1; --r0) {
    for (int c0 = column; c0 >= -1; --c0) {
      if (r0 >= 0 && c0 >= 0 && !placed(r0, c0)) continue;
      for (int c1 = column + 1; c1 <= shape.borderColumn; ++c1) {
        if (r0 >= 0 && c1 < shape.borderColumn && !placed(r0, c1)) continue;
        for (int r1 = row + 1; r1 <= shape.borderRow; ++r1) {
          if (r1 < shape.borderRow && c1 < shape.borderColumn && !placed(r1, c1)) continue;
          if (r1 < shape.borderRow && c0 >= 0 && !placed(r1, c0)) continue;
          // At least one limit in each direction must be a junction line: rows from -1 to
          // borderRow are refused whatever the columns are.
          const bool rowsInside = r0 >= 0 || r1 < shape.borderRow;
          const bool columnsInside = c0 >= 0 || c1 < shape.borderColumn;
          if (!rowsInside || !columnsInside) continue;
          const bool interior = r0 >= 0 && r1 < shape.borderRow && c0 >= 0 && c1 < shape.borderColumn;
          candidates.emplace_back(r0, r1, c0, c1, interior);
        }
      }
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Of equal kind and area, the first enumerated.
  const auto best = std::ranges::min_element(candidates, [](const WarpBlock& a, const WarpBlock& b) {
    // Kind outranks size: an interior block of area 6 beats a border block of area 2.
    if (a.interior != b.interior) return a.interior;
    return Area(a) < Area(b);
  });
  return *best;
}

bool AssignWarpBlocks(const JunctionGridShape& shape, std::span<const AlignmentPatternInfo> junctions,
                      std::vector<SubBlock>& subBlocks, std::vector<WarpBlock>& warpBlocks,
                      const QVTimeoutChecker* timeout) {
  subBlocks.assign(static_cast<size_t>(shape.cellRows) * shape.cellColumns, SubBlock{});
  const auto cell = [&](int row, int column) -> SubBlock& { return subBlocks[row * shape.cellColumns + column]; };
  for (int row = 0; row < shape.cellRows; ++row) {
    for (int column = 0; column < shape.cellColumns; ++column) {
      if (cell(row, column).blockIndex != -1) continue;
      if (IsNeedExiting(timeout)) return false;
      const std::optional<WarpBlock> block = FindBestWarpBlock(row, column, shape, junctions);
      if (!block) continue;
      warpBlocks.push_back(*block);
      // Blocks are appended, so the index also counts those the caller's list already held.
      const int index = static_cast<int>(warpBlocks.size()) - 1;
      // Border limits are clamped to real cells: a block from -1 to 2 claims rows 0 and 1.
      for (int r = std::max(0, block->r0); r < std::min(shape.cellRows, block->r1); ++r) {
        for (int c = std::max(0, block->c0); c < std::min(shape.cellColumns, block->c1); ++c) {
          if (cell(r, c).blockIndex == -1) cell(r, c).blockIndex = index;
        }
      }
    }
  }
  return true;
}

}  // namespace quorvex::qcr
