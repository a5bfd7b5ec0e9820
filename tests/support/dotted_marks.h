#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"
#include "support/symbols.h"
#include "symbology/dpm/grid_bands.h"

// Symbols marked as dots on a part, as a peening or etching tool leaves them.
namespace quorvex::test {

struct DotStyle {
  int pixelsPerModule = 10;
  float dotShare = 0.8f;  // diameter of a dot over the module pitch
  std::uint8_t surface = 170;
  std::uint8_t dot = 60;
  int quietZoneModules = 4;
};

// A dot on a bare surface for each dark module of a module matrix (kInk where dark). The corners are those of the
// module grid: the outer boundaries of the outermost modules.
Picture DrawDots(const QVMatrix& modules, const DotStyle& style = {});

// The column and row bands of a picture that DrawDots made, as the grid finding would give them, each line across the
// whole picture.
qcr::dpm::GridBandLists ModuleBands(const Picture& picture, int columns, int rows, int pitch);

// A dotted symbol drawn flat and warped so that the corners of its module grid land on `placed` in a 300 x 300
// picture, with the centres of its dots and the four edges of its grid there.
struct PlacedDots {
  QVMatrix grey;
  QuadPoints corners;
  std::vector<QVPoint> dots;
  std::array<QV_LineSegmentEnhanced, 4> edges;
};
PlacedDots PlaceDots(const QVMatrix& modules, int pitch, const QuadPointsF& placed);

// The module matrix turned by quarter turns clockwise on screen.
QVMatrix TurnedModules(const QVMatrix& modules, int quarterTurns);

}  // namespace quorvex::test
