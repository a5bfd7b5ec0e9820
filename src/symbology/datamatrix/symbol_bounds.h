#pragma once

#include "codec/white_rectangle_detector.h"
#include "codemodel/code_area.h"

namespace quorvex::codec::datamatrix {

// The upright rectangle of light rows and columns round an oriented symbol. Each side is looked for from `margin`
// pixels inside the area's edge to as many outside it.
WhiteRectangleDetector::Rectangle FindWhiteRectangleBounds(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area,
                                                           int margin);

}  // namespace quorvex::codec::datamatrix
