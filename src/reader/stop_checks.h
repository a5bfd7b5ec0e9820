#pragma once

// When a task has found enough, and whose turn it is.

#include "codemodel/located_barcode.h"
#include "platform/pipeline/section_processor.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// The stop query of all sections (`TaskStopCallback`), a plain function as it keeps no state: true when the time is
// spent or the expected number of barcodes has been decoded. `fallbackCount` stands in for an expected number of 0.
// Tidies the task's results on the way.
bool CheckSectionResults(SectionOutputStruct& output, const QV_TaskSettingBase& setting, int fallbackCount);

// Lets the localisation thread go on, if it waits and the work on this barcode has given it reason to.
void ReleaseLocalizationThread(SectionOutputStruct& output, const QCR_BarcodeReaderTaskSetting& setting);

// Barcodes are deblurred by the network in the order in which they were located, and no more at a time than the task
// still misses.
void WaitForDnnDeblurTurn(SectionOutputStruct& output, const QCR_BarcodeReaderTaskSetting& setting,
                          const LocalizedBarcodeObject& barcode);

}  // namespace quorvex::qcr
