// The compacted GS1 data of DataBar Expanded (ISO/IEC 24724) and of composite components (ISO/IEC 24723).
//
// A bit string holds one '0' or '1' per bit, most significant first. Decoded text is the element string without
// brackets, every FNC1 written as GS.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::codec {

enum class GeneralFieldMode { Numeric, Alphanumeric, Iso646, Alpha };

// Appends the general-purpose field that starts at bit `start`. Returns the position where decoding stopped, or
// nothing when a value has no character.
//
// With `stopAtFnc1` or `startsWithFnc1` the call ends at the first FNC1. `startsWithFnc1` is set, and no GS written,
// when that FNC1 comes before any character.
std::optional<size_t> DecodeGeneralPurposeField(std::string& text, std::string_view bits, size_t start = 0,
                                                GeneralFieldMode mode = GeneralFieldMode::Numeric,
                                                bool stopAtFnc1 = false, bool* startsWithFnc1 = nullptr);

// The element string of a composite component's bits, encodation method included. Nothing for malformed data.
std::optional<std::string> DecodeCompositeBits(std::string_view bits);

// The same for data that arrived as bytes (CC-B and CC-C).
std::optional<std::string> DecodeCompositeBytes(std::string_view bytes);

}  // namespace quorvex::codec
