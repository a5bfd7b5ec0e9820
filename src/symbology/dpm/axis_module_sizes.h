#pragma once

#include <array>

#include "platform/imaging/matrix.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// Module sizes of the two axes: entries 0 and 1 for the columns (x), 2 and 3 for the rows (y), both of an axis equal.
using AxisModuleSizes = std::array<float, 4>;

// The typical pitch of each axis's bands: the mean of the pitches near the most common one. An axis without a result
// takes the other axis's sizes, or keeps those given when neither has one.
void EstimateAxisModuleSizes(const GridBandLists& bands, AxisModuleSizes& sizes);

// Rebuilds the bands of one axis at a module size learnt elsewhere: the band starts that change the grey image most
// stay, the others only where they lie about a whole number of modules from the nearest strong one, and bands join
// neighbouring kept lines no more than 1.7 modules apart. An axis without bands, or a size below 1, is left alone.
void RebandAxisWithModuleSize(GridBandLists& bands, int axis, int moduleSize, const QVMatrix& grey);

}  // namespace quorvex::qcr::dpm
