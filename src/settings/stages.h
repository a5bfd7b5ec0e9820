#pragma once

#include <cstdint>
#include <vector>

#include "platform/params/section_setting.h"
#include "settings/mode_settings.h"

namespace quorvex {

// What a stage needs to find the neural models that its modes name.
struct ModelContext {
  const QV_QPWParameter* parameters = nullptr;
  uint64_t formats = 0;
};

class QCR_LocalizeCandidateBarcodesStage
    : public StageOfType<QCR_LocalizeCandidateBarcodesStage, StageType::LocalizeCandidateBarcodes> {
 public:
  explicit QCR_LocalizeCandidateBarcodesStage(ModelContext context = {});

  const std::vector<LocalizationModeSetting>& GetLocalizationModes() const { return m_modes; }
  // Refuses an empty list.
  int SetLocalizationModes(std::vector<LocalizationModeSetting> modes);
  // True until a list is set.
  bool HasDefaultModes() const { return m_hasDefaultModes; }
  // Binds the models of the default list, which stays the default one; 0 when the list is the template's.
  int RebindDefaultModes();
  void BindSetter(KeyTable& keys) override;

 private:
  ModelContext m_context;
  std::vector<LocalizationModeSetting> m_modes;
  bool m_hasDefaultModes = true;
};

class QCR_ResistDeformationStage : public StageOfType<QCR_ResistDeformationStage, StageType::ResistDeformation> {
 public:
  const std::vector<DeformationResistingModeSetting>& GetDeformationResistingModes() const { return m_modes; }
  void BindSetter(KeyTable& keys) override;

 private:
  std::vector<DeformationResistingModeSetting> m_modes{{.mode = DRM_SKIP}};
};

// `GetComplementBarcodeStage` is the section's GetStage<QCR_ComplementBarcodeStage>(): the typed lookup serves every
// stage, so this one has no getter of its own.
class QCR_ComplementBarcodeStage : public StageOfType<QCR_ComplementBarcodeStage, StageType::ComplementBarcode> {
 public:
  const std::vector<BarcodeComplementModeSetting>& GetBarcodeComplementModes() const { return m_modes; }
  void BindSetter(KeyTable& keys) override;

 private:
  std::vector<BarcodeComplementModeSetting> m_modes{{.mode = BCM_SKIP}};
};

class QCR_ScaleBarcodeImageStage : public StageOfType<QCR_ScaleBarcodeImageStage, StageType::ScaleBarcodeImage> {
 public:
  const std::vector<BarcodeScaleModeSetting>& GetBarcodeScaleModes() const { return m_modes; }
  void BindSetter(KeyTable& keys) override;

 private:
  std::vector<BarcodeScaleModeSetting> m_modes{{.mode = BSM_AUTO}};
};

class QCR_DecodeBarcodesStage : public StageOfType<QCR_DecodeBarcodesStage, StageType::DecodeBarcodes> {
 public:
  explicit QCR_DecodeBarcodesStage(ModelContext context = {});

  const std::vector<DeblurModeSetting>& GetDeblurModes() const { return m_modes; }
  // An empty list changes nothing.
  int SetDeblurModes(std::vector<DeblurModeSetting> modes);
  // True until a list is set; only then does the task pick and order the modes for each barcode itself.
  bool HasDefaultModes() const { return m_hasDefaultModes; }
  // Binds the models of the default list, which stays the default one; 0 when the list is the template's.
  int RebindDefaultModes();
  bool GetReturnBarcodeZoneClarity() const { return m_returnBarcodeZoneClarity; }
  void BindSetter(KeyTable& keys) override;

 private:
  void InstallModes(std::vector<DeblurModeSetting> modes);

  ModelContext m_context;
  std::vector<DeblurModeSetting> m_modes;
  bool m_hasDefaultModes = true;
  // Kept as a flag: the key takes only 0 and 1 and is read and written back as that integer.
  bool m_returnBarcodeZoneClarity = false;
};

}  // namespace quorvex
