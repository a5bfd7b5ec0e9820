#pragma once

#include <string>
#include <vector>

#include "platform/params/name_table.h"
#include "platform/params/parameter_field.h"
#include "quorvex/section_type.h"

namespace quorvex {

class QV_ImageParameter;
class QV_QPWParameter;

enum class StageType {
  // Stages of an image parameter.
  ScaleImage = 1,
  ConvertToGrayscale = 2,
  TransformGrayscale = 3,
  EnhanceGrayscale = 4,
  BinarizeImage = 5,
  // Stages of the localisation section.
  LocalizeCandidateBarcodes = 22,
  LocalizeBarcodes = 23,
  // Stages of the decoding section.
  ResistDeformation = 24,
  ComplementBarcode = 25,
  ScaleBarcodeImage = 26,
  DecodeBarcodes = 27,
};

std::span<const NamedValue<SectionType>> NamesOf(SectionType);
std::span<const NamedValue<StageType>> NamesOf(StageType);

// One step of the processing with its settings. A stage without settings is of this very class; every other stage
// class names its type in a constant `kType`.
class QV_StageBase : public QV_ParameterFieldBase {
 public:
  static constexpr char StageKey[] = "Stage";

  explicit QV_StageBase(StageType type) : m_type(type) {}
  StageType GetStageType() const { return m_type; }
  void BindSetter(KeyTable& keys) override;

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;

 private:
  StageType m_type;
};

// The fixed set of stages of a section or an image parameter. Each section makes its own stages when it is built, so
// no factory of stages by type (`QV_StageFactory`) stands apart from this list.
class StageList {
 public:
  static constexpr char StageArrayKey[] = "StageArray";

  // Adds the stage, or replaces the one of the same type.
  void UpdateStage(QVRef<QV_StageBase> stage);
  QV_StageBase* GetStage(StageType type) const;
  const std::vector<QVRef<QV_StageBase>>& GetStages() const { return m_stages; }
  void BindSetter(KeyTable& keys);

 private:
  std::vector<QVRef<QV_StageBase>> m_stages;
};

// A section of a task: its own stages, and the name of the image parameter that holds its image stages.
class QV_SectionBase : public QV_ParameterFieldBase {
 public:
  static constexpr char SectionKey[] = "Section";

  SectionType GetSection() const { return m_type; }
  const std::string& GetImageParameterName() const { return m_imageParameterName; }
  QV_ImageParameter* GetImageParameter() const;
  const std::vector<QVRef<QV_StageBase>>& GetStages() const { return m_stages.GetStages(); }

  // The section's own stage of that type, else its image parameter's, else null.
  QV_StageBase* GetStage(StageType type) const;
  template <class Stage>
  Stage* GetStage() const {
    return dynamic_cast<Stage*>(GetStage(Stage::kType));
  }

  void BindSetter(KeyTable& keys) override;

 protected:
  QV_SectionBase(SectionType type, const QV_QPWParameter* parameters);
  void UpdateStage(QVRef<QV_StageBase> stage) { m_stages.UpdateStage(std::move(stage)); }

 private:
  SectionType m_type;
  const QV_QPWParameter* m_parameters;
  std::string m_imageParameterName;
  StageList m_stages;
};

// Hands the whole region on to the next section; it has no stages of its own.
class QV_RegionPredetectionSection : public QV_SectionBase {
 public:
  explicit QV_RegionPredetectionSection(const QV_QPWParameter* parameters)
      : QV_SectionBase(SectionType::RegionPredetection, parameters) {}

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;
};

// Lets a stage class compare itself with a default-constructed twin when it is written back.
template <class Stage, StageType Type>
class StageOfType : public QV_StageBase {
 public:
  static constexpr StageType kType = Type;
  StageOfType() : QV_StageBase(Type) {}

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override { return MakeRef<Stage>(); }
};

}  // namespace quorvex
