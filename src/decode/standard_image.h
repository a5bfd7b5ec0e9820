#pragma once

#include "decode/work_image.h"

namespace quorvex::qcr {

struct KeptWarp;

// Replaces the image by an upright cut-out of the area, with the perspective removed when the area is distorted.
// False when there is nothing to cut.
bool ReCropStdImg(WorkImage& work);

// The same by rotation alone. The area keeps its angle. A turned cut-out kept in `earlierCut` (may be null) is copied
// over when it is the one that this cut would make.
bool CropWorkImage(WorkImage& work, int borderValue = 0, const KeptWarp* earlierCut = nullptr);

}  // namespace quorvex::qcr
