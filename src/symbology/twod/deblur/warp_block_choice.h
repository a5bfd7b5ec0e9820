#pragma once

// Which rectangle of placed junctions serves each cell of a junction grid, where the cell's own corners were not
// all found.

#include <optional>
#include <span>
#include <vector>

#include "platform/core/timeout_checker.h"
#include "symbology/twod/deblur/grid_junctions.h"

namespace quorvex::qcr {

// Cells lie between junctions; a block limit of -1 or of the border value lies on the symbol's border rather than
// on a junction, and is never tested.
struct JunctionGridShape {
  int cellRows = 0;
  int cellColumns = 0;
  int borderRow = 0;  // the last row limit, which stands for the border
  int borderColumn = 0;
  int junctionColumns = 0;  // junctions in one row of the junction array
};

// The smallest block that holds the cell and has placed junctions at every corner it does not take from the border,
// those with four real corners first. None when every such block spans the whole symbol in a direction.
std::optional<WarpBlock> FindBestWarpBlock(int row, int column, const JunctionGridShape& shape,
                                           std::span<const AlignmentPatternInfo> junctions);

// Makes one sub-block per cell, row-major, and gives each the first block found for it or for a cell before it that
// the block covers. A cell without a block keeps the index -1. False on time-out.
bool AssignWarpBlocks(const JunctionGridShape& shape, std::span<const AlignmentPatternInfo> junctions,
                      std::vector<SubBlock>& subBlocks, std::vector<WarpBlock>& warpBlocks,
                      const QVTimeoutChecker* timeout);

}  // namespace quorvex::qcr
