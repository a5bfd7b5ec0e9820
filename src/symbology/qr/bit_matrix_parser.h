#pragma once

#include <optional>

#include "codec/decoder_result.h"
#include "symbology/qr/format_information.h"

// Reads the fields of an upright, square module matrix of a size that its kind of symbol has.
namespace quorvex::codec::qrcode::BitMatrixParser {

std::optional<FormatInformation> readFormatInformation(const BitMatrix& bits, SymbolKind kind);

// From the matrix's size, which the version information of a large Model 2 symbol has to confirm unless the caller
// has settled the size itself.
const QRVersion* readVersion(const BitMatrix& bits, SymbolKind kind, bool versionFromDimension = false);

// The unmasked codewords in placement order. Model 1 begins with four bits in a low nibble; the short last data
// codeword of M1 and M3 fills a high nibble. That is where the check codewords count them.
ByteArray readCodewords(const BitMatrix& bits, const QRVersion& version, const FormatInformation& format);

}  // namespace quorvex::codec::qrcode::BitMatrixParser
