#pragma once

#include "localization/code_area_decoder.h"

namespace quorvex::qcr {

// The grey image on which the localization model judges a linear barcode that lies inside another, and the map into
// it from the section image. Empty when there is no linear localization model.
struct SavedGrayscale {
  QVMatrix image;
  Matrix3 fromSection;
};

// Neural deblurring is slow, and the barcodes that wait for it often describe the same symbol. Groups those that do,
// marks them as checked, and chooses one of each group to be deblurred.
// Only barcodes for whose formats `models` holds a deblur model wait for it.
void ChooseBarcodesForNeuralDeblurring(const LocatedBarcodeList& barcodes,
                                       const QCR_BarcodeReaderTaskSetting& taskSetting, const QCR_DnnModel* models,
                                       const SavedGrayscale& gray = {});

}  // namespace quorvex::qcr
