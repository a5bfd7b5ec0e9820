#include "localization/model_holder.h"

#include <algorithm>

#include "settings/stages.h"

namespace quorvex::qcr {
namespace {

template <class Wrapper>
void KeepNewFormats(std::vector<QVRef<Wrapper>>& kept, const QVRef<Wrapper>& wrapper) {
  const uint64_t formats = wrapper->GetBarcodeFormats();
  const auto same = [formats](const QVRef<Wrapper>& k) { return k->GetBarcodeFormats() == formats; };
  if (std::ranges::none_of(kept, same)) kept.push_back(wrapper);
}

}  // namespace

QVRef<QCR_DnnModel> MakeDnnModel(const QCR_BarcodeReaderTaskSetting& taskSetting) {
  std::vector<QVRef<QCR_LocalizationModelWrapper>> localization;
  std::vector<QVRef<QCR_DeblurModelWrapper>> deblur;
  const uint64_t taskFormats = taskSetting.GetBarcodeFormatIds();
  // Every section is searched, but a section holds only the stages that it makes itself (a template that names another
  // section's stage is refused), so the zone stage is met in the localisation section and the decoding stage in the
  // decoding section alone, in the sections' order.
  for (const QVRef<QV_SectionBase>& section : taskSetting.GetSections()) {
    if (const auto* stage = section->GetStage<QCR_LocalizeCandidateBarcodesStage>()) {
      for (const LocalizationModeSetting& mode : stage->GetLocalizationModes()) {
        for (const auto& wrapper : mode.GetLocalizationModelWrappers()) {
          if (wrapper->GetBarcodeFormats() & taskFormats) KeepNewFormats(localization, wrapper);
        }
      }
    }
    if (const auto* stage = section->GetStage<QCR_DecodeBarcodesStage>()) {
      for (const DeblurModeSetting& mode : stage->GetDeblurModes()) {
        for (const auto& wrapper : mode.GetDeblurModelWrappers()) KeepNewFormats(deblur, wrapper);
      }
    }
  }
  return MakeRef<QCR_DnnModel>(std::move(localization), std::move(deblur), &taskSetting);
}

}  // namespace quorvex::qcr
