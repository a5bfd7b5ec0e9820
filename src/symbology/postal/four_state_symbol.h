// Tells which four-state symbology a row of bars is, which way up it lies, and what it says.
#pragma once

#include <cstdint>
#include <functional>

#include "settings/modes.h"
#include "symbology/postal/four_state_translation.h"

namespace quorvex::qcr {

struct FourStateOptions {
  uint64_t formats = 0;
  std::string_view australianEncodingTable = "C";
  std::function<MirrorMode(uint64_t format)> mirrorModeOf = [](uint64_t) { return MM_NORMAL; };
};

struct FourStateSymbol {
  uint64_t format = 0;
  BarStateList bars;     // in reading order, without those beside the symbol
  bool flipped = false;  // the symbol lay turned by half
  bool mirrored = false;
  PostalTranslation translation{};
  // Where the symbol's bars begin among those given, in the order given.
  size_t firstGiven = 0;
};

std::optional<FourStateSymbol> ReadFourStateSymbol(BarStateList bars, const FourStateOptions& options);

}  // namespace quorvex::qcr
