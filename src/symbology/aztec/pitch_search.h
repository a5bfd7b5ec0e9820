// Finding the reference-grid lines of a full-range symbol. Their modules alternate, so of several probe lines the one
// with the most regular runs lies on the grid line, and its runs give the module pitch.
#pragma once

#include <optional>

#include "platform/analysis/probe_line.h"

namespace quorvex::codec::aztec {

struct GridLine {
  QV_BinaryImageProbeLine probe;
  float pitch = 0;
};

enum class RunSelection {
  All,
  // For a line across the whole image: without a tenth of the runs at each end, and with no run far too long.
  Middle,
};

struct PitchEstimate {
  float pitch;
  float deviation;  // The mean distance of a run's length from the mean of its colour.
};

// From the runs of one probe line, at least ten: a run of one pixel joins the runs on both sides of it, and the
// lengths at even and at odd places each have a mean.
std::optional<PitchEstimate> EstimatePitch(std::span<const SegmentInfo> runs, RunSelection selection);

// Turns the line about its middle, moving its ends along `axis` by up to `spread` pixels, but at most eight.
std::optional<GridLine> FindBestFanLine(const QVMatrix& binary, const QV_LineSegmentEnhanced& line, float spread,
                                        int axis, RunSelection selection);

// Shifts a guessed line sideways onto the grid line near it, then turns it.
std::optional<GridLine> FindGridLine(const QVMatrix& binary, const QV_LineSegmentEnhanced& guess, float pitch);

}  // namespace quorvex::codec::aztec
