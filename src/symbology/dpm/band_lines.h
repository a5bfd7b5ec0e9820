#pragma once

#include <vector>

#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// Moves a grid line at `position` (a column for axis 0, a row for axis 1; it runs from `from` to `to` across) by at
// most `halfRange` to where the image is even and light along it and changes strongly across it: the gap between
// two module columns or rows. Positions outside the image never win while one inside is offered.
void RefineLinePosition(const QVMatrix& image, int& position, int from, int to, int axis, int halfRange, float weight);

// Moves the weak lines of an irregular set of parallel lines (in increasing order) onto stronger edges that keep
// the set's spacing. With `compareMidlines`, all lines are moved when the midlines between them are the stronger
// edges. True when a line was examined for moving; false for a set that is regular or too small to judge.
bool RefineIrregularLines(const QVMatrix& image, std::vector<QV_LineSegmentEnhanced>& lines, int moduleSize,
                          bool compareMidlines);

// Rebuilds each run of valley-pair bands on the midlines of its bands when those are the stronger edges: k bands
// become k - 1 bands between neighbouring midlines.
void RebandPairRunsOnMidlines(const QVMatrix& image, std::vector<std::vector<DpmGridBand>>& runs, int moduleSize);

}  // namespace quorvex::qcr::dpm
