#pragma once

#include <optional>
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
  int minSpacing = 2;  // extrema closer than this need a step of 30
  int start = 0;       // first index looked at
  double floor = -1;   // values below it in magnitude are passed over; -1 for none
  double minStep = 0;  // each extremum differs this much from its neighbours of the other kind
};

// Appends, in increasing index order, the peaks and valleys that the histogram extremum walk finds on the profile:
// they alternate and each stands out from its neighbours by the step; a plateau gives its last index.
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

namespace quorvex::qcr::dpm {

// Contrast measures of a grey sequence of at least 5 values (all 0 for a shorter one, which has no fifth): pv, the mean
// grey at its peaks less that at its valleys; spread, the highest peak less the lowest valley; the population
// deviation; and qc, the mean difference of the i-th largest and i-th smallest value over the extreme fifth.
struct ProfileContrasts {
  float pv = 0;
  float spread = 0;
  float deviation = 0;
  float qc = 0;
};
ProfileContrasts CalcProfileContrast(std::span<const double> values);

// Thresholds of a flat line: pv below `contrast` (and, with a deviation threshold, a deviation below 1.5 times it),
// or a deviation below `deviation`; and qc below `quantile`.
struct FlatLineTest {
  float contrast = 0;
  float deviation = 0;
  float quantile = 0;
};

// Moves a copy of `line` by `step` up to `count` times and tests each position for flatness. When the first position
// is flat, the length of the flat run it starts (0 with a single step, and 0 when the run leaves the image);
// otherwise the number of the last position of the first flat run, 0 without one.
int CountFlatShiftRun(const QVMatrix& grey, const QV_LineSegmentEnhanced& line, int count, QVPoint step,
                      const FlatLineTest& test);

// The same walk with the looser test of pv or deviation: minus the number of the first flat position, 0 without one
// before the line leaves the image.
int FindFirstFlatShift(const QVMatrix& grey, const QV_LineSegmentEnhanced& line, int count, QVPoint step,
                       const FlatLineTest& test);

// The contrasts of the line half way between two roughly parallel lines, a quarter or three quarters of the way,
// whichever varies most; the lines are measured in that order, up to the first with an end outside the image.
// Nothing when none of them varies at all.
std::optional<ProfileContrasts> MeasureInnerLinesOfPair(const QVMatrix& grey, const QV_LineSegmentEnhanced& a,
                                                        const QV_LineSegmentEnhanced& b);

// The mean of measured values as the band search takes it: summed into an integer that truncates after every
// addition, then divided; -1 without values.
float TruncatedMean(const std::vector<float>& values);

}  // namespace quorvex::qcr::dpm
