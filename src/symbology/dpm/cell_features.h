#pragma once

#include "symbology/dpm/grid_cells.h"

namespace quorvex::qcr::dpm {

// Feature ids of a module, each a way to tell a dot from bare surface.
enum class CellFeature {
  MeanGrey = 0,
  Spread = 1,  // brightest less darkest 15 %
  CoreLessRing = 2,
  TopLessBottom = 3,
  LeftLessRight = 4,
  DotContrast = 5,  // ring less disc at the dark centre
  EvenBlocks = 6,   // how many blocks round the dark centre are no darker than it
  BlockSpread = 7,
  FallingDiagonal = 8,
  RisingDiagonal = 9,
  SpotContrast = 10,  // disc less ring at the bright centre
  DarkestMean = 11,
  MarkCount = 12,
  MarkRoundness = 13,
  MarkOffset = 14,  // distance of the marks' centroid from the cell centre
};

// Fills the cell's grey means and appends its fifteen feature records in id order.
void CalcCellFeatures(GridCell& cell);

}  // namespace quorvex::qcr::dpm
