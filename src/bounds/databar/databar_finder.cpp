#include "bounds/databar/databar_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvex::qcr {
namespace {

constexpr int kMinFinderScore = 40;
constexpr int kTenthsPerModule = 10;
// The summed deviation, in these many modules, that costs a match half its score.
constexpr int kNarrowPenaltyUnits = 10;
constexpr int kTenthsPenaltyUnits = 50;

// ISO/IEC 24724: row r holds the r + 2 finder values of an Expanded symbol. These are the `ExpandedFinderSequences`,
// each row only as long as its sequence rather than padded with -1.
constexpr int kExpandedFinderSequences[][kMaxExpandedFinders] = {
    {0, 1},
    {0, 3, 2},
    {0, 5, 2, 7},
    {0, 9, 2, 7, 4},
    {0, 9, 2, 7, 6, 11},
    {0, 9, 2, 7, 8, 11, 10},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 2, 3, 4, 5, 6, 9, 8},
    {0, 1, 2, 3, 4, 5, 6, 9, 10, 11},
    {0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10},
};

std::span<const FinderWidths> FinderTable(DataBarKind kind) {
  if (kind == DataBarKind::Expanded) return DataBarExpandedFinderTable;
  return DataBarOmniFinderTable;
}

// The finder that the distances between similar edges suggest. Those distances do not change with ink spread.
FinderWidths IdealFinder(int unit, const FinderWidths& widths) {
  static constexpr float kMinPairModules = 2, kMaxPairModules = 12;
  const auto modules = [unit](int pair) {
    return static_cast<int>(std::clamp(std::round(static_cast<float>(pair) / unit), kMinPairModules, kMaxPairModules));
  };
  const int pairSums[] = {modules(widths[2] + widths[3]), modules(widths[1] + widths[2])};
  int backwards[4];
  DeriveDataBarElementWidths(pairSums, kDataBarFinderModules - 1, ElementParity::Odd, backwards);
  return {backwards[3] * unit, backwards[2] * unit, backwards[1] * unit, backwards[0] * unit, unit};
}

// Matches widths that are in reading order.
std::optional<DataBarFinderMatch> ScoreDataBarFinderCandidate(DataBarKind kind, int unit, const FinderWidths& widths,
                                                              bool skipRescore) {
  const int ratioScore = CalcDataBarFinderRatioScore(widths);
  if (ratioScore <= kMinFinderRatioScore) return std::nullopt;

  auto best = FindBestDataBarFinder(kind, unit, IdealFinder(unit, widths));
  if (best && !skipRescore) best->score = CalcDataBarFinderScore(unit, widths, FinderTable(kind)[best->row]);
  if (!best || best->score == 0) best = FindBestDataBarFinder(kind, unit, widths);
  if (!best) return std::nullopt;

  // Kept: the blend is truncated, not rounded, as the width and ratio scores are; the classifier accepts a candidate
  // only above 60, and a rounded blend would let one of 60.5 through.
  return DataBarFinderMatch{.modules = FinderTable(kind)[best->row],
                            .value = best->row,
                            .score = static_cast<int>(0.6 * best->score + 0.4 * ratioScore),
                            .widthScore = best->score,
                            .reversed = false};
}

}  // namespace

FinderWidths ExpandedFinderWidths(int value) {
  FinderWidths widths = DataBarExpandedFinderTable[value / 2];
  if (value % 2 != 0) std::ranges::reverse(widths);
  return widths;
}

std::span<const int> ExpandedFinderSequence(int finderCount) {
  if (finderCount < kMinExpandedFinders || finderCount > kMaxExpandedFinders) return {};
  return {kExpandedFinderSequences[finderCount - kMinExpandedFinders], static_cast<size_t>(finderCount)};
}

void DataBarElementTolerance(int count, int unit, int& tolerance, int& weight) {
  struct Rule {
    int count;
    double toleratedUnits;
    int weight;
  };
  static constexpr Rule kRules[] = {{1, 0.7, 5}, {2, 0.8, 6},  {3, 0.9, 7},  {10, 10, 8},
                                    {15, 10, 9}, {20, 10, 10}, {25, 10, 12}, {30, 10, 14}};
  for (const Rule& rule : kRules) {
    if (rule.count != count) continue;
    tolerance = static_cast<int>(rule.toleratedUnits * unit);
    weight = rule.weight;
    return;
  }
  tolerance = count < kTenthsPerModule ? unit : kTenthsPerModule * unit;
}

int CalcDataBarFinderScore(int unit, const FinderWidths& measured, const FinderWidths& expected) {
  // No module length, no fit: this also keeps the divisions below from dividing by zero.
  if (unit <= 0) return 0;
  int minScore = 100, scoreSum = 0, deviationSum = 0;
  int tolerance = 0, weight = 0;
  for (int i = 0; i < kDataBarFinderElements; ++i) {
    const int target = expected[i] * unit;
    const int deviation = std::abs(measured[i] - target);
    DataBarElementTolerance(expected[i], unit, tolerance, weight);
    if (deviation > tolerance) return 0;
    deviationSum += deviation + 1;

    const double fit = static_cast<float>(target - deviation * weight / 8) / static_cast<float>(target);
    const int score = static_cast<int>(100.0 * fit * fit);
    if (score <= 0) continue;
    minScore = std::min(minScore, score);
    scoreSum += score;
  }
  const int combined = scoreSum / kDataBarFinderElements / 2 + minScore / 2;
  // Widths counted in tenths of a module deviate ten times as much for the same fit, so they are forgiven more.
  const int penaltyUnits = expected[0] < kTenthsPerModule ? kNarrowPenaltyUnits : kTenthsPenaltyUnits;
  const double penalty = static_cast<float>(deviationSum) / static_cast<float>(penaltyUnits * unit) * combined * 0.5;
  return static_cast<int>(combined - std::min(penalty, combined * 0.5));
}

int CalcDataBarFinderRatioScore(const FinderWidths& widths) {
  constexpr float kLowest = 5, kHighest = 6;
  const int narrow = widths[3] + widths[4];
  if (narrow <= 0) return 0;  // runs of no length give no ratio; never a finder
  const float ratio = static_cast<float>(widths[1] + widths[2]) / static_cast<float>(narrow);
  const float fit = std::min({1.0f, ratio / kLowest, (2 * kHighest - ratio) / kHighest});
  return static_cast<int>(100 * std::max(fit, 0.0f));
}

std::optional<DataBarFinderRowScore> FindBestDataBarFinder(DataBarKind kind, int unit, const FinderWidths& measured) {
  const auto table = FinderTable(kind);
  DataBarFinderRowScore best{.row = 0, .score = 0};
  for (int row = 0; row < std::ssize(table); ++row) {
    const int score = CalcDataBarFinderScore(unit, measured, table[row]);
    if (score > best.score) best = {row, score};
  }
  if (best.score < kMinFinderScore) return std::nullopt;
  return best;
}

std::optional<DataBarFinderMatch> MatchDataBarFinderPattern(DataBarKind kind, int unit, const FinderWidths& measured,
                                                            bool startsWithSpace, bool skipRescore) {
  if (unit <= 0) return std::nullopt;  // the pair sums are divided by the module length
  auto match = ScoreDataBarFinderCandidate(kind, unit, measured, skipRescore);
  if (!match) {
    FinderWidths backwards = measured;
    std::ranges::reverse(backwards);
    match = ScoreDataBarFinderCandidate(kind, unit, backwards, skipRescore);
    if (!match) return std::nullopt;
    match->reversed = true;
  }
  if (kind == DataBarKind::Expanded) {
    if (match->reversed) std::ranges::reverse(match->modules);
    match->value = 2 * match->value + (startsWithSpace ? 0 : 1);
  }
  return match;
}

void DeriveDataBarElementWidths(std::span<const int> pairSums, int totalModules, ElementParity narrowest,
                                std::span<int> widths) {
  // Start with the elements of the wanted parity too wide, then take the surplus from them and give it to the others.
  const bool odd = narrowest == ElementParity::Odd;
  int used = widths[0] = odd ? 8 : 1;
  for (size_t i = 0; i < pairSums.size(); ++i) {
    widths[i + 1] = pairSums[i] - widths[i];
    used += widths[i + 1];
  }
  widths.back() = totalModules - used;

  int smallest = 10;
  for (size_t i = odd ? 0 : 1; i < widths.size(); i += 2) smallest = std::min(smallest, widths[i]);
  if (smallest <= 1) return;
  const int shift = odd ? 1 - smallest : smallest - 1;
  for (size_t i = 0; i < widths.size(); i += 2) {
    widths[i] += shift;
    widths[i + 1] -= shift;
  }
}

}  // namespace quorvex::qcr
