#pragma once

#include <span>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr::dpm {

// The alternating peaks and valleys of a grey profile, by index.
struct ProfileExtrema {
  std::vector<int> peaks;
  std::vector<int> valleys;
};

struct ExtremaOptions {
  int minSpacing = 2;  // extrema closer than this need a step of kCloseExtremaStep
  int start = 0;       // first index looked at
  double floor = -1;   // peaks must exceed it, valleys lie below it; -1 for none
  double minStep = 0;  // each extremum differs this much from its neighbours of the other kind
};

// Appends, in increasing index order, peaks and valleys that alternate and each differ from the neighbouring opposite
// extremum by at least the step; a plateau or a run of candidates gives the index of its most extreme value.
void FindProfileExtrema(std::span<const double> profile, ProfileExtrema& extrema, const ExtremaOptions& options);

// Grey measures of one image row (horizontal) or column at `position`, from `from` to `to` inclusive.
struct LineContrast {
  float deviation = 0;
  float mean = 0;
  float contrast = 0;  // mean grey at the line's peaks less that at its valleys
};
LineContrast MeasureLineContrast(const QVMatrix& grey, int position, int from, int to, bool horizontal);

}  // namespace quorvex::qcr::dpm

namespace quorvex::qcr::dpm {

// How strongly the image changes across a line: for each of its pixels whose samples up to `depth` on both sides lie
// in the image, the difference of the two sides' sums divided by the depth; the mean of the largest `share` of those
// differences, 0 when there is none.
float CalcEdgeContrast(const QVMatrix& image, const QV_LineSegmentEnhanced& line, std::span<const QVPoint> pixels,
                       int depth, float share);

}  // namespace quorvex::qcr::dpm
