/*
 * Fits code geometry to an image's pixels, bounding rectangles and truncating corners, and changes
 * none of its inputs.
 */
#include "symbology/twod/deblur/deblur_geometry.h"

#include <algorithm>

namespace quorvex::qcr {

DeblurRect DeblurRect::ClampedTo(int columns, int rows) const {
  // std::clamp needs an upper bound not below the lower, so zero rows give 0 here, not -1.
  const int lastRow = std::max(rows - 1, 0);
  const int lastColumn = std::max(columns - 1, 0);
  // A rectangle wholly outside collapses onto the border: columns 120 to 130 of 100 both become
  // 99, and IsEmpty holds.
  return {.top = std::clamp(top, 0, lastRow),
          .bottom = std::clamp(bottom, 0, lastRow),
          .left = std::clamp(left, 0, lastColumn),
          .right = std::clamp(right, 0, lastColumn)};
}

CodeCornersI TruncCorners(const CodeCornersF& corners) {
  return {TruncPoint(corners.topLeft), TruncPoint(corners.topRight), TruncPoint(corners.bottomRight),
          TruncPoint(corners.bottomLeft)};
}

}  // namespace quorvex::qcr
