#pragma once

#include <vector>

#include "platform/analysis/contour_image.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// The entity of the text-filtering step, in the role of `ContourImgAndTextFilter`. Where no text was found the image
// is the source's own, so no separate `ContourImgAndTextFilter::GetContourImgBeforeTextErased` is asked.
struct TextRemoval {
  QVMatrix binaryImage;      // Without the text; the source's own image when there is none.
  std::vector<bool> isText;  // For each contour of the source, to be skipped by QVImgLineSet.
};

// Erases rows of letters, at any angle. In doubt a shape stays, as erasing a part of a barcode loses the barcode.
TextRemoval RemoveText(const QVContourImg& source);

}  // namespace quorvex
