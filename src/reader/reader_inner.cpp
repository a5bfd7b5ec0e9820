#include "reader/reader_inner.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/input_file.h"
#include "platform/core/log.h"
#include "platform/params/key_table.h"
#include "reader/barcode_task.h"
#include "reader/guarded_call.h"
#include "reader/reader_core.h"
#include "settings/registration.h"

namespace quorvex::qcr {
namespace {

// A configuration file beside the library switches the log on. The library finds its own file by an address inside
// it rather than by a module name, since that name differs by platform and build; only a regular file is handed on.
// This path is what `PathHelper::GetINIPath` gave.
void ConfigureLog() {
  Dl_info library;
  if (dladdr(reinterpret_cast<const void*>(&ConfigureLog), &library) == 0 || !library.dli_fname) return;
  const auto path = std::filesystem::path(library.dli_fname).replace_filename("QuorvexBarcodeReaderConfig.ini");
  std::error_code ignored;
  if (std::filesystem::is_regular_file(path, ignored)) QVLog::InitLog(path);
}

// No template comes near this size; a larger file is refused like one that cannot be opened.
constexpr std::uint64_t kMaxTemplateFileBytes = std::uint64_t{1} << 26;

std::optional<std::string> ReadWholeFile(const char* path) {
  const InputFile file(path);
  if (!file.IsOpen() || file.Size() > kMaxTemplateFileBytes) return std::nullopt;
  const std::vector<std::uint8_t> bytes = file.ReadStart(file.Size());
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Nothing else is started here: the image-file loader keeps no state to set up, and the core is made for each decode.
BarcodeReaderInner::BarcodeReaderInner() { ConfigureLog(); }

BarcodeReaderInner::~BarcodeReaderInner() { QVLog::OutputCacheLog(); }

template <typename Operation>
int BarcodeReaderInner::RunUnlessBusy(Operation operation) {
  const std::unique_lock lock(m_busy, std::try_to_lock);
  return lock ? GuardedCall(operation) : kReaderBusy;
}

// Loading is refused while the reader is busy too: a decode on another thread reads the templates being replaced.
int BarcodeReaderInner::InitRuntimeSettingsWithFile(const char* filePath, char* errorMessage, int errorMessageSize) {
  return RunUnlessBusy([&]() -> int {
    // This check is ours: a null path cannot be opened.
    if (!filePath) return kNullArgument;
    // Kept apart from the templates, which a file that cannot be read leaves in place: the unknown keys name what the
    // last load met, and a load that fails met nothing a caller could mend by them.
    m_unknownTemplateKeys.clear();
    const std::optional<std::string> text = ReadWholeFile(filePath);
    if (!text) {
      if (errorMessage && errorMessageSize > 0) std::fill_n(errorMessage, errorMessageSize, '\0');
      CopyStringToBuffer(QC_GetErrorString(kFileNotFound), errorMessage, errorMessageSize);
      return kFileNotFound;
    }
    m_graph.reset();
    m_parameters = MakeRef<QV_QPWParameter>();
    UnknownKeyRecord unknownKeys;
    // The tasks and format specifications of every template are read now, so that their errors are the load's.
    int status = m_parameters->InitParameterFromString(*text);
    if (status == kOk) status = InitBarcodeReaderParameters(m_parameters.get(), QV_QPWParameter::kEveryTemplate);
    // The error text of a template that does not load goes to the caller as well, who otherwise sees only a code.
    if (status != kOk) CopyStringToBuffer(m_parameters->GetErrorString().c_str(), errorMessage, errorMessageSize);
    m_unknownTemplateKeys = unknownKeys.TakePaths();
    return status;
  });
}

int BarcodeReaderInner::GetUnknownTemplateKey(int index, char* path, int pathSize) {
  return RunUnlessBusy([&] {
    if (index < 0 || static_cast<std::size_t>(index) >= m_unknownTemplateKeys.size()) return kIndexOutOfRange;
    CopyStringToBuffer(m_unknownTemplateKeys[static_cast<std::size_t>(index)], path, pathSize);
    return kOk;
  });
}

int BarcodeReaderInner::ReadQPWBarcodeSetting(const char* templateName) {
  FunctionLog log(1, "ReadQPWBarcodeSetting");
  const QVRef<QV_PixweaveSetting> setting =
      m_parameters ? FindTemplateSetting(*m_parameters, templateName ? templateName : "") : nullptr;
  if (!setting) return kTemplateNameNotFound;
  // The template is found before the graph is compared, so an empty name reuses the first template's graph instead
  // of setting it up again at every decode.
  if (m_graph && m_graph->GetTemplateName() == setting->GetName()) return kOk;

  m_graph.reset();
  // The registration is the same for every task, so it is made once before them; it is cheap when the template has
  // no barcode task. Made also for a template without one, it gives such a template the error of a file that did not
  // load: that set-up fails with the load's status rather than answering 0 for a template nothing could check.
  if (const int status = InitBarcodeReaderParameters(m_parameters.get(), setting->GetName())) return status;
  QVDependencyGraph graph(m_parameters, *setting);
  // Every task of a graph reads barcodes, so each gets a task object. One that refuses its setting fails the set-up
  // rather than leaving a task that reads nothing. The core is given no task setting: it needs none. The graph keeps
  // its tasks in one flat list in target and task order, which stands for walking
  // `QVDependencyGraph::GetTargetDefNodesMap` and each definition's `QVTargetROIDef::GetTargetDefSetting` and
  // `TargetROIDefSetting::GetTaskMap`; with only barcode tasks there is no `QVTargetTaskSetting::GetTaskType` to test.
  for (QVTargetTaskSetting& task : graph.GetTasks()) {
    const auto taskSetting = m_parameters->GetParameter<QCR_BarcodeReaderTaskSetting>(task.taskName);
    task.taskObject = MakeRef<QCRImage>();
    if (const int status = task.taskObject->InitTaskSetting(taskSetting.get(), task.targetName, task.taskName)) {
      return status;
    }
  }
  // Once its tasks have their objects the graph is ready: it has no configuration of its own to apply.
  m_graph = std::move(graph);
  return kOk;
}

int BarcodeReaderInner::DecodeFile(const char* fileName, const char* templateName) {
  FunctionLog log(5, "BarcodeReaderInner::DecodeFile");
  // The reader keeps no decode count: the file loader has no use for one. The records of the pages read before a
  // failing one stay, since the core adds them to the reader's list as each page is done.
  return RunUnlessBusy([&]() -> int {
    // `ClearTextResults` is this: the records are the items the reader owns, and the core adds to this same list, so
    // emptying it releases them all, and arrays handed out keep their own copies.
    m_results.clear();
    // This check is ours: a null name would be opened as a path.
    if (!fileName) return kNullArgument;
    if (const int status = ReadQPWBarcodeSetting(templateName)) return status;
    PixelReuse::StartRead();
    const int status = BarcodeReaderCore(*m_graph, m_results).DecodeFile(fileName);
    PixelReuse::EndRead();
    return status;
  });
}

int BarcodeReaderInner::DecodeBuffer(const unsigned char* buffer, int width, int height, int stride,
                                     ImagePixelFormat format, const char* templateName) {
  return RunUnlessBusy([&]() -> int {
    m_results.clear();
    if (!buffer) return kNullArgument;
    if (const int status = ReadQPWBarcodeSetting(templateName)) return status;
    PixelReuse::StartRead();
    // No decode count is raised, as for files: nothing reads one. The records of a buffer are made with the identity
    // transform, which is the reader's own orientation, so none is written into them afterwards.
    const int status = BarcodeReaderCore(*m_graph, m_results).DecodeBuffer(buffer, width, height, stride, format);
    PixelReuse::EndRead();
    return status;
  });
}

int BarcodeReaderInner::GetAllTextResults(tagTextResultArray** results) {
  return RunUnlessBusy([&]() -> int {
    // This check is ours: the array would be written through a null pointer.
    if (!results) return kNullArgument;
    *results = CreateTextResultArray(m_results);
    return kOk;
  });
}

int BarcodeReaderInner::DropResultsAndRefuse() {
  return RunUnlessBusy([&]() -> int {
    m_results.clear();
    return kUnsupportedOperation;
  });
}

}  // namespace quorvex::qcr
