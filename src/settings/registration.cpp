#include "settings/registration.h"

#include <algorithm>
#include <string_view>

#include "quorvex/status.h"

namespace quorvex {
namespace {

using Specification = QCR_BarcodeFormatSpecification;
using Task = QCR_BarcodeReaderTaskSetting;

constexpr uint64_t TwoDFormatMasks =
    BF_QR_CODE | BF_DATAMATRIX | BF_PDF417 | BF_AZTEC | BF_MICRO_QR | BF_MICRO_PDF417 | BF_DOTCODE;

void AddDefaultFormatSpecifications(QV_QPWParameter& parameters) {
  for (const char* name : DefaultFormatSpecificationNames) {
    if (parameters.GetParameter<Specification>(name)) continue;
    const auto specification = MakeRef<Specification>();
    specification->SetName(name);
    if (std::string_view(name) == DefaultFormatSpecificationNames[0]) {
      specification->mirrorMode = MM_BOTH;
      specification->barcodeFormatIds = TwoDFormatMasks;
    }
    parameters.AddParameter(specification, Specification::kOptionsKey);
  }
}

int ReadTaskSettingOptions(QV_QPWParameter& parameters, const std::vector<std::string>& names) {
  const auto createTask = [&parameters] { return MakeRef<Task>(&parameters); };
  const bool needsDefaultTask = std::ranges::find(names, kDefaultBarcodeTaskName) != names.end();
  if (needsDefaultTask && !parameters.GetParameter<Task>(kDefaultBarcodeTaskName)) {
    parameters.AddParameter(createTask(), Task::kOptionsKey);
  }
  return parameters.ReadOptions(names, createTask, Task::kOptionsKey, Task::BaseNameKey);
}

int ReadFormatSpecificationOptions(QV_QPWParameter& parameters, const Task& task) {
  return parameters.ReadOptions(
      task.GetBarcodeFormatSpecificationNameArray(), [] { return MakeRef<Specification>(); },
      Specification::kOptionsKey, Specification::BaseNameKey);
}

}  // namespace

int InitBarcodeReaderParameters(QV_QPWParameter* parameters, std::string_view templateName) {
  if (!parameters) return kNullArgument;
  if (parameters->GetErrorCode() != kOk) return parameters->GetErrorCode();

  parameters->CreateDefaultImageParameter(TaskType::BarcodeReading);
  AddDefaultFormatSpecifications(*parameters);
  const std::vector<std::string> taskNames = parameters->GetTaskNames(TaskType::BarcodeReading, templateName);
  if (const int status = ReadTaskSettingOptions(*parameters, taskNames)) return status;

  // Base tasks are among them, so that they are written back with their specifications.
  std::vector<QVRef<Task>> tasks;
  for (const std::string& name : taskNames) {
    for (auto task = parameters->GetParameter<Task>(name); task; task = DynamicRefCast<Task>(task->GetBaseSetting())) {
      tasks.push_back(task);
    }
  }
  for (const auto& task : tasks) {
    if (const int status = ReadFormatSpecificationOptions(*parameters, *task)) return status;
  }
  for (const auto& task : tasks) task->ResolveFormatSpecifications();
  return kOk;
}

}  // namespace quorvex
