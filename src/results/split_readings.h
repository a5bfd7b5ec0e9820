#pragma once

#include "codemodel/decoded_barcode.h"
#include "platform/pipeline/task_output.h"

namespace quorvex::qcr {

// A tall linear code is often read in several bands, one above the other. Merges those into one result, looking at the
// image for bars between bands that lie far apart. Does nothing without an image.
void MergeSplitReadings(DecodedBarcodeList& results, const SectionBinaryImage& section);

}  // namespace quorvex::qcr
