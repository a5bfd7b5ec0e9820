#pragma once

#include <optional>
#include <vector>

#include "codemodel/decoded_barcode.h"
#include "codemodel/format_container.h"

namespace quorvex::qcr {

// A decoded barcode in the image that it was read from. A plain value: the transform is held as a matrix value rather
// than a shared one, and nothing but the record's owner holds either, so it needs no reference count of its own.
struct QCRDecodeResultAndTransformMat {
  // A copy in the coordinates of the region's image.
  QVRef<DecodeBarcodeObject> PlaceOn(const QVRegionObject& region) const;

  QVRef<DecodeBarcodeObject> result;
  Matrix3 toSection;
};

// Chooses among the readings that several deblur modes gave of one located barcode, and may edit them on the way.
std::optional<QCRDecodeResultAndTransformMat> SelectFinalDecodeResult(
    std::vector<QCRDecodeResultAndTransformMat> candidates, const BarcodeFormatContainer& families);

}  // namespace quorvex::qcr
