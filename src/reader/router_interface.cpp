#include "quorvex/router_interface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/analysis/probe_line.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_process.h"
#include "platform/pipeline/dependency_graph.h"
#include "quorvex/version.h"
#include "reader/barcode_task.h"
#include "reader/guarded_call.h"
#include "results/filter_condition.h"
#include "results/result_items.h"
#include "results/section_units.h"
#include "settings/registration.h"

namespace quorvex {
namespace {

using qcr::GuardedCall;

// For the functions that have no status to give: a failure yields null, 0 or nothing.
template <typename Operation>
auto OrDefault(Operation operation) noexcept {
  try {
    return operation();
  } catch (const std::exception&) {
    return decltype(operation())();
  }
}

std::vector<QVRef<QCR_BarcodeReaderTaskSetting>> GetBarcodeTasks(const QV_QPWParameter* parameters,
                                                                 const char* templateName) {
  std::vector<QVRef<QCR_BarcodeReaderTaskSetting>> tasks;
  // This check is ours: a null template name has no tasks, rather than being read as a text.
  if (!parameters || !templateName) return tasks;
  for (const auto& setting : parameters->GetTaskSettings(templateName, TaskType::BarcodeReading)) {
    if (auto task = DynamicRefCast<QCR_BarcodeReaderTaskSetting>(setting)) tasks.push_back(std::move(task));
  }
  return tasks;
}

}  // namespace

// A shared library on this platform has no entry function to export; what the process sets up once is made by
// static initialisers.
const char* QCR_GetVersion() { return QUORVEX_VERSION_STRING; }

const char* QV_GetLibVersion() { return QCR_GetVersion(); }

const char* QCR_GetErrorString(int) { return nullptr; }

void QCR_SetLog(int mode, int level) {
  QVLog::SetLevel(level);
  QVLog::SetMode(mode);
}

int QCR_CreateParameters(QV_QPWParameter* parameters, const char* templateName, char* errorMessage,
                         int errorMessageSize) {
  // This check is ours, as is the status that an exception gives: neither may reach the router as a crash. The
  // guard also writes the exception's text at level 1, the one log line of this function: a failure that the
  // router sees only as a status is still named somewhere.
  if (!parameters || !templateName) return kNullArgument;
  return GuardedCall([&] {
    const int status = InitBarcodeReaderParameters(parameters, templateName);
    if (status != kOk) CopyStringToBuffer(parameters->GetErrorString(), errorMessage, errorMessageSize);
    return status;
  });
}

int QCR_ReadTaskSetting(const QV_QPWParameter* parameters, const QVTargetTaskSetting* task, int* errorCode,
                        QCR_BarcodeReaderTaskSetting** setting) {
  // This check is ours: the answers are written through the pointers.
  if (!parameters || !task || !errorCode || !setting) return kNullArgument;
  *setting = parameters->GetParameter<QCR_BarcodeReaderTaskSetting>(task->taskName).get();
  if (*setting) {
    QVLog::WriteTextLog(9, "taskSettingRef is not null.");
  } else {
    QVLog::WriteTextLog(9, "GetParameter<QCR_BarcodeReaderTaskSetting> returns empty task,task name:%s",
                        task->taskName.c_str());
    *errorCode = kValueOutOfRange;
  }
  return *errorCode;
}

uint64_t QCR_GetContainBarcodeFormats(const QV_QPWParameter* parameters, const char* templateName) {
  return OrDefault([&] {
    uint64_t formats = 0;
    for (const auto& task : GetBarcodeTasks(parameters, templateName)) formats |= task->GetBarcodeFormatIds();
    return formats;
  });
}

int QCR_ContainDPM(const QV_QPWParameter* parameters, const char* templateName) {
  return OrDefault([&] {
    return std::ranges::any_of(GetBarcodeTasks(parameters, templateName), [](const auto& task) {
      return std::ranges::any_of(task->GetDPMCodeReadingModes(),
                                 [](const auto& dpm) { return dpm.mode != DPMCRM_SKIP; });
    });
  });
}

QV_CommonTaskObject* QCR_CreateTaskAlgEntity() {
  return OrDefault([] { return new qcr::QCRImage; });
}

void QCR_CreateTargetRoiDefConditionFilter(QVReferenceFilter* filter) {
  if (filter) OrDefault([filter] { filter->CreateFilterConditionObject(qcr::CreateBarcodeFilterCondition); });
}

// Every decoded-barcode element of the library is a BarcodeResultCommonInfo, so the region is cast to that directly.
QPWItemBase* QCR_CreateBarcodeResultItem(const QVRegionObject* region) {
  const auto* barcode = dynamic_cast<const qcr::BarcodeResultCommonInfo*>(region);
  return barcode ? OrDefault([barcode] { return new qcr::BarcodeResultItemImp(*barcode); }) : nullptr;
}

ResultImpBase* QCR_CreateDecodedBarcodesResult(const std::vector<QVRef<QPWItemBase>>* items,
                                               const ResultImpBase* source) {
  return OrDefault([&] {
    // Without a source the result is about no image; the items are shared with the caller's list.
    auto result = std::make_unique<qcr::DecodedBarcodesResultImp>(source ? *source : ResultImpBase());
    if (items) result->items = *items;
    return result.release();
  });
}

QVRegionObject* QCR_ConvertElement(CRegionObjectElement* element) { return dynamic_cast<QVRegionObject*>(element); }

void QCR_CreateIntermediateResultUnits(QVIntermediateResult* target, const RegionList& results,
                                       const QVRegionObject* region, const std::string& sectionHashId) {
  // This check is ours: there is nowhere to add units, or no source image to take them from.
  if (!target || !region) return;
  OrDefault([&] { qcr::AddSectionResultUnits(*target, sectionHashId, results, region->GetSourceImageObject()); });
}

namespace {

// The widths of the runs of the middle row, without the two margins.
std::vector<int> MiddleRowRunWidths(const QVMatrix& image, int& runCount) {
  const int row = image.GetRows() / 2;
  const QV_BinaryImageProbeLine line(image, {0, row}, {image.GetCols() - 1, row});
  runCount = line.RunCount();
  std::vector<int> widths;
  for (int i = 1; i < line.RunCount() - 1; ++i) widths.push_back(line.GetSegmentInfoVector()[i].length);
  return widths;
}

// Whole entries only, as many as fit before the terminating null.
void WriteRunWidths(std::span<const int> widths, char* text, std::size_t textSize) {
  std::size_t used = 0;
  for (const int width : widths) {
    const std::string entry = std::to_string(width) + ", ";
    if (used + entry.size() >= textSize) break;
    std::memcpy(text + used, entry.data(), entry.size());
    used += entry.size();
  }
  text[used] = '\0';
}

int ScanMiddleRow(const char* imagePath, char* text, std::size_t textSize) {
  // The file reader needs no loader set up first. An image that cannot be read gives an empty text and 0.
  const QVMatrix image = imagePath ? QVColor::ToGray(ReadQVMatrixFromFile(imagePath)) : QVMatrix();
  if (image.empty()) return 0;
  // A run is a pixel wide at least, and its entry takes no more than three characters a pixel.
  constexpr std::size_t kCharactersPerPixel = 3;
  int runCount = 0;
  const std::vector<int> widths = MiddleRowRunWidths(image, runCount);
  WriteRunWidths(widths, text, std::min(textSize, kCharactersPerPixel * image.GetCols() + 1));
  // Without the margins: a row of one colour counts -1.
  return runCount - 2;
}

}  // namespace

void ScanStdOnedBarcodeModuleSizeVals(const char* imagePath, char* text, int* count) {
  // This check is ours: with nowhere to write the answers, the call does nothing.
  if (!text || !count) return;
  *text = '\0';
  *count = OrDefault([&] { return ScanMiddleRow(imagePath, text, SIZE_MAX); });
}

void ScanStdOnedBarcodeModuleSizeValsInBuffer(const char* imagePath, char* text, int textSize, int* count) {
  if (!text || textSize <= 0 || !count) return;
  *text = '\0';
  *count = OrDefault([&] { return ScanMiddleRow(imagePath, text, static_cast<std::size_t>(textSize)); });
}

}  // namespace quorvex
