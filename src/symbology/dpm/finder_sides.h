#pragma once

#include <array>
#include <optional>
#include <span>

#include "platform/core/quad.h"
#include "platform/core/timeout_checker.h"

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
  // What the edge-based search needs besides.
  QuadPoints vertices{};            // of the symbol, in the rectified image
  SearchRange validRange;           // the part of the image that holds picture
  std::array<int, 2> solidSides{};  // the quad sides that carry the finder pattern
  bool firstEdgeVertical = false;   // how the refined quad's first edge runs
  float moduleSize = 0;             // of the code area's marks
  int smallerMarkSize = 0;          // the smaller of the marks' two sizes
  bool withoutDots = false;         // localisation found no dots in the area
  const QVTimeoutChecker* timeout = nullptr;
};

struct FinderSides {
  GridBandLists bands;
  std::array<int, 4> edgeSteps{};  // the module sizes found, rounded
};

// The quick search: the module grid from the dots; accepted only when both axes hold at least 8 modules.
std::optional<FinderSides> FindFinderSidesQuick(const FinderInput& input);

// The edge-based search: bands from the grey profiles of the two solid sides, searched again on the binary image
// (also with its dots joined) for an axis that they cover too little, rebuilt at the other axis's module size when
// the two sizes disagree, evened out, fitted onto the gaps between modules and grown to the symbol's edges.
FinderSides FindFinderSidesByEdges(const FinderInput& input);

// For an area without dots: empties each axis whose module size is more than 2.5 times the marks' size and gives it
// the marks' size plus one.
void DropOversizedAxes(GridBandLists& bands, AxisModuleSizes& sizes, float markSize);

// With dots: the axis to search again at the other's module size, the one with the smaller size, when the two sizes
// differ more than 1.9 times.
std::optional<int> AxisToReband(const AxisModuleSizes& sizes);

// Moves the outer boundary of the first and of the last band of each axis back onto the image where it reaches past
// it; the lines between are left alone.
void ClipOuterBoundaries(GridBandLists& bands, const QVMatrix& grey);

// The quick search while `quick` is set, which it clears when that finds too few modules; then the edge-based one.
FinderSides FindFinderSides(const FinderInput& input, bool& quick);

// Searches an axis again on inverted profiles of the binary image when its bands cover too little of it, or cover a
// middling share with widths that disagree; larger symbols are also searched after their dots are joined. The best
// retry replaces the axis's bands.
struct SparseAxesInput {
  const QVMatrix& binary;  // marks at 255
  const QVMatrix& grey;
  QuadPoints vertices{};
  SearchRange range;
  std::array<int, 2> solidSides{};
  std::array<size_t, 2> profileLengths{};  // of the raw profiles the bands were found on
  std::array<int, 2> moduleSteps{};        // expected module pitch per axis
  float moduleSize = 0;
  int smallerMarkSize = 0;
  const QVTimeoutChecker* timeout = nullptr;
};
void RetrySparseAxes(GridBandLists& bands, const SparseAxesInput& input);

}  // namespace quorvex::qcr::dpm
