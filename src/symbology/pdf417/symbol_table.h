#pragma once

#include <array>

namespace quorvex::codec::pdf417 {

inline constexpr int kCodewordValues = 929;
inline constexpr int kSymbolCount = 3 * kCodewordValues;

// The 17 modules of every symbol character, first module in the highest bit, in ascending order.
extern const std::array<int, kSymbolCount> PDF417SymbolPatterns;

// For the pattern at the same index: 929 x (cluster / 3) + value + 1.
extern const std::array<int, kSymbolCount> PDF417SymbolCodewords;

}  // namespace quorvex::codec::pdf417
