#pragma once

#include "decode/bin_values.h"
#include "platform/core/timeout_checker.h"

namespace quorvex::qcr {

// One threshold loses thin bars and fuses narrow spaces where the image is blurred. This holds `binary`, the grey image
// at that threshold, against the images at the region's dark and bright levels, and repaints such places with runs of
// module width. False when it took so many runs that the image is not to be trusted.
bool CheckThresholdImageBars(const QVMatrix& gray, QVMatrix& binary, float moduleSize, const ThresholdRegion& region,
                             const QVTimeoutChecker* timeout = nullptr);

}  // namespace quorvex::qcr
