#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/ref.h"

namespace quorvex {

class QVMatrix;
class QV_QPWParameter;

struct QV_ModelConfig {
  uint64_t barcodeFormats = 0;
  int inputWidth = 0;
  int inputHeight = 0;
  int upsamplingFactor = 1;
  std::vector<std::string> labels;  // template names of formats, one for each output class
};

class QV_ModelObject : public QVObjectBase {
 public:
  explicit QV_ModelObject(QV_ModelConfig config) : m_config(std::move(config)) {}
  const QV_ModelConfig& GetModelConfig() const { return m_config; }

 private:
  QV_ModelConfig m_config;
};

class QV_DeblurModel : public QV_ModelObject {
 public:
  using QV_ModelObject::QV_ModelObject;
};

class QV_LocalizationModel : public QV_ModelObject {
 public:
  using QV_ModelObject::QV_ModelObject;
};

// A model that reads a line of symbol characters and fills two output heads.
class QV_CTCModel : public QV_ModelObject {
 public:
  struct Result {
    int firstHeadRows = 0;
    int firstHeadColumns = 0;
    int secondHeadRows = 0;
    int secondHeadColumns = 0;
  };

  using QV_ModelObject::QV_ModelObject;
  virtual Result RunCTCInference(const QVMatrix& image, float* firstHead, float* secondHead) const = 0;
};

struct QV_ModelSetting {
  static constexpr char ModelNameArrayKey[] = "ModelNameArray";

  // The models behind `names`. A name without a model is skipped: the default modes name models, and must work
  // where none is installed.
  static std::vector<QVRef<QV_ModelObject>> SetModels(const QV_QPWParameter* parameters,
                                                      std::span<const std::string> names);
};

}  // namespace quorvex
