#pragma once

// The first and last module line of one cell of a QR Code's alignment grid, chosen among the peaks of a band across
// the cell so that neighbouring cells meet.

#include <span>
#include <vector>

#include "symbology/twod/deblur/deblur_geometry.h"
#include "symbology/twod/deblur/profile_statistics.h"

namespace quorvex::qcr {

// The peaks of a band across a cell, and where the band starts in the image.
struct CellBandPeaks {
  std::span<const Transition> peaks;
  int acrossStart = 0;
};

// One axis of a cell, in the terms of that axis: "before" is the top or left, "after" the bottom or right.
struct CellLineAxis {
  bool atFirstBorder;  // the first row or column of cells
  bool atLastBorder;   // the last
  int before;          // the band's bounds
  int after;
  int expectedFirst;  // where the first and last line should lie
  int expectedLast;
  bool firstLineKnown;  // carried from an earlier cell
  bool lastLineKnown;
  float innerFirst;  // the nearer of the two junction centres on the first side
  float outerLast;   // the farther of the two on the last side
  float moduleSize;
  // Columns also replace a last line exactly at the tolerance; rows also drop a module for a last line exactly at the
  // junction centres.
  GridAxis axis;
};

// The first line: the first peak at or after the band's start, unless it lies too far below the expected one. Inside
// the symbol, each further peak short of the junction centres adds a module to `count`. The band's start when no
// peak qualifies.
int ChooseFirstCellLine(const CellBandPeaks& band, const CellLineAxis& axis, int& count);

// The last line: the last peak at or before the band's end, unless it lies too far above the expected one; a line
// short of the junction centres takes a module from `count`. The band's end when no peak qualifies.
int ChooseLastCellLine(const CellBandPeaks& band, const CellLineAxis& axis, int& count);

// Lines evenly spaced from `first` to one past `last`; false when they cannot hold `count` modules.
bool RefillCellLinesEvenly(std::vector<int>& lines, int first, int last, int count);

}  // namespace quorvex::qcr
