#pragma once

#include <array>

#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// Module sizes of the two axes: entries 0 and 1 for the columns (x), 2 and 3 for the rows (y), both of an axis equal.
using AxisModuleSizes = std::array<float, 4>;

// The typical pitch of each axis's bands: the mean of the pitches near the most common one. An axis without a result
// takes the other axis's sizes, or keeps those given when neither has one.
void EstimateAxisModuleSizes(const GridBandLists& bands, AxisModuleSizes& sizes);

}  // namespace quorvex::qcr::dpm
