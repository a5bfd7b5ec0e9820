#pragma once

#include <optional>

#include "platform/core/quad.h"
#include "platform/imaging/transform.h"
#include "symbology/datamatrix/allowed_sizes.h"

namespace quorvex::codec::datamatrix {

// Moves each edge of an upright symbol's outline onto the centre line of its finder or timing modules, where enough of
// them can be found, and gives the transform from module coordinates that follows from that.
std::optional<Matrix3> FitEdgesToModules(const QVMatrix& binaryImage, QV_Quad& outline, SymbolSize size);

}  // namespace quorvex::codec::datamatrix
