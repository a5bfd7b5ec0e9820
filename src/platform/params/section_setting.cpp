/*
 * Reads and writes sections and their stages through key tables. A section binds its own keys and
 * its stage list; the list uses each array element's stage key to pick the existing stage that
 * reads the rest. Image stages live in a separate image parameter, which a section finds by name
 * through the parameter object, so that object must already hold it when the section is read.
 */
#include "platform/params/section_setting.h"

#include <algorithm>

#include "platform/params/image_parameter.h"
#include "platform/params/key_table.h"
#include "platform/params/parameter_object.h"

namespace quorvex {

// The argument's value is ignored; its type picks the overload.
std::span<const NamedValue<SectionType>> NamesOf(SectionType) {
  using enum SectionType;
  static constexpr NamedValue<SectionType> kNames[] = {QV_NAMED(RegionPredetection), QV_NAMED(BarcodeLocalization),
                                                       QV_NAMED(BarcodeDecoding)};
  return kNames;
}

std::span<const NamedValue<StageType>> NamesOf(StageType) {
  using enum StageType;
  static constexpr NamedValue<StageType> kNames[] = {
      QV_NAMED(ScaleImage),        QV_NAMED(ConvertToGrayscale), QV_NAMED(TransformGrayscale),
      QV_NAMED(EnhanceGrayscale),  QV_NAMED(BinarizeImage),      QV_NAMED(LocalizeCandidateBarcodes),
      QV_NAMED(LocalizeBarcodes),  QV_NAMED(ResistDeformation),  QV_NAMED(ComplementBarcode),
      QV_NAMED(ScaleBarcodeImage), QV_NAMED(DecodeBarcodes)};
  return kNames;
}

// The reference setting has the same type, so without `Always` a differences-only write would omit
// the key that reading needs to find the stage.
void QV_StageBase::BindSetter(KeyTable& keys) { keys.BindEnum(StageKey, m_type).output = KeyTable::Output::Always; }

QVRef<QV_ParameterFieldBase> QV_StageBase::GetReferenceSetting() const { return MakeRef<QV_StageBase>(m_type); }

void StageList::UpdateStage(QVRef<QV_StageBase> stage) {
  // Replacing in place keeps the stage's position, and with it the order of writing.
  const auto old = std::ranges::find(m_stages, stage->GetStageType(), &QV_StageBase::GetStageType);
  (old == m_stages.end() ? m_stages.emplace_back() : *old) = std::move(stage);
}

QV_StageBase* StageList::GetStage(StageType type) const {
  const auto stage = std::ranges::find(m_stages, type, &QV_StageBase::GetStageType);
  return stage == m_stages.end() ? nullptr : stage->get();
}

void StageList::BindSetter(KeyTable& keys) {
  const auto readStage = [this](const Json::Value& object) -> ParameterStatus {
    StageType type{};
    const ParameterStatus status = ReadKind(object, QV_StageBase::StageKey, type);
    if (status.Failed()) return status;
    // Elements change stages but never add them; two elements of one type are read into the same
    // stage in turn.
    QV_StageBase* stage = GetStage(type);
    if (!stage) return {kValueOutOfRange, QV_StageBase::StageKey, "This stage belongs elsewhere."};
    return stage->ReadJson(object);
  };
  const auto write = [this](bool writeAll) {
    Json::Value array;
    for (const auto& stage : m_stages) {
      Json::Value object = stage->GetJsonValue(writeAll);
      // The stage key is always written, so size 1 means nothing else differs. If every stage is
      // skipped, the result stays a null value.
      const bool holdsOnlyItsName = object.size() == 1;
      if (writeAll || !holdsOnlyItsName) array.append(std::move(object));
    }
    return array;
  };
  // `readStage` is captured by copy because the local ends with this call, before the keys are
  // read.
  keys.Bind(
      StageArrayKey, [readStage](const Json::Value& array) { return ForEachElement(array, readStage); }, write);
}

QV_SectionBase::QV_SectionBase(SectionType type, const QV_QPWParameter* parameters)
    : m_type(type),
      m_parameters(parameters),
      m_imageParameterName(QV_ImageParameter::GetDefaultName(TaskType::BarcodeReading)) {}

QV_ImageParameter* QV_SectionBase::GetImageParameter() const {
  // The raw pointer outlives the temporary reference, relying on `m_parameters` to hold the
  // setting.
  return m_parameters ? m_parameters->GetParameter<QV_ImageParameter>(m_imageParameterName).get() : nullptr;
}

QV_StageBase* QV_SectionBase::GetStage(StageType type) const {
  if (QV_StageBase* stage = m_stages.GetStage(type)) return stage;
  const QV_ImageParameter* imageParameter = GetImageParameter();
  return imageParameter ? imageParameter->GetStage(type) : nullptr;
}

void QV_SectionBase::BindSetter(KeyTable& keys) {
  static constexpr char kImageParameterNameKey[] = "ImageParameterName";
  keys.BindEnum(SectionKey, m_type).output = KeyTable::Output::Always;
  keys.BindString(kImageParameterNameKey, m_imageParameterName);
  m_stages.BindSetter(keys);
  keys.AddCheck([this] {
    // A reference section has no parameters to search, so its name goes unchecked. Otherwise even
    // the default name must exist.
    const bool isMissing = m_parameters && !GetImageParameter();
    return isMissing ? InvalidName(m_imageParameterName).Under(kImageParameterNameKey) : ParameterStatus{};
  });
}

QVRef<QV_ParameterFieldBase> QV_RegionPredetectionSection::GetReferenceSetting() const {
  return MakeRef<QV_RegionPredetectionSection>(nullptr);
}

}  // namespace quorvex
