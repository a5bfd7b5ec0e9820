// From the values of Code 128 symbol characters to text (ISO/IEC 15417, clause 4.3).
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quorvex::qcr {

struct Code128Text {
  std::string text;   // FNC1 reads "{GS}" in a GS1 symbol and is left out of any other
  std::string bytes;  // FNC1 is the byte 29
  std::string check;  // the check value as data: two digits in code set C, nothing for a function character
  // A GS1-128 symbol announces its composite component this way.
  bool endsWithCodeSetChange = false;
};

// `values` are the data values followed by the check value. Nothing when the start or the check value is wrong, or
// when the data values are function characters alone.
std::optional<Code128Text> DecodeCode128Values(int startValue, std::span<const int> values);

}  // namespace quorvex::qcr
