#pragma once

#include <string>
#include <vector>

#include "codemodel/located_barcode.h"

namespace quorvex::qcr {

// Those of the task's work modes that are worth running on the barcode, in order. `hasDefaultModes` says that the
// template left the deblur modes to us.
std::vector<std::string> ChooseWorkModes(const LocalizedBarcodeObject& barcode, std::vector<std::string> modes,
                                         bool hasDefaultModes);

}  // namespace quorvex::qcr
