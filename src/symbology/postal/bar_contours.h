#pragma once

#include "platform/imaging/matrix.h"
#include "symbology/postal/bar_state.h"

namespace quorvex::qcr {

// The bars of a four-state symbol from their outlines, for a symbol that straight probe lines do not fit: each bar is
// judged against its neighbour. The image is binary and cut to the symbol; `areaAngle` tells its remaining tilt.
// `orderInDoubt`, when given, tells whether two neighbouring bars come in another order by their centres, or by where
// they cross the row nearest the middle that both span, than by their left edges, as leaning bars do.
BarStateList ExtractBarStates(const QVMatrix& binaryImage, int areaAngle, bool* orderInDoubt = nullptr);

}  // namespace quorvex::qcr
