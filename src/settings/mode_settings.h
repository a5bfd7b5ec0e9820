#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/params/image_modes.h"
#include "quorvex/barcode_format.h"
#include "settings/model_wrappers.h"
#include "settings/modes.h"

// The elements of the mode arrays of a template: plain values, each a mode with its arguments. `CalcHash` gives a
// text that is equal for two settings of the same effect; it is made anew at each call, as nothing asks twice. The
// keys are bound by a free `BindSetter`, so the values need no settings base class, nor the mix-ins that would
// keep the identity text (`ICalcHash` with `SetString`, `GetString`) or mark a setting as one that a module adds
// (`IExtendLib`, which carries no behaviour); nor is a mode hash stored (`SetModeHash`, `GetModeHash`), since pipeline
// nodes are named by their place in the tree and nothing reads a stored hash. A default-built element is what the array
// reader starts each element from.
namespace quorvex {

class KeyTable;

// One way of finding candidate barcode zones.
class LocalizationModeSetting {
 public:
  enum ScanDirection { kBothWays = 0, kColumnsOnly = 1, kRowsOnly = 2 };  // as a template gives it

  explicit LocalizationModeSetting(LocalizationMode mode = LM_CONNECTED_BLOCKS) : mode(mode) {}

  LocalizationMode GetMode() const { return mode; }
  // The setting's own model names, else the built-in ones of the neural mode.
  std::vector<std::string> GetModelNames() const;
  void BindModels(const QV_QPWParameter* parameters, uint64_t formats);
  const std::vector<QVRef<QCR_LocalizationModelWrapper>>& GetLocalizationModelWrappers() const { return m_models; }
  std::string CalcHash() const;

  LocalizationMode mode;
  int scanStride = 0;  // 0 lets the locator choose
  int scanDirection = kBothWays;
  int moduleSize = 0;
  int confidenceThreshold = 60;
  // Kept as a flag: its key takes only 0 and 1 and writes back those numbers.
  bool isOneDStacked = false;
  // Copied with the setting rather than shared between copies: a list is never changed once set.
  std::optional<std::vector<std::string>> modelNames;

 private:
  // Made from the resolved models as soon as they are bound; the models themselves are not kept beside them.
  std::vector<QVRef<QCR_LocalizationModelWrapper>> m_models;
};

// One way of turning a located barcode into an image that can be decoded. A moved-from setting keeps its lists given
// (and empty); it is only ever assigned to or destroyed.
class DeblurModeSetting {
 public:
  explicit DeblurModeSetting(DeblurMode mode = DM_SKIP) : mode(mode) {}

  DeblurMode GetMode() const { return mode; }
  // The setting's own model names, else all built-in ones.
  std::vector<std::string> GetModelNames() const;
  // Binds the models in effect and wraps them at once, while the template is set up on one thread, so that the
  // tasks that share this setting read the wrapper lists without a lock.
  void BindModels(const QV_QPWParameter* parameters, uint64_t formats);
  const std::vector<QVRef<QCR_DeblurModelWrapper>>& GetDeblurModelWrappers() const { return m_deblurModels; }
  const std::vector<QVRef<QCR_CTCModelWrapper>>& GetCTCModelWrappers() const { return m_ctcModels; }
  std::string CalcHash() const;

  DeblurMode mode;
  int level = 4;  // caps the number of binarisations that the mode tries
  // Copied with the setting rather than shared between copies: a list is never changed once set, so every copy
  // reads the same names and methods.
  std::optional<std::vector<std::string>> modelNames;
  std::optional<std::vector<DeblurMethod>> methods;

 private:
  // The resolved models are not kept beside the wrappers: both lists are made from them as soon as they are bound.
  std::vector<QVRef<QCR_DeblurModelWrapper>> m_deblurModels;
  std::vector<QVRef<QCR_CTCModelWrapper>> m_ctcModels;
};

// Whether direct part marks are read, and in which format.
struct DPMCodeReadingModeSetting {
  DPMCodeReadingMode mode = DPMCRM_GENERAL;
  uint64_t barcodeFormat = BF_DATAMATRIX;  // or BF_QR_CODE

  std::string CalcHash() const;
};

// How a warped or wrinkled symbol is rectified before decoding. There is no equality of its own: a stage tells its
// list from the default one by what the elements write with every key, which covers every member alike.
// A setting of one mode with the other members at their defaults is `{.mode = ...}`: the members' initialisers are
// those defaults, so there is no constructor from a mode.
struct DeformationResistingModeSetting {
  DeformationResistingMode mode = DRM_GENERAL;
  int level = 5;
  QV_GrayscaleEnhancementModeSetting grayscaleEnhancement{};
  QV_BinarizationModeSetting binarization{};

  DeformationResistingMode GetMode() const { return mode; }
  std::string CalcHash() const;
};

// Whether damaged finder patterns and borders are repainted before decoding. Like the deformation setting it has no
// equality of its own: its lists are told from the default one by what their elements write.
struct BarcodeComplementModeSetting {
  BarcodeComplementMode mode = BCM_SKIP;

  std::string CalcHash() const;
};

// One key of the order in which results are returned.
struct TextResultOrderModeSetting {
  TextResultOrderMode mode = TROM_SKIP;

  std::string CalcHash() const;
};

// How the image of a located barcode is rescaled before decoding.
struct BarcodeScaleModeSetting {
  BarcodeScaleMode mode = BSM_AUTO;
  int moduleSizeThreshold = 0;  // 0: the default of the symbol's family
  int targetModuleSize = 0;     // likewise
  int acuteAngleWithXThreshold = -1;

  std::string CalcHash() const;
};

void BindSetter(KeyTable& keys, LocalizationModeSetting& setting);
void BindSetter(KeyTable& keys, DeblurModeSetting& setting);
void BindSetter(KeyTable& keys, DPMCodeReadingModeSetting& setting);
void BindSetter(KeyTable& keys, DeformationResistingModeSetting& setting);
void BindSetter(KeyTable& keys, BarcodeComplementModeSetting& setting);
void BindSetter(KeyTable& keys, TextResultOrderModeSetting& setting);
void BindSetter(KeyTable& keys, BarcodeScaleModeSetting& setting);

}  // namespace quorvex
