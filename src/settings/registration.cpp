#include "settings/registration.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "quorvex/status.h"
#include "settings/stages.h"

namespace quorvex {
namespace {

using Specification = QCR_BarcodeFormatSpecification;
using Task = QCR_BarcodeReaderTaskSetting;

// Only the union of the matrix formats is ever read, so they are kept as one mask rather than a list.
constexpr uint64_t TwoDFormatMasks =
    BF_QR_CODE | BF_DATAMATRIX | BF_PDF417 | BF_AZTEC | BF_MICRO_QR | BF_MICRO_PDF417 | BF_DOTCODE;

// A status that lets registration go on: what a template holds in excess is only logged.
bool Failed(int status) { return status != kOk && status != kElementIgnored; }

void AddDefaultFormatSpecifications(QV_QPWParameter& parameters) {
  for (const char* name : DefaultFormatSpecificationNames) {
    if (parameters.GetParameter<Specification>(name)) continue;
    const auto specification = MakeRef<Specification>();
    specification->SetName(name);
    if (std::string_view(name) == DefaultFormatSpecificationNames[0]) {
      // No output flag is set: the write-back finds the mode changed by comparing with a fresh specification.
      specification->mirrorMode = MM_BOTH;
      specification->barcodeFormatIds = TwoDFormatMasks;
    }
    parameters.AddParameter(specification, Specification::kOptionsKey);
  }
}

// `QCRTaskFactory`: makes the tasks of one registration, and remembers them for the check that follows. No factory
// class hierarchy is needed: the option reader takes any callable that makes a setting.
class TaskFactory {
 public:
  explicit TaskFactory(QV_QPWParameter& parameters) : m_parameters(parameters) {}

  // The task builds its three sections itself, and every section, region predetection's too, takes the default image
  // parameter's name when it is made.
  QVRef<Task> CreateParameter() {
    auto task = MakeRef<Task>(&m_parameters);
    m_created.push_back(task);
    return task;
  }

  // Binds the models of the modes that the new tasks keep by default. The first failure is recorded under the
  // task's path, and ends the check. `CheckTaskSettings` records the error itself rather than hand the failing task
  // back for registration to merge: a setting keeps no error record of its own, the status carries its path up, so
  // there is nothing on the task to merge.
  int CheckTaskSettings() const {
    for (const auto& task : m_created) {
      ParameterStatus status = CheckDefaultModes(*task);
      if (!status.Failed()) continue;
      // A task made in code has no element of the array; its path takes the first place rather than a negative index,
      // which an element path cannot hold. No default mode list fails to bind today, so no path is written at all.
      return m_parameters.HandleError(
          status.UnderElement(static_cast<size_t>(std::max(task->GetIndex(), 0))).Under(Task::kOptionsKey));
    }
    return kOk;
  }

 private:
  // Sections and stages keep no position of their own; their place in the task's lists gives the path.
  template <class Stage>
  static ParameterStatus CheckStage(const Task& task, SectionType type) {
    const auto& sections = task.GetSections();
    for (size_t section = 0; section < sections.size(); ++section) {
      if (sections[section]->GetSection() != type) continue;
      const auto& stages = sections[section]->GetStages();
      for (size_t stage = 0; stage < stages.size(); ++stage) {
        auto* modes = dynamic_cast<Stage*>(stages[stage].get());
        if (!modes) continue;
        const int status = modes->RebindDefaultModes();
        if (!Failed(status)) return {};
        return ParameterStatus{status}
            .UnderElement(stage)
            .Under(StageList::StageArrayKey)
            .UnderElement(section)
            .Under(QV_TaskSettingBase::SectionArrayKey);
      }
    }
    return {};
  }

  static ParameterStatus CheckDefaultModes(const Task& task) {
    const ParameterStatus status =
        CheckStage<QCR_LocalizeCandidateBarcodesStage>(task, SectionType::BarcodeLocalization);
    return status.Failed() ? status : CheckStage<QCR_DecodeBarcodesStage>(task, SectionType::BarcodeDecoding);
  }

  QV_QPWParameter& m_parameters;
  std::vector<QVRef<Task>> m_created;
};

// The specification names of the tasks, each once, in the order the tasks name them. The tasks that they build on
// follow: they are written back with their specifications, so these are read too.
std::vector<std::string> CollectSpecificationNames(const QV_QPWParameter& parameters,
                                                   const std::vector<std::string>& taskNames) {
  std::vector<QVRef<Task>> tasks;
  for (const std::string& name : taskNames) {
    if (auto task = parameters.GetParameter<Task>(name)) tasks.push_back(task);
  }
  for (size_t named = tasks.size(), i = 0; i < named; ++i) {
    for (auto base = DynamicRefCast<Task>(tasks[i]->GetBaseSetting()); base;
         base = DynamicRefCast<Task>(base->GetBaseSetting())) {
      tasks.push_back(base);
    }
  }
  std::vector<std::string> names;
  for (const auto& task : tasks) {
    for (const std::string& name : task->GetBarcodeFormatSpecificationNameArray()) {
      if (std::ranges::find(names, name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

// Reads the tasks that the template names and their specifications; a status that stops registration, or 0.
int ReadTemplateSettings(QV_QPWParameter& parameters, std::string_view templateName, TaskFactory& factory) {
  const std::vector<std::string> taskNames = parameters.GetTaskNames(TaskType::BarcodeReading, templateName);
  // A file may hold a template that reads the whole image with the default task beside templates of its own
  // targets. The default task is then made here, as for a lone default target, unless the file defines it; looking
  // it up in the array would refuse such a file ("qcr_task_default is an invalid name.") though it names nothing
  // undefined.
  std::vector<std::string> arrayNames = taskNames;
  if (std::ranges::find(taskNames, kDefaultBarcodeTaskName) != taskNames.end() &&
      !parameters.DefinesOption(Task::kOptionsKey, kDefaultBarcodeTaskName)) {
    std::erase(arrayNames, kDefaultBarcodeTaskName);
    if (!parameters.GetParameter<Task>(kDefaultBarcodeTaskName)) {
      parameters.AddParameter(factory.CreateParameter(), Task::kOptionsKey);
    }
  }
  int status = parameters.ReadOptions(
      arrayNames, [&factory] { return factory.CreateParameter(); }, Task::kOptionsKey, Task::BaseNameKey);
  if (Failed(status)) return status;
  status = parameters.ReadOptions(
      CollectSpecificationNames(parameters, taskNames), [] { return MakeRef<Specification>(); },
      Specification::kOptionsKey, Specification::BaseNameKey);
  if (Failed(status)) return status;
  // The tasks learn their specifications once these are all read, here rather than on first asking, so that a task is
  // read-only by the time decoding threads share it.
  for (const std::string& name : taskNames) {
    for (auto task = parameters.GetParameter<Task>(name); task; task = DynamicRefCast<Task>(task->GetBaseSetting())) {
      task->ResolveFormatSpecifications();
    }
  }
  return kOk;
}

}  // namespace

int InitBarcodeReaderParameters(QV_QPWParameter* parameters, std::string_view templateName) {
  if (!parameters) return kNullArgument;  // callers outside the library may hand in none
  if (Failed(parameters->GetErrorCode())) return parameters->GetErrorCode();

  const auto targets = templateName == QV_QPWParameter::kEveryTemplate
                           ? parameters->GetTargetROIDefArray()
                           : parameters->GetRelatedTargetROIDefs(templateName);
  parameters->CreateDefaultImageParameter(TaskType::BarcodeReading);
  AddDefaultFormatSpecifications(*parameters);
  TaskFactory factory(*parameters);

  if (targets.size() == 1 && targets.front()->IsDefault()) {
    // The whole image with the default task.
    if (parameters->GetParameter<Task>(kDefaultBarcodeTaskName)) return parameters->GetErrorCode();
    const QVRef<Task> task = factory.CreateParameter();
    parameters->AddParameter(task, Task::kOptionsKey);
    // Kept: each task's list of format specifications is looked up here, once registration has made them all, rather
    // than on a task's first asking: tasks are read by several decoding threads at once and stay read-only after this.
    task->ResolveFormatSpecifications();
    // A file that defines the default task is read over the one made here: a changed default task is written back
    // under that name, and reading the file back must not lose the change.
    if (parameters->DefinesOption(Task::kOptionsKey, kDefaultBarcodeTaskName)) {
      if (const int status = ReadTemplateSettings(*parameters, templateName, factory); Failed(status)) return status;
    }
  } else if (const int status = ReadTemplateSettings(*parameters, templateName, factory); Failed(status)) {
    return status;
  }
  factory.CheckTaskSettings();
  return parameters->GetErrorCode();
}

}  // namespace quorvex
