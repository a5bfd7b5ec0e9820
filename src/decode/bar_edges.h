#pragma once

// Finds the near-vertical edges of dark runs in a binary image of upright bars.

#include <optional>
#include <span>
#include <vector>

#include "decode/bin_values.h"
#include "platform/core/line_segment.h"

namespace quorvex::qcr {

using BarEdge = QV_LineSegmentEnhanced;

// Columns start to end - 1 of one row.
struct PixelRun {
  int Length() const { return end - start; }

  int start = 0;
  int end = 0;
  bool ink = false;
};

// The runs of one row within a window that follows a bar. The first and the last are light; the last is cut off.
struct BandRow {
  std::vector<PixelRun> InkRuns() const;

  int y = 0;
  std::vector<PixelRun> runs;
};

// A dark run on the middle row of the region, and the angle (0 to 179) of its right edge.
struct BarSite {
  PixelRun run;
  int angle = 0;
};

// An edge that could not be fitted: a point that keeps the place of one in a list of pairs.
bool IsUnfitted(const BarEdge& edge);
int ColumnOnRow(const BarEdge& edge, int y);
// The same line, from one row to another.
BarEdge LayBetweenRows(const BarEdge& edge, int firstRow, int lastRow);

// The site of the run, unless its edge cannot be followed or is far from vertical.
std::optional<BarSite> FindUprightSite(const QVMatrix& binary, const ThresholdRegion& region, PixelRun run,
                                       int moduleWidth);

// About a dozen rows over the region's height, each in a window of the site's run and one module to either side.
std::vector<BandRow> WalkBand(const QVMatrix& binary, const ThresholdRegion& region, const BarSite& site,
                              int moduleWidth);

// A line through each run end that most rows of the band share, from left to right. Nothing when too few rows agree
// on the number of runs.
std::optional<std::vector<BarEdge>> FitRunEdgeSegments(const QVMatrix& binary, std::span<const BandRow> band,
                                                       int angle);

// Lays the edges over the region's rows, within the image. They must come in pairs, or none is left.
void FinishEdges(std::vector<BarEdge>& edges, const ThresholdRegion& region, int imageWidth);

}  // namespace quorvex::qcr
