#pragma once

#include "bounds/bound_input.h"

namespace quorvex::qcr {

// The corner of a finder pattern that lies `steps` clockwise from its inner one.
inline QVPoint CornerFromInner(const CodeAreaFinderPattern& finder, int steps) {
  return finder.corners[(finder.innerCorner + steps) & 3];
}

// Puts the corner without a finder pattern where the outer sides of its neighbours' patterns meet, and seats the two
// edges that lead there. Needs three convincing patterns. This is `StretchQRBounds` under the name of what it does.
void CompleteQRQuadFromFinders(const CodeAreaBdInfo& input, const QVMatrix& binaryImage);

}  // namespace quorvex::qcr
