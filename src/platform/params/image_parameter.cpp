/*
 * Builds an image parameter from five default stages and binds each stage's settings to template
 * keys. Every stage binds the keys of its base before its own, and that is also the order in which
 * they are read.
 */
#include "platform/params/image_parameter.h"

#include "platform/params/key_table.h"

namespace quorvex {

using enum KeyTable::EmptyList;

void QV_ScaleImageStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindObject("ImageScaleSetting", imageScaleSetting);
}

void QV_ConvertToGrayscaleStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  // `Refused` makes an empty list an out-of-range error that keeps the current modes, so reading a
  // template never leaves the stage without a mode.
  keys.BindArray("ColourConversionModes", modes, Refused);
}

void QV_TransformGrayscaleStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindArray("GrayscaleTransformationModes", modes, Refused);
}

void QV_EnhanceGrayscaleStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindArray("GrayscaleEnhancementModes", modes, Refused);
}

void QV_BinarizeImageStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindArray("BinarizationModes", modes, Refused);
}

QV_ImageParameter::QV_ImageParameter() {
  // Stages exist before any key is bound, so a template that names none of them still gets the
  // defaults.
  m_stages.UpdateStage(MakeRef<QV_ScaleImageStage>());
  m_stages.UpdateStage(MakeRef<QV_ConvertToGrayscaleStage>());
  m_stages.UpdateStage(MakeRef<QV_TransformGrayscaleStage>());
  m_stages.UpdateStage(MakeRef<QV_EnhanceGrayscaleStage>());
  m_stages.UpdateStage(MakeRef<QV_BinarizeImageStage>());
}

void QV_ImageParameter::BindSetter(KeyTable& keys) {
  QV_NamedParameter::BindSetter(keys);
  m_stages.BindSetter(keys);
}

// A fresh object binds the same keys in the same order, as `KeyTable::Write` pairs a table with
// its reference by index.
QVRef<QV_ParameterFieldBase> QV_ImageParameter::GetReferenceSetting() const { return MakeRef<QV_ImageParameter>(); }

}  // namespace quorvex
