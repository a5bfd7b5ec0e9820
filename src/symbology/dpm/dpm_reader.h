#pragma once

#include "bounds/refiner/quad_refiner.h"
#include "codec/result.h"
#include "platform/core/ref.h"

namespace quorvex::qcr::dpm {

// Reads the marked DataMatrix or QR symbol of the refiner's code area: brings the area to a workable scale, refines
// and checks its quad, rectifies and reads it. Stores the result in `result` and leaves it as it was when nothing
// decodes. The refiner's images, steps and side lists are left as the read changed them.
// One area gives at most one DataMatrix, so the reader fills one result rather than appending to a list; the caller
// adds it to its own list.
void ReadDpmDataMatrix(CodeAreaQuadRefiner& refiner, QVRef<codec::Result>& result);

// Whether a refined quad can be read: every vertex inside the image, and opposite edges at most five times as long
// as each other.
bool QuadFitsImage(const QuadPoints& vertices, const QVMatrix& image);

}  // namespace quorvex::qcr::dpm
