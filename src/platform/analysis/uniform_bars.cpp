#include "platform/analysis/uniform_bars.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvex {
namespace {

struct UniformBarsTally {
  int count = 0;
  int sum = 0;
  int narrowest = std::numeric_limits<int>::max();
  int widest = 0;
};

bool Counts(const SegmentInfo& run, bool ink, int minWidth) {
  return (run.color == kInk) == ink && run.length >= minWidth;
}

UniformBarsTally TallyRuns(std::span<const SegmentInfo> runs, bool ink, int minWidth) {
  UniformBarsTally tally;
  for (const SegmentInfo& run : runs) {
    if (!Counts(run, ink, minWidth)) continue;
    ++tally.count;
    tally.sum += run.length;
    // The runs at the ends of the line are cut where the line starts and stops, so they measure no width of the
    // symbol: a line that starts a pixel before the first bar would otherwise refuse an even track for its spread.
    if (&run != &runs.front() && &run != &runs.back()) tally.narrowest = std::min(tally.narrowest, run.length);
    tally.widest = std::max(tally.widest, run.length);
  }
  return tally;
}

float Uniformity(std::span<const SegmentInfo> runs, bool ink, int minWidth, int count, float mean) {
  float sum = 0;
  for (const SegmentInfo& run : runs) {
    if (Counts(run, ink, minWidth)) sum += MathUtils::SizeLikeness(run.length, mean);
  }
  return sum / count;
}

// Bars of one pixel are specks, unless there are so many that they must be the bars.
int NarrowestCountedBar(std::span<const SegmentInfo> runs) {
  const int wide = TallyRuns(runs, true, 2).count;
  const int specks = TallyRuns(runs, true, 1).count - wide;
  return (wide < 3 && specks > 0.4 * runs.size()) || 2 * specks > wide ? 1 : 2;
}

}  // namespace

UniformBarRuns JudgeUniformBarRuns(std::span<const SegmentInfo> runs, bool allowFewBars, UniformityMode mode) {
  constexpr int kMaxSpread = 30;
  constexpr int kBarsThatExcuseSpread = 7;
  constexpr float kPixelAllowance = 0.32f;

  // "Bars" here are the ink runs (255); the 0 runs are the spaces. The rules follow the colour values, so the ink
  // runs take the role with the speck filter, the few-bars test and the 0.85 bound.
  const int minBarWidth = NarrowestCountedBar(runs);
  const UniformBarsTally bars = TallyRuns(runs, true, minBarWidth);
  const UniformBarsTally spaces = TallyRuns(runs, false, 1);
  UniformBarRuns result{.barCount = bars.count, .spaceCount = spaces.count};
  // A line that crosses no run of one of the two colours has no width to compare and no mean to divide by: it
  // fails at once, whatever else is allowed.
  if ((bars.count < 3 && !allowFewBars) || bars.count == 0 || spaces.count == 0) return result;
  const float meanBar = result.meanBarWidth = static_cast<float>(bars.sum) / bars.count;
  const float meanSpace = result.meanSpaceWidth = static_cast<float>(spaces.sum) / spaces.count;

  if (meanBar < 1.1f && meanSpace > 3 * meanBar) return result;
  const bool spread = spaces.widest > kMaxSpread * int64_t{spaces.narrowest} || spaces.widest > kMaxSpread * meanBar;
  if (spread && bars.count < kBarsThatExcuseSpread) return result;

  const float spaceUniformity = Uniformity(runs, false, 1, spaces.count, meanSpace);
  const float barUniformity = Uniformity(runs, true, minBarWidth, bars.count, meanBar);
  if (mode != UniformityMode::IgnoreSpaces && spaceUniformity < 0.9f - kPixelAllowance / meanSpace) return result;
  if (barUniformity < 0.85f - kPixelAllowance / meanBar) return result;
  result.uniform = true;
  result.score = mode == UniformityMode::ScoreBoth ? (spaceUniformity + barUniformity) / 2 : barUniformity;
  return result;
}

}  // namespace quorvex
