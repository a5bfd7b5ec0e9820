#include "settings/mode_settings.h"

#include <algorithm>

#include "platform/params/barcode_format_setting.h"
#include "platform/params/key_table.h"

namespace quorvex {
namespace {

constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 9;
constexpr const char* ModelNameArrayKey = QV_ModelSetting::ModelNameArrayKey;

std::string BracketedInOrder(std::vector<std::string> names) {
  std::ranges::sort(names);
  std::string text;
  for (const std::string& name : names) text += Bracketed(name);
  return text;
}

// A list that a mode depends on may be left out, but not given empty.
template <class List>
ParameterStatus CheckNotEmpty(bool isNeeded, const std::optional<List>& list, const char* key) {
  if (isNeeded && list && list->empty()) return {kJsonValueInvalid, key};
  return {};
}

const char* TemplateNameOf(uint64_t format) { return FindNameByValue(GetBarcodeFormatNameTable(), format); }

}  // namespace

// The built-in names are a literal list made at each call rather than one list kept for the process: three names,
// asked for only while a template is set up and when the task lists the models it needs.
std::vector<std::string> LocalizationModeSetting::GetModelNames() const {
  if (modelNames) return *modelNames;
  if (mode != LM_NEURAL_NETWORK) return {};
  return {"OneDLocalization", "DataMatrixQRCodeLocalization", "PDF417Localization"};
}

// The wrappers are made here, when the stage binds the models on the template's thread, rather than on the first
// request: the tasks that share the setting then read the list without taking the model lock.
void LocalizationModeSetting::BindModels(const QV_QPWParameter* parameters, uint64_t formats) {
  const auto models = QV_ModelSetting::SetModels(parameters, GetModelNamesForFormats(GetModelNames(), formats));
  m_models = WrapModels<QCR_LocalizationModelWrapper>(models);
}

std::string LocalizationModeSetting::CalcHash() const {
  std::string text = Bracketed(mode == LM_PATCH_CODE ? "LM_PATCH_CODE" : NameOf(mode));
  if (mode == LM_SCAN_DIRECTLY) text += Bracketed(scanDirection, scanStride, isOneDStacked);
  return text + BracketedInOrder(GetModelNames());
}

void BindSetter(KeyTable& keys, LocalizationModeSetting& setting) {
  keys.BindMode(setting.mode);
  // `SetScanStride`, `SetScanDirection`, `SetConfidenceThreshold`, `SetIsOneDStacked`, `SetModuleSize` and
  // `SetModelNames` are the bound keys below: a plain value setting has its members stored by the key table, which
  // checks the bounds that those setters would.
  keys.BindInt("ScanStride", setting.scanStride, 0);
  keys.BindInt("ScanDirection", setting.scanDirection, LocalizationModeSetting::kBothWays,
               LocalizationModeSetting::kRowsOnly);
  keys.BindInt("ConfidenceThreshold", setting.confidenceThreshold, 0, 100);
  keys.BindFlag("IsOneDStacked", setting.isOneDStacked);
  keys.BindInt("ModuleSize", setting.moduleSize, 0);
  // Given names are written even as an empty list (null), and without writeAll. The stage still tells its list
  // from the defaults by what the elements write with every key, where an empty list and none are both null: such a
  // list has no names in effect either way, so the two read the same.
  keys.BindOptionalArray(ModelNameArrayKey, setting.modelNames).isGiven = [&setting] {
    return setting.modelNames.has_value();
  };
  keys.AddCheck(
      [&setting] { return CheckNotEmpty(setting.mode == LM_NEURAL_NETWORK, setting.modelNames, ModelNameArrayKey); });
}

// Like the localization mode's, the six built-in names are a literal list made at each call and returned by value,
// not one list kept for the process and lent by reference: a caller only reads them, and a copy of six short names
// costs nothing beside setting up a template.
std::vector<std::string> DeblurModeSetting::GetModelNames() const {
  if (modelNames) return *modelNames;
  return {"OneDDeblur", "EAN13Decoder", "Code128Decoder", "DataMatrixQRCodeDeblur", "PDF417Deblur", "Code39ITFDecoder"};
}

void DeblurModeSetting::BindModels(const QV_QPWParameter* parameters, uint64_t formats) {
  if (mode != DM_NEURAL_NETWORK) return;
  const auto models = QV_ModelSetting::SetModels(parameters, GetModelNamesForFormats(GetModelNames(), formats));
  m_deblurModels = WrapModels<QCR_DeblurModelWrapper>(models);
  m_ctcModels = WrapModels<QCR_CTCModelWrapper>(models);
}

std::string DeblurModeSetting::CalcHash() const {
  const std::string models = mode == DM_NEURAL_NETWORK && modelNames ? BracketedInOrder(*modelNames) : "";
  return Bracketed(NameOf(mode)) + models + Bracketed(level);
}

void BindSetter(KeyTable& keys, DeblurModeSetting& setting) {
  static constexpr char kMethodsKey[] = "Methods";
  keys.BindMode(setting.mode);
  KeyTable::Key& models = keys.BindOptionalArray(ModelNameArrayKey, setting.modelNames);
  models.olderName = "DeblurModelNameArray";
  // Here an empty list differs from none, which stands for the built-in names.
  models.write = [&setting, write = models.write](bool writeAll) {
    return setting.modelNames && setting.modelNames->empty() ? Json::Value(Json::arrayValue) : write(writeAll);
  };
  keys.BindInt("Level", setting.level, kMinLevel, kMaxLevel);
  // `SetMethods` and this mode's `SetModelNames` are the two optional lists bound here; a method name is checked by
  // the enumerator reader of its element.
  // Given methods are written even when the list is empty (as null), and without writeAll.
  keys.BindOptionalArray(kMethodsKey, setting.methods).isGiven = [&setting] { return setting.methods.has_value(); };
  keys.AddCheck(
      [&setting] { return CheckNotEmpty(setting.mode == DM_NEURAL_NETWORK, setting.modelNames, ModelNameArrayKey); });
  keys.AddCheck([&setting] { return CheckNotEmpty(setting.mode == DM_DEEP_ANALYSIS, setting.methods, kMethodsKey); });
}

std::string DPMCodeReadingModeSetting::CalcHash() const {
  return Bracketed(NameOf(mode), TemplateNameOf(barcodeFormat));
}

// `SetBarcodeFormat` is the reader of the "BarcodeFormat" key below, bound in place as it has no other caller.
void BindSetter(KeyTable& keys, DPMCodeReadingModeSetting& setting) {
  keys.BindMode(setting.mode);
  const auto read = [&setting](const Json::Value& json) -> ParameterStatus {
    if (!json.isString()) return {kJsonTypeInvalid};
    // An unknown name reads as no format, so it is refused with the same code as a format other than the two.
    const uint64_t format = FindBarcodeFormatByName(json.asString()).value_or(BF_NULL);
    if (format != BF_DATAMATRIX && format != BF_QR_CODE) return {kValueOutOfRange};
    setting.barcodeFormat = format;
    return {};
  };
  keys.Bind("BarcodeFormat", read, [&setting](bool) { return Json::Value(TemplateNameOf(setting.barcodeFormat)); });
}

std::string DeformationResistingModeSetting::CalcHash() const {
  return Bracketed(NameOf(mode), level, quorvex::CalcHash(grayscaleEnhancement), quorvex::CalcHash(binarization));
}

// Bound in the order the keys are written back. Each key is read on its own, so the order changes no value; only
// when two keys are wrong is the nested object's error the one reported.
void BindSetter(KeyTable& keys, DeformationResistingModeSetting& setting) {
  keys.BindMode(setting.mode);
  keys.BindObject("GrayscaleEnhancementMode", setting.grayscaleEnhancement);
  keys.BindObject("BinarizationMode", setting.binarization);
  keys.BindInt("Level", setting.level, kMinLevel, kMaxLevel);
}

std::string BarcodeComplementModeSetting::CalcHash() const { return Bracketed(NameOf(mode)); }

void BindSetter(KeyTable& keys, BarcodeComplementModeSetting& setting) { keys.BindMode(setting.mode); }

std::string TextResultOrderModeSetting::CalcHash() const { return Bracketed(NameOf(mode)); }

void BindSetter(KeyTable& keys, TextResultOrderModeSetting& setting) { keys.BindMode(setting.mode); }

std::string BarcodeScaleModeSetting::CalcHash() const {
  return Bracketed("BarcodeScaleModeSetting", NameOf(mode), moduleSizeThreshold, targetModuleSize,
                   acuteAngleWithXThreshold);
}

void BindSetter(KeyTable& keys, BarcodeScaleModeSetting& setting) {
  keys.BindMode(setting.mode);
  keys.BindInt("ModuleSizeThreshold", setting.moduleSizeThreshold, 0);
  keys.BindInt("TargetModuleSize", setting.targetModuleSize, 0);
  keys.BindInt("AcuteAngleWithXThreshold", setting.acuteAngleWithXThreshold, -1, 90);
}

}  // namespace quorvex
