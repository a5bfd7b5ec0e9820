#pragma once

#include <array>
#include <map>
#include <vector>

#include "locators/fastscan/fast_scan_locator.h"

namespace quorvex::qcr {

using LineSet = std::map<int, ScanLineRunSpan>;

// A line of the set and one of its runs, which together with others form a column of bars or spaces.
struct LineRun {
  int key;
  int run;
};

// What the growth of one end of a candidate shares with the grouping. The locator's own images are read, and the
// grouping sums the column scores itself, so neither images nor a score are passed; growth takes only the slope flag
// of its own end.
struct FastScanLocator::GrowthState {
  LineSet lines;
  int topLine = 0;
  int bottomLine = 0;
  int lineCounter = 3;
  int lineDistance = 1;
  float moduleWidth = 1.0f;
  int halfWindow = 1;
  float slope = 0.0f;
  FastScanCandidate& candidate;
  std::array<QVPoint, 4>& quad;  // top left, top right, bottom right, bottom left
  std::vector<float>& columnScores;
};

// The run of the target line that lies where run k of the reference line continues, or -1.
int FindMatchingRun(const ScanRuns& target, const ScanRuns& reference, int k, float shiftPerLine, float tolerance,
                    bool loose);
// The median of some lengths, the upper one of an even count.
float MedianLength(std::vector<int> lengths);
// How alike the lengths of a column's runs are, 0.1 to 100 times 1.
float ScoreLengths(const std::vector<int>& lengths);

}  // namespace quorvex::qcr
