#pragma once

#include <array>
#include <cstdint>

namespace quorvex::codec::dotcode {

inline constexpr int kCodewordValues = 113;

// The nine dots of each codeword value, first dot in the highest bit.
extern const std::array<uint16_t, kCodewordValues> DotCodeCodewordPatterns;

}  // namespace quorvex::codec::dotcode
