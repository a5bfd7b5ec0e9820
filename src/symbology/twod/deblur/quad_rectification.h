#pragma once

// Straightening a code whose corners were found into an upright rectangle.

#include <optional>

#include "platform/imaging/transform.h"
#include "symbology/twod/deblur/deblur_geometry.h"

namespace quorvex::qcr {

struct QuadWarp {
  QVMatrix image;        // the whole source image, warped
  CodeCornersF corners;  // where the code's corners are in it
  Matrix3 transform;     // from the source image to the warped one
};

// With a positive aspect the rectangle's width-to-height ratio is forced to it. Nothing when the rectangle or the
// warped image would be too large, or the corners are degenerate.
std::optional<QuadWarp> WarpQuadToRectangle(const QVMatrix& image, const CodeCornersI& corners, float aspect);

}  // namespace quorvex::qcr
