#pragma once

#include "bounds/bound_input.h"

namespace quorvex::qcr {

// Moves the edges of a freshly located area to where the search for its bounds should start. The vertices may be left
// to InitQuad.
void EstimateInitialBounds(CodeAreaBdInfo& input, const QVMatrix& binaryImage);

}  // namespace quorvex::qcr
