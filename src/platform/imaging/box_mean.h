#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// The means of QVBlur::blur, a row at a time from the top: use(y, means) with the means of row y, which live only
// until it returns. Whoever needs the means only to compare them with the image needs no image of them. The deadline
// is read between bands of rows: false when it passed before the last row, and the rows from there on are not
// handed on.
bool ForEachBoxMeanRow(const QVMatrix& image, int width, int height,
                       const std::function<void(int, const std::uint8_t*)>& use,
                       const QVTimeoutChecker* deadline = nullptr);

}  // namespace quorvex
