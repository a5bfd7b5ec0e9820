#pragma once

#include <optional>

#include "platform/imaging/matrix.h"
#include "symbology/qr/finder_pattern.h"

namespace quorvex::codec::qrcode {

// Scans about sixteen rows of a window, from its middle outwards, for the best finder pattern. With a module size,
// only patterns of about that size count.
std::optional<FinderPattern> SearchFinderInWindow(const QVMatrix& image, QVPoint topLeft, QVPoint bottomRight,
                                                  std::optional<float> moduleSize);

// A short dark run of those in the box; larger than any image when there is none.
int EstimateModuleSizeInBox(const QVMatrix& image, const QVRect& box);

}  // namespace quorvex::codec::qrcode
