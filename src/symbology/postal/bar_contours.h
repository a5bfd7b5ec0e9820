#pragma once

#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "symbology/postal/bar_state.h"

namespace quorvex::qcr {

// The bars of a four-state symbol from their outlines, for a symbol that straight probe lines do not fit: each bar is
// judged against its neighbour. The image is binary and cut to the symbol; `areaAngle` tells its remaining tilt.
// `orderInDoubt`, when given, tells whether two neighbouring bars come in another order by their centres, or by where
// they cross the row nearest the middle that both span, than by their left edges, as leaning bars do.
BarStateList ExtractBarStates(const QVMatrix& binaryImage, int areaAngle, bool* orderInDoubt = nullptr);

// The same, with where each bar lies in the image.
struct BarOutlines {
  BarStateList bars;
  // A point of each bar where the trackers lie, so that a line through two of them meets every bar between.
  std::vector<QVPoint> middles;
  bool orderInDoubt = false;
};
BarOutlines ReadBarOutlines(const QVMatrix& binaryImage, int areaAngle);

}  // namespace quorvex::qcr
