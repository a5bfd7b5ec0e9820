/*
 * Runs images through neural networks and turns the float outputs into pixels, regions or score
 * heads. RunNetwork is the shared path: it packs an image into planar floats, runs the network and
 * hands back its outputs. Each kind of model then checks their number and shape before indexing
 * them, and answers a mismatch with an empty or all-zero result rather than an error. Regions come
 * back in the coordinates of the scaled image, so a caller needs the scales from ScaleToInput to
 * map them to the source.
 */
#include "platform/params/model_setting.h"

#include <algorithm>
#include <cmath>

#include "platform/imaging/image_process.h"
#include "platform/imaging/inference.h"
#include "platform/imaging/transform.h"
#include "platform/params/parameter_object.h"

namespace quorvex {
namespace {

// Divides pixels on the way into a network and multiplies the deblur model's floats on the way
// out, so the two directions must keep the same value.
constexpr float kPixelScale = 255.0f;
constexpr float kPadding = 1.0f;  // white, like a quiet zone
constexpr int kColourChannels = 3;

// One plane of floats for each channel of the model; a grey image fills every plane, a colour image is made grey for
// a one-channel model. The scaling to [0, 1] (`QVMatrix::ConvertToNormalize`) is done here while filling the
// planes, and a grey pixel is read into every colour plane rather than made 3-channel first (`QVColor::ConvertColor`).
InferenceTensor PlanarInput(const QVMatrix& image, const QV_ModelConfig& config) {
  const int channels = config.channels;
  const QVMatrix source = channels == 1 ? QVColor::ToGray(image) : image;
  const int width = config.inputWidth;
  const int height = config.inputHeight;
  InferenceTensor input{{1, channels, height, width}, {}};
  // Filling everything first means that the loops below need to touch just the part the image
  // covers.
  input.values.assign(input.GetElementCount(), kPadding);
  // The smaller size wins, so a larger image is cut at the bottom and right: of 300 columns for an
  // input 256 wide, the last 44 are dropped.
  const int rows = std::min(height, source.GetRows());
  const int cols = std::min(width, source.GetCols());
  const int sourceChannels = source.GetChannels();
  for (int channel = 0; channel < channels; ++channel) {
    // A grey source has the last channel 0, so all planes read it; with three channels, plane 2
    // reads channel 2.
    const int from = std::min(channel, sourceChannels - 1);
    // The cast comes first so that the whole product is computed in size_t. For 256 x 32, plane 2
    // starts at 16384.
    float* plane = input.values.data() + static_cast<size_t>(channel) * height * width;
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* row = source.ptr(y);
      for (int x = 0; x < cols; ++x) plane[y * width + x] = row[x * sourceChannels + from] / kPixelScale;
    }
  }
  return input;
}

// The last dimension counts the classes; the others multiply into time steps.
bool ToHead(const QV_ModelObject::Output& output, std::span<float> buffer, int& rows, int& cols) {
  // Nothing is copied here, which lets the caller check both heads before it writes to either
  // buffer.
  if (output.shape.empty() || output.shape.back() < 1 || output.values.size() > buffer.size()) return false;
  cols = output.shape.back();
  // A shape of 1 x 80 x 16 holds 1280 values, which gives 80 rows of 16 columns.
  rows = static_cast<int>(output.values.size() / static_cast<size_t>(cols));
  return true;
}

}  // namespace

QV_ModelObject::QV_ModelObject(QV_ModelConfig config, QV_ModelArgs args, std::shared_ptr<const QVInferenceNet> net)
    : m_config(std::move(config)), m_args(args), m_net(std::move(net)) {}

QV_ModelObject::~QV_ModelObject() = default;

QVMatrix QV_ModelObject::Scale(const QVMatrix& image, double factor) const {
  if (image.empty()) return {};
  // An input height of 32 and an image of 64 rows give 0.5.
  if (factor <= 0) factor = static_cast<double>(m_config.inputHeight) / image.GetRows();
  // The factor is still 0 when the description has no input height; there is no size to scale to
  // then.
  if (factor <= 0) return {};
  return QVTransform::Scale(image, factor, factor);
}

QV_ModelObject::ScaledImage QV_ModelObject::ScaleToInput(const QVMatrix& image) const {
  const QV_ModelConfig& config = GetModelConfig();
  if (image.empty() || config.inputWidth < 1 || config.inputHeight < 1) return {};
  // The smaller ratio makes both sides fit. An image of 512 x 128 for an input of 256 x 32 has
  // ratios 0.5 and 0.25, and becomes 128 x 32.
  const double factor = std::min(static_cast<double>(config.inputWidth) / image.GetCols(),
                                 static_cast<double>(config.inputHeight) / image.GetRows());
  ScaledImage scaled;
  scaled.image = QVTransform::Scale(image, factor, factor);
  // Rounding may leave a pixel over the input; it is cut there, so the factor comes from the sizes themselves.
  scaled.scaleX = static_cast<float>(scaled.image.GetCols()) / image.GetCols();
  scaled.scaleY = static_cast<float>(scaled.image.GetRows()) / image.GetRows();
  return scaled;
}

std::vector<QV_ModelObject::Output> QV_ModelObject::RunNetwork(const QVMatrix& image) const {
  if (!m_net || image.empty()) return {};
  std::vector<Output> outputs;
  for (InferenceTensor& tensor : m_net->Run(PlanarInput(image, m_config))) {
    outputs.push_back({std::move(tensor.shape), std::move(tensor.values)});
  }
  return outputs;
}

// The model's floats go back to 8 bits (`QVMatrix::ConvertToNormalize` with 255) in the loop below, rounded and
// clamped.
QVMatrix QV_DeblurModel::RunDeblurInference(const QVMatrix& image) const {
  const std::vector<Output> outputs = RunNetwork(image);
  const QV_ModelConfig& config = GetModelConfig();
  const int rows = config.inputHeight * config.upsamplingFactor;
  const int cols = config.inputWidth * config.upsamplingFactor;
  // The loop below computes its indices from rows and cols alone, so the shape must match exactly
  // or it would read outside the values.
  if (outputs.size() != 1 || outputs[0].shape != std::vector<int>{1, kColourChannels, rows, cols}) return {};
  // The memory may start uninitialized because the loops write every channel of every pixel.
  QVMatrix result = QVMatrix::Uninitialized(rows, cols, kColourChannels);
  const std::vector<float>& values = outputs[0].values;
  const size_t planeSize = static_cast<size_t>(rows) * cols;
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = result.ptr(y);
    for (int x = 0; x < cols; ++x) {
      for (int channel = 0; channel < kColourChannels; ++channel) {
        const float value = values[channel * planeSize + static_cast<size_t>(y) * cols + x] * kPixelScale;
        // 0.5 becomes 127.5 and rounds to 128, while 1.2 becomes 306 and is clamped to 255.
        // Without the clamp, the cast to 8 bits would wrap 306 to 50. The bounds are long because
        // lround returns long.
        row[x * kColourChannels + channel] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
    }
  }
  return result;
}

QV_LocalizationModel::~QV_LocalizationModel() = default;

std::vector<QV_LocalizationModel::Region> QV_LocalizationModel::RunLocalizationInference(const QVMatrix& scaled,
                                                                                         float threshold) const {
  const std::vector<Output> outputs = RunNetwork(scaled);
  std::vector<Region> regions;
  if (outputs.size() != 1 || outputs[0].shape.empty() || outputs[0].shape.back() != kRegionValues) return regions;
  const std::vector<float>& values = outputs[0].values;
  for (size_t start = 0; start + kRegionValues <= values.size(); start += kRegionValues) {
    const float* row = values.data() + start;
    // A corner far beyond any input is no answer of the network.
    constexpr float kMaxCoordinate = 1e6f;
    // NaN and infinity fail this comparison too, so the rounded corners below always fit an int.
    if (!std::all_of(row, row + 8, [](float v) { return std::abs(v) < kMaxCoordinate; })) continue;
    Region region;
    for (int k = 0; k < 4; ++k) {
      region.points[k] =
          QVPoint(static_cast<int>(std::lround(row[2 * k])), static_cast<int>(std::lround(row[2 * k + 1])));
    }
    const float label = row[8];
    region.confidence = row[9];
    // The negated comparison also drops a NaN confidence, which `confidence < threshold` would let
    // through. A confidence equal to the threshold is kept.
    if (!std::isfinite(label) || label < 0 || !(region.confidence >= threshold)) continue;
    region.label = static_cast<int>(label);
    regions.push_back(region);
  }
  return regions;
}

double CalcLocateScaleRatio(int cols, int rows, int maxArea) {
  // Multiplied as double, since the product of two large sides can overflow an int.
  const double area = static_cast<double>(cols) * rows;
  if (area <= maxArea || area <= 0) return 1.0;
  // The root is there because the factor applies to both sides: 4000 x 3000 with a limit of
  // 3,000,000 has an area ratio of 0.25 and a factor of 0.5, giving 2000 x 1500.
  return std::sqrt(maxArea / area);
}

QV_CTCModel::Result QV_CTCModel::RunCTCInference(const QVMatrix& image, std::span<float> firstHead,
                                                 std::span<float> secondHead) const {
  const std::vector<Output> outputs = RunNetwork(image);
  Result result;
  if (outputs.size() != 2) return {};
  // Both heads are checked before the first copy, so a bad second head leaves the first buffer
  // untouched. The failure returns a fresh result because `result` may already hold the first
  // head's size.
  if (!ToHead(outputs[0], firstHead, result.firstHeadRows, result.firstHeadColumns) ||
      !ToHead(outputs[1], secondHead, result.secondHeadRows, result.secondHeadColumns))
    return {};
  // What lies in a buffer beyond rows times columns keeps its old content.
  std::ranges::copy(outputs[0].values, firstHead.begin());
  std::ranges::copy(outputs[1].values, secondHead.begin());
  return result;
}

std::vector<QVRef<QV_ModelObject>> QV_ModelSetting::SetModels(const QV_QPWParameter* parameters,
                                                              std::span<const std::string> names) {
  std::vector<QVRef<QV_ModelObject>> models;
  if (!parameters) return models;
  for (const std::string& name : names) {
    // The order of `names` is kept, but a skipped name moves the later models up, so an index into
    // the result is not an index into `names`.
    if (QVRef<QV_ModelObject> model = parameters->GetModel(name)) models.push_back(std::move(model));
  }
  return models;
}

}  // namespace quorvex
