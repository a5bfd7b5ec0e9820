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

// Turns the line about its middle, moving its ends along `axis` by up to `spread` pixels, but at most eight.
std::optional<GridLine> FindBestFanLine(const QVMatrix& binary, const QV_LineSegmentEnhanced& line, float spread,
                                        int axis, RunSelection selection);

// Shifts a guessed line sideways onto the grid line near it, then turns it.
std::optional<GridLine> FindGridLine(const QVMatrix& binary, const QV_LineSegmentEnhanced& guess, float pitch);

}  // namespace quorvex::codec::aztec
