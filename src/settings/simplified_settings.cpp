#include "quorvex/simplified_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/core/status.h"
#include "platform/params/image_parameter.h"
#include "platform/params/parameter_object.h"
#include "settings/stages.h"
#include "settings/task_setting.h"

namespace quorvex {
namespace {

using Task = QCR_BarcodeReaderTaskSetting;

constexpr int kUnusedPosition = -1;

// Callers lay the record out by these offsets.
using Record = SimplifiedBarcodeReaderSettings;
static_assert(offsetof(Record, expectedBarcodesCount) == 8 && offsetof(Record, grayscaleTransformationModes) == 12 &&
              offsetof(Record, grayscaleEnhancementModes) == 44 && offsetof(Record, localizationModes) == 76 &&
              offsetof(Record, deblurModes) == 108 && offsetof(Record, minResultConfidence) == 148 &&
              offsetof(Record, minBarcodeTextLength) == 152 && offsetof(Record, barcodeTextRegExPattern) == 156 &&
              offsetof(Record, maxThreadsInOneTask) == 412 && offsetof(Record, scaleDownThreshold) == 416);

// A refused field of the record.
struct Refusal {
  int status = kOk;
  const char* field = nullptr;
};

template <class Setting>
void ListModes(const std::vector<Setting>& settings, std::span<int> modes) {
  // One loop for both image stages, in place of `GetGrayscaleEnhancementMode` and `GetGrayscaleTransformationMode`:
  // the element's mode is read directly.
  for (size_t i = 0; i < std::min(settings.size(), modes.size()); ++i) modes[i] = static_cast<int>(settings[i].mode);
}

// A position that keeps its mode keeps that mode's arguments too.
template <class Setting>
std::vector<Setting> MergeSimplifiedModes(const std::vector<Setting>& current, std::span<const int> modes) {
  std::vector<Setting> merged;
  for (size_t i = 0; i < modes.size(); ++i) {
    const auto mode = static_cast<decltype(Setting::mode)>(modes[i]);
    if (i < current.size() && current[i].mode == mode) {
      merged.push_back(current[i]);
    } else if (modes[i] != kUnusedPosition) {
      // A default element given the mode: the same as one built from the mode, as no default depends on it.
      merged.emplace_back().mode = mode;
    }
  }
  return merged;
}

// A stage that the section lacks is left as it is, here and when the record is filled.
template <class Stage>
void UpdateImageModes(const QV_SectionBase& section, std::span<const int> modes) {
  Stage* stage = section.GetStage<Stage>();
  if (!stage) return;
  auto merged = MergeSimplifiedModes(stage->modes, modes);
  // The list is set here directly. An empty merge keeps the old list, as the stage's own setter would; nothing is
  // recorded for it, since the stages' statuses are not looked at anyway.
  if (!merged.empty()) stage->modes = std::move(merged);
}

template <class Stage>
void ListImageModes(const QV_SectionBase& section, std::span<int> modes) {
  if (const Stage* stage = section.GetStage<Stage>()) ListModes(stage->modes, modes);
}

Refusal UpdateStages(Task& task, const SimplifiedBarcodeReaderSettings& settings) {
  const QV_SectionBase& first = *task.GetSections().front();
  if (auto* stage = first.GetStage<QV_ScaleImageStage>()) {
    if (const int status = stage->imageScaleSetting.SetSimplifiedSettingVal(settings.scaleDownThreshold))
      return {status, "scaleDownThreshold"};
  }
  UpdateImageModes<QV_EnhanceGrayscaleStage>(first, settings.grayscaleEnhancementModes);
  UpdateImageModes<QV_TransformGrayscaleStage>(first, settings.grayscaleTransformationModes);
  // The stages' statuses are not looked at. A record whose localisation modes are all unused gives an empty list,
  // which the stage refuses and keeps its own; the refusal is kept nowhere, since a stage holds no errors of its own
  // and only a template's reading collects them.
  if (auto* stage = task.GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)) {
    stage->SetLocalizationModes(MergeSimplifiedModes(stage->GetLocalizationModes(), settings.localizationModes));
  }
  if (auto* stage = task.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)) {
    stage->SetDeblurModes(MergeSimplifiedModes(stage->GetDeblurModes(), settings.deblurModes));
  }
  return {};
}

Refusal UpdateSpecification(QCR_BarcodeFormatSpecification& specification,
                            const SimplifiedBarcodeReaderSettings& settings) {
  if (const int status = specification.SetMinResultConfidence(settings.minResultConfidence))
    return {status, "minResultConfidence"};
  if (const int status = specification.SetMinBarcodeTextLength(settings.minBarcodeTextLength))
    return {status, "minBarcodeTextLength"};
  // The field holds no more than the pattern limits of the template key allow, so the pattern is set directly.
  const auto& pattern = settings.barcodeTextRegExPattern;
  specification.barcodeTextRegExPattern = TextPattern(std::string(pattern, strnlen(pattern, sizeof pattern)));
  return {};
}

std::string Describe(const Refusal& refusal) {
  const std::string text = QC_GetErrorString(refusal.status);
  if (refusal.field) return std::string("SimplifiedBarcodeReaderSettings: ") + refusal.field + ": " + text;
  return refusal.status == kNullArgument ? "SimplifiedBarcodeReaderSettings " + text : text;
}

Refusal Update(Task& task, const SimplifiedBarcodeReaderSettings& settings) {
  task.SetBarcodeFormatIds(settings.barcodeFormatIds);
  if (const int status = task.SetExpectedBarcodesCount(settings.expectedBarcodesCount))
    return {status, "expectedBarcodesCount"};
  if (const int status = task.SetMaxThreadsInOneTask(settings.maxThreadsInOneTask))
    return {status, "maxThreadsInOneTask"};
  if (task.GetSections().empty()) return {};
  if (!task.GetImageParaForSimplifiedSetting()) return {kNoImageParameter};

  Refusal refusal = UpdateStages(task, settings);
  for (const QCR_BarcodeFormatSpecification* specification : task.GetFormatSpecifications()) {
    if (refusal.status != kOk) break;
    // The list is read-only for the running tasks; the specifications themselves are not constant.
    refusal = UpdateSpecification(const_cast<QCR_BarcodeFormatSpecification&>(*specification), settings);
  }
  return refusal;
}

}  // namespace

QUORVEX_API int Task::GetSimplifiedSettings(SimplifiedBarcodeReaderSettings* settings) const {
  if (!settings) return kNullArgument;
  settings->barcodeFormatIds = m_barcodeFormatIds;
  settings->expectedBarcodesCount = m_expectedBarcodesCount;
  // The setting's own thread limit; `GetMaxSettingThreads` would be this same getter under another name.
  settings->maxThreadsInOneTask = GetMaxThreadsInOneTask();
  if (GetSections().empty()) return kOk;
  if (!GetImageParaForSimplifiedSetting()) return kNoImageParameter;

  const QV_SectionBase& first = *GetSections().front();
  if (const auto* stage = first.GetStage<QV_ScaleImageStage>()) {
    settings->scaleDownThreshold = stage->imageScaleSetting.GetSimplifiedSettingVal();
    if (settings->scaleDownThreshold < 0) return kNoImageParameter;
  }
  ListImageModes<QV_EnhanceGrayscaleStage>(first, settings->grayscaleEnhancementModes);
  ListImageModes<QV_TransformGrayscaleStage>(first, settings->grayscaleTransformationModes);
  if (const auto* stage = GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)) {
    ListModes(stage->GetLocalizationModes(), settings->localizationModes);
  }
  if (const auto* stage = GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)) {
    ListModes(stage->GetDeblurModes(), settings->deblurModes);
  }

  const QCR_BarcodeFormatSpecification defaults;
  const QCR_BarcodeFormatSpecification& specification = m_specifications.empty() ? defaults : *m_specifications.front();
  const std::vector<QV_RangeSetting>& lengths = specification.textLengthRanges;
  settings->minResultConfidence = specification.minResultConfidence;
  settings->minBarcodeTextLength = lengths.empty() ? 0 : lengths.front().GetMinValue();
  auto& pattern = settings->barcodeTextRegExPattern;
  std::ranges::fill(pattern, '\0');
  CopyStringToBuffer(specification.barcodeTextRegExPattern.GetExpression(), pattern, sizeof pattern);
  return kOk;
}

QUORVEX_API int Task::UpdateSimplifiedSettings(const SimplifiedBarcodeReaderSettings* settings, char* errorMessage,
                                               int errorMessageSize) {
  const Refusal refusal = settings ? Update(*this, *settings) : Refusal{kNullArgument};
  if (refusal.status != kOk) CopyStringToBuffer(Describe(refusal), errorMessage, errorMessageSize);
  return refusal.status;
}

}  // namespace quorvex
