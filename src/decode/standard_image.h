#pragma once

#include "decode/work_image.h"

namespace quorvex::qcr {

// Replaces the image by an upright cut-out of the area, with the perspective removed when the area is distorted.
// False when there is nothing to cut.
bool ReCropStdImg(WorkImage& work);

// The same by rotation alone. The area keeps its angle.
bool CropWorkImage(WorkImage& work, int borderValue = 0);

}  // namespace quorvex::qcr
