/*
 * Loads an ONNX model through OpenCV's DNN module and runs it on plain float tensors. Load builds
 * the network and records the names of its output layers, which Run later passes to the forward
 * pass. Run wraps the input in a matrix header, takes the network's mutex, and copies the results
 * into tensors of their own. OpenCV exceptions become an error text in Load and an empty result in
 * Run.
 */
#include "platform/imaging/inference.h"

#include <functional>
#include <mutex>
#include <numeric>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "platform/imaging/opencv_bridge.h"

namespace quorvex {

struct QVInferenceNet::Network {
  cv::dnn::Net net;
  std::vector<std::string> outputNames;
  std::mutex turn;  // a network keeps the state of its last run
};

size_t InferenceTensor::GetElementCount() const {
  if (shape.empty()) return 0;
  // A negative dimension counts as zero: {1, 3, 32, 32} gives 3072, {1, -1, 32} gives 0.
  return std::accumulate(shape.begin(), shape.end(), size_t{1}, [](size_t count, int dimension) {
    return count * static_cast<size_t>(std::max(0, dimension));
  });
}

namespace {

// OpenCV also reports a network that it can't import on the console, and the library prints nothing. Its log level
// is global, so it is lowered only while a network is read.
class SilentOpenCvLog {
 public:
  SilentOpenCvLog() : m_lock(Mutex()), m_level(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}
  ~SilentOpenCvLog() { cv::utils::logging::setLogLevel(m_level); }
  SilentOpenCvLog(const SilentOpenCvLog&) = delete;
  SilentOpenCvLog& operator=(const SilentOpenCvLog&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Declared before the level, so the lock is taken before the level is swapped and released after
  // it is restored.
  std::lock_guard<std::mutex> m_lock;
  cv::utils::logging::LogLevel m_level;
};

}  // namespace

QVInferenceNet::QVInferenceNet(std::unique_ptr<Network> network) : m_network(std::move(network)) {}

// Defined here because deleting the network needs its complete type, which the header only
// declares.
QVInferenceNet::~QVInferenceNet() = default;

QVInferenceNet::LoadResult QVInferenceNet::Load(const std::string& path) {
  auto network = std::make_unique<Network>();
  try {
    const SilentOpenCvLog silent;
    network->net = cv::dnn::readNetFromONNX(path);
    network->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    network->outputNames = network->net.getUnconnectedOutLayersNames();
  } catch (const cv::Exception& failure) {
    return {nullptr, failure.err};
  }
  if (network->net.empty() || network->outputNames.empty()) return {nullptr, "the network has no outputs"};
  return {std::shared_ptr<QVInferenceNet>(new QVInferenceNet(std::move(network))), {}};
}

namespace {

InferenceTensor ToTensor(const cv::Mat& blob) {
  InferenceTensor tensor;
  tensor.shape.assign(blob.size.p, blob.size.p + blob.dims);
  const cv::Mat values = blob.isContinuous() ? blob : blob.clone();
  const auto* first = values.ptr<float>();
  tensor.values.assign(first, first + values.total());
  return tensor;
}

}  // namespace

std::vector<InferenceTensor> QVInferenceNet::Run(const InferenceTensor& input) const {
  // The matrix below reads as many floats as the shape says: {2, 3} needs exactly 6 values.
  if (input.shape.empty() || input.values.size() != input.GetElementCount()) return {};
  cv::Mat blob(static_cast<int>(input.shape.size()), input.shape.data(), CV_32F,
               const_cast<float*>(input.values.data()));
  std::vector<cv::Mat> outputs;
  try {
    // One lock spans both calls, or another thread could replace the input before the forward
    // pass.
    const std::lock_guard lock(m_network->turn);
    OnThisThread([&] {
      m_network->net.setInput(blob);
      m_network->net.forward(outputs, m_network->outputNames);
    });
  } catch (const cv::Exception&) {
    return {};
  }
  std::vector<InferenceTensor> tensors;
  for (const cv::Mat& output : outputs) {
    // One output that isn't 32-bit float discards them all.
    if (output.depth() != CV_32F) return {};
    tensors.push_back(ToTensor(output));
  }
  return tensors;
}

}  // namespace quorvex
