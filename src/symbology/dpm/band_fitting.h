#pragma once

#include <array>

#include "platform/imaging/matrix.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// In runs of at least 10 bands that are mostly regular, moves the boundary of a band much wider or narrower than
// its neighbour to the middle of the two. `steps` are the module sizes per quad edge: entry 0 for the columns,
// entry 2 for the rows.
void EvenOutPitchJumps(GridBandLists& bands, const std::array<int, 4>& steps);

// Moves both lines of every band not yet fitted inward, or else outward, onto the nearest flat stretch of the grey
// image (the gap between modules rather than across dots), records the moves and marks the band fitted; then lines
// of neighbouring bands that crossed meet halfway.
void FitBandLinesToModules(GridBandLists& bands, const QVMatrix& grey, float moduleSize,
                           const std::array<int, 4>& steps);

// Moves each end of a band's two lines onto the flat gap next to it: inward first, else outward, scanning from the
// lines as given, and narrows by a pixel on each side an end whose width is well beyond the expected module size
// (`sizes`, at the start and at the end points).
void RefineLinePairEnds(const QVMatrix& grey, DpmGridBand& band, const std::array<float, 2>& sizes);

}  // namespace quorvex::qcr::dpm
