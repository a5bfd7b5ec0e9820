#pragma once

// The pixel rows and columns of the lines between modules.

#include <optional>
#include <vector>

#include "platform/imaging/matrix.h"
#include "symbology/twod/deblur/deblur_geometry.h"
#include "symbology/twod/deblur/region_of_interest.h"

namespace quorvex::qcr {

// In increasing order; a grid of n modules has n + 1 lines on that axis.
using GridPositions = AxisPair<std::vector<int>>;

// Which transitions of the root bands the steps are pulled onto.
enum class GridSnap {
  ValleyMidpoints,  // between two module centres
  Peaks,            // onto the edges themselves
};

struct GridFit {
  GridSnap snap = GridSnap::ValleyMidpoints;
  bool roundSteps = false;  // accumulate whole steps and round, rather than step from the snapped position
  // Module counts per axis, when known: the steps then follow the last few gaps.
  std::optional<AxisPair<int>> expectedCounts;
};

// Appends the grid lines of both axes: steps of the module size from the rectangle's first edge to its last, pulled
// onto the transitions of the axis's root band.
void FitGridPositions(const DeblurRect& rect, const AxisSizes& moduleSizes, const BandPair& bands,
                      GridPositions& positions, const GridFit& fit);

enum class RegularizeMode {
  Even,             // lays the lines evenly from edge to edge
  KeepFinderLines,  // keeps the first and last eight lines and spaces the others evenly between them
};

// Gives each axis exactly count + 1 lines, unless it has them already.
void RegularizeGridPositions(const DeblurRect& rect, const AxisPair<int>& counts, GridPositions& positions,
                             RegularizeMode mode);

// The module size across and along the rows of a binary image, from the peaks of its run-length histograms; -1 for
// an axis without peaks.
struct RunLengthModuleSizes {
  float horizontal = -1.0f;
  float vertical = -1.0f;
};
RunLengthModuleSizes EstimateModuleSizeByRunLengths(const QVMatrix& binary);

}  // namespace quorvex::qcr
