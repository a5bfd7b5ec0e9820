#pragma once

#include "bounds/image_side.h"
#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

struct PixBoundary {
  QV_LineSegmentEnhanced line;
  // The share of ink just behind the line where the search ended; 0 when it ended on the image border or turned too
  // far. Measured before a line on paper is moved a pixel inward.
  float inkBehind = 0;
};

// A light search for the line where the ink of a code ends on one side: moves `sideLine` across the binary image,
// `step` pixels at a time at first (below 1: derived from its length), brackets the boundary and tilts onto it.
// Always gives a line, clamped to the image. The search starts on `sideLine` itself: no caller asks for it to start
// further out. It is one function of the side rather than a group of detectors kept one per side.
// So there is no `PixBoundDetectorGroup`: a caller calls this once for each side, and this function is its `Detect`
// (`PixBoundDetectorGroup::Detect`); `inkBehind` is the measure that it tests.
PixBoundary DetectPixBoundary(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& sideLine, ImageSide side,
                              int step);

}  // namespace quorvex::qcr
