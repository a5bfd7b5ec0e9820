#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>

#include "platform/core/timeout_checker.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

struct DotGridInput {
  const QVMatrix& binary;  // marks at 255
  const QVMatrix& grey;
  SearchRange range;
  std::span<const QVPoint> dots;  // centres of the dots that localisation found
  float columnStep = 0;           // module pitch estimates along x and y
  float rowStep = 0;
  const QVTimeoutChecker* timeout = nullptr;  // nothing is found once it is spent
};

// The module columns and rows of a dotted symbol, from the rows and columns its dots line up in: fitted lines where
// the dots form clean rows, grid positions between dot centres otherwise. Nothing unless both axes give 8 bands.
std::optional<GridBandLists> FindGridLinesFromDots(const DotGridInput& input);

// Steps of the search that need no picture.

// Whether the gaps between rows (and between columns) are probed beside each dot, from the mean dot size and the
// range's extent: round dots probe both ways unless the range is more than twice as long one way.
struct ProbeDirections {
  bool rows = false;
  bool columns = false;
};
ProbeDirections ChooseProbeDirections(float dotWidth, float dotHeight, int rangeWidth, int rangeHeight);

// Removes both of two neighbouring histogram peaks that stand closer than `minGap`; the walk goes on after the pair.
void DropClosePeaks(std::vector<int>& peaks, int minGap);

// The median of the mean end-point distances of neighbouring lines; 0 for fewer than two lines.
float MedianGridLineSpacing(const GridLines& lines);

// Module boundaries from sorted module centres: half a pitch before the first and after the last, and the middles
// between. The pitch leaves out the smallest and the largest gap; nothing without a gap left to measure it by.
GridPositions BoundariesFromCentres(const GridPositions& centres);

// Whether the end line of `first` (its first line when `borderSide` is 0, else its last) holds more pixels than that
// of `second` whose binary neighbours two rows above and two rows below differ. Both lists are not empty.
bool CompareEndLineTransitions(const QVMatrix& binary, const GridLines& first, const GridLines& second, int borderSide);

// The fitted line lists (above, below, left, right of the dots) that give the bands: with both directions probed
// the longer of each pair, else the longest one; `firstWins(a, b)` settles a tie of equal non-empty lists. A null
// choice means the bands come from grid positions; nothing when both were probed and a chosen list holds fewer
// than 8 lines.
struct GridLineChoice {
  const GridLines* rows = nullptr;
  const GridLines* columns = nullptr;
};
std::optional<GridLineChoice> ChooseGridLines(const std::array<GridLines, 2>& rowLines,
                                              const std::array<GridLines, 2>& columnLines, bool bothProbed,
                                              const std::function<bool(const GridLines&, const GridLines&)>& firstWins);

}  // namespace quorvex::qcr::dpm
