#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "codec/zero_padded.h"
#include "symbology/postal/four_state_translation.h"
#include "symbology/postal/intelligent_mail_table.h"

// USPS-B-3200, read in the decoding direction. The value of the ten codewords is below 2^104, so it is held as one
// 128-bit integer: its frame check, its 18 serial digits and the number above them come out exactly as they would from
// decimal digit strings, without their allocation and long division.

namespace quorvex::qcr {
namespace {

__extension__ using Uint128 = unsigned __int128;

constexpr int kCharacters = 10;
constexpr int kCharacterBits = 13;
constexpr unsigned kCharacterMask = (1u << kCharacterBits) - 1;
constexpr int kFiveOf13Count = 1287;
constexpr int kCodewordCount = 1365;
constexpr int kFirstCodewordCount = 659;
constexpr int kLastCodewordCount = 636;
constexpr int kValueBits = 102;
constexpr int kSerialDigits = 18;
constexpr uint64_t kSerialCount = 1'000'000'000'000'000'000;

constexpr unsigned ReverseCharacter(unsigned character) {
  unsigned reversed = 0;
  for (int bit = 0; bit < kCharacterBits; ++bit) reversed = reversed << 1 | (character >> bit & 1);
  return reversed;
}

// The codeword of every character with five or two bits set, -1 for the others. Each of the two tables takes pairs of
// a character and its reversal from the front, and the characters that are their own reversal from the back.
constexpr auto kCodewordOfCharacter = [] {
  struct Table {
    int ones, front, back;
  };
  std::array<int16_t, kCharacterMask + 1> codewords;
  codewords.fill(-1);
  for (Table table : {Table{5, 0, kFiveOf13Count - 1}, Table{2, kFiveOf13Count, kCodewordCount - 1}}) {
    for (unsigned character = 0; character <= kCharacterMask; ++character) {
      if (std::popcount(character) != table.ones) continue;
      const unsigned reversed = ReverseCharacter(character);
      if (reversed == character) {
        codewords[character] = table.back--;
      } else if (reversed > character) {
        codewords[character] = table.front++;
        codewords[reversed] = table.front++;
      }
    }
  }
  return codewords;
}();

struct Codewords {
  std::array<int, kCharacters> values{};
  unsigned frameCheck = 0;
};

std::optional<Codewords> DecodeIntelligentMailCodewords(std::span<const BarStateRecord> bars) {
  std::array<unsigned, kCharacters> characters{};
  for (size_t i = 0; i < kIntelligentMailBarCount; ++i) {
    const auto& [descender, ascender] = kIntelligentMailBars[i];
    if (HasDescender(bars[i].state)) characters[descender.character] |= 1u << descender.bit;
    if (HasAscender(bars[i].state)) characters[ascender.character] |= 1u << ascender.bit;
  }

  // Each character carries one bit of the frame check by being complemented; the first carries the last bit as well.
  constexpr int kComplementedFive = kCharacterBits - 5, kComplementedTwo = kCharacterBits - 2;
  Codewords codewords;
  for (int i = 0; i < kCharacters; ++i) {
    const int ones = std::popcount(characters[i]);
    if (ones == kComplementedFive || ones == kComplementedTwo) {
      characters[i] ^= kCharacterMask;
      codewords.frameCheck |= 1u << i;
    }
    // A character in neither table cannot be printed; the frame check would pass one such reading in 2048.
    codewords.values[i] = kCodewordOfCharacter[characters[i]];
    if (codewords.values[i] < 0) return std::nullopt;
  }
  // The last character counts the two-of-thirteen table from its own start.
  if (codewords.values.back() >= kFiveOf13Count) codewords.values.back() -= kFiveOf13Count;
  if (codewords.values.front() >= kFirstCodewordCount) {
    codewords.values.front() -= kFirstCodewordCount;
    codewords.frameCheck |= 1u << kCharacters;
  }
  codewords.values.back() /= 2;
  return codewords;
}

unsigned CalcIntelligentMailFcs(Uint128 value) {
  constexpr unsigned kGenerator = 0x0F35, kMask = 0x07FF;
  unsigned check = kMask;
  for (int bit = kValueBits - 1; bit >= 0; --bit) {
    const bool carry = ((check >> 10) ^ static_cast<unsigned>(value >> bit)) & 1;
    check = (check << 1 ^ (carry ? kGenerator : 0)) & kMask;
  }
  return check;
}

// Routing codes are numbered by length: none, then those of 5, 9 and 11 digits.
std::optional<std::string> RoutingCode(uint64_t number) {
  struct Length {
    size_t digits;
    uint64_t codes;
  };
  if (number-- == 0) return "";
  for (const Length length : {Length{5, 100'000}, Length{9, 1'000'000'000}, Length{11, 100'000'000'000}}) {
    if (number < length.codes) return ZeroPadded(number, length.digits);
    number -= length.codes;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PostalTranslation> TranslateIntelligentMail(std::span<const BarStateRecord> bars) {
  // Callers cut exactly 65 bars out of what they found; fewer cannot be read, and more would be a different symbol.
  if (bars.size() != kIntelligentMailBarCount) return std::nullopt;
  const auto codewords = DecodeIntelligentMailCodewords(bars);
  if (!codewords) return std::nullopt;

  Uint128 value = 0;
  for (int i = 0; i < kCharacters; ++i) {
    value = value * (i == kCharacters - 1 ? kLastCodewordCount : kCodewordCount) + codewords->values[i];
  }
  if (CalcIntelligentMailFcs(value) != codewords->frameCheck) return std::nullopt;

  // Above the 18 serial digits stand the second tracking digit (0 to 4), the first one, and the routing code.
  const auto upper = static_cast<uint64_t>(value / kSerialCount);
  const auto routing = RoutingCode(upper / 50);
  if (!routing) return std::nullopt;

  // The scores are handed back only with a text; a reading that fails leaves nothing for the confidence.
  PostalTranslation translation;
  translation.text = std::to_string(upper / 5 % 10) + std::to_string(upper % 5) +
                     ZeroPadded(static_cast<uint64_t>(value % kSerialCount), kSerialDigits) + *routing;
  for (const BarStateRecord& bar : bars) translation.scores.push_back(bar.score);
  return translation;
}

}  // namespace quorvex::qcr
