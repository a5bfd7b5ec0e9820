#pragma once

#include <optional>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// How the rows of a matrix code are told from the other rows of a rectangle.
enum class CodeRowSearch {
  Outermost,   // all between the first and the last inked row: the rectangle is known to hold one thing
  Contiguous,  // those around the first dense rows, up to a blank band
};

// Judges from run statistics whether an upright rectangle holds the modules of a matrix code rather than text, bars
// or noise. If so, returns the rectangle tightened around them.
std::optional<QVRect> JudgeCodeRange(const QVMatrix& binaryImage, const QVRect& rect, CodeRowSearch search);

}  // namespace quorvex::qcr
