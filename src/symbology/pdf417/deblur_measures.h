// What the deblurrer's main pass measures before it looks for columns: how much to enlarge the area, and where the
// earlier attempts saw its sides.
#pragma once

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

// The median x of the middles of consecutive pairs of points; -1 for none.
float MedianPairX(const std::vector<QVPointF>& points);

}  // namespace quorvex::qcr
