#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvex::codec {

// A stretch of decoded bytes in the character set of one Extended Channel Interpretation.
struct EciSegment {
  int eci = 0;
  int start = 0;
  int length = 0;

  bool operator==(const EciSegment&) const = default;
};

// Lets each segment run up to the next one, and the last to the end of the text.
void FillEciSegmentLengths(std::span<EciSegment> segments, std::string_view text);

// The name of an ECI's character set as a constant string; "" when it has none.
const char* EciCharsetName(int eci);

// Named codes rather than numbers: Converted and Replaced are the two outcomes that callers treat alike, Unsupported
// the one after which they give up. No code for a null argument exists (see below).
enum class EciStatus {
  Converted,
  Replaced,     // Converted, with U+FFFD in place of at least one sequence that the character set cannot map.
  Unsupported,  // Not a character set that we know; nothing was written.
};

// Appends the UTF-8 form of source to destination. The string grows as it goes, so no pass that only counts the
// bytes (`EciToUtf8Length`) comes first, and views and references leave no null argument to report.
EciStatus EciToUtf8(int eci, std::string_view source, std::string& destination);

// Appends one code point as UTF-8, in one to four bytes. The string's growth is the byte count, so none is returned.
void EncodeUtf8(char32_t codePoint, std::string& destination);

}  // namespace quorvex::codec
