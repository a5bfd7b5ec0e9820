#include "settings/model_wrappers.h"

#include <algorithm>

#include "platform/core/format_groups.h"
#include "platform/params/barcode_format_setting.h"

namespace quorvex {
namespace {

// A constant table rather than a map built on first use: it never changes, so nothing has to be built or guarded,
// and nine names are found as fast by a walk as by a lookup.
constexpr NamedValue<uint64_t> ModelFormatTable[] = {
    {"OneDLocalization", kLinearFormats},
    {"OneDDeblur", kLinearFormats},
    {"PDF417Localization", BF_PDF417},
    {"PDF417Deblur", BF_PDF417},
    {"DataMatrixQRCodeLocalization", BF_QR_CODE | BF_DATAMATRIX},
    {"DataMatrixQRCodeDeblur", BF_QR_CODE | BF_DATAMATRIX},
    {"EAN13Decoder", BF_EAN_13 | BF_UPC_A},
    {"Code128Decoder", BF_CODE_128},
    {"Code39ITFDecoder", BF_CODE_39 | BF_ITF | BF_CODE_39_EXTENDED},
};

constexpr double kToInputHeight = -1.0;

}  // namespace

std::vector<std::string> GetModelNamesForFormats(std::vector<std::string> names, uint64_t formats) {
  // Each model that serves none of the formats is erased by name wherever it stands; the names left keep their
  // order and their duplicates, as a walk over the names would leave them.
  for (const auto& model : ModelFormatTable) {
    if (!(model.value & formats)) std::erase(names, model.name);
  }
  return names;
}

CTCRunResult QCR_CTCModelWrapper::RunInference(const QVMatrix& image, std::span<float> firstHead,
                                               std::span<float> secondHead) const {
  const QVMatrix scaled = m_model->Scale(image, kToInputHeight);
  const int width = scaled.GetCols();
  // Both guards are ours: a run without a first head has no place for the share, and a model that gives no input
  // width is taken to have one of a pixel rather than divide by zero.
  if (width >= 1 && !firstHead.empty()) {
    const float inputWidth = static_cast<float>(std::max(1, GetModelConfig().inputWidth));
    firstHead[0] = std::min(1.0f, static_cast<float>(width) / inputWidth);
  }
  // The model's run has no mode flag: the plain run, the one asked for here, is all it does.
  return {m_model->RunCTCInference(scaled, firstHead, secondHead), width};
}

// The label formats are looked up once, when the wrapper is made, rather than at the first request.
QCR_LocalizationModelWrapper::QCR_LocalizationModelWrapper(QVRef<Model> model) : QCR_ModelWrapper(std::move(model)) {
  for (const std::string& label : m_model->GetModelConfig().labels) {
    m_labelFormatIds.push_back(FindBarcodeFormatByName(label).value_or(BF_NULL));
  }
}

uint64_t QCR_LocalizationModelWrapper::GetLabelFormat(int label) const {
  return label >= 0 && static_cast<size_t>(label) < m_labelFormatIds.size() ? m_labelFormatIds[label] : BF_NULL;
}

float QCR_LocalizationModelWrapper::GetResultConfidenceThreshold() const {
  constexpr float kPercent = 100.0f;
  const float threshold = GetModelArgs().floatResultConfidenceThreshold;
  return threshold >= 0 ? threshold : GetModelConfig().resultConfidenceThreshold / kPercent;
}

}  // namespace quorvex
