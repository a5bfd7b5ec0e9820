#pragma once

#include "decode/work_image.h"
#include "settings/mode_settings.h"

namespace quorvex::qcr {

enum class ScalePurpose { Any, ShrinkOnly };

// Resizes the image when its modules are too small or needlessly large (`ScaleUpCodeAreaImage`, which also shrinks:
// the purpose says whether it may enlarge). A result of more than `megapixelLimit` million
// pixels is not made; 0 sets no limit.
void ScaleCodeAreaImage(WorkImage& work, const BarcodeScaleModeSetting& setting, ScalePurpose purpose,
                        int megapixelLimit = 0);

// Resizes the image and moves the area with it.
void ResizeWorkImage(WorkImage& work, double factor, Interpolation interpolation);

// The even factor, or one over it, up to 32, that takes `current` at least as far as `desired`.
double ChooseEvenScaleFactor(int desired, float current);

// The families whose modules are measured along one row of bars.
bool IsLinearOrPostal(const BarcodeFormatContainer& format);

}  // namespace quorvex::qcr
