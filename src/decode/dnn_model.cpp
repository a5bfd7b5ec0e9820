/*
 * Picks the localization or deblur model for a set of barcode formats by searching that kind's
 * list in the order the constructor received it.
 */
#include "decode/dnn_model.h"

namespace quorvex::qcr {
namespace {

template <class Wrapper>
QVRef<Wrapper> FirstServing(const std::vector<QVRef<Wrapper>>& wrappers, const BarcodeFormatContainer& formats) {
  const uint64_t mask = formats.GetFormatMask();
  for (const QVRef<Wrapper>& wrapper : wrappers) {
    // One shared format bit is enough, so list order is priority: for mask 6, a model serving 2
    // wins over a later one serving 6.
    if (wrapper->GetBarcodeFormats() & mask) return wrapper;
  }
  // An empty list or a zero mask also ends here; FilterCodeArea then keeps its candidate unjudged.
  return {};
}

}  // namespace

QCR_DnnModel::QCR_DnnModel(std::vector<QVRef<QCR_LocalizationModelWrapper>> localizationModels,
                           std::vector<QVRef<QCR_DeblurModelWrapper>> deblurModels,
                           const QCR_BarcodeReaderTaskSetting* task)
    : m_localizationModels(std::move(localizationModels)),
      m_deblurModels(std::move(deblurModels)),
      m_taskSetting(task) {}

QVRef<QCR_DeblurModelWrapper> QCR_DnnModel::GetDeblurModel(const BarcodeFormatContainer& formats) const {
  return FirstServing(m_deblurModels, formats);
}

QVRef<QCR_LocalizationModelWrapper> QCR_DnnModel::GetLocalizationModel(const BarcodeFormatContainer& formats) const {
  return FirstServing(m_localizationModels, formats);
}

}  // namespace quorvex::qcr
