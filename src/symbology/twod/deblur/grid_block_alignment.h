#pragma once

// Moves grid blocks that were placed in the whole module grid one by one, where a block's lines do not meet those
// of its neighbour across a seam.

#include <span>

#include "symbology/twod/deblur/grid_block.h"

namespace quorvex::qcr {

// The seams that a block shares with the blocks below it and right of it.
struct BlockSeams {
  int blockIndex = 0;       // in the layout
  bool rowSeam = false;     // a block lies below it
  bool columnSeam = false;  // a block lies right of it
};

// For each seam whose lines differ by a third of a module or more, looks for a shift of up to two modules that
// brings one of the block's lines within a fifth of a module of its neighbour's, and shifts the block by it.
// False when a seam lies outside the layout.
bool AlignGridBlocks(GridBlockLayout& layout, int moduleSize, std::span<const BlockSeams> blocks);

}  // namespace quorvex::qcr
