#include "settings/stages.h"

#include "platform/params/key_table.h"

namespace quorvex {

using enum KeyTable::EmptyList;

QCR_LocalizeCandidateBarcodesStage::QCR_LocalizeCandidateBarcodesStage(ModelContext context) : m_context(context) {
  for (LocalizationMode mode : {LM_CONNECTED_BLOCKS, LM_SCAN_DIRECTLY, LM_STATISTICS, LM_LINES})
    m_modes.emplace_back(mode);
}

int QCR_LocalizeCandidateBarcodesStage::SetLocalizationModes(std::vector<LocalizationModeSetting> modes) {
  if (modes.empty()) return kValueOutOfRange;
  m_modes = std::move(modes);
  // Binding cannot fail: a model name that the parameter object does not hold is skipped. So there is no element
  // error to merge, and every element is bound.
  for (LocalizationModeSetting& mode : m_modes) mode.BindModels(m_context.parameters, m_context.formats);
  m_hasDefaultModes = false;
  return kOk;
}

int QCR_LocalizeCandidateBarcodesStage::RebindDefaultModes() {
  if (!m_hasDefaultModes) return kOk;
  const int status = SetLocalizationModes(m_modes);
  m_hasDefaultModes = true;
  return status;
}

void QCR_LocalizeCandidateBarcodesStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindModeArraySetter("LocalizationModes", m_modes,
                           [this](auto modes) { return SetLocalizationModes(std::move(modes)); });
}

// These three stages have no setter functions of their own: the list binding refuses an empty list with the
// out-of-range status under the key, keeps the list it had, and otherwise stores a copy and returns 0, which is all
// that their setters would do.
// So `SetDeformationResistingModes`, `SetBarcodeComplementModes` and `SetBarcodeScaleModes` are the bound lists.
void QCR_ResistDeformationStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindArray("DeformationResistingModes", m_modes, Refused);
}

void QCR_ComplementBarcodeStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindArray("BarcodeComplementModes", m_modes, Refused);
}

void QCR_ScaleBarcodeImageStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  keys.BindArray("BarcodeScaleModes", m_modes, Refused);
}

QCR_DecodeBarcodesStage::QCR_DecodeBarcodesStage(ModelContext context) : m_context(context) {
  std::vector<DeblurModeSetting> modes;
  for (DeblurMode mode : {DM_BASED_ON_LOC_BIN, DM_THRESHOLD_BINARIZATION, DM_DIRECT_BINARIZATION, DM_NEURAL_NETWORK,
                          DM_DEEP_ANALYSIS, DM_SMOOTHING, DM_GRAY_EQUALIZATION, DM_MORPHING}) {
    DeblurModeSetting& setting = modes.emplace_back(mode);
    if (mode == DM_NEURAL_NETWORK) setting.modelNames = {"EAN13Decoder", "Code128Decoder", "Code39ITFDecoder"};
  }
  InstallModes(std::move(modes));
}

// Also used by the constructor, so that a stage made in code has its default models bound without a template. Each mode
// binds only what it needs (only the neural one has models), and binding cannot fail, as above.
void QCR_DecodeBarcodesStage::InstallModes(std::vector<DeblurModeSetting> modes) {
  m_modes = std::move(modes);
  for (DeblurModeSetting& mode : m_modes) mode.BindModels(m_context.parameters, m_context.formats);
}

int QCR_DecodeBarcodesStage::SetDeblurModes(std::vector<DeblurModeSetting> modes) {
  if (modes.empty()) return kOk;
  InstallModes(std::move(modes));
  m_hasDefaultModes = false;
  return kOk;
}

int QCR_DecodeBarcodesStage::RebindDefaultModes() {
  if (!m_hasDefaultModes) return kOk;
  const int status = SetDeblurModes(m_modes);
  m_hasDefaultModes = true;
  return status;
}

void QCR_DecodeBarcodesStage::BindSetter(KeyTable& keys) {
  QV_StageBase::BindSetter(keys);
  // Bound before the list, so also written back before it; a JSON object keeps no order of its members. The flag
  // binding is the int setter with the range 0..1, so no setter function of its own
  // (`QCR_DecodeBarcodesStage::SetReturnBarcodeZoneClarity`) is needed.
  keys.BindFlag("ReturnBarcodeZoneClarity", m_returnBarcodeZoneClarity);
  KeyTable::Key& key =
      keys.BindModeArraySetter("DeblurModes", m_modes, [this](auto modes) { return SetDeblurModes(std::move(modes)); });
  // The default list is never spelled out: read back, it would count as the template's own choice.
  key.write = [this, write = key.write](bool writeAll) { return m_hasDefaultModes ? Json::Value() : write(writeAll); };
}

}  // namespace quorvex
