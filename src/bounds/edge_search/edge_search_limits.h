#pragma once

// What an area's family and the edges found so far allow the search for one more edge.

#include <array>
#include <optional>

#include "bounds/bound_input.h"

namespace quorvex::qcr {

struct MoveLimits {
  // Of the middle of the line, in pixels: from where the search starts, and outward from the input edge. Empty for
  // none, where a value of 9999 could stand for none: a limit worked out at 9999 or more is held like any other, which
  // shows only once the line has travelled that far.
  std::optional<int> maxShift{};
  // Of the line from each end of the starting line.
  std::array<std::optional<int>, 2> maxVertexShift{};
  int maxIterations = 999;
};

// A positive `maxDistance` replaces the limits of the family.
MoveLimits FindMoveLimits(const CodeAreaBdInfo& input, const QVMatrix& image, int edge, int maxDistance);

// How far one rotation moves an end of the edge: further when it is askew against an edge that is already good.
int InitRotateStep(const QCR_CodeArea& area, int edge, int extentAlong);

// The locators of these areas have seen the solid sides, so only the timing sides can be far off.
inline bool IsDataMatrixFoundByItsSides(const QCR_CodeArea& area) {
  return area.format.Is(family::kDataMatrix) &&
         (area.localizationMode == LM_CONNECTED_BLOCKS || area.localizationMode == LM_LINES);
}

}  // namespace quorvex::qcr
