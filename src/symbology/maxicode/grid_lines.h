// The rows and columns of an upright, tightly cut symbol, found in profiles of its grey image.
#pragma once

#include <optional>
#include <vector>

#include "symbology/maxicode/reference_points.h"

namespace quorvex::codec::maxicode {

// Pixel rows from `top` up to, but not including, `bottom`.
struct RowBand {
  int top = 0;
  int bottom = 0;
};

struct ModuleGrid {
  std::vector<RowBand> rows;  // 33, ascending.
  int bottomEdge = 0;
  // The ascending boundaries of the 30 modules of an even row, and of the 29 of an odd one.
  std::array<std::vector<int>, 2> columns;
};

// Nothing unless every row and every column is accounted for.
std::optional<ModuleGrid> FindMaxiCodeGrid(const QVMatrix& grey, const QVMatrix& binary, ModulePitch pitch);

}  // namespace quorvex::codec::maxicode
