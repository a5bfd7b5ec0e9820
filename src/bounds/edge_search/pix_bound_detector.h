#pragma once

#include "bounds/image_side.h"
#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// A light search for the line where the ink of a code ends on one side: moves `sideLine` across the binary image,
// `step` pixels at a time at first (below 1: derived from its length), brackets the boundary and tilts onto it.
// Always gives a line, clamped to the image.
QV_LineSegmentEnhanced DetectPixBoundary(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& sideLine,
                                         ImageSide side, int step);

}  // namespace quorvex::qcr
