#pragma once

#include <optional>

#include "codec/result.h"
#include "platform/core/point.h"

namespace quorvex::qcr {

// The corners of a decoded symbol in an image that is `scale` times smaller than the one it was read in. A symbol that
// is not linear is widened by a few pixels. Nothing for a result without four points.
std::optional<QuadPoints> GetResultLocationVertices(const codec::Result& result, int imageWidth, int imageHeight,
                                                    float scale);

}  // namespace quorvex::qcr
