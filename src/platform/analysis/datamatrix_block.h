#pragma once

#include <optional>

#include "platform/analysis/code_conn_block.h"
#include "platform/analysis/contour_image.h"

namespace quorvex {

// The DataMatrix whose solid L is part of this contour. `minArmRatio` bounds the shorter arm over the longer one.
std::optional<CodeConnBlock> FindDataMatrixBlock(const QVContourImg& source, int contour, float minArmRatio);

}  // namespace quorvex
