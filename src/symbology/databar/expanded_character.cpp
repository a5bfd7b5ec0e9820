/*
 * Turns the measured element widths of one 17-module character into scored candidate patterns; the
 * list may be empty or hold several. Widths are first rounded to modules. A total that is right
 * gives one candidate, a total off by one gives a candidate for each single adjustment that
 * passes, and the rest are read again from the lengths of overlapping pairs of elements. The
 * caller's context also receives the module width used.
 */
#include "symbology/databar/expanded_character.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "symbology/databar/character_value.h"
#include "symbology/databar/module_counts.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {
namespace {

constexpr int kModules = 17;
// Pair i covers elements i and i + 1; the last neighbouring pair is left out.
constexpr int kPairs = kDataBarCharacterElements - 2;

bool HasValidOddSum(const CharacterElements& counts) {
  return IsValidOddSum(DataBarCharacterSet::Expanded, OddElementSum(counts));
}

// Widens each vanished element to one module; the elements after it give way so that their edges keep their distances.
void RestoreVanishedElements(CharacterElements& counts) {
  // Alternating +1 and -1 keeps the pair sums after the vanished element: 2 0 3 1 2 4 3 2 becomes
  // 2 1 2 2 1 5 2 2. The last element is never touched, so a gap at an even index makes the total
  // one larger, which CountsFromPairs checks afterwards.
  constexpr int kLastElement = kDataBarCharacterElements - 1;
  for (int vanished = 0; vanished < kLastElement; ++vanished) {
    if (counts[vanished] != 0) continue;
    for (int i = vanished; i < kLastElement; ++i) counts[i] += (i - vanished) % 2 == 0 ? 1 : -1;
  }
}

// Reads a character by rounding its elements and, where that fails, by the distances between its similar edges.
class CharacterReader {
 public:
  CharacterReader(FragmentContext& context, const CharacterElements& widths)
      : m_context(context),
        m_widths(widths),
        m_moduleWidth(context.state.bModuleCountScoring ? kTenthsPerModule : MeasuredModuleWidth()) {
    // The context gets whole units only, while m_moduleWidth keeps the fraction for the rounding
    // here: 40 over 17 modules is stored as 2.
    context.state.nModuleWidth = MathUtils::trunc(m_moduleWidth);
  }

  // Callable only on a temporary, since it moves the candidates out and leaves the reader spent.
  std::vector<OnedPattern> Read() && {
    CharacterElements counts = RoundedCounts();
    // One step turns a total of 19 into 18, which the branch for totals off by one can then
    // handle.
    if (m_context.state.bModuleCountScoring && std::abs(kModules - Sum(counts)) == 2) UndoWorstRounding(counts);

    const int missing = kModules - Sum(counts);
    if (std::abs(missing) == 1) {
      AddEachAdjustment(counts, missing);
    } else if (missing != 0 || !AddCandidate(counts)) {
      // Also reached when the total is right but the counts have no value or score too low.
      ReadByEdges();
    }
    return std::move(m_candidates);
  }

 private:
  // A change that the rounding of one pair's length narrowly passed over.
  struct Alternative {
    int pair;
    int change;
  };

  float MeasuredModuleWidth() const { return static_cast<float>(Sum(m_widths)) / kModules; }
  int Score(const CharacterElements& counts) { return CalcWidthMatchScore(m_context, m_widths, counts); }

  CharacterElements RoundedCounts() const {
    CharacterElements counts = RoundToModules(m_widths, m_moduleWidth);
    // No element is narrower than one module, so one that rounds to nothing still counts as one.
    std::ranges::replace(counts, 0, 1);
    return counts;
  }

  // Moves the total one module nearer to its due, at the element that rounding moved furthest the other way.
  void UndoWorstRounding(CharacterElements& counts) const {
    const int change = Sum(counts) > kModules ? -1 : 1;
    int worst = 0;
    float worstResidual = 0;
    for (int i = 0; i < kDataBarCharacterElements; ++i) {
      const float modules = m_widths[i] / MeasuredModuleWidth();
      // With a total of 19 the change is -1, so an element of 2.6 modules has a residual of 0.4
      // and one of 2.2 has -0.2; the first is narrowed.
      const float residual = (modules - std::round(modules)) * change;
      if (residual <= worstResidual) continue;
      worst = i;
      worstResidual = residual;
    }
    counts[worst] += change;
  }

  bool AddCandidate(const CharacterElements& counts) {
    constexpr int kMinScore = 20;
    const auto value = CalcCharacterValue(DataBarCharacterSet::Expanded, counts);
    // Counts without a value score 0, so the one test below rejects them too.
    const int score = value ? Score(counts) : 0;
    if (score < kMinScore) return false;
    m_candidates.push_back(OnedPattern::ForRow(counts, *value, score));
    return true;
  }

  void AddEachAdjustment(const CharacterElements& counts, int change) {
    // The step of two keeps to elements of one parity, so the other parity's sum stays as it was
    // rounded.
    for (int i = FirstAdjustableElement(HasValidOddSum(counts)); i < kDataBarCharacterElements; i += 2) {
      CharacterElements adjusted = counts;
      adjusted[i] += change;
      AddCandidate(adjusted);
    }
  }

  void ReadByEdges() {
    constexpr float kDoubtfulRounding = 0.08f;
    constexpr int kMinPairModules = 2, kMaxPairModules = 9;
    std::array<int, kPairs> pairSums;
    std::vector<Alternative> alternatives;
    for (int pair = 0; pair < kPairs; ++pair) {
      const float modules = (m_widths[pair] + m_widths[pair + 1]) / m_moduleWidth;
      // A pair of 4.53 modules rounds to 5 and also offers 4; one of 4.45 rounds to 4 and also
      // offers 5.
      const float aboveHalf = modules - std::floor(modules) - 0.5f;
      if (aboveHalf >= 0 && aboveHalf <= kDoubtfulRounding) alternatives.push_back({pair, -1});
      if (aboveHalf <= 0 && aboveHalf >= -kDoubtfulRounding) alternatives.push_back({pair, 1});
      pairSums[pair] = MathUtils::round(modules);
      // One pair out of range ends the reading with no candidate, not even from the rounded
      // counts.
      if (pairSums[pair] < kMinPairModules || pairSums[pair] > kMaxPairModules) return;
    }

    auto counts = CountsFromPairs(pairSums);
    for (auto next = alternatives.begin(); !counts && next != alternatives.end(); ++next) {
      // Changes accumulate: the second attempt still contains the first change.
      pairSums[next->pair] += next->change;
      counts = CountsFromPairs(pairSums);
    }
    if (counts) {
      AddCandidate(*counts);
      return;
    }
    // Rounded counts that still miss the character's width cannot spell its value; taking them anyway only gives the
    // checksum something to pass by chance.
    if (const CharacterElements rounded = BestRoundedCounts(); Sum(rounded) == kModules) AddCandidate(rounded);
  }

  std::optional<CharacterElements> CountsFromPairs(std::span<const int> pairSums) {
    // This bound is lower than the one in AddCandidate, so counts that score 16 to 19 end the
    // search yet add no candidate.
    constexpr int kMinScore = 16;
    CharacterElements counts;
    DeriveDataBarElementWidths(pairSums, kModules, ElementParity::Odd, counts);
    RestoreVanishedElements(counts);
    if (!HasValidOddSum(counts) || Sum(counts) != kModules || Score(counts) < kMinScore) return std::nullopt;
    return counts;
  }

  CharacterElements BestRoundedCounts() {
    CharacterElements counts = RoundedCounts();
    // Only a total off by one is mended; any other passes through, and the caller's check of the
    // sum discards it.
    if (const int missing = kModules - Sum(counts); std::abs(missing) == 1) {
      AdjustBestElement(m_context, m_widths, counts, FirstAdjustableElement(HasValidOddSum(counts)), missing);
    }
    return counts;
  }

  FragmentContext& m_context;
  const CharacterElements& m_widths;
  float m_moduleWidth;
  std::vector<OnedPattern> m_candidates;
};

}  // namespace

std::vector<OnedPattern> ReadExpandedCharacter(FragmentContext& context, const CharacterElements& widths) {
  return CharacterReader(context, widths).Read();
}

}  // namespace quorvex::qcr
