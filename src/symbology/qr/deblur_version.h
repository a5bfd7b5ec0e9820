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

// Between the grid's version, from its row line count, and the two blocks' (0 where a block did not decode): the
// blocks when they agree, else the one nearest to the grid's own figure, ties going to the bottom-left block, then to
// the top-right one, then to the grid.
int ChooseDeblurVersion(int rowLineCount, int topRight, int bottomLeft);

}  // namespace quorvex::qcr
