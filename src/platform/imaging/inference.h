#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvex {

// A dense float array in row-major order, with its dimensions, outermost first (the model input `QVArray` of float).
struct InferenceTensor {
  std::vector<int> shape;
  std::vector<float> values;

  size_t GetElementCount() const;
};

// A neural network read from an ONNX file (`QV_DNNModle`, `QV_ModelWrapper`, `QV_LocalizationModelWrapper`). One
// network may be run from several threads; runs take turns. It is the one wrapper of every model: the localisation and
// deblurring callers shape their own input and read their own outputs (the deblurring one through
// QV_ModelSetting::RunDeblurInference).
class QVInferenceNet {
 public:
  struct LoadResult {
    std::shared_ptr<QVInferenceNet> net;  // null when the file could not be read
    std::string error;
  };

  ~QVInferenceNet();
  static LoadResult Load(const std::string& path);

  // The network's outputs, in the order of its graph, for one input. Empty when the network refuses the input.
  std::vector<InferenceTensor> Run(const InferenceTensor& input) const;

 private:
  struct Network;
  explicit QVInferenceNet(std::unique_ptr<Network> network);

  std::unique_ptr<Network> m_network;
};

}  // namespace quorvex
