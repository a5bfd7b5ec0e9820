#include "symbology/oned/width_scores.h"

#include <algorithm>
#include <cstdlib>

#include "bounds/databar/databar_finder.h"
#include "platform/core/sequences.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

// Deviations are weighed in eighths.
constexpr int kPlainWeight = 8;
constexpr int kTwoWidthGuardWeight = 6;
constexpr int kStrictWeight = 10;
// Counts from here on stand for fields of no fixed width.
constexpr int kWideField = 10;
// The share of the mean element score in a result; the rest is the worst element's.
constexpr double kEvenBlend = -1;
constexpr double kStrictBlend = 0.01;

int ImpliedModuleWidth(std::span<const int> widths, std::span<const int> modules) {
  const int moduleCount = Sum(modules);
  return moduleCount > 0 ? Sum(widths) / moduleCount : 0;
}

// A guard whose module is far from that of the zone belongs to something else.
bool IsPlausibleGuardModule(int moduleWidth, const FragmentState& state) {
  return state.nModuleWidth <= 0 ||
         (moduleWidth <= 2.5 * state.nModuleWidth && moduleWidth >= 0.3 * state.nModuleWidth);
}

int ElementScore(int64_t expected, int64_t deviation, int weight) {
  if (expected <= 0) return 0;
  const float share = static_cast<float>(expected - (deviation * weight >> 3)) / static_cast<float>(expected);
  // The share is squared in double precision; in single precision the truncated score may differ by one. The square
  // of a float as a double (`SquareFloat`) is the common MathUtils::Square on the widened value.
  return MathUtils::trunc(kFullScore * MathUtils::Square(static_cast<double>(share)));
}

// Collects element scores and blends them into one.
class ScoreTally {
 public:
  void AddScore(int score) {
    m_sum += score;
    m_min = std::min(m_min, score);
  }
  void AddDeviation(int64_t deviation) { m_spread += deviation + 1; }

  int Result(std::span<const int> modules, int moduleWidth, double blend) const {
    // Without elements, or without a module to measure the spread in, there is nothing to fit: the penalty alone
    // would otherwise leave half of an unfounded score.
    if (moduleWidth <= 0 || modules.empty()) return 0;
    const int count = static_cast<int>(modules.size());
    const int mean = MathUtils::trunc(m_sum / count);
    const int score = blend > 0 ? MathUtils::trunc((1 - blend) * m_min + blend * mean) : mean / 2 + m_min / 2;
    // The summed deviation, in modules, that costs half the score.
    const double fullPenaltyAt = modules[0] < kWideField ? 10 : count > 5 ? 80 : 50;
    return MathUtils::trunc(score - score * 0.5 * std::min(m_spread / (fullPenaltyAt * moduleWidth), 1.0));
  }

 private:
  double m_sum = 0;
  double m_spread = 0;
  int m_min = kFullScore;
};

// Scores the elements of one pattern against multiples of a module width.
class ModuleScorer {
 public:
  ModuleScorer(int moduleWidth, std::span<const int> widths, std::span<const int> modules)
      : m_unit(moduleWidth), m_widths(widths), m_modules(modules) {}

  int64_t Expected(size_t i) const { return int64_t{m_modules[i]} * m_unit; }
  int64_t Deviation(size_t i) const { return std::abs(m_widths[i] - Expected(i)); }

  // Also moves the weight on to that of this element's count.
  int Tolerance(size_t i) {
    int tolerance = 0;
    DataBarElementTolerance(m_modules[i], m_unit, tolerance, weight);
    return tolerance;
  }

  // Adds the deviation to the tally and returns the score.
  int Score(size_t i, int64_t deviation) {
    const bool narrowField = m_modules[i] == kWideField && m_widths[i] < Expected(i);
    if (i >= 2 && m_modules[i] == kWideField && m_modules[i - 1] == kWideField && m_widths[i - 1] < Expected(i - 1)) {
      deviation = MathUtils::trunc(deviation / 1.5);
    }
    tally.AddDeviation(deviation);
    if (m_modules[i] < kWideField) return ElementScore(Expected(i), deviation, weight);
    if (narrowField) return kFullScore;
    const int score = ElementScore(Expected(i), std::min(deviation, Expected(i)), weight);
    constexpr int kVeryWide = 22;
    // A lone element has no neighbour to be scored with.
    return m_widths[i] / m_unit > kVeryWide && m_widths.size() > 1 ? std::min(score, ScoreWithNeighbour(i)) : score;
  }

  ScoreTally tally;
  int weight = kPlainWeight;

 private:
  int ScoreWithNeighbour(size_t i) {
    const bool isLast = i + 1 == m_widths.size();
    const size_t neighbour = isLast ? i - 1 : i + 1;
    weight += isLast ? 6 : 1;
    const int64_t expected = Expected(i) + Expected(neighbour);
    return ElementScore(expected, std::abs(int64_t{m_widths[i]} + m_widths[neighbour] - expected), weight);
  }

  int m_unit;
  std::span<const int> m_widths;
  std::span<const int> m_modules;
};

// The smaller the modules, the more the worst element decides.
double BlendForModuleSize(const FragmentContext& context) {
  constexpr float kSmallModule = 4;
  const float size = context.pDecoder ? context.pDecoder->AreaModuleSize() : 0;
  return size > 0 && size < kSmallModule ? 0.5 - (kSmallModule - size) / 10 : kEvenBlend;
}

int ScoreTwoWidths(const FragmentContext& context, std::span<const int> widths, std::span<const int> modules) {
  const FragmentState& state = context.state;
  const int difference = state.nWideWidth - state.nNarrowWidth;
  const int tolerance = std::max(MathUtils::trunc(1.5 * state.nUnitsPerPixel),
                                 state.nFormat == BF_CODE_39 ? MathUtils::trunc(0.7 * difference) : difference / 2);
  const int weight = state.bInGuardSearch ? kTwoWidthGuardWeight : kPlainWeight;
  // The slack of a pixel and a half is for where the edges of small modules fall. Widths that count whole modules, a
  // pixel standing for a module, have no such doubt, and there it would let a single module pass for a wide element.
  const bool countsModules = state.nNarrowWidth > 0 && state.nUnitsPerPixel >= state.nNarrowWidth;
  ScoreTally tally;
  for (size_t i = 0; i < modules.size(); ++i) {
    const bool narrow = modules[i] == 1;
    if (countsModules && !narrow && widths[i] <= state.nNarrowWidth) return 0;
    const int expected = narrow ? state.nNarrowWidth : state.nWideWidth;
    const int deviation = std::abs(widths[i] - expected);
    tally.AddDeviation(deviation);
    // Straying away from the other width leaves no doubt about the element.
    if (narrow ? widths[i] < expected && deviation < difference / 2 : widths[i] > expected && deviation < difference) {
      tally.AddScore(kFullScore);
    } else if (deviation > tolerance) {
      return 0;
    } else if (const int score = ElementScore(expected, deviation, weight); score > 0) {
      tally.AddScore(score);
    }
  }
  return tally.Result(modules, difference, BlendForModuleSize(context));
}

// 0 when the widths cannot belong to this zone.
int ChooseModuleWidth(const FragmentState& state, std::span<const int> widths, std::span<const int> modules) {
  const int implied = ImpliedModuleWidth(widths, modules);
  if (state.bInGuardSearch && !IsPlausibleGuardModule(implied, state)) return 0;
  if (state.bModuleCountScoring) return state.bMeasureModuleOnce ? implied : kTenthsPerModule;
  return state.bInGuardSearch ? implied : state.nModuleWidth;
}

int ScoreModuleMultiples(const FragmentContext& context, std::span<const int> widths, std::span<const int> modules) {
  const FragmentState& state = context.state;
  const int unit = ChooseModuleWidth(state, widths, modules);
  // No module yet (or widths of no modules): nothing to fit. Every element would miss a tolerance of 0 anyway, and the
  // spread penalty would divide by the module; a caller sees 0 either way.
  if (unit <= 0) return 0;
  // No MSI element is wider than two modules, whatever a rebuilt run list says. The clamp goes to a copy: after a
  // character is read nothing looks at its widths again, and every row is scored on the same clamped widths. No
  // pattern has more elements than the copy holds.
  std::array<int, OnedPattern::kMaxElements> clamped{};
  if (state.bModuleCountScoring && state.nFormat == BF_MSI_CODE && widths.size() <= clamped.size()) {
    std::ranges::transform(widths, clamped.begin(), [unit](int width) { return std::min(width, 2 * unit); });
    widths = std::span(clamped).first(widths.size());
  }

  ModuleScorer scorer(unit, widths, modules);
  bool outlierAllowed = state.bAllowOneOutlier;
  for (size_t i = 0; i < modules.size(); ++i) {
    const int64_t tolerance = state.bMeasureModuleOnce ? scorer.Expected(i) : scorer.Tolerance(i);
    if (state.bMeasureModuleOnce || !state.bInGuardSearch) scorer.weight = kPlainWeight;
    if (state.bStrictScoring) scorer.weight = kStrictWeight;
    int64_t deviation = scorer.Deviation(i);
    if (deviation > tolerance) {
      if (state.bMeasureModuleOnce) {
        deviation = tolerance;
      } else if (outlierAllowed && deviation <= kTenthsPerModule) {
        outlierAllowed = false;
      } else {
        return 0;
      }
    }
    scorer.tally.AddScore(scorer.Score(i, deviation));
  }
  return scorer.tally.Result(modules, unit, state.bStrictScoring ? kStrictBlend : BlendForModuleSize(context));
}

// Single elements are only screened: one may be off, as ink spread makes it.
bool HasTwoStrayElements(std::span<const int> widths, std::span<const int> modules, int unit) {
  int strays = 0;
  for (size_t i = 0; i < modules.size(); ++i) {
    const double tolerance = modules[i] == 3 ? 0.9 : modules[i] <= 4 ? 0.7 : 1.0;
    if (static_cast<double>(std::abs(widths[i] - int64_t{modules[i]} * unit)) >= tolerance * unit) ++strays;
  }
  return strays > 1;
}

// In modules: 0.8 for a pair of up to three modules, and a tenth more for each further one.
constexpr double kMaxPairTolerance = 1.4;
double PairTolerance(int pairModules) { return std::clamp(0.5 + 0.1 * pairModules, 0.8, kMaxPairTolerance); }

int ModulesPerCharacter(uint64_t format) {
  if (format == BF_CODE_128) return kCode128CharacterModules;
  if (format == BF_CODE_93) return 9;
  if (format == BF_MSI_CODE) return 12;
  return HasAnyFormat(format, kEanUpcFormats) ? 7 : 0;
}

}  // namespace

int CalcModuleCountMatchScore(int moduleWidth, std::span<const int> widths, std::span<const int> modules,
                              int allowedOutliers) {
  if (moduleWidth <= 0 || widths.size() != modules.size()) return 0;
  ModuleScorer scorer(moduleWidth, widths, modules);
  for (size_t i = 0; i < modules.size(); ++i) {
    if (scorer.Deviation(i) > scorer.Tolerance(i) && --allowedOutliers < 0) return 0;
    if (const int score = scorer.Score(i, scorer.Deviation(i)); score > 0) scorer.tally.AddScore(score);
  }
  return scorer.tally.Result(modules, moduleWidth, kEvenBlend);
}

int CalcWidthMatchScore(FragmentContext& context, std::span<const int> widths, std::span<const int> modules) {
  if (widths.size() != modules.size()) return 0;
  const int score = context.state.bTwoWidth ? ScoreTwoWidths(context, widths, modules)
                                            : ScoreModuleMultiples(context, widths, modules);
  if (score != 0) context.state.bMeasureModuleOnce = false;
  return score;
}

int CalcWidthMatchScore(std::span<const int> widths, std::span<const int> modules) {
  FragmentContext context;
  context.state.nModuleWidth = ImpliedModuleWidth(widths, modules);
  return CalcWidthMatchScore(context, widths, modules);
}

int CalcCode128WidthScore(const FragmentContext& context, std::span<const int> widths, std::span<const int> modules) {
  const FragmentState& state = context.state;
  // Two elements make no pair to average over; refusing them, and lists of unequal length, keeps the mean below from
  // dividing by zero and the pairs inside the widths.
  if (modules.size() < 3 || widths.size() != modules.size()) return 0;
  const bool guard = state.bInGuardSearch;
  int unit = state.bModuleCountScoring ? state.nEdgeModuleWidth : state.nModuleWidth;
  if (guard && !state.bModuleCountScoring) {
    unit = ImpliedModuleWidth(widths, modules);
    if (!IsPlausibleGuardModule(unit, state)) return 0;
  }
  // Without a module there is nothing to fit; this also keeps the pair scores and the penalty from dividing by zero.
  if (unit <= 0 || (!guard && HasTwoStrayElements(widths, modules, unit))) return 0;

  const int pairs = static_cast<int>(modules.size()) - 2;
  bool outlierAllowed = state.bAllowOneOutlier && !guard;
  int sum = 0;
  int worst = kFullScore;
  double spread = 0;
  for (int i = 0; i < pairs; ++i) {
    const int pairModules = modules[i] + modules[i + 1];
    const double expected = static_cast<double>(pairModules) * unit;
    const double deviation = std::abs(widths[i] + widths[i + 1] - expected);
    if (deviation > (state.bModuleCountScoring && !guard ? expected : PairTolerance(pairModules) * unit)) {
      if (!outlierAllowed || deviation >= kMaxPairTolerance * unit) return 0;
      outlierAllowed = false;
    }
    spread += deviation;
    // The squares are taken in floating point, so that no pair is too wide for them; for pairs short enough for 32-bit
    // integers (below some 4,600 units) the truncated quotient is the integer one.
    const double fit = std::max(expected - deviation, 0.0);
    const int score = MathUtils::trunc(fit * fit * kFullScore / (expected * expected));
    // A pair that fits not at all still counts, as the worst one: left out, it would leave the score of its character
    // to its better pairs. Only with module-count scoring, whose tolerance is the whole pair, can a pair score 0.
    sum += score;
    worst = std::min(worst, score);
  }
  const double worstShare = guard ? 0.5 : 0.8;
  const int score = MathUtils::trunc(sum / pairs * (1 - worstShare) + worst * worstShare);
  return MathUtils::trunc(score - score * 0.5 * std::min(MathUtils::trunc(1.5 * spread) / (10.0 * unit), 1.0));
}

int ScoreWidthsAgainstRow(FragmentContext& context, std::span<const int> widths, int row) {
  const PatternTable& table = *context.pTable;
  // A row outside the table, or fewer widths than it has elements, has nothing to be scored against.
  if (!table.table || row < 0 || row >= table.rows || std::ssize(widths) < table.elements) return 0;
  widths = widths.first(table.elements);
  const uint64_t format = context.state.nFormat;
  if (const int modules = ModulesPerCharacter(format); modules > 0) context.state.nModuleWidth = Sum(widths) / modules;
  return format == BF_CODE_128 ? CalcCode128WidthScore(context, widths, table.Row(row))
                               : CalcWidthMatchScore(context, widths, table.Row(row));
}

}  // namespace quorvex::qcr
