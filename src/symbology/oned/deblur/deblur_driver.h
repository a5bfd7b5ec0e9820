#pragma once

#include <vector>

#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

// One element as the driver hands it out: its count, an alternative (0 for none) and its extent in samples.
struct DeblurElement {
  int count = 0;
  int altCount = 0;
  float start = 0;
  float end = 0;
};

// The formats worth trying on a row of `elements` bars and spaces, appended in the order to try them.
void GetCandidateFormatsByElementCount(std::vector<BarcodeFormat>& formats, int elements);

}  // namespace quorvex::qcr
