#pragma once

#include "platform/analysis/probe_line.h"

namespace quorvex {

enum class ProbeLineFeatureType {
  Irregular = 0,
  Solid = 2,          // Nearly all of one colour.
  Timing = 3,         // Alternating runs of one module each.
  TimingAtEnd = 4,    // Alternating towards the end only: turn the line about its end and probe again.
  TimingAtStart = 5,  // Alternating from the start only: turn the line about its start and probe again.
  ShortTiming = 6,    // Four or five alternating runs; they score 50 at most.
};

struct ProbeLineFeatureInfo {
  ProbeLineFeatureType type = ProbeLineFeatureType::Irregular;
  // 0 to 100: how evenly the alternating runs keep to one module. It is a measure, not a count of runs, hence the
  // name.
  int score = 0;
  float moduleSize = -1;  // Euclidean; set for the timing types.
};

// Tells what kind of pattern a probe line runs along; the record is returned rather than filled through a reference. A
// line that `leavesFinder` starts at the edge of a finder pattern: its timing pattern must begin at once, and need not
// last to the end of the line.
ProbeLineFeatureInfo GetProbeLineFeatureType(const QV_BinaryImageProbeLine& line, bool leavesFinder = false);

}  // namespace quorvex
