#pragma once

#include <array>
#include <optional>
#include <span>

#include "symbology/dpm/axis_module_sizes.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// What the finder-side search reads of a rectified symbol.
struct FinderInput {
  const QVMatrix& binary;  // marks at 255
  const QVMatrix& grey;
  SearchRange range;
  std::span<const QVPoint> dots;
  std::array<int, 4> edgeSteps{};  // module size per quad edge: entries 0 and 1 for x, 2 and 3 for y
};

struct FinderSides {
  GridBandLists bands;
  std::array<int, 4> edgeSteps{};  // the module sizes found, rounded
};

// The quick search: the module grid from the dots; accepted only when both axes hold at least 8 modules.
std::optional<FinderSides> FindFinderSidesQuick(const FinderInput& input);

}  // namespace quorvex::qcr::dpm
