#pragma once

#include <array>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// Upright boxes, clockwise from the top left, around the patches of a binary image in which ink and background mix
// as evenly as in a barcode. The largest comes first.
// `PredetectRegionsOfInterest` has no object: the predetection keeps no state between calls, so it is this one
// function. It has one mode, so it takes no `QV_RegionPredetectionModeSetting`, and its regions are plain corners
// rather than `QV_RegionOfInterest` objects.
std::vector<std::array<QVPoint, 4>> GetPredetectRegionsOfInterest(const QVMatrix& binaryImage);

}  // namespace quorvex
