#include "platform/analysis/probe_line_feature.h"

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

using Type = ProbeLineFeatureType;

constexpr float kSolidShare = 0.85f;
constexpr int kProbeLineFeatureMinTimingRuns = 5;
constexpr int kMinShortTimingRuns = 4;
// Between the finder patterns of the smallest QR code.
constexpr int kMinRunsBetweenFinders = 7;
// More alternating runs than the data of a Micro QR symbol can show beside its finder pattern.
constexpr int kConvincingRuns = 11;
// A finder pattern is 7 modules wide.
constexpr float kMinFinderModules = 4.5f;
constexpr float kMaxFinderModules = 8.5f;

// Consecutive runs of one module each.
struct Alternation {
  int first = 0;
  int count = 0;
  int length = 0;
  float strain = 0;  // The summed deviations beyond the pixel grid's, in periods.

  float Module() const { return static_cast<float>(length) / static_cast<float>(count); }
  int Score() const { return std::clamp(100 - MathUtils::round(200 * strain / static_cast<float>(count)), 0, 100); }
};

// Whether a run is as long as the one two before it, of its own colour, which ink spread changes alike.
bool MatchesRunOfItsColour(std::span<const SegmentInfo> runs, size_t i) {
  constexpr float kRunTolerance = 0.3f;
  constexpr float kPixelTolerance = 2;
  const auto earlier = static_cast<float>(runs[i - 2].length);
  return std::abs(static_cast<float>(runs[i].length) - earlier) <= std::max(kPixelTolerance, kRunTolerance * earlier);
}

// Periods (a run and the next) are compared rather than runs, as ink spread does not change them. Where the line
// leaves a finder pattern, each run must also match the run of its colour before it (the first, which may be cut
// off, excepted): otherwise a quiet zone a module and a half wide, and what lies beyond it, would pass for more
// modules of a timing pattern.
Alternation GrowAlternation(std::span<const SegmentInfo> runs, int first, bool evenRuns) {
  Alternation alternation{first, 1, runs[first].length};
  float period = 0;
  for (size_t i = first + 1; i < runs.size(); ++i) {
    const auto pair = static_cast<float>(runs[i - 1].length + runs[i].length);
    const auto shorter = static_cast<float>(std::min(runs[i - 1].length, runs[i].length));
    if (shorter + 0.5f < 0.25f * pair) break;
    if (evenRuns && i >= static_cast<size_t>(first) + 3 && !MatchesRunOfItsColour(runs, i)) break;
    if (period == 0) period = pair;
    const float deviation = std::abs(pair - period);
    if (deviation > std::max(1.3f, 0.27f * period)) break;
    alternation.strain += std::max(0.0f, deviation - 1) / period;
    alternation.length += runs[i].length;
    period += (pair - period) / static_cast<float>(std::min(++alternation.count - 1, 4));
  }
  return alternation;
}

Alternation LongestAlternation(std::span<const SegmentInfo> runs, int lastStart, bool evenRuns) {
  Alternation best = GrowAlternation(runs, 0, evenRuns);
  for (int first = 1; first <= lastStart && first + best.count < static_cast<int>(runs.size()); ++first) {
    const Alternation alternation = GrowAlternation(runs, first, evenRuns);
    if (alternation.count > best.count) best = alternation;
  }
  return best;
}

// What the line crosses before and after the alternation.
struct Remainder {
  int runs;
  float modules;

  // A cut-off module, or the side of a finder pattern and the separator beyond it.
  bool IsNegligible() const { return runs <= 2 && modules <= kMaxFinderModules; }
};

Type TypeLeavingFinder(const Alternation& alternation, const Remainder& after, std::span<const SegmentInfo> runs) {
  if (alternation.count >= kConvincingRuns) return Type::Timing;
  if (alternation.count >= kMinRunsBetweenFinders && after.runs > 0) {
    const SegmentInfo& next = runs[alternation.first + alternation.count];
    const bool reachesFinder =
        next.color == kInk && static_cast<float>(next.length) >= kMinFinderModules * alternation.Module();
    return reachesFinder ? Type::Timing : Type::Irregular;
  }
  const bool isShortLine = runs.size() <= kMinShortTimingRuns + 2 && after.modules < 1.5f;
  return isShortLine && alternation.count >= kMinShortTimingRuns ? Type::ShortTiming : Type::Irregular;
}

Type TypeOfWholeLine(const Alternation& alternation, const Remainder& before, const Remainder& after) {
  if (alternation.count < kProbeLineFeatureMinTimingRuns) return Type::Irregular;
  const float rest = before.modules + after.modules;
  const auto count = static_cast<float>(alternation.count);
  if (before.IsNegligible() && after.IsNegligible() && rest <= 1.2f * count) return Type::Timing;
  if (rest <= 0.15f * count) return Type::Timing;
  if (rest > 2 * count) return Type::Irregular;
  if (before.IsNegligible()) return Type::TimingAtStart;
  return after.IsNegligible() ? Type::TimingAtEnd : Type::Irregular;
}

}  // namespace

ProbeLineFeatureInfo GetProbeLineFeatureType(const QV_BinaryImageProbeLine& line, bool leavesFinder) {
  const std::vector<SegmentInfo>& runs = line.GetSegmentInfoVector();
  if (runs.empty()) return {};
  const float dominantShare = std::max(line.CalcWhitePixelRatio(), 1 - line.CalcWhitePixelRatio());
  if (dominantShare >= kSolidShare) return {Type::Solid, MathUtils::round(100 * dominantShare)};

  // The first run may be cut off even where the pattern begins at once.
  const Alternation alternation = LongestAlternation(runs, leavesFinder ? 1 : line.RunCount(), leavesFinder);
  const float module = alternation.Module();
  const int end = alternation.first + alternation.count;
  const Remainder before{alternation.first,
                         static_cast<float>(runs[alternation.first].startOffset - runs.front().startOffset) / module};
  const Remainder after{line.RunCount() - end,
                        static_cast<float>(runs.back().endOffset - runs[end - 1].endOffset) / module};
  if (leavesFinder && before.modules > 2) return {};

  const Type type =
      leavesFinder ? TypeLeavingFinder(alternation, after, runs) : TypeOfWholeLine(alternation, before, after);
  if (type == Type::Irregular) return {};
  return {type, type == Type::ShortTiming ? alternation.Score() / 2 : alternation.Score(), module * line.StepLength()};
}

}  // namespace quorvex
