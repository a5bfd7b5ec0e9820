#pragma once

#include <optional>
#include <span>
#include <vector>

#include "codemodel/code_area.h"
#include "decode/decode_unit.h"
#include "settings/format_specification.h"

namespace quorvex::qcr {

// The units for the first `binCount` bins and those of `formats` that the area may hold, in the order to run them.
// Only the building, sorting and reordering are done here: the deblur-mode loop counts the bins, judges and trims the
// area's possible formats before it calls this, and adds the probing unit after (`FindProbingUnitPlace`), since each
// of those steps needs the mode's binarisations or the located barcode, which the units do not.
std::vector<MultiThreadUnit> BuildDeblurModeUnits(
    const QCR_CodeArea& area, uint64_t formats, std::span<const int> binValues, int binCount,
    std::span<const QCR_BarcodeFormatSpecification* const> specifications);

// Where a probing unit for EAN and UPC goes among `units`; none when the units and the area's entries give no EAN or
// UPC symbol a place.
std::optional<size_t> FindProbingUnitPlace(std::span<const MultiThreadUnit> units, const QCR_CodeArea& area);

// The formats a probing unit looks for among `formats`: EAN-13 stands for UPC-A too.
uint64_t ProbingUnitFormats(uint64_t formats);

// Spreads each stretch of EAN and UPC units among the units behind it, and moves pharmacode, which reads almost any
// bars, to the end.
void ReorderDecodeUnits(std::vector<MultiThreadUnit>& units);

}  // namespace quorvex::qcr
