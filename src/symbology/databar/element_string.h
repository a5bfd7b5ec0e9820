#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::qcr {

// The last 13 digits of `value` followed by their check digit.
std::string FormatGtin(uint64_t value);

// The GS1 element string held by the bits of a DataBar Expanded symbol, one '0' or '1' each, linkage flag first.
// Application identifiers have no brackets and FNC1 is written as GS. Nothing when the bits end too soon, or when
// their length in characters (12 bits each, and the check character) is not the one that their header gives.
std::optional<std::string> DecodeExpandedDataString(std::string_view bits);

}  // namespace quorvex::qcr
