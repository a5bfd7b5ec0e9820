#include "bounds/datamatrix/timing_pattern.h"

#include <algorithm>
#include <array>
#include <span>

namespace quorvex::qcr {
namespace {

// A timing pattern line has no more runs than this.
constexpr int kMaxTimingRuns = 160;

// The widths of the runs of one colour, of a line of at most kMaxTimingRuns runs.
class WidthGroup {
 public:
  WidthGroup(std::span<const SegmentInfo> runs, int moduleValue, bool ofModules) {
    for (const SegmentInfo& run : runs.first(std::min<size_t>(runs.size(), kMaxTimingRuns))) {
      if ((run.color == moduleValue) == ofModules) m_widths[m_count++] = run.length;
    }
    std::ranges::sort(Widths());
  }

  int Count() const { return m_count; }
  int Quantile(float share) const { return m_count == 0 ? 0 : m_widths[MathUtils::trunc(share * Count())]; }
  int Median() const { return Quantile(0.5f); }

  int PercentNearMedian(float relativeTolerance) const {
    const int median = Median();
    const int tolerance = MathUtils::round(std::max(1.0f, relativeTolerance * median));
    const auto near = std::ranges::count_if(Widths(), [&](int width) { return std::abs(width - median) <= tolerance; });
    return MathUtils::round(100.0 * near / std::max(Count(), 1));
  }

 private:
  std::span<int> Widths() { return std::span(m_widths).first(m_count); }
  std::span<const int> Widths() const { return std::span(m_widths).first(m_count); }

  std::array<int, kMaxTimingRuns> m_widths;
  int m_count = 0;
};

// Sets the coverage; true when the line is solid.
bool MeasureCoverage(std::span<const SegmentInfo> runs, int lineLength, int moduleValue, int& coverage) {
  int sum = 0;
  int longest = 0;
  for (const SegmentInfo& run : runs) {
    if (run.color != moduleValue) continue;
    sum += run.length;
    longest = std::max(longest, run.length);
  }
  // A line may overshoot the side a little at either end.
  int length = lineLength;
  for (const SegmentInfo& end : {runs.front(), runs.back()}) {
    if (end.color != moduleValue && end.length < 0.1f * lineLength) length -= end.length;
  }
  coverage = MathUtils::round(100.0 * sum / std::max(length, 1));
  return longest > 0.8f * lineLength || coverage > 89 || (coverage > 70 && longest > 0.5f * lineLength);
}

int CountRunsOnFirstHalf(std::span<const SegmentInfo> runs, int lineLength) {
  const float middle = 0.5f * lineLength;
  int covered = 0;
  int count = 0;
  for (const SegmentInfo& run : runs) {
    covered += run.length;
    ++count;
    if (covered >= middle) return count - MathUtils::round((covered - middle) / run.length);
  }
  return count;
}

// Whether enough modules and enough gaps are near their median widths. A few tiny ones are allowed more outliers.
bool AreMostlyRegular(const WidthGroup& modules, int modulePercent, const WidthGroup& gaps, int gapPercent) {
  constexpr int kManyWidths = 11;
  constexpr int kTinyPeriod = 8;
  constexpr int kVeryRegularPercent = 85;
  int moduleThreshold = modules.Count() >= kManyWidths ? 70 : 60;
  int gapThreshold = gaps.Count() >= kManyWidths ? 70 : 60;
  if (modules.Median() + gaps.Median() <= kTinyPeriod && std::max(modules.Count(), gaps.Count()) < kManyWidths) {
    moduleThreshold = gapPercent >= kVeryRegularPercent ? 50 : 55;
    gapThreshold = modulePercent >= kVeryRegularPercent ? 50 : 55;
  }
  return modulePercent >= moduleThreshold && gapPercent >= gapThreshold;
}

int PercentAlike(int a, int b) { return MathUtils::round(100 * (1 - static_cast<double>(std::abs(a - b)) / (a + b))); }

}  // namespace

SideLineVerdict JudgeTimingPatternRuns(std::span<const SegmentInfo> runs, int lineLength, int moduleValue) {
  constexpr int kMinRuns = 8;
  constexpr int kManyRuns = 30;
  constexpr int kLongLine = 800;
  SideLineVerdict verdict;
  if (runs.empty()) return verdict;
  if (MeasureCoverage(runs, lineLength, moduleValue, verdict.coverage)) {
    verdict.type = SideType::Solid;
    // Below 0 for a line that is solid by its longest run alone, with under 75 % of module pixels.
    verdict.score = 4 * verdict.coverage - 300;
    return verdict;
  }
  const int runCount = static_cast<int>(runs.size());
  if (runCount < kMinRuns || runCount > kMaxTimingRuns) return verdict;

  const WidthGroup modules(runs, moduleValue, true);
  const WidthGroup gaps(runs, moduleValue, false);
  const float tolerance = runCount < kManyRuns && lineLength > kLongLine ? 0.35f : 0.3f;
  const int modulePercent = modules.PercentNearMedian(tolerance);
  const int gapPercent = gaps.PercentNearMedian(tolerance);
  const int period = modules.Median() + gaps.Median();
  const int firstHalf = CountRunsOnFirstHalf(runs, lineLength);
  const int secondHalf = runCount - firstHalf;

  if (!AreMostlyRegular(modules, modulePercent, gaps, gapPercent) ||
      std::abs(modules.Median() - gaps.Median()) > period / (runCount < kManyRuns ? 2.0f : 3.0f)) {
    verdict.moduleSize = modules.Quantile(0.7f);
  } else {
    // A line with the pattern on one half only gives no module size: its turns onto the pattern start small.
    const float moduleSize = 0.5f * period;
    if (std::abs(firstHalf - secondHalf) >= std::max(3, runCount / 5)) {
      verdict.type = firstHalf > secondHalf ? SideType::TimingOnFirstHalf : SideType::TimingOnSecondHalf;
    } else {
      verdict.moduleSize = moduleSize;
      if (moduleSize <= 1.5f && runCount > 100) return verdict;  // noise
      if (runCount * moduleSize > 0.5f * lineLength) verdict.type = SideType::Timing;
    }
  }
  verdict.score = MathUtils::round(0.333 * (0.5 * (modulePercent + gapPercent) + PercentAlike(firstHalf, secondHalf) +
                                            PercentAlike(modules.Median(), gaps.Median())));
  return verdict;
}

}  // namespace quorvex::qcr
