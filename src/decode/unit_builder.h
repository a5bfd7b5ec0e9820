#pragma once

#include <span>
#include <vector>

#include "codemodel/code_area.h"
#include "decode/decode_unit.h"
#include "settings/format_specification.h"

namespace quorvex::qcr {

// The units for the first `binCount` bins and those of `formats` that the area may hold, in the order to run them.
std::vector<MultiThreadUnit> BuildDeblurModeUnits(
    const QCR_CodeArea& area, uint64_t formats, std::span<const int> binValues, int binCount,
    std::span<const QCR_BarcodeFormatSpecification* const> specifications);

// Spreads each stretch of EAN and UPC units among the units behind it, and moves pharmacode, which reads almost any
// bars, to the end.
void ReorderDecodeUnits(std::vector<MultiThreadUnit>& units);

}  // namespace quorvex::qcr
