#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/point.h"
#include "platform/core/ref.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

class QV_QPWParameter;
class QVInferenceNet;

// Its fields are read directly; `QV_ModelConfig::GetInputWidth` is inputWidth and `QV_ModelConfig::GetLabels` is
// labels.
struct QV_ModelConfig {
  uint64_t barcodeFormats = 0;
  int inputWidth = 0;
  int inputHeight = 0;
  int channels = 1;
  int upsamplingFactor = 1;
  std::vector<std::string> labels;     // template names of formats, one for each output class
  int resultConfidenceThreshold = 50;  // percent: the least confidence of a region that a localization model finds
};

// How the readers use a model's answers.
struct QV_ModelArgs {
  int formatConfidenceThreshold = 0;  // the least format score of an area that the model is tried on
  // When not negative, it takes the place of the description's percentage, as a share of 1. A public field, read
  // directly where `QV_ModelArgs::GetFloatResultConfidenceThreshold` would be called.
  float floatResultConfidenceThreshold = -1.0f;
};

// A neural model and what its description says of it. Without a network it serves its description only.
class QV_ModelObject : public QVObjectBase {
 public:
  explicit QV_ModelObject(QV_ModelConfig config, QV_ModelArgs args = {},
                          std::shared_ptr<const QVInferenceNet> net = nullptr);
  ~QV_ModelObject() override;
  const QV_ModelConfig& GetModelConfig() const { return m_config; }
  const QV_ModelArgs& GetModelArgs() const { return m_args; }

  // The image scaled by `factor`, or with a factor of 0 or less to the model's input height, keeping its shape.
  QVMatrix Scale(const QVMatrix& image, double factor) const;

  // The image fitted into the model's input, keeping its shape. A point of `image` lies at
  // ((x - offsetX) / scaleX, (y - offsetY) / scaleY) in the source.
  struct ScaledImage {
    QVMatrix image;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int offsetX = 0;
    int offsetY = 0;
  };
  // The whole image fits the input and lies at its top left corner, where the network's input starts, so both
  // offsets are 0; what the input holds beyond it is padding.
  ScaledImage ScaleToInput(const QVMatrix& image) const;

  struct Output {
    std::vector<int> shape;
    std::vector<float> values;
  };

 protected:
  // The network's outputs for an image of the input size, channels and [0, 1] floats, planar; the image is padded
  // on the right with white or cut to the input width. Empty without a network or when it refuses the input.
  std::vector<Output> RunNetwork(const QVMatrix& image) const;

 private:
  QV_ModelConfig m_config;
  QV_ModelArgs m_args;
  std::shared_ptr<const QVInferenceNet> m_net;
};

// A model that enlarges and sharpens a code area: 3 channels in, 3 channels of the upsampled size out.
class QV_DeblurModel : public QV_ModelObject {
 public:
  using QV_ModelObject::QV_ModelObject;
  // An image of three channels, `upsamplingFactor` times as large; empty when the model gives nothing usable.
  QVMatrix RunDeblurInference(const QVMatrix& image) const;
};

// A model that finds barcodes in an image: each region it gives is a quadrilateral in its input, a label and a
// confidence.
class QV_LocalizationModel : public QV_ModelObject {
 public:
  // Every region is this many floats: x and y of the four corners, the label index and the confidence.
  static constexpr int kRegionValues = 10;

  struct Region {
    QuadPoints points;
    int label = 0;
    float confidence = 0.0f;
  };

  using QV_ModelObject::QV_ModelObject;
  ~QV_LocalizationModel() override;
  // The regions of an image that ScaleToInput gave, down to the confidence `threshold`, in the network's order.
  std::vector<Region> RunLocalizationInference(const QVMatrix& scaled, float threshold) const;
};

// The factor that brings an image of this size down to `maxArea` pixels; 1 when it is no larger.
double CalcLocateScaleRatio(int cols, int rows, int maxArea);

// A model that reads a line of bars and spaces into two heads of scores, bars first: a row for each time step, a
// column for each class, class 0 being the blank.
class QV_CTCModel : public QV_ModelObject {
 public:
  // The shapes of the two heads, in this order: `CtcInferenceOutput::rows1`, `CtcInferenceOutput::cols1`,
  // `CtcInferenceOutput::rows2` and `CtcInferenceOutput::cols2`.
  struct Result {
    int firstHeadRows = 0;
    int firstHeadColumns = 0;
    int secondHeadRows = 0;
    int secondHeadColumns = 0;
  };

  using QV_ModelObject::QV_ModelObject;
  // Writes the heads in row-major order into the buffers. A head larger than its buffer leaves both buffers alone
  // and gives an all-zero result.
  Result RunCTCInference(const QVMatrix& image, std::span<float> firstHead, std::span<float> secondHead) const;
};

struct QV_ModelSetting {
  static constexpr char ModelNameArrayKey[] = "ModelNameArray";

  // The models behind `names`. A name without a model is skipped: the default modes name models, and must work
  // where none is installed.
  static std::vector<QVRef<QV_ModelObject>> SetModels(const QV_QPWParameter* parameters,
                                                      std::span<const std::string> names);
};

}  // namespace quorvex
