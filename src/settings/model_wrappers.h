#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/matrix.h"
#include "platform/params/model_setting.h"

namespace quorvex {

// Drops the built-in model names that serve none of `formats`; other names stay.
std::vector<std::string> GetModelNamesForFormats(std::vector<std::string> names, uint64_t formats);

// A neural model as localisation and decoding see it. Wrappers never change, so threads may share them. This one
// template, over the model class, is the whole wrapper: the platform has no wrapper base classes of its own for it
// to derive from.
template <class ModelClass>
class QCR_ModelWrapper : public QVObjectBase {
 public:
  using Model = ModelClass;

  // A wrapper is made only for a model of its class and holds it from the start, so there is no model to resolve on
  // first use and no answer for a wrapper without one.
  explicit QCR_ModelWrapper(QVRef<Model> model) : m_model(std::move(model)) {}
  uint64_t GetBarcodeFormats() const { return m_model->GetModelConfig().barcodeFormats; }
  const QV_ModelConfig& GetModelConfig() const { return m_model->GetModelConfig(); }
  const QV_ModelArgs& GetModelArgs() const { return m_model->GetModelArgs(); }

 protected:
  // Shared with the setting that bound the model rather than pointed at: a wrapper that a task still holds after its
  // setting got new models then reads no freed model.
  QVRef<Model> m_model;
};

class QCR_DeblurModelWrapper : public QCR_ModelWrapper<QV_DeblurModel> {
 public:
  using QCR_ModelWrapper::QCR_ModelWrapper;
  int GetUpsamplingFactor() const { return m_model->GetModelConfig().upsamplingFactor; }
  // The crop fitted into the network's input, with the factors and offsets that map it there.
  QV_DeblurModel::ScaledImage Scale(const QVMatrix& image) const { return m_model->ScaleToInput(image); }
  QVMatrix RunDeblurInference(const QVMatrix& image) const { return m_model->RunDeblurInference(image); }
};

// What a CTC run gives back (`CtcInferenceOutput`): the rows and columns of the first head and of the second, as the
// model's own result names them, then the width of the image as scaled for the model.
struct CTCRunResult {
  QV_CTCModel::Result result;
  int scaledWidth = 0;
};

class QCR_CTCModelWrapper : public QCR_ModelWrapper<QV_CTCModel> {
 public:
  using QCR_ModelWrapper::QCR_ModelWrapper;
  // Scales the image to the model's input height and runs the model. Before the run, `firstHead[0]` holds the
  // share of the input width that the image fills.
  CTCRunResult RunInference(const QVMatrix& image, std::span<float> firstHead, std::span<float> secondHead) const;
};

class QCR_LocalizationModelWrapper : public QCR_ModelWrapper<QV_LocalizationModel> {
 public:
  explicit QCR_LocalizationModelWrapper(QVRef<Model> model);
  // The format of each output label; 0 for a label that names none.
  const std::vector<uint64_t>& GetLabelFormatIds() const { return m_labelFormatIds; }
  // The label's format; 0 for an index that the description does not list.
  uint64_t GetLabelFormat(int label) const;
  QV_LocalizationModel::ScaledImage Scale(const QVMatrix& image) const { return m_model->ScaleToInput(image); }
  std::vector<QV_LocalizationModel::Region> RunLocalizationInference(const QVMatrix& scaled, float threshold) const {
    return m_model->RunLocalizationInference(scaled, threshold);
  }
  // The least confidence of a region, as a share of 1.
  float GetResultConfidenceThreshold() const;

 private:
  std::vector<uint64_t> m_labelFormatIds;
};

// Wraps those of the models that are of the wrapper's kind. The settings call it while the template is set up, on one
// thread, so no model lock is taken around it. The sources are the models themselves, resolved by name when the
// setting binds them, so there is no model setting to take from each source first (`QV_ModelWrapper::GetModelSetting`).
template <class Wrapper>
std::vector<QVRef<Wrapper>> WrapModels(std::span<const QVRef<QV_ModelObject>> models) {
  using Model = typename Wrapper::Model;
  std::vector<QVRef<Wrapper>> wrappers;
  for (const auto& source : models) {
    if (auto* model = dynamic_cast<Model*>(source.get())) wrappers.push_back(MakeRef<Wrapper>(QVRef<Model>(model)));
  }
  return wrappers;
}

}  // namespace quorvex
