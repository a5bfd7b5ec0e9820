#pragma once

#include "decode/dnn_model.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// The holder of the task's neural models: the localization models that serve a format of the task and the deblur
// models of the decoding stage, each set of formats once, in configuration order.
QVRef<QCR_DnnModel> MakeDnnModel(const QCR_BarcodeReaderTaskSetting& taskSetting);

}  // namespace quorvex::qcr
