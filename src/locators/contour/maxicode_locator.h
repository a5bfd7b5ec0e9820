#pragma once

#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/contour_image.h"

namespace quorvex::qcr {

// A code area round each MaxiCode block that really is a bullseye.
std::vector<QVRef<QCR_CodeArea>> LocateMaxiCodeZones(const QVContourImg& source);

}  // namespace quorvex::qcr
