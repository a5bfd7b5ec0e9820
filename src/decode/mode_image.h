#pragma once

#include "decode/work_image.h"
#include "settings/mode_settings.h"

namespace quorvex::qcr {

struct KeptWarp;

// Turns the image into the one that a deblur mode binarises or reads: for DM_BASED_ON_LOC_BIN it is the binary image
// of localisation, for the others the barcode's grey cut-out. False when the mode has nothing to offer for the area.
// DM_BASED_ON_LOC_BIN copies the cut-out in `earlierCut` (may be null) when it is the one that it would make.
bool PrepareFilteredBinaryImage(DeblurMode mode, const BarcodeScaleModeSetting& scaleSetting, WorkImage& work,
                                const KeptWarp* earlierCut = nullptr);

// Whether the rows sampled from the area's bounding box hold only black and white. The one test serves as
// `IsCodeAreaImageBinary` (the linear deblur's early exit) and as the image library's `IsQuadRegionTwoLevel`.
bool IsAreaImageBinary(const QVMatrix& image, const QV_Quad& area);

}  // namespace quorvex::qcr
