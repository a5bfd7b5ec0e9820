#pragma once

#include <span>

#include "bounds/binary_colors.h"
#include "codemodel/area_records.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

struct SideLineVerdict {
  SideType type = SideType::Unknown;
  float moduleSize = -1.0f;  // in steps of the probe line; negative for a solid line
  int coverage = 0;          // percentage of module pixels
  int score = 0;             // up to 100
};

// Tells whether the runs on a line of `lineLength` pixels are those of a DataMatrix symbol's solid or timing side.
SideLineVerdict JudgeTimingPatternRuns(std::span<const SegmentInfo> runs, int lineLength, int moduleValue = kInk);

}  // namespace quorvex::qcr
