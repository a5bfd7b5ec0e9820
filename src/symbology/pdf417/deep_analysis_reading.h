// A PDF417 area that earlier attempts located but could not decode, read once more with all that they saw.
#pragma once

#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/twod/deblur/deblur_entry.h"

namespace quorvex::qcr {

// Null when nothing was read.
QVRef<codec::Result> DeblurPDF417Area(const DeblurAreaRequest& request);
// The same for a MicroPDF417 or CC-A area, read from the grey levels alone.
QVRef<codec::Result> DeblurMicroPDF417Area(const DeblurAreaRequest& request);

// The side, in pixels, of the blocks in which the grey image is binarised to rate the codewords: three modules,
// truncated.
int RatingBinarisationBlock(float moduleSize);

// Moves the area's top and bottom edges to where the codewords of the symbol's first and last rows were read; its
// sides stay. `votes` hold the readings by cell with their places, `codewords` the corrected values row after row;
// `rows` and `columns` are the symbol's, row indicators included. The area stays as it is when the readings do not
// place all four corners.
void RefinePDF417QuadFromReadings(QCR_CodeArea& area, const codec::pdf417::BarcodeMatrix& votes,
                                  const codec::pdf417::CodewordList& codewords, int rows, int columns);

}  // namespace quorvex::qcr
