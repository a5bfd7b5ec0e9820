#pragma once

#include <span>

#include "codemodel/decoded_barcode.h"
#include "settings/mode_settings.h"

namespace quorvex::qcr {

// Sorts by page, then by the modes in turn; without any mode, by confidence. Position order is reading order.
void SortResults(DecodedBarcodeList& results, std::span<const TextResultOrderModeSetting> modes);

}  // namespace quorvex::qcr
