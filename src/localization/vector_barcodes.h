#pragma once

#include "localization/code_area_decoder.h"

namespace quorvex::qcr {

// Reads the barcodes that a document page draws as shapes straight from the shapes: zones from the lines, modules from
// the rectangles. Shapes count in the colour of bars for the grayscale mode (light ones for inverted), and the
// barcodes that lie in the decoder's region are published as decoded, in page units. The lines and rectangles are read
// from the page image itself, so no record of its own carries them here.
// The task setting, the region and the image's phase cache are all the decoder's, so the decoder alone is taken. The
// grayscale mode is handed in rather than set on the decoder first: the bar colour is all that it decides here.
void ReadPdfVectorBarcodes(QCR_CodeAreaDecoder& decoder, GrayscaleTransformationMode mode);

}  // namespace quorvex::qcr
