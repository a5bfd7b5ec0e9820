#pragma once

#include <optional>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Widens a low patch of bars to the ends of its symbol, where other symbols may lie close above and below. The corners
// run clockwise from the top left; `tilt` is the degrees by which the bars lean. A run above `runLimit` ends a symbol.
std::optional<QuadPoints> TraceStackedZone(const QVMatrix& image, QuadPoints corners, int runLimit, int tilt);

}  // namespace quorvex::qcr
