#pragma once

#include <vector>

#include "localization/code_area_decoder.h"

namespace quorvex::qcr {

// The families of an area in the order in which they are decoded. A linear code and DataBar go together.
std::vector<FormatFamily> ListFamiliesInDecodingOrder(const QCR_CodeArea& area);

// One copy of the barcode for each of its families that is worth decoding; none for a duplicate of an earlier barcode.
LocatedBarcodeList SplitLocatedAreaByFamily(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode);

}  // namespace quorvex::qcr
