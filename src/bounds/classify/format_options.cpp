#include "bounds/classify/format_options.h"

#include <algorithm>

#include "settings/stages.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {
namespace {

using Specification = QCR_BarcodeFormatSpecification;

template <typename Predicate>
bool AnySpecification(const QCR_BarcodeReaderTaskSetting* task, uint64_t formats, Predicate holds) {
  return task && std::ranges::any_of(task->GetFormatSpecifications(), [&](const Specification* specification) {
           return (specification->GetBarcodeFormatIds() & formats) && holds(*specification);
         });
}

template <typename Stage>
const Stage* DecodingStage(const QCR_BarcodeReaderTaskSetting* task) {
  return task ? task->GetStage<Stage>(SectionType::BarcodeDecoding) : nullptr;
}

template <typename Setting, typename Mode>
bool HasModeOtherThan(const std::vector<Setting>& modes, Mode skip) {
  return std::ranges::any_of(modes, [skip](const Setting& setting) { return setting.mode != skip; });
}

}  // namespace

bool IsDataMatrixDeformationEnabled(const QCR_BarcodeReaderTaskSetting* task) {
  const auto* stage = DecodingStage<QCR_ResistDeformationStage>(task);
  return (stage && HasModeOtherThan(stage->GetDeformationResistingModes(), DRM_SKIP)) ||
         AnySpecification(task, BF_DATAMATRIX, [](const Specification& s) {
           return HasModeOtherThan(s.deformationResistingModes, DRM_SKIP);
         });
}

bool IsComplementEnabled(const QCR_BarcodeReaderTaskSetting* task) {
  const auto* stage = DecodingStage<QCR_ComplementBarcodeStage>(task);
  return stage && HasModeOtherThan(stage->GetBarcodeComplementModes(), BCM_SKIP);
}

bool IsDataMatrixEcc000To140Enabled(const QCR_BarcodeReaderTaskSetting* task) {
  return AnySpecification(task, BF_DATAMATRIX, [](const Specification& s) { return s.enableDataMatrixECC000140; });
}

// Every specification that names some format counts; one that names none applies to nothing, so it is passed over.
bool IsQRCodeModel1Enabled(const QCR_BarcodeReaderTaskSetting* task) {
  return AnySpecification(task, ~BF_NULL, [](const Specification& s) { return s.IsQRCodeModel1Enabled(); });
}

// The specification of each host format in turn: that of EAN-13 is the first one naming it, or the last of the list.
// Kept: a detector run without a task setting, and a task whose list of specifications is empty, have no
// specification that could enable add-ons, so none is asked rather than a null one read.
bool IsAnyAddOnEnabled(const QCR_BarcodeReaderTaskSetting* task) {
  constexpr uint64_t kHosts[] = {BF_EAN_13, BF_EAN_8, BF_UPC_A, BF_UPC_E};
  return task && std::ranges::any_of(kHosts, [task](uint64_t host) {
           const Specification* specification = task->FindFormatSpecification(host);
           return specification && specification->enableAddOnCode;
         });
}

}  // namespace quorvex::qcr
