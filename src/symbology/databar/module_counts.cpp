/*
 * Turns measured widths into module counts: widths are checked and ordered, each is rounded on its
 * own, and a count can then be corrected by match score.
 */
#include "symbology/databar/module_counts.h"

#include <algorithm>

#include "platform/core/math_utils.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {

std::optional<CharacterElements> InReadingOrder(std::span<const int> widths, bool reversed) {
  // The copy below writes as many elements as the span holds, so the size must match first.
  if (widths.size() != kDataBarCharacterElements || Sum(widths) <= 0) return std::nullopt;
  CharacterElements ordered;
  std::ranges::copy(widths, ordered.begin());
  if (reversed) std::ranges::reverse(ordered);
  return ordered;
}

CharacterElements RoundToModules(const CharacterElements& widths, float moduleWidth) {
  CharacterElements counts;
  // Rounding singly can miss the total: three widths of 4 at module width 3 give 1 each, though 12
  // / 3 is 4.
  std::ranges::transform(widths, counts.begin(), [=](int width) { return MathUtils::round(width / moduleWidth); });
  return counts;
}

void AdjustBestElement(FragmentContext& context, const CharacterElements& widths, CharacterElements& counts, int first,
                       int change, TrialFilter isAllowed) {
  int best = first, bestScore = 0;
  for (int element = first; element < kDataBarCharacterElements; element += 2) {
    CharacterElements trial = counts;
    trial[element] += change;
    // Halving numbers the trials alike for even and odd elements: 4 and 5 are both trial 2.
    if (trial[element] <= 0 || (isAllowed && !isAllowed(context, widths, trial, element / 2))) continue;
    const int score = CalcWidthMatchScore(context, widths, trial);
    if (score < bestScore) continue;
    best = element;
    bestScore = score;
  }
  counts[best] += change;
}

}  // namespace quorvex::qcr
