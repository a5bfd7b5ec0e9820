#pragma once

#include <optional>
#include <span>

#include "platform/core/timeout_checker.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

struct DotGridInput {
  const QVMatrix& binary;  // marks at 255
  const QVMatrix& grey;
  SearchRange range;
  std::span<const QVPoint> dots;  // centres of the dots that localisation found
  float columnStep = 0;           // module pitch estimates along x and y
  float rowStep = 0;
  const QVTimeoutChecker* timeout = nullptr;  // nothing is found once it is spent
};

// The module columns and rows of a dotted symbol, from the rows and columns its dots line up in: fitted lines where
// the dots form clean rows, grid positions between dot centres otherwise. Nothing unless both axes give 8 bands.
std::optional<GridBandLists> FindGridLinesFromDots(const DotGridInput& input);

}  // namespace quorvex::qcr::dpm
