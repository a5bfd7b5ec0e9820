#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// The bounding rectangle of the blob of 4-connected pixels that share the seed's value. The blob is repainted with
// `mark`, which must differ from that value, so that a later search does not meet it again. Once the rectangle grows
// beyond `sizeLimit` pixels either way the search stops and gives the rectangle reached so far. Nothing for a seed
// outside the image or one that already holds `mark`.
std::optional<QVRect> FindAndGetOneContourRect(QVMatrix& image, QVPoint seed, int sizeLimit, std::uint8_t mark);

// Paints the 4-connected blob of the seed's value with `value`.
void FloodFill(QVMatrix& image, QVPoint seed, std::uint8_t value);

}  // namespace quorvex
