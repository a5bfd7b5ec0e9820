#pragma once

#include <bit>

// The BCH codes that protect the format and the version information.
namespace quorvex::codec::qrcode {

constexpr int kMaxCorrectableBits = 3;

// The data bits followed by their check bits.
constexpr int BchCodeword(int data, unsigned generator) {
  const int checkBits = std::bit_width(generator) - 1;
  unsigned remainder = data << checkBits;
  while (remainder >> checkBits) remainder ^= generator << (std::bit_width(remainder) - checkBits - 1);
  return data << checkBits | static_cast<int>(remainder);
}

constexpr int CountDifferingBits(int a, int b) { return std::popcount(static_cast<unsigned>(a ^ b)); }

}  // namespace quorvex::codec::qrcode
