#pragma once

#include <string_view>

#include "platform/params/parameter_object.h"
#include "settings/task_setting.h"

namespace quorvex {

// Creates the barcode settings that a template of the parsed file needs ("*": that any target definition needs):
// its tasks, their format specifications, and the defaults. Settings that exist already stay. Returns the parameter
// object's error code. The tasks are then found with `GetParameter<QCR_BarcodeReaderTaskSetting>(name)`.
int InitBarcodeReaderParameters(QV_QPWParameter* parameters, std::string_view templateName);

}  // namespace quorvex
