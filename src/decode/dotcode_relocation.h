#pragma once

// A DotCode area that decoding has enlarged is located once more in the enlarged image: the dots there are larger and
// better apart, so the marks localisation gives truer corners, a truer pitch and dot centres in that image's
// coordinates.

#include <optional>

#include "codemodel/code_area.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex {
class QCR_BarcodeReaderTaskSetting;
}

namespace quorvex::qcr {

struct RelocatedDotCodeArea {
  QVRef<QCR_CodeArea> area;
  // When the area was turned upright: the cut-out it lies in, and the step from the enlarged image to it.
  std::optional<QVMatrix> image;
  Matrix3 step;
};

// Binarises the enlarged grey image, locates DotCode areas in it and keeps the one that lies nearest the given area
// with much its angle and size; `scale` is the enlargement. Nothing when none does.
std::optional<RelocatedDotCodeArea> RelocateDotCodeArea(const QVMatrix& image, const QCR_CodeArea& area, double scale,
                                                        const QCR_BarcodeReaderTaskSetting* task,
                                                        const QVTimeoutChecker* timeout);

}  // namespace quorvex::qcr
