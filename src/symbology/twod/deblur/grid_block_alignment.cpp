#include "symbology/twod/deblur/grid_block_alignment.h"

#include <cstdlib>
#include <optional>

namespace quorvex::qcr {
namespace {

constexpr int kShifts[] = {-2, -1, 1, 2};
// A seam is off by a third of a module; a shift fits within a fifth.
constexpr int kSeamMismatchParts = 3;
constexpr int kShiftMatchParts = 5;

bool InLayout(const GridBlockLayout& layout, int row, int column) {
  return row >= 0 && row < layout.moduleRows && column >= 0 && column < layout.moduleColumns;
}

// The block that gives the module its pixels; a module without one, or naming a block that the layout does not hold,
// counts as outside the layout rather than being read past its end.
const GridBlock* LastBlockOf(const GridBlockLayout& layout, int row, int column) {
  if (!InLayout(layout, row, column)) return nullptr;
  const std::vector<int>& cell = layout.Cell(row, column);
  if (cell.empty() || cell.back() < 0 || cell.back() >= static_cast<int>(layout.blocks.size())) return nullptr;
  return layout.blocks[cell.back()].get();
}

// One axis of a block: its lines and offset, and the clipped range of its modules.
struct GridBlockAlignmentAxisView {
  GridAxis axis;
  int offset(const GridBlock& block) const { return axis == GridAxis::Rows ? block.rowOffset : block.columnOffset; }
  int first(const GridBlock& block) const {
    return axis == GridAxis::Rows ? block.clipped.firstRow : block.clipped.firstColumn;
  }
  int end(const GridBlock& block) const {
    return axis == GridAxis::Rows ? block.clipped.endRow : block.clipped.endColumn;
  }
  // The line of the whole grid's module `module`, in the block's own lines; none beyond them.
  std::optional<int> line(const GridBlock& block, int module) const {
    const std::vector<int>& lines = block.positions[axis];
    const int index = module - offset(block);
    if (index < 0 || index >= static_cast<int>(lines.size())) return std::nullopt;
    return lines[index];
  }
  std::optional<int> ownLine(const GridBlock& block, int index) const {
    const std::vector<int>& lines = block.positions[axis];
    if (index < 0 || index >= static_cast<int>(lines.size())) return std::nullopt;
    return lines[index];
  }
};

// The module of the layout at a position along the axis and across it.
const GridBlock* BlockAt(const GridBlockLayout& layout, GridAxis axis, int along, int across) {
  return axis == GridAxis::Rows ? LastBlockOf(layout, along, across) : LastBlockOf(layout, across, along);
}

int ModulesAcross(const GridBlockLayout& layout, GridAxis axis) {
  return axis == GridAxis::Rows ? layout.moduleColumns : layout.moduleRows;
}
int ModulesAlong(const GridBlockLayout& layout, GridAxis axis) {
  return axis == GridAxis::Rows ? layout.moduleRows : layout.moduleColumns;
}

// The shift along `axis` that makes the block's far seam meet its neighbour; 0 for none. Nothing when the seam
// module lies outside the layout.
std::optional<int> SeamShift(const GridBlockLayout& layout, const GridBlock& block, GridAxis axis, int moduleSize) {
  const GridAxis acrossAxis = axis == GridAxis::Rows ? GridAxis::Columns : GridAxis::Rows;
  const GridBlockAlignmentAxisView along{axis}, across{acrossAxis};
  const int offset = along.offset(block), first = along.first(block), end = along.end(block);
  const int acrossOffset = across.offset(block), acrossFirst = across.first(block), acrossEnd = across.end(block);

  const int seamModule = offset + end;
  const int seamAcross = acrossOffset + (acrossFirst + acrossEnd) / 2;
  const GridBlock* neighbour = BlockAt(layout, axis, seamModule, seamAcross);
  if (!neighbour) return std::nullopt;
  const std::optional<int> own = along.ownLine(block, end), theirs = along.line(*neighbour, seamModule);
  // A block with no line for the seam module has nothing to compare there, and stays where it is.
  if (!own || !theirs || kSeamMismatchParts * std::abs(*own - *theirs) < moduleSize) return 0;

  // Probe beside the block: before it across the axis, or after it when it starts at the grid's edge.
  const int probe = acrossOffset + acrossFirst >= 1 ? acrossOffset + acrossFirst - 1 : acrossOffset + acrossEnd;
  if (probe >= ModulesAcross(layout, axis)) return 0;
  for (int i = first; i < end; ++i) {
    const std::optional<int> line = along.ownLine(block, i);
    if (!line) continue;
    for (const int shift : kShifts) {
      const int module = offset + i + shift;
      if (module < 0 || module >= ModulesAlong(layout, axis)) continue;
      const GridBlock* other = BlockAt(layout, axis, module, probe);
      if (!other) continue;
      const std::optional<int> otherLine = along.line(*other, module);
      if (otherLine && kShiftMatchParts * std::abs(*line - *otherLine) <= moduleSize) return shift;
    }
  }
  return 0;
}

}  // namespace

bool AlignGridBlocks(GridBlockLayout& layout, int moduleSize, std::span<const BlockSeams> blocks) {
  for (const BlockSeams& seams : blocks) {
    if (seams.blockIndex < 0 || seams.blockIndex >= static_cast<int>(layout.blocks.size())) return false;
    const GridBlock& block = *layout.blocks[seams.blockIndex];
    int rowShift = 0, columnShift = 0;
    if (seams.rowSeam) {
      const std::optional<int> shift = SeamShift(layout, block, GridAxis::Rows, moduleSize);
      if (!shift) return false;
      rowShift = *shift;
    }
    if (seams.columnSeam) {
      const std::optional<int> shift = SeamShift(layout, block, GridAxis::Columns, moduleSize);
      if (!shift) return false;
      columnShift = *shift;
    }
    if (rowShift != 0 || columnShift != 0) layout.ShiftBlock(seams.blockIndex, rowShift, columnShift);
  }
  return true;
}

}  // namespace quorvex::qcr
