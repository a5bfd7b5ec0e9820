#pragma once

#include <variant>

#include "symbology/maxicode/reference_points.h"

namespace quorvex::codec::maxicode {

// The rectangle that holds a symbol whose borders are level, or else the map that lays it on the image's frame.
using GridFit = std::variant<QVRect, Matrix3>;

// Finds the borders of a nearly upright symbol by pushing four lines outwards from the bullseye until they are blank.
std::optional<GridFit> FitMaxiCodeHexGrid(const QVMatrix& grey, const QVMatrix& binary, QVPoint centre,
                                          ModulePitch pitch);

}  // namespace quorvex::codec::maxicode
