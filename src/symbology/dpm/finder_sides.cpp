#include "symbology/dpm/finder_sides.h"

#include "platform/core/math_utils.h"
#include "symbology/dpm/dot_grid.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr size_t kMinModulesPerAxis = 8;

}  // namespace

std::optional<FinderSides> FindFinderSidesQuick(const FinderInput& input) {
  const std::optional<GridBandLists> bands =
      FindGridLinesFromDots({.binary = input.binary,
                             .grey = input.grey,
                             .range = input.range,
                             .dots = input.dots,
                             .columnStep = static_cast<float>(input.edgeSteps[0]),
                             .rowStep = static_cast<float>(input.edgeSteps[2])});
  if (!bands || (*bands)[0].size() < kMinModulesPerAxis || (*bands)[1].size() < kMinModulesPerAxis) return std::nullopt;
  AxisModuleSizes sizes{};
  for (int k = 0; k < 4; ++k) sizes[k] = static_cast<float>(input.edgeSteps[k]);
  EstimateAxisModuleSizes(*bands, sizes);
  FinderSides sides{.bands = *bands};
  for (int k = 0; k < 4; ++k) sides.edgeSteps[k] = MathUtils::round(sizes[k]);
  return sides;
}

}  // namespace quorvex::qcr::dpm
