#pragma once

#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {

// Reads a PDF417 symbol from a binary image as the reader does, with the votes of earlier attempts added to the
// cells of a symbol of their size. Null when nothing was read; a description of a symbol that was located only.
QVRef<codec::Result> ReadPDF417WithPriorVotes(const ReaderContext& context, const QVMatrix& binaryImage,
                                              const codec::pdf417::BarcodeMatrix& priorVotes);

}  // namespace quorvex::qcr
