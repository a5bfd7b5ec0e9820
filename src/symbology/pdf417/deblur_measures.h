// What the deblurrer's main pass measures before it looks for columns: how much to enlarge the area, and where the
// earlier attempts saw its sides.
#pragma once

#include <optional>
#include <vector>

#include "platform/core/point.h"
#include "symbology/pdf417/deblurrer.h"
#include "symbology/pdf417/region_standardisation.h"

namespace quorvex::qcr {

// The inner corners of the guards that the attempts found.
SidePoints SidePointsOf(const codec::pdf417::DecodeInfoList& infos);

// How many times to enlarge a small symbol whose codewords measure between `narrowest` and `widest` pixels; 1 when
// either is unknown or the symbol is `width` pixels wide or more.
int UpscaleFactor(float narrowest, float widest, float width);

// The area cut out upright at `scale` and enlarged when its codewords are small, with the attempts' side points
// moved along.
struct UprightView {
  QVMatrix image;
  QuadPointsF corners;
  float narrowest = -1.0f;  // the area's codeword width estimates in the view's pixels
  float widest = -1.0f;
  int factor = 1;  // the enlargement
  float effectiveScale = 1.0f;
};
std::optional<UprightView> MakeUprightView(const QVMatrix& source, const QCR_CodeArea& area, int scale,
                                           SidePoints& sides);

// Keeps every corner inside the image.
void ClampCorners(QuadPointsF& corners, const QVMatrix& image);

// The median x of the middles of consecutive pairs of points; -1 for none.
float MedianPairX(const std::vector<QVPointF>& points);

}  // namespace quorvex::qcr
