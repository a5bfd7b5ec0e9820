// A PDF417 area that earlier attempts located but could not decode, read once more with all that they saw.
#pragma once

#include "symbology/twod/deblur/deblur_entry.h"

namespace quorvex::qcr {

// Null when nothing was read.
QVRef<codec::Result> DeblurPDF417Area(const DeblurAreaRequest& request);
// The same for a MicroPDF417 or CC-A area, read from the grey levels alone.
QVRef<codec::Result> DeblurMicroPDF417Area(const DeblurAreaRequest& request);

}  // namespace quorvex::qcr
