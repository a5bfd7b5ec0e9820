#include "symbology/oned/formats/ean_upc_text.h"

#include <algorithm>
#include <array>
#include <ranges>

#include "symbology/oned/oned_formats.h"

namespace quorvex::qcr {
namespace {

// For each value that is carried by number sets, which digits are in set B; the first digit is the highest bit.
using SetMasks = std::array<int, 10>;
constexpr SetMasks kEan13FirstDigitSets = {0, 11, 13, 14, 19, 25, 28, 21, 22, 26};
constexpr SetMasks kUpcECheckDigitSets = {56, 52, 50, 49, 44, 38, 35, 42, 41, 37};  // inverted in number system 1
constexpr SetMasks kFiveDigitCheckSets = {24, 20, 18, 17, 12, 6, 3, 10, 9, 5};
constexpr int kAllSixInSetB = 63;

int SetMask(std::span<const int> rows) {
  int mask = 0;
  for (const int row : rows) mask = mask * 2 + (row >= 10 ? 1 : 0);
  return mask;
}

std::optional<char> DigitOfSets(const SetMasks& masks, int mask) {
  const auto found = std::ranges::find(masks, mask);
  return found == masks.end() ? std::nullopt : std::optional(static_cast<char>('0' + (found - masks.begin())));
}

int AlternatingSum(std::string_view digits, int lastWeight, int otherWeight) {
  int sum = 0;
  for (const char digit : digits | std::views::reverse) {
    sum += (digit - '0') * lastWeight;
    std::swap(lastWeight, otherWeight);
  }
  return sum;
}

bool HasGtinCheckDigit(std::string_view digits) { return AlternatingSum(digits, 1, 3) % 10 == 0; }

// The last of the six digits tells where the zeros were left out.
std::string ExpandUpcE(const std::string& text) {
  const char rule = text[6];
  if (rule <= '2') return text.substr(0, 3) + rule + "0000" + text.substr(3, 3) + text[7];
  if (rule == '3') return text.substr(0, 4) + "00000" + text.substr(4, 2) + text[7];
  if (rule == '4') return text.substr(0, 5) + "00000" + text[5] + text[7];
  return text.substr(0, 6) + "0000" + rule + text[7];
}

std::optional<std::string> CompleteUpcE(const std::string& digits, int mask) {
  const std::optional<char> inSystem0 = DigitOfSets(kUpcECheckDigitSets, mask);
  const std::optional<char> check = inSystem0 ? inSystem0 : DigitOfSets(kUpcECheckDigitSets, kAllSixInSetB - mask);
  if (!check) return std::nullopt;
  const std::string text = (inSystem0 ? '0' : '1') + digits + *check;
  return HasGtinCheckDigit(ExpandUpcE(text)) ? std::optional(text) : std::nullopt;
}

bool HasAddOnSets(const std::string& digits, std::span<const int> rows) {
  if (digits.size() == 2) return SetMask(rows) == std::stoi(digits) % 4;
  return digits.size() == 5 && SetMask(rows) == kFiveDigitCheckSets[AlternatingSum(digits, 3, 9) % 10];
}

}  // namespace

std::optional<std::string> DecodeEanUpcDigits(uint64_t format, std::span<const int> rows) {
  std::string digits;
  for (const int row : rows) digits += static_cast<char>('0' + row % 10);
  if (format == kAddOnFormats) return HasAddOnSets(digits, rows) ? std::optional(digits) : std::nullopt;
  // These digit counts are a guard of ours: a complete fragment always has them, and a text of any other count would
  // fail the length that its format's check asks for, so no reading changes. They keep the set masks and the UPC-E
  // expansion within the digits.
  if (format == BF_UPC_E) return rows.size() == 6 ? CompleteUpcE(digits, SetMask(rows)) : std::nullopt;
  if (std::ssize(rows) != 2 * EanDigitsPerHalf(format)) return std::nullopt;
  if (format == BF_EAN_13) {
    const std::optional<char> first = DigitOfSets(kEan13FirstDigitSets, SetMask(rows.first(6)));
    if (!first) return std::nullopt;
    digits.insert(0, 1, *first);
  }
  // EAN-8 prints its left half in number set A only; a digit of set B there comes from a misread.
  if (format == BF_EAN_8 && SetMask(rows.first(EanDigitsPerHalf(format))) != 0) return std::nullopt;
  return HasGtinCheckDigit(digits) ? std::optional(digits) : std::nullopt;
}

}  // namespace quorvex::qcr
