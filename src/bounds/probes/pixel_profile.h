#pragma once

// Measures on the pixels and runs along a line.

#include <array>
#include <span>
#include <vector>

#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

struct ModuleSizeOptions {
  float toleranceFactor = 0.0f;  // deviation allowed, in modules; 0 selects 0.3 modules and half a pixel
  int minCount = 0;              // fewer widths give no estimate
  bool shortPenalty = false;     // lower the score of fewer than ten widths
};

struct ModuleSizeEstimate {
  int score = 0;  // regularity, 0 to 100
  float moduleSize = 0.0f;
  // The longest stretch of regular widths, by run; -1 when there is none. Where it lies along the line is not worked
  // out: no caller reads it.
  int firstIndex = -1;
  int lastIndex = -1;
};

// The common width of runs that should all be one module wide, as on a timing pattern. A caller that wants only the
// score and the size reads both from the result, so there is no second form; the range is the span handed in. This is
// `GetModuleSizeAlongLine`. Its `RunWidthSource`, a run list or a list of widths, is the choice of overload, and the
// width histogram is kept for each thread rather than with the source or in a buffer that the caller hands in.
ModuleSizeEstimate EstimateModuleSizeAlongLine(std::span<const int> widths, const ModuleSizeOptions& options = {});
ModuleSizeEstimate EstimateModuleSizeAlongLine(std::span<const SegmentInfo> runs,
                                               const ModuleSizeOptions& options = {});

// The percentage of every second run, when those runs make a solid line; otherwise 0.
int CalcColourRunSharePercent(std::span<const int> runLengths, bool firstRunHasColour);

struct PixelRatios {
  float whole = 0.0f;
  std::array<float, 2> halves{};
};

// The shares of `value` on the fullest of the line and its copies `step` pixels to either side (none for a step of 0).
// Lines with an end outside the image do not count: such a copy is dropped whole rather than cut to the image, so that
// a line that only partly lies on the image cannot win on its few pixels.
PixelRatios CalcPixelRatioHalvesAlongParallelLines(const QVMatrix& image, const QV_LineSegmentEnhanced& line, int value,
                                                   int step);
inline float CalcMaxPixelRatioAlongParallelLines(const QVMatrix& image, const QV_LineSegmentEnhanced& line, int value,
                                                 int step) {
  return CalcPixelRatioHalvesAlongParallelLines(image, line, value, step).whole;
}

// Long lines are sampled sparsely, so that no line costs more than some 256 pixels.
int SamplingStepFor(const QV_LineSegmentEnhanced& line);
// The share of ink on a line sampled that way. The bound detectors' `CalcLineWhiteRatio` is this, shared by all.
float CalcSegmentWhiteRatio(const QVMatrix& image, QVPoint start, QVPoint end);

// Folds every run shorter than the limit of its colour, with the run after it, into the run before it. Returns how
// many such runs there were, not how many runs went: (8, 1, 8, 8) becomes (17, 8) and gives 1. The runs are not
// renumbered.
int MergeNarrowProbeLineRuns(std::vector<SegmentInfo>& runs, int paperLimit, int inkLimit);
// Makes a run cover the one next to it as well.
void AbsorbRun(SegmentInfo& run, const SegmentInfo& neighbour);

// 0 of no pixels at all.
constexpr float ShareOf(int count, int total) { return total > 0 ? static_cast<float>(count) / total : 0.0f; }

}  // namespace quorvex::qcr
