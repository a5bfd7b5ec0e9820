#pragma once

#include "codemodel/decoded_barcode.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// Leaves one result for each symbol, and no more of a format than its specification expects. Add-ons are joined to the
// EAN or UPC symbol beside them; those without one move to the end of the list, since theirs may still come.
void RemoveDuplicateResults(DecodedBarcodeList& results, const QCR_BarcodeReaderTaskSetting& setting);

}  // namespace quorvex::qcr
