// Three ways to read the modules of an upright symbol. With `mirrored` its columns run from right to left.
#pragma once

#include "codec/bit_matrix.h"
#include "symbology/maxicode/grid_lines.h"
#include "symbology/maxicode/module_bit_numbers.h"

namespace quorvex::codec::maxicode {

struct ModuleReading {
  BitMatrix bits{kColumns, kRows};
  QuadPoints corners{};  // Clockwise in the image from the top left.
  float moduleSize = 0;
  int confidence = 100;
  bool leavesImage = false;  // Some modules lay outside and were taken as light.
};

// Each module is the majority of its cell. `moduleImage` receives the grey level at the centre of each.
ModuleReading ReadMaxiCodeModulesOnGrid(const QVMatrix& binary, const QVMatrix& grey, const ModuleGrid& grid,
                                        bool mirrored, QVMatrix& moduleImage);

// Spreads the grid evenly over the bounding box of the ink.
ModuleReading ReadMaxiCodeModulesInBounds(const QVMatrix& binary, bool mirrored);

// Lays the grid out from the most certain orientation pattern.
ModuleReading ReadMaxiCodeModulesAtReference(const QVMatrix& binary, const ReferencePoints& references,
                                             ModulePitch pitch);

}  // namespace quorvex::codec::maxicode
