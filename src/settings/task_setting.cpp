#include "settings/task_setting.h"

#include <algorithm>

#include "platform/params/key_table.h"
#include "platform/params/parameter_object.h"
#include "settings/sections.h"
#include "settings/stages.h"

namespace quorvex {

using enum KeyTable::EmptyList;

QCR_BarcodeReaderTaskSetting::QCR_BarcodeReaderTaskSetting(const QV_QPWParameter* parameters)
    : QV_TaskSettingBase(parameters) {
  using enum SectionType;
  // The default name (`GetDefaultName`) is a constant rather than a string made on first use: a constant needs no
  // one-time set-up.
  SetName(kDefaultBarcodeTaskName);
  SetSections({CreateSection(RegionPredetection), CreateSection(BarcodeLocalization), CreateSection(BarcodeDecoding)});
}

QVRef<QV_SectionBase> QCR_BarcodeReaderTaskSetting::CreateSection(SectionType type) const {
  switch (type) {
    case SectionType::RegionPredetection:
      return MakeRef<QV_RegionPredetectionSection>(GetQPWParameter());
    case SectionType::BarcodeLocalization:
      return MakeRef<BarcodeLocalizationSection>(GetQPWParameter(), m_barcodeFormatIds);
    case SectionType::BarcodeDecoding:
      return MakeRef<BarcodeDecodingSection>(GetQPWParameter(), m_barcodeFormatIds);
  }
  return nullptr;
}

int QCR_BarcodeReaderTaskSetting::SetExpectedBarcodesCount(int count) {
  return CommonIntSetter(m_expectedBarcodesCount, count, 0);
}

void QCR_BarcodeReaderTaskSetting::ResolveFormatSpecifications() {
  const QV_QPWParameter* parameters = GetQPWParameter();
  if (!parameters || !m_specifications.empty()) return;
  uint64_t covered = 0;
  for (const std::string& name : m_specificationNames) {
    const auto specification = parameters->GetParameter<QCR_BarcodeFormatSpecification>(name);
    if (!specification) continue;
    m_specifications.push_back(specification.get());
    covered |= specification->barcodeFormatIds;
  }
  for (const char* name : DefaultFormatSpecificationNames) {
    const auto specification = parameters->GetParameter<QCR_BarcodeFormatSpecification>(name);
    if (specification && (specification->barcodeFormatIds & ~covered)) m_specifications.push_back(specification.get());
  }
}

std::vector<std::string> QCR_BarcodeReaderTaskSetting::GetFormatSpecificationNames() const {
  std::vector<std::string> names;
  for (const auto* specification : m_specifications) names.push_back(specification->GetName());
  return names;
}

const QCR_BarcodeFormatSpecification* QCR_BarcodeReaderTaskSetting::FindFormatSpecification(uint64_t formats) const {
  // The list is empty only for a task whose specifications were never resolved, such as one made without a parameter
  // object; a fresh specification then stands in, so that callers need no null test.
  static const QCR_BarcodeFormatSpecification kDefaults;
  if (const auto* specification = FindSpecificationForFormats(m_specifications, formats)) return specification;
  return m_specifications.empty() ? &kDefaults : m_specifications.back();
}

// The names are gathered anew on each call rather than added one by one to a list on the task-setting base
// (`QV_TaskSettingBase::AddResourceName`): nothing else adds to them, so a kept list would only repeat this one.
QUORVEX_API std::vector<std::string> QCR_BarcodeReaderTaskSetting::GetResourceNames() const {
  std::vector<std::string> names;
  const auto addModelsOf = [&](const auto& mode) {
    for (std::string& name : GetModelNamesForFormats(mode.GetModelNames(), m_barcodeFormatIds)) {
      if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    }
  };
  if (const auto* stage = GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)) {
    std::ranges::for_each(stage->GetLocalizationModes(), addModelsOf);
  }
  // A stage that keeps its default deblur list needs no case of its own: the neural mode of that list names exactly
  // the three default decoder models. A name that two modes share is listed once.
  if (const auto* stage = GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)) {
    for (const DeblurModeSetting& mode : stage->GetDeblurModes()) {
      if (mode.mode == DM_NEURAL_NETWORK) addModelsOf(mode);
    }
  }
  return names;
}

void QCR_BarcodeReaderTaskSetting::BindSetter(KeyTable& keys) {
  // The formats come first: sections are created for them, and reading stops at the first refused key, so a refused
  // list of formats leaves every other key of the task unread. Binding them first is what puts them first, so their
  // reader is not looked up by its key (`ReadFunc`) and no list of excluded keys is kept. Every non-zero status stops
  // it: the one code that would not, the ignored element, is never returned. The setter that takes format names is this
  // binding.
  keys.BindFormats("BarcodeFormatIds", m_barcodeFormatIds);
  QV_TaskSettingBase::BindSetter(keys);
  // The other keys are read in this order, so that of several refused keys the first of it is the one reported. They
  // are written in it too, the formats before the base's keys: a JSON object keeps no order of its members.
  keys.BindInt("ExpectedBarcodesCount", m_expectedBarcodesCount, 0);
  BindBaseName(keys, BaseNameKey);

  // What is written back is the list in effect, with the defaults that were added. New names are looked up anew.
  KeyTable::Key& names = keys.BindArray("BarcodeFormatSpecificationNameArray", m_specificationNames, Refused);
  names.read = [this, read = names.read](const Json::Value& json) {
    const ParameterStatus status = read(json);
    if (!status.Failed()) m_specifications.clear();
    return status;
  };
  names.write = [this](bool writeAll) { return WriteModeArray(GetFormatSpecificationNames(), {}, writeAll); };
  names.output = KeyTable::Output::WhenNotEmpty;

  // `SetDPMCodeReadingModes`, `SetTextResultOrderModes` and `SetBarcodeFormatSpecificationNameArray` are these
  // bound lists: each stores the list read, and refuses an empty one, so a setter would add nothing to the binding.
  keys.BindArray("DPMCodeReadingModes", m_dpmModes, Refused);
  keys.BindArray("TextResultOrderModes", m_orderModes, Refused);
}

// Keys are not flagged as they are set: when writing back, each is compared with the base task, else a fresh one.
QVRef<QV_ParameterFieldBase> QCR_BarcodeReaderTaskSetting::GetReferenceSetting() const {
  if (GetBaseSetting()) return GetBaseSetting();
  return MakeRef<QCR_BarcodeReaderTaskSetting>();
}

}  // namespace quorvex
