#pragma once

// Tests for whether two areas describe the same symbol.

#include <array>
#include <optional>

#include "codemodel/edge_matching.h"
#include "localization/code_area_decoder.h"

namespace quorvex::qcr {

// The higher of the confidence from which a result counts and the one that its format specification demands.
int GetConfidenceThreshold(const DecodeBarcodeObject& result, const QCR_BarcodeReaderTaskSetting& taskSetting);

// The earlier located barcodes that a new one coincides with.
struct EarlierAreas {
  FormatFamily families = family::kNone;
  FormatFamily familiesOnSameImage = family::kNone;
  int score = -1;
};

// Nothing when the barcode only repeats what was decoded or tried before. When it coincides with an earlier one of the
// same families, it shares that one's decoded state from now on.
std::optional<EarlierAreas> CheckDuplicatedCodeArea(const LocatedBarcodeList& earlierBarcodes,
                                                    const QCR_BarcodeReaderTaskSetting& taskSetting,
                                                    LocalizedBarcodeObject& barcode);

}  // namespace quorvex::qcr
