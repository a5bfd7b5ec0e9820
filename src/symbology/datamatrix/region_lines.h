#pragma once

// The rules that choose a DataMatrix data region's first and last module line on each axis from the peaks of its
// band, so that neighbouring regions meet, and what a region hands on to the regions after it.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/ref.h"
#include "symbology/twod/deblur/grid_block.h"
#include "symbology/twod/deblur/profile_statistics.h"

namespace quorvex::qcr {

// One axis of a region. Peak positions are the band's own; `acrossStart` takes them onto the image. The rows and the
// columns differ in three details, which `axis` selects.
struct RegionAxis {
  GridAxis axis = GridAxis::Rows;
  const TransitionList* peaks = nullptr;
  int acrossStart = 0;
  float moduleSize = 0.0f;
  int margin = 0;       // half a module in the line rules, 0 on a straightened image
  int countMargin = 0;  // half a module in the count corrections, on a straightened image only

  // The leading side (top or left): the rectangle's bound, the region corners' outer and inner coordinate on it, the
  // expected line, whether filled-in peaks are passed over, and whether peaks before the inner corner add modules.
  int leadingBound = 0;
  int leadingOuter = 0;
  int leadingInner = 0;
  int leadingExpected = 0;
  bool leadingSkipsFilled = false;
  bool leadingCounts = false;
  int leadingResetMargin = 0;  // columns only: a line still inside the corners goes to the expected line less this

  // The trailing side (bottom or right), likewise; `known` is the region's own outer bound there, or -1.
  int trailingBound = 0;
  int trailingOuter = 0;
  int trailingExpected = 0;
  int trailingKnown = -1;
  bool trailingSkipsFilled = false;
  int trailingLimit = 0;  // the last row or column of the image
};

struct RegionAxisLines {
  std::optional<int> first;  // unset: the rectangle's bound stays
  std::optional<int> last;
  int countChange = 0;
};

RegionAxisLines ChooseRegionLines(const RegionAxis& axis);

// Places a region's block in the whole grid by the region's corner junctions. A straightened image's first placement
// reads the junctions as module corners; a block remade after repair is placed without that. An offset the points
// cannot settle goes to the module after the neighbour's block that the region's bounds were taken from.
struct RegionPlacement {
  QVRef<GridBlock> First(const GridPositions& lines) const;
  QVRef<GridBlock> Again(const GridPositions& lines) const;

  std::span<const QVPoint> points;
  std::span<const ModuleCoord> modules;
  bool straightened = false;
  int foundRow = 0;
  int foundColumn = 0;

 private:
  QVRef<GridBlock> Place(const GridPositions& lines, uint64_t format) const;
};

// What one region carries to the next; a line is used only when it is positive.
struct CarriedLines {
  // From a region's fitted lines: the top-left region gives the first lines (false when it has none), a region of the
  // right column its last column line, one of the bottom row its last row line (-1 when its lists are short).
  bool Remember(bool topRow, bool leftColumn, bool bottomRow, bool rightColumn, const GridPositions& lines,
                AxisPair<int> counts);

  int firstRow = 0;
  int firstColumn = 0;
  int lastRow = 0;
  int lastColumn = 0;
  bool inside = true;  // no border region has reached out of the image
};

}  // namespace quorvex::qcr
