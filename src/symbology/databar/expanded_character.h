#pragma once

#include <vector>

#include "symbology/databar/fragment_decoders.h"

namespace quorvex::qcr {

// The possible readings of one DataBar Expanded character, in the order in which they were found. The widths are in
// reading order. Leaves the character's module width in the context's state.
std::vector<OnedPattern> ReadExpandedCharacter(FragmentContext& context, const CharacterElements& widths);

}  // namespace quorvex::qcr
