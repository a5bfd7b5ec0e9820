// From the digits of EAN/UPC symbols and their number sets to a verified text (ISO/IEC 15420).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvex::qcr {

// `rows` holds the digits in symbol order, those of number set B counted from 10. The format is one of EAN-13, EAN-8,
// UPC-A, UPC-E and the add-on pair. Nothing when the length, the number sets or the check digit are wrong.
std::optional<std::string> DecodeEanUpcDigits(uint64_t format, std::span<const int> rows);

}  // namespace quorvex::qcr
