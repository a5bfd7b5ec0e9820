// Cutting a PDF417 area out of its image and turning it upright: codeword columns vertical, rows horizontal.
#pragma once

#include <optional>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Points on the inner left and right sides of the symbol, as earlier attempts saw them, two to an attempt. They
// follow the image.
struct SidePoints {
  std::vector<QVPointF> left;
  std::vector<QVPointF> right;
};

struct StandardRegion {
  QVMatrix image;
  QuadPointsF corners;  // clockwise from the top left
};

// The area's vertices, scaled by `scale`, are corners of `source`; `points` (may be null) are already in its pixels.
// Nothing when the perspective of the area cannot be removed.
std::optional<StandardRegion> GetRotatedRegionImage(const QVMatrix& source, const QCR_CodeArea& area, int scale,
                                                    SidePoints* points);

// A generous crop around the area; corners and points move with it.
StandardRegion CropRotatedRegion(const QVMatrix& source, const QCR_CodeArea& area, int scale, SidePoints* points);

// Turns the crop so that the long axis of the corners is horizontal, then cuts it close, removing the perspective
// where the sides are not straight.
std::optional<StandardRegion> RotateRegionImage(const StandardRegion& crop, int scale, SidePoints* points);

}  // namespace quorvex::qcr
