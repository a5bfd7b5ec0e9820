#pragma once

#include <optional>

#include "symbology/pdf417/codeword_reader.h"

namespace quorvex::codec::pdf417 {

enum class MicroColumnKind { Data, SideAddress, CentreAddress };

// Reads a data codeword or a row address, whose value is its number. `widths` are those of codewords, except for a
// side address, and are not known before the first addresses have been read.
Codeword ReadMicroPDF417Codeword(CodewordScan scan, MicroColumnKind kind, std::optional<WidthRange> widths);

}  // namespace quorvex::codec::pdf417
