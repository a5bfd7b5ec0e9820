#pragma once

#include <vector>

#include "symbology/dpm/quick_grid.h"

namespace quorvex::qcr::dpm {

// Calls every cell of a grid with a DataMatrix size set, clear or ambiguous against the timing levels, paints the
// region borders and the outer finder pattern, and returns the ambiguous cells in the order they were found.
std::vector<GridPosition> ClassifyQuickCells(QuickGrid& grid);

// Whether the run boundaries around the centre of a light-looking cell with extra marks form a ring, as the rim of a
// faint dot would, or its centre is too uneven to be bare surface.
bool LooksLikeFaintDot(const QuickGrid& grid, int row, int column);

}  // namespace quorvex::qcr::dpm
