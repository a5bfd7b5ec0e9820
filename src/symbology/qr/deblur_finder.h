#pragma once

#include <array>
#include <optional>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "symbology/twod/deblur/deblur_geometry.h"

namespace quorvex::qcr {

// How the boundary of a finder pattern is searched: a QR Code finder side by side, the lone Micro QR finder by all
// sides in turns.
enum class FinderSearch { QRCode, MicroQR };

struct DeblurFinder {
  CodeCornersI corners;
  // Of the box spanned by the refined corners.
  float moduleSize = 0;
  // From the outer dark lines of the pattern: module height, module width; not positive when they were not found.
  AxisSizes lineModuleSizes{};
};

// Finds the seven-module finder pattern inside `window` (about seven module sizes, in one corner of the symbol) and
// tightens the window to its outer edges, within the image. Nothing, with the window unchanged, when its boundary is
// not found.
std::optional<DeblurFinder> LocateDeblurFinder(const QVMatrix& image, const QVTimeoutChecker* timeout, float moduleSize,
                                               FinderSearch search, DeblurRect& window);

}  // namespace quorvex::qcr
