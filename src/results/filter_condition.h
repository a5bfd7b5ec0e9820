#pragma once

#include "platform/pipeline/reference_filter.h"

namespace quorvex::qcr {

// Adds the condition for decoded barcodes, if the setting has one and it is not there yet.
void CreateBarcodeFilterCondition(const QV_ReferenceObjectFilter& setting, QVReferenceFilter::Conditions& conditions);

}  // namespace quorvex::qcr
