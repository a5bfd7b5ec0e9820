#include "symbology/dpm/rectified_read.h"

#include <algorithm>

#include "platform/imaging/image_process.h"
#include "symbology/dpm/finder_sides.h"
#include "symbology/dpm/grid_sampling.h"
#include "symbology/dpm/quick_path.h"

namespace quorvex::qcr::dpm {
namespace {

// The two axes of a symbol hold at most this many times as many modules as each other.
constexpr float kMaxModuleCountRatio = 4.0f;
// Narrower bands cannot hold a dot that the grid sampling could measure.
constexpr int kMinBandWidth = 3;

// The finder sides of a symbol read by the quick path, from how its timing sides were turned.
SideRoles RolesOfTurn(GridTurn turn) {
  using enum BorderSide;
  switch (turn) {
    case GridTurn::Upright:
      return {.solid = {Bottom, Left}, .timing = {Top, Right}};
    case GridTurn::Quarter:
      return {.solid = {Left, Top}, .timing = {Right, Bottom}};
    case GridTurn::Half:
      return {.solid = {Top, Right}, .timing = {Bottom, Left}};
    case GridTurn::ThreeQuarters:
      return {.solid = {Right, Bottom}, .timing = {Left, Top}};
  }
  return {};
}

}  // namespace

bool BandsWideEnough(const GridBandLists& bands) {
  for (int axis = 0; axis < 2; ++axis) {
    for (const DpmGridBand& band : bands[axis]) {
      const int width =
          axis == 0 ? band.second.Start().x - band.first.Start().x : band.second.Start().y - band.first.Start().y;
      if (width < kMinBandWidth) return false;
    }
  }
  return true;
}

bool SideCountsAgree(size_t columns, size_t rows) {
  if (columns == 0 || rows == 0) return false;
  const float more = static_cast<float>(std::max(columns, rows));
  const float fewer = static_cast<float>(std::min(columns, rows));
  return more / fewer <= kMaxModuleCountRatio;
}

std::optional<RectifiedRead> ReadRectifiedSymbol(const RectifiedSymbol& symbol) {
  const FinderInput input{
      .binary = symbol.binary,
      .grey = symbol.grey,
      .range = symbol.range,
      .dots = symbol.dots,
      .edgeSteps = symbol.edgeSteps,
      .vertices = symbol.vertices,
      .validRange = symbol.validRange,
      .solidSides = {static_cast<int>(symbol.roles.solid[0]), static_cast<int>(symbol.roles.solid[1])},
      .firstEdgeVertical = symbol.firstEdgeVertical,
      .moduleSize = std::max(symbol.moduleSizeX, symbol.moduleSizeY),
      .smallerMarkSize = symbol.smallerMarkSize,
      .withoutDots = symbol.withoutDots,
      .timeout = symbol.timeout};
  bool quick = true;
  FinderSides sides = FindFinderSides(input, quick);
  if (IsNeedExiting(symbol.timeout)) return std::nullopt;
  if (!SideCountsAgree(sides.bands[0].size(), sides.bands[1].size())) return std::nullopt;

  if (std::optional<QuickPathRead> quickRead = ReadQuickPath(symbol.binary, symbol.grey, sides.bands)) {
    const int width = quickRead->bits.getWidth();
    const int height = quickRead->bits.getHeight();
    return RectifiedRead{.decoded = std::move(quickRead->decoded),
                         .bits = std::move(quickRead->bits),
                         .columns = width,
                         .rows = height,
                         .solidSides = RolesOfTurn(quickRead->turn),
                         .edgeSteps = sides.edgeSteps};
  }
  // Bands from the dots that did not decode are searched again from the module edges, starting from the module sizes
  // that the dots gave.
  if (quick) {
    quick = false;
    FinderInput again = input;
    again.edgeSteps = sides.edgeSteps;
    sides = FindFinderSides(again, quick);
  }
  if (IsNeedExiting(symbol.timeout)) return std::nullopt;
  if (!BandsWideEnough(sides.bands)) return std::nullopt;
  // Opening drops specks of the surface that would pass for marks.
  const QVMatrix opened = QVBlur::Morphology(symbol.binary, MorphOperation::Open, MorphShape::Rectangle, 2, 2);
  std::optional<GridSamplingRead> sampled =
      FitGridAndSample({.binary = opened,
                        .grey = symbol.grey,
                        .bands = sides.bands,
                        .moduleSize = (symbol.moduleSizeX + symbol.moduleSizeY) / 2,
                        .family = symbol.family,
                        .withoutDots = symbol.withoutDots,
                        .timeout = symbol.timeout},
                       symbol.roles);
  if (!sampled) return std::nullopt;
  RectifiedRead read{.decoded = std::move(sampled->decode.decoded),
                     .bits = std::move(sampled->decode.bits),
                     .columns = sampled->columns,
                     .rows = sampled->rows,
                     .modules = std::move(sampled->modules),
                     .edgeSteps = sides.edgeSteps};
  if (symbol.family == Family::DataMatrix) read.solidSides = sampled->roles;
  return read;
}

}  // namespace quorvex::qcr::dpm
