#pragma once

// Before a deblur model restores a located barcode, the barcode is joined with the other located barcodes that are
// fragments of its symbol, so that the model sees the whole symbol once.

#include "codemodel/located_barcode.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// The barcode, or a fragment of its symbol among `others`, with the bounds that the fragments agree on. Marks the
// fragments that it joins, so that no other barcode joins them again.
QVRef<LocalizedBarcodeObject> JoinDnnDeblurFragments(const LocalizedBarcodeObject& located,
                                                     const LocatedBarcodeList& others,
                                                     const QCR_BarcodeReaderTaskSetting& setting);

// A located barcode on the image that the target's deblur model restored from the target's area, on the same
// source image; null without a deblur model, or when the model gave no image or the area does not fit it.
QVRef<LocalizedBarcodeObject> DeblurTargetArea(const LocalizedBarcodeObject& target);

// Both steps: the joined area of the barcode, restored.
QVRef<LocalizedBarcodeObject> BuildDnnDeblurTargetArea(const LocalizedBarcodeObject& located,
                                                       const LocatedBarcodeList& others,
                                                       const QCR_BarcodeReaderTaskSetting& setting);

}  // namespace quorvex::qcr
