#pragma once

#include <span>

#include "platform/analysis/probe_line.h"

namespace quorvex {

enum class UniformityMode {
  ScoreBoth = 0,     // bars and spaces must be uniform, and both make the score
  ScoreBars = 1,     // both must be uniform, and the bars make the score
  IgnoreSpaces = 2,  // only the bars count
};

// The counts and means are those of the ink runs (bars) and the others (spaces), also when they are not uniform.
struct UniformBarRuns {
  bool uniform = false;
  int barCount = 0;
  int spaceCount = 0;
  float meanBarWidth = 0;
  float meanSpaceWidth = 0;
  float score = 0;  // 0 to 1; set when uniform
};

// Whether a probe line crosses bars of one width at one pitch, as in a postal code. Fewer than three bars fail unless
// `allowFewBars` is set.
UniformBarRuns JudgeUniformBarRuns(std::span<const SegmentInfo> runs, bool allowFewBars, UniformityMode mode);

}  // namespace quorvex
