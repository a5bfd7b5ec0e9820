#pragma once

#include <span>
#include <vector>

#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

enum class PDF417Guard { Start, Stop };

// A start or stop pattern among the first runs of a line that enters the symbol from outside.
struct PDF417PatternCandidate {
  PDF417Guard guard = PDF417Guard::Start;
  bool pieced = false;  // the wide bar was put together from several runs
  // The extent of the wide bar, in pixels along the line.
  int start = 0;
  int end = 0;
  // The ends of the whole pattern.
  QVPoint firstPoint;
  QVPoint lastPoint;
  float moduleSize = 0.0f;
};

// Patterns are looked for among this many runs.
constexpr int kPDF417SearchRuns = 15;

// `referenceRuns` (may be empty) are those of the same line without bridged gaps, which show narrow modules better.
std::vector<PDF417PatternCandidate> FindPDF417Patterns(std::span<const SegmentInfo> runs,
                                                       std::span<const SegmentInfo> referenceRuns = {});

}  // namespace quorvex::qcr
