#pragma once

#include <optional>

#include "codemodel/area_records.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

// Searches for a QR finder pattern in the corner of `quad` at its vertex 0.
std::optional<CodeAreaFinderPattern> SearchFinderInCorner(const QVMatrix& binaryImage, const QV_Quad& quad,
                                                          int barValue);

}  // namespace quorvex::qcr
