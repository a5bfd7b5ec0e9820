// Draws a decoded symbol afresh, one matrix row for each symbol row.
#pragma once

#include "codec/bit_matrix.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/micro/variants.h"
#include "symbology/pdf417/row_indicators.h"

namespace quorvex::codec::pdf417 {

// `codewords` are those of all data columns, row after row.
BitMatrix RenderPDF417BitMatrix(const CodewordList& codewords, const BarcodeMetadata& metadata);
// `candidates`, when given, are the votes that the codewords were elected from, in the symbol's columns (the left
// address column first): a codeword that carries no modules of its own is drawn as its cell read that value.
// `RenderMicroPDF417BitMatrixEntry` is this function, which the reader and the deblurred reading both call directly.
BitMatrix RenderMicroPDF417BitMatrix(const CodewordList& codewords, const MicroVariant& variant, int rows,
                                     const BarcodeMatrix* candidates = nullptr);

}  // namespace quorvex::codec::pdf417
