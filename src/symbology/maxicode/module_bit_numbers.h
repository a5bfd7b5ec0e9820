#pragma once

#include <cstdint>

namespace quorvex::codec::maxicode {

// The module grid. Odd rows are shifted right by half a module and lack the last one.
inline constexpr int kColumns = 30;
inline constexpr int kRows = 33;

// The number of the bit that each module carries, counted over the codewords; -1 for finder and filler modules.
extern const int16_t MaxiCodeModuleBitNumbers[kRows][kColumns];

}  // namespace quorvex::codec::maxicode
