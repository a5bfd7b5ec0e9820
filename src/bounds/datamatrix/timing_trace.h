#pragma once

#include <optional>
#include <span>

#include "platform/core/quad.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Follows a bent timing pattern piece by piece along an edge of the area, looking `offsets` pixels inside it.
// Gives its module size.
std::optional<float> TraceTimingSide(const QVMatrix& binaryImage, const QV_Quad& area, int edge,
                                     std::span<const int> offsets, int moduleValue);

}  // namespace quorvex::qcr
