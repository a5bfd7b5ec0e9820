#pragma once

// A symbol rebuilt piece by piece: its module grid is covered by grid blocks, each a patch of grid lines measured on
// its own and placed at a module offset in the whole grid.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/point.h"
#include "platform/core/ref.h"
#include "symbology/twod/deblur/grid_positions.h"
#include "symbology/twod/deblur/module_coord.h"

namespace quorvex::qcr {

struct GridBlock : QVObjectBase {
  explicit GridBlock(GridPositions linePositions) : positions(std::move(linePositions)) {}

  // What LocateInModuleGrid could not settle; the offset concerned keeps its value.
  struct Location {
    bool columnOffsetMissing = false;
    bool rowOffsetMissing = false;
  };
  // Places the block by reference points whose modules are known. Each point votes for the offsets that put it in
  // its module; the most frequent vote wins. A DataMatrix point lies on a corner of its module, and is first moved
  // a third of a module into it (unless `noNudge`).
  Location LocateInModuleGrid(std::span<const QVPoint> points, std::span<const ModuleCoord> modules, uint64_t formatId,
                              bool noNudge);

  int ModuleRows() const { return static_cast<int>(positions[GridAxis::Rows].size()) - 1; }
  int ModuleColumns() const { return static_cast<int>(positions[GridAxis::Columns].size()) - 1; }

  GridPositions positions;
  // The module of the whole grid at which the block's first module lies.
  int rowOffset = 0;
  int columnOffset = 0;
  // The part of the block that lies in the whole grid, in the block's own modules; the ends are exclusive.
  struct ClippedRange {
    bool operator==(const ClippedRange&) const = default;

    int firstRow = 0;
    int endRow = 0;
    int firstColumn = 0;
    int endColumn = 0;
  } clipped;
};

// Which grid blocks cover each module of the whole grid. Block 0 is the root block.
struct GridBlockLayout {
  std::vector<int>& Cell(int row, int column) { return cells[row * moduleColumns + column]; }
  const std::vector<int>& Cell(int row, int column) const { return cells[row * moduleColumns + column]; }

  // Appends the block and enters it in every cell it covers, behind the first block of the cell.
  void AddBlock(QVRef<GridBlock> block);
  // Moves a block other than the root by whole modules; it leaves the cells that it no longer covers, but never
  // becomes the first block of a cell.
  void ShiftBlock(int index, int rowShift, int columnShift);

  int moduleRows = -1;  // -1 while the layout is empty
  int moduleColumns = -1;
  // Row by row, the indexes of the blocks that cover the module. The last one gives the module's pixels.
  std::vector<std::vector<int>> cells;
  std::vector<QVRef<GridBlock>> blocks;
};

// Appends evenly spaced lines from the rectangle's first edge to its last. False, with nothing appended for that
// axis and the ones after it, when a count is not positive or a step is not positive.
bool FillUniformGridPositions(GridPositions& positions, const DeblurRect& rect, const AxisPair<int>& moduleCounts);

}  // namespace quorvex::qcr
