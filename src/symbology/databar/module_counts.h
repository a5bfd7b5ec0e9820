// From the measured widths of a DataBar character to whole modules.
#pragma once

#include <span>

#include "platform/core/sequences.h"
#include "symbology/databar/fragment_decoders.h"

namespace quorvex::qcr {

// The widths in the order in which the character's value is defined; nothing when they are not those of a character.
std::optional<CharacterElements> InReadingOrder(std::span<const int> widths, bool reversed);

CharacterElements RoundToModules(const CharacterElements& widths, float moduleWidth);

// For counts that are one module off: the first of the elements, every second one, to which that module belongs. It
// belongs to the even elements when the sum of the odd ones is plausible as it stands.
inline int FirstAdjustableElement(bool oddSumIsValid) { return oddSumIsValid ? 1 : 0; }

// Adds `change` to the one of the elements first, first + 2, ... where the widths then fit best, the last of equals.
// `isAllowed`, when given, may refuse a trial; it gets the changed counts and the trial's number.
using TrialFilter = bool (*)(const FragmentContext&, const CharacterElements& widths, const CharacterElements& counts,
                             int trial);
void AdjustBestElement(FragmentContext& context, const CharacterElements& widths, CharacterElements& counts, int first,
                       int change, TrialFilter isAllowed = nullptr);

}  // namespace quorvex::qcr
