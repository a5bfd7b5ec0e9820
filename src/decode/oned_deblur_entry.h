#pragma once

#include "symbology/twod/deblur/deblur_entry.h"

namespace quorvex::qcr {

// The deblur decode of one linear or DataBar area from its grey levels; null when nothing was read.
QVRef<codec::Result> DeblurOnedArea(const DeblurAreaRequest& request);

}  // namespace quorvex::qcr
