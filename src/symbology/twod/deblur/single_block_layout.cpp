/*
 * Turns one grid block into a complete layout of the block's size.
 */
#include "symbology/twod/deblur/single_block_layout.h"

namespace quorvex::qcr {

void SetSingleBlock(GridBlockLayout& layout, QVRef<GridBlock> block) {
  layout.moduleRows = block->ModuleRows();
  layout.moduleColumns = block->ModuleColumns();
  layout.cells.assign(static_cast<size_t>(std::max(layout.moduleRows, 0)) * std::max(layout.moduleColumns, 0), {});
  layout.blocks.clear();
  // Moved last, because the sizes above are read from it.
  layout.AddBlock(std::move(block));
}

}  // namespace quorvex::qcr
