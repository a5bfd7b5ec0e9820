#pragma once

#include "codemodel/code_area.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// An image in preparation for decoding, with the barcode's place in it and the way back to the section.
struct WorkImage {
  // Continues on `next`, to which `step` leads from the present image. The area is the caller's to move.
  void Advance(QVMatrix next, const Matrix3& step) {
    image = std::move(next);
    fromSection = step * fromSection;
    area->imageWidth = image.GetCols();
    area->imageHeight = image.GetRows();
  }

  QVMatrix image;
  QVRef<QCR_CodeArea> area;  // a copy of its own
  Matrix3 fromSection;
  double scale = 1.0;  // by which the image has been resized so far
};

}  // namespace quorvex::qcr
