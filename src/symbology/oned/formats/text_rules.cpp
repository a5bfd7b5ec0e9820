/*
 * Pure functions that turn shift pairs into ASCII and compute check sums from the right, leaving
 * length checks to callers.
 */
#include "symbology/oned/formats/text_rules.h"

#include <ranges>

namespace quorvex::qcr {

// ISO/IEC 16388, table A.2.
std::optional<char> DecodeFullAsciiPair(char shift, char base) {
  using namespace std::string_view_literals;
  // Indexed by letter, A to Z. The sv suffix keeps the NUL at U; without it the view would end
  // there and V to Z read past it.
  constexpr std::string_view kAfterPercent = "\x1b\x1c\x1d\x1e\x1f;<=>?[\\]^_{|}~\x7f\0@`\x7f\x7f\x7f"sv;
  if (base < 'A' || base > 'Z') return std::nullopt;
  const int letter = base - 'A';
  switch (shift) {
    case '$':
      return static_cast<char>(1 + letter);
    case '%':
      return kAfterPercent[letter];
    case '+':
      return static_cast<char>('a' + letter);
    case '/':
      // Z gives ':', as '!' + 25 is 58.
      return base <= 'O' || base == 'Z' ? std::optional(static_cast<char>('!' + letter)) : std::nullopt;
    default:
      return std::nullopt;
  }
}

int WeightedSumFromRight(std::span<const int> values, int firstWeight, int lastWeight) {
  int sum = 0;
  int weight = firstWeight;
  for (const int value : values | std::views::reverse) {
    sum += value * weight;
    // With weights 2 to 7, the seventh value from the right gets 2 again.
    weight = weight == lastWeight ? firstWeight : weight + 1;
  }
  return sum;
}

bool HasLuhnCheckDigit(std::string_view digits) {
  int sum = 0;
  bool doubled = false;
  for (const char digit : digits | std::views::reverse) {
    const int value = (digit - '0') * (doubled ? 2 : 1);
    // Adds the digits of the product: 8 doubled is 16, giving 7.
    sum += value / 10 + value % 10;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

}  // namespace quorvex::qcr
