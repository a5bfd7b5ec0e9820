#pragma once

#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/scanning_decoder.h"

namespace quorvex::codec::pdf417 {

// Rates a decoded PDF417, 0 to 100, by how united the votes were and how well the image fits the codewords. The weakest
// codeword weighs most; spare error correction raises the result.
int RatePDF417Symbol(const QVMatrix& image, const PDF417Scan& scan, const DecodedSymbol& symbol);
// The same for votes merged from several readings, of which `rowsPerColumn` fill one cell (-1 when unknown: a value's
// share of its cell's votes counts then).
int RatePDF417Symbol(const QVMatrix& image, const BarcodeMetadata& metadata, ScanDirection direction,
                     const DecodedSymbol& symbol, int rowsPerColumn);

}  // namespace quorvex::codec::pdf417
