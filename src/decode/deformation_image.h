#pragma once

#include "codec/result.h"
#include "decode/work_image.h"
#include "platform/core/timeout_checker.h"
#include "settings/mode_settings.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// The whole factor by which a cut-out with modules of this size is enlarged before it is rectified: modules below ten
// pixels are enlarged towards ten, a double size always, a larger factor only while the image stays within 12,000
// pixels a side.
int ResistingEnlargement(float moduleSize, int columns, int rows);

// Replaces the image by a rectified image of a warped QR Code or DataMatrix area, with the area in it and the way
// there appended to the section transform. False, with nothing changed, when the mode does not resist deformation,
// the area is of another family, or the rectification fails. When the module splitter has already decoded the
// symbol, `decoded` receives its result. The module splitter reads with the task's specification of the family
// (its mirror mode) when a task is given.
bool CalcResistDeformImgInfo(WorkImage& work, const DeformationResistingModeSetting& setting,
                             const QVTimeoutChecker* timeout, QVRef<codec::Result>* decoded = nullptr,
                             const QCR_BarcodeReaderTaskSetting* task = nullptr);

}  // namespace quorvex::qcr
