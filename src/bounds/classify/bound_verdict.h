#pragma once

#include <cstdint>

#include "bounds/bound_input.h"
#include "bounds/classify/format_options.h"

namespace quorvex::qcr {

// One family, or one of the pairs that decoding can tell apart.
bool IsSettledFamily(FormatFamily families);

// Drops the families that the area's shape and measurements contradict. True when what is left is settled.
bool JudgeBoundedArea(CodeAreaBdInfo& input, uint64_t formatIds, const QCR_BarcodeReaderTaskSetting* taskSetting);

}  // namespace quorvex::qcr
