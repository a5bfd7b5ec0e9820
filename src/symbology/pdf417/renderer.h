// Draws a decoded symbol afresh, one matrix row for each symbol row.
#pragma once

#include "codec/bit_matrix.h"
#include "symbology/pdf417/micro/variants.h"
#include "symbology/pdf417/row_indicators.h"

namespace quorvex::codec::pdf417 {

// `codewords` are those of all data columns, row after row.
BitMatrix RenderPDF417BitMatrix(const CodewordList& codewords, const BarcodeMetadata& metadata);
BitMatrix RenderMicroPDF417BitMatrix(const CodewordList& codewords, const MicroVariant& variant, int rows);

}  // namespace quorvex::codec::pdf417
