#pragma once

#include <vector>

#include "platform/params/image_modes.h"
#include "platform/params/section_setting.h"
#include "platform/params/template_setting.h"

namespace quorvex {

class QV_ScaleImageStage : public StageOfType<QV_ScaleImageStage, StageType::ScaleImage> {
 public:
  void BindSetter(KeyTable& keys) override;
  QV_ImageScaleSetting imageScaleSetting;
};

class QV_ConvertToGrayscaleStage : public StageOfType<QV_ConvertToGrayscaleStage, StageType::ConvertToGrayscale> {
 public:
  void BindSetter(KeyTable& keys) override;
  std::vector<QV_ColourConversionModeSetting> modes{QV_ColourConversionModeSetting{}};
};

// The mode lists of these two stages are public members: `GetGrayscaleTransformationModes` and
// `SetGrayscaleTransformationModes`, `SetGrayscaleEnhancementModes` and their getter would only copy them.
class QV_TransformGrayscaleStage : public StageOfType<QV_TransformGrayscaleStage, StageType::TransformGrayscale> {
 public:
  void BindSetter(KeyTable& keys) override;
  std::vector<QV_GrayscaleTransformationModeSetting> modes{QV_GrayscaleTransformationModeSetting{}};
};

class QV_EnhanceGrayscaleStage : public StageOfType<QV_EnhanceGrayscaleStage, StageType::EnhanceGrayscale> {
 public:
  void BindSetter(KeyTable& keys) override;
  std::vector<QV_GrayscaleEnhancementModeSetting> modes{QV_GrayscaleEnhancementModeSetting{}};
};

class QV_BinarizeImageStage : public StageOfType<QV_BinarizeImageStage, StageType::BinarizeImage> {
 public:
  void BindSetter(KeyTable& keys) override;
  std::vector<QV_BinarizationModeSetting> modes{QV_BinarizationModeSetting{}};
};

// The image stages that a section works with, from scaling to binarisation. It always has all of them.
class QV_ImageParameter : public QV_NamedParameter {
 public:
  static constexpr char kOptionsKey[] = "ImageParameterOptions";
  static const char* GetDefaultName(TaskType) { return "ip_qcr_default"; }

  QV_ImageParameter();
  QV_StageBase* GetStage(StageType type) const { return m_stages.GetStage(type); }
  void BindSetter(KeyTable& keys) override;

 protected:
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override;

 private:
  StageList m_stages;
};

}  // namespace quorvex
