#include "settings/sections.h"

#include "settings/stages.h"

namespace quorvex {

// The section base takes the type and names the default image parameter as it is built, so neither is set afterwards
// (`QV_SectionBase::SetSection`, `QV_SectionBase::SetImageParameterName`). Each stage is made here in its place, with
// the parameters and formats that it binds its models against, so no stage factory object (`QCR_StageFactory` with
// its `CreateStage`, on the framework's `QV_StageFactory`) is built; the framework's stage is a plain stage of its
// type.
BarcodeLocalizationSection::BarcodeLocalizationSection(const QV_QPWParameter* parameters, uint64_t formats)
    : QV_SectionBase(SectionType::BarcodeLocalization, parameters) {
  UpdateStage(MakeRef<QCR_LocalizeCandidateBarcodesStage>(ModelContext{parameters, formats}));
  UpdateStage(MakeRef<QV_StageBase>(StageType::LocalizeBarcodes));
}

QVRef<QV_ParameterFieldBase> BarcodeLocalizationSection::GetReferenceSetting() const {
  return MakeRef<BarcodeLocalizationSection>(nullptr, BF_DEFAULT);
}

BarcodeDecodingSection::BarcodeDecodingSection(const QV_QPWParameter* parameters, uint64_t formats)
    : QV_SectionBase(SectionType::BarcodeDecoding, parameters) {
  UpdateStage(MakeRef<QCR_ComplementBarcodeStage>());
  UpdateStage(MakeRef<QCR_DecodeBarcodesStage>(ModelContext{parameters, formats}));
  UpdateStage(MakeRef<QCR_ResistDeformationStage>());
  UpdateStage(MakeRef<QCR_ScaleBarcodeImageStage>());
}

QVRef<QV_ParameterFieldBase> BarcodeDecodingSection::GetReferenceSetting() const {
  return MakeRef<BarcodeDecodingSection>(nullptr, BF_DEFAULT);
}

}  // namespace quorvex
