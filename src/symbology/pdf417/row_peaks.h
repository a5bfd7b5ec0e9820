// The rows of an upright PDF417 or MicroPDF417 symbol when no earlier attempt counted them: row changes inside every
// codeword column, walked down the symbol one row pitch at a time.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "symbology/pdf417/row_table.h"
#include "symbology/pdf417/row_transitions.h"

namespace quorvex::qcr {

// By column, then by boundary row: the y of each boundary, -1 while unset.
using ColumnRows = std::vector<std::vector<int>>;

struct RowWalk {
  int pitch = 0;
  int maxRows = 0;             // in: the most boundary rows there can be; out: those found
  std::vector<int> startRows;  // one a group of columns: where the first boundary is looked for
  bool bothSidesFound = false;
};

// One boundary a column and row from the peaks; false when no peak lies below the first windows.
bool AssignRowBoundaries(const QVMatrix& image, const PeakLists& peaks, RowWalk& walk, ColumnRows& rows);

// Puts back a first or last boundary that the band's own edge hides, where the symbol touches the image border.
void RecoverBorderRows(const QVMatrix& image, const QuadPointsF& corners, std::span<const int> boundaries,
                       PeakLists& peaks, int pitch, bool touchesTop, bool touchesBottom);

// The 20th and 80th percentiles of row `y` over [x0, x1) differ by more than 50; x1 is cut to the image.
bool RowHasContrast(const QVMatrix& image, int y, int x0, int& x1);

// A robust mean of the columns' row heights; 0 for fewer than two rows.
float MeanRowHeight(const ColumnRows& rows, int boundaryRows);

// The height a row-change peak of one column's smoothed profile must reach, from the spread of the profile's values.
float PeakThreshold(const Profile& profile);

struct PeakGrid {
  RowTable table;
  float rowHeight = 0;
};

// The row table from row-change peaks of a symbol in `corners` at `scale` (`upscaled` when the deblurrer enlarged
// it); nothing when the rows cannot be found or time is out. A MicroPDF417, `checksEveryColumn`, also asks the time
// before each column's peak search.
std::optional<PeakGrid> FindRowsByPeaks(const QVMatrix& image, const QuadPointsF& corners, float scale, bool upscaled,
                                        std::span<const int> boundaries, bool bothSidesFound,
                                        const codec::pdf417::StopCondition& stop, bool checksEveryColumn = false);

}  // namespace quorvex::qcr
