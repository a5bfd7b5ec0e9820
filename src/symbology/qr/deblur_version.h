#pragma once

#include <optional>

#include "platform/imaging/matrix.h"
#include "symbology/twod/deblur/deblur_geometry.h"

namespace quorvex::qcr {

// Where a blurred QR Code's version is read: the corners of its top-right and bottom-left finder patterns, the
// module size measured on the finders, and the number of row lines of the grid fitted so far.
struct VersionEvidence {
  CodeCornersI topRightFinder;
  CodeCornersI bottomLeftFinder;
  float finderModuleSize = 0;
  int rowLineCount = 0;
};

// The version from the two version-information blocks read on the grey image, or from the grid where they do not
// agree. Nothing when a block lies too near the image's edge to be read.
std::optional<int> EstimateDeblurVersion(const QVMatrix& image, const VersionEvidence& evidence);

}  // namespace quorvex::qcr
