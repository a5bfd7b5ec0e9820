#pragma once

#include "codemodel/located_barcode.h"

namespace quorvex::qcr {

// A located barcode for an area that decoding has found beside `located`. The area lies in the same code image.
inline QVRef<LocalizedBarcodeObject> LocateBeside(const LocalizedBarcodeObject& located, QCR_CodeArea area,
                                                  uint64_t formats) {
  area.codeImage = located.codeImage;
  area.codeImageId = located.codeImageId;
  return MakeRef<LocalizedBarcodeObject>(located.GetSourceImageObject(), formats, area,
                                         located.GetTransformMatrix().value_or(Matrix3()), located.grayscaleMode,
                                         located.GetRegionImageInfo());
}

}  // namespace quorvex::qcr
