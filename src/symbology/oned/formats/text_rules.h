// Rules of text and check characters that several symbologies share.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quorvex::qcr {

// The characters of Code 39, by value. Code 93 has the same, followed by its four shifts.
inline constexpr std::string_view kCode39Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
// The shift characters of full ASCII, in the order of Code 93's values for them.
inline constexpr std::string_view kFullAsciiShifts = "$%/+";

// The character that a shift and a letter stand for; nothing for any other pair.
std::optional<char> DecodeFullAsciiPair(char shift, char base);

// The sum of the values with weights that rise from `firstWeight` at the last value to `lastWeight` and start over.
int WeightedSumFromRight(std::span<const int> values, int firstWeight, int lastWeight);

// Whether the last digit is the Luhn check digit of those before it.
bool HasLuhnCheckDigit(std::string_view digits);

}  // namespace quorvex::qcr
