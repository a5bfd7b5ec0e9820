#pragma once

#include "platform/core/ref.h"
#include "symbology/twod/deblur/grid_block.h"

namespace quorvex::qcr {

// Resets the layout to one root block that covers the whole grid, every cell naming block 0.
void SetSingleBlock(GridBlockLayout& layout, QVRef<GridBlock> block);

}  // namespace quorvex::qcr
