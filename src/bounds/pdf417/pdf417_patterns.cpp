#include "bounds/pdf417/pdf417_patterns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

using Pdf417PatternsRuns = std::span<const SegmentInfo>;
using Pdf417PatternsCandidates = std::vector<PDF417PatternCandidate>;

// ISO/IEC 15438, 5.2.5; both as met from outside the symbol.
constexpr std::array kStartElements = {8, 1, 1, 1, 1, 1, 1, 3};
constexpr std::array kStopElements = {1, 2, 1, 1, 1, 3, 1, 1, 7};

struct ModuleFit {
  ModuleFit(Pdf417PatternsRuns runs, std::span<const int> elements)
      : module(static_cast<float>(runs.back().endOffset + 1 - runs.front().startOffset) / Sum(elements)),
        tolerance(std::max(2, MathUtils::round(0.4f * module))) {}

  float module;
  int tolerance;
};

// Ten points for each run that fits its element and `widestBonus` more for the widest; a narrow element that is
// far too wide costs thirty.
int ScoreElements(Pdf417PatternsRuns runs, std::span<const int> elements, const ModuleFit& fit, float upperFactor,
                  int widestBonus) {
  const int widest = std::ranges::max(elements);
  int score = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const float nominal = elements[i] * fit.module;
    const int high = MathUtils::trunc(std::ceil(upperFactor * nominal + fit.tolerance));
    const int low = std::max(elements[i], MathUtils::trunc(std::floor(0.9f * nominal - fit.tolerance)));
    const int length = runs[i].length;
    if (length >= low && length <= high) {
      score += 10 + (elements[i] == widest ? widestBonus : 0);
    } else if (length > high && elements[i] == 1 && length >= MathUtils::trunc(2.2f * fit.module + fit.tolerance)) {
      score -= 30;
    }
  }
  return score;
}

// For the six one-module runs of a start pattern, bars and spaces apart.
int UnevennessPenalty(Pdf417PatternsRuns narrow, float module) {
  const int badRatio = module <= 3.0f ? 4 : 3;
  int penalty = 0;
  for (int i = 0; i < 2; ++i) {
    const auto [smallest, largest] = std::minmax({narrow[i].length, narrow[i + 2].length, narrow[i + 4].length});
    penalty += largest >= badRatio * smallest ? 20 : largest >= (badRatio - 1) * smallest ? 10 : 0;
  }
  return penalty;
}

// The runs of a colour with indices from `first` up to, not including, `end`.
// Runs of equal length keep their order.
std::vector<int> LongestFirst(Pdf417PatternsRuns runs, int color, int first, int end) {
  std::vector<int> indices;
  indices.reserve(std::max(end - first, 0));
  for (int i = first; i < end; ++i) {
    if (runs[i].color == color) indices.push_back(i);
  }
  std::ranges::sort(indices, [&](int a, int b) {
    return runs[a].length != runs[b].length ? runs[a].length > runs[b].length : a < b;
  });
  return indices;
}

// The eight runs from the wide bar on, taken from the reference line when the modules are narrow.
Pdf417PatternsRuns StartPatternRuns(Pdf417PatternsRuns runs, int wideBar, Pdf417PatternsRuns referenceRuns) {
  const float module = static_cast<float>(runs[wideBar].length) / kStartElements.front();
  if (module > 0.7f && module < 2.0f) {
    const auto twin = std::ranges::find(referenceRuns, runs[wideBar].startPoint, &SegmentInfo::startPoint);
    if (referenceRuns.end() - twin >= std::ssize(kStartElements)) return {twin, kStartElements.size()};
  }
  return runs.subspan(wideBar, kStartElements.size());
}

void FindStartPatterns(Pdf417PatternsRuns runs, Pdf417PatternsRuns referenceRuns, Pdf417PatternsCandidates& found) {
  constexpr int kMinScore = 90;
  for (int wideBar : LongestFirst(runs, kInk, 0, std::ssize(runs) - 7)) {
    const Pdf417PatternsRuns pattern = StartPatternRuns(runs, wideBar, referenceRuns);
    const ModuleFit fit(pattern, kStartElements);
    // One test after the penalty: it is never negative, so a score that fails before it fails after it as well.
    if (ScoreElements(pattern, kStartElements, fit, 1.1f, 30) - UnevennessPenalty(pattern.subspan(1), fit.module) <
        kMinScore) {
      continue;
    }
    // Kept: the bar's extent and the pattern's last point come from the runs the pattern was matched on, the reference
    // line's when it was used. On the line that bridges gaps the narrow modules run together, so its eighth run from
    // the bar can lie well past the pattern; both lines start the bar at the same pixel.
    const SegmentInfo& bar = pattern.front();
    found.push_back({PDF417Guard::Start, false, bar.startOffset, bar.endOffset + 1, bar.startPoint,
                     pattern.back().endPoint, fit.module});
  }
}

// Matches the seven runs after the wide bar, then gathers that bar backward from its pieces.
void FindPiecedStartPatterns(Pdf417PatternsRuns runs, Pdf417PatternsCandidates& found) {
  constexpr int kMinScore = 70;
  constexpr float kMaxGapShare = 0.55f;
  const std::span<const int> tailElements = std::span(kStartElements).subspan(1);
  for (int wideSpace : LongestFirst(runs, kPaper, 7, std::ssize(runs))) {
    const int lastPiece = wideSpace - 7;
    const Pdf417PatternsRuns tail = runs.subspan(lastPiece + 1, tailElements.size());
    const ModuleFit fit(tail, tailElements);
    if (ScoreElements(tail, tailElements, fit, 1.1f, 20) - UnevennessPenalty(tail, fit.module) < kMinScore) continue;

    const float nominal = kStartElements.front() * fit.module;
    const int high = MathUtils::trunc(1.1 * std::ceil(nominal + fit.tolerance));
    const int low = std::max(kStartElements.front(), MathUtils::trunc(0.9 * std::floor(nominal - fit.tolerance)));
    int total = 0;
    int gaps = 0;
    for (int i = lastPiece; i >= 0; --i) {
      total += runs[i].length;
      if (runs[i].color != kInk) {
        gaps += runs[i].length;
      } else if (total >= low && total <= high && gaps < kMaxGapShare * total) {
        // Kept: the gathered bar ends at the offset of its last pixel, one short of a one-run bar's end (its start
        // plus its length); within the grouping tolerance of at least two pixels both still join one group.
        found.push_back({PDF417Guard::Start, true, runs[i].startOffset, runs[lastPiece].endOffset,
                         runs[lastPiece].startPoint, tail.back().endPoint, fit.module});
      }
    }
  }
}

void FindStopPatterns(Pdf417PatternsRuns runs, Pdf417PatternsCandidates& found) {
  constexpr int kMinScore = 100;
  constexpr int kTripleSpace = 5;
  for (int wideBar : LongestFirst(runs, kInk, 8, std::ssize(runs))) {
    const Pdf417PatternsRuns pattern = runs.subspan(wideBar - 8, kStopElements.size());
    const ModuleFit fit(pattern, kStopElements);
    if (pattern[kTripleSpace].length < 1.8f * fit.module ||
        ScoreElements(pattern, kStopElements, fit, 1.15f, 30) < kMinScore) {
      continue;
    }
    const SegmentInfo& bar = pattern.back();
    found.push_back({PDF417Guard::Stop, false, bar.startOffset, bar.endOffset + 1, pattern.front().startPoint,
                     bar.endPoint, fit.module});
  }
}

}  // namespace

Pdf417PatternsCandidates FindPDF417Patterns(Pdf417PatternsRuns runs, Pdf417PatternsRuns referenceRuns) {
  runs = runs.first(std::min<size_t>(runs.size(), kPDF417SearchRuns));
  Pdf417PatternsCandidates found;
  FindStartPatterns(runs, referenceRuns, found);
  FindPiecedStartPatterns(runs, found);
  FindStopPatterns(runs, found);
  return found;
}

}  // namespace quorvex::qcr
