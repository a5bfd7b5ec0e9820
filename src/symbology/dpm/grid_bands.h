#pragma once

#include <array>
#include <vector>

#include "platform/core/line_segment.h"

namespace quorvex::qcr::dpm {

// One module column or row of a marked symbol, between two neighbouring grid lines: for a column its left and right
// boundary, for a row its upper and lower one.
struct DpmGridBand {
  QV_LineSegmentEnhanced first;
  QV_LineSegmentEnhanced second;
  int lineIndex = 0;           // 1 for a band made from a pair of valleys, 0 for the others
  std::array<int, 4> moves{};  // pixels each line end moved inward when the lines were fitted
  bool fitted = false;
  int runNumber = 0;  // the search run that found the band
};

// Index 0 holds the module columns (bands along x), index 1 the module rows (bands along y).
using GridBandLists = std::array<std::vector<DpmGridBand>, 2>;
enum class GridAxis { X = 0, Y = 1 };

}  // namespace quorvex::qcr::dpm
