#pragma once

#include "symbology/twod/deblur/deblur_entry.h"

namespace quorvex::test {

// What a deblurrer's entry reads from the whole of a grey picture, at the area's module size.
inline QVRef<codec::Result> DeblurWholePicture(qcr::DeblurAreaEntry deblur, const QVMatrix& gray,
                                               const qcr::QCR_CodeArea& area, const qcr::DecodeHints& hints) {
  QVMatrix moduleImage;
  return deblur({.image = gray,
                 .rect = {0, gray.GetRows() - 1, 0, gray.GetCols() - 1},
                 .moduleSize = area.moduleSize,
                 .area = area,
                 .dataMatrixSize = {},
                 .hints = hints,
                 .moduleImage = moduleImage});
}

}  // namespace quorvex::test
