#include "platform/imaging/image_process.h"

#include <algorithm>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "platform/imaging/opencv_bridge.h"

namespace quorvex {
namespace {

// A kernel that reaches past the image on both sides only costs time.
cv::Size KernelSize(const QVMatrix& image, int width, int height) {
  return {std::clamp(width, 1, 2 * image.GetCols() + 1), std::clamp(height, 1, 2 * image.GetRows() + 1)};
}

}  // namespace

QVMatrix QVColor::InvertColor(const QVMatrix& image) {
  QVMatrix inverted =
      MapImage(image, image.GetChannels(), [](const cv::Mat& in, cv::Mat& out) { cv::bitwise_not(in, out); });
  inverted.SetBinary(image.IsBinary());
  return inverted;
}

QVMatrix QVColor::ToGray(const QVMatrix& image) {
  if (image.GetChannels() == 1) return image;
  return MapImage(image, 1, [](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, cv::COLOR_RGB2GRAY); });
}

QVMatrix QVColor::ToColour(const QVMatrix& image) {
  if (image.GetChannels() == 3) return image.Clone();
  return MapImage(image, 3, [](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, cv::COLOR_GRAY2RGB); });
}

QVMatrix QVBlur::Morphology(const QVMatrix& image, MorphOperation operation, MorphShape shape, int width, int height) {
  if (image.empty() || operation == MorphOperation::None) return image.Clone();
  const cv::Size size = KernelSize(image, width, height);
  const cv::Mat kernel = cv::getStructuringElement(static_cast<int>(shape), size);
  // The second pass takes the mirrored anchor, so that a kernel of even size does not shift the picture.
  const cv::Point anchor(size.width / 2, size.height / 2);
  const cv::Point mirroredAnchor((size.width - 1) / 2, (size.height - 1) / 2);
  const bool erodeFirst = operation == MorphOperation::Erode || operation == MorphOperation::Open;
  QVMatrix result = MapImage(image, image.GetChannels(), [&](const cv::Mat& in, cv::Mat& out) {
    cv::morphologyEx(in, out, erodeFirst ? cv::MORPH_ERODE : cv::MORPH_DILATE, kernel, anchor);
    if (operation == MorphOperation::Open || operation == MorphOperation::Close) {
      cv::morphologyEx(out, out, erodeFirst ? cv::MORPH_DILATE : cv::MORPH_ERODE, kernel, mirroredAnchor);
    }
  });
  result.SetBinary(image.IsBinary());
  return result;
}

QVMatrix QVBlur::blur(const QVMatrix& image, int width, int height) {
  return MapImage(image, image.GetChannels(), [&](const cv::Mat& in, cv::Mat& out) {
    cv::blur(in, out, KernelSize(image, width, height), {-1, -1}, cv::BORDER_REFLECT);
  });
}

QVMatrix QVBlur::Sharpen(const QVMatrix& image, int width, int height) {
  const QVMatrix mean = blur(image, width | 1, height | 1);
  return MapImage(image, image.GetChannels(),
                  [&](const cv::Mat& in, cv::Mat& out) { cv::addWeighted(in, 2, GetMat(mean), -1, 0, out); });
}

QVHistogram::Histogram QVHistogram::CalcHistogram(const QVMatrix& gray) {
  Histogram histogram{};
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (const std::uint8_t value : std::span(gray.ptr(y), gray.GetCols())) ++histogram[value];
  }
  return histogram;
}

int QVHistogram::CalcOtsuThreshold(const Histogram& histogram) {
  double count = 0;
  double sum = 0;
  for (int level = 0; level < 256; ++level) {
    count += histogram[level];
    sum += static_cast<double>(level) * histogram[level];
  }
  double darkCount = 0;
  double darkSum = 0;
  double bestSeparation = 0;
  int firstBest = 127;
  int lastBest = 127;
  for (int level = 0; level < 255; ++level) {
    darkCount += histogram[level];
    darkSum += static_cast<double>(level) * histogram[level];
    if (darkCount == 0 || darkCount == count) continue;
    const double separation = MathUtils::Square(darkSum * count - sum * darkCount) / (darkCount * (count - darkCount));
    if (separation > bestSeparation) firstBest = level;
    if (separation >= bestSeparation) lastBest = level;
    bestSeparation = std::max(bestSeparation, separation);
  }
  return (firstBest + lastBest) / 2;  // the middle of an empty gap between the two classes
}

QVMatrix QVHistogram::EqualizeHist(const QVMatrix& gray, int lowest, int highest) {
  const Histogram histogram = CalcHistogram(gray);
  const double count = std::max(1, std::accumulate(&histogram[lowest], &histogram[highest] + 1, 0));
  std::array<std::uint8_t, 256> levels{};
  std::fill(levels.begin() + highest, levels.end(), 255);
  for (int level = lowest, darker = 0; level <= highest; darker += histogram[level++]) {
    levels[level] = static_cast<std::uint8_t>(MathUtils::round(255 * (darker + histogram[level] / 2.0) / count));
  }
  return MapImage(gray, 1, [&](const cv::Mat& in, cv::Mat& out) { cv::LUT(in, levels, out); });
}

namespace QV_ImageProcess {

QVMatrix PreprocessGrayImgByMode(const EnhancementParameters& parameters, const QVMatrix& gray) {
  switch (parameters.mode) {
    case GrayscaleEnhancementMode::GrayEqualize:
      return QVHistogram::EqualizeHist(gray);
    case GrayscaleEnhancementMode::GraySmooth:
      return QVBlur::blur(gray, parameters.smoothBlockSizeX, parameters.smoothBlockSizeY);
    case GrayscaleEnhancementMode::SharpenSmooth:
      return QVBlur::blur(QVBlur::Sharpen(gray, parameters.sharpenBlockSizeX, parameters.sharpenBlockSizeY),
                          parameters.smoothBlockSizeX, parameters.smoothBlockSizeY);
    default:
      return gray;
  }
}

QVMatrix GrayscaleTransformedImageByMode(GrayscaleTransformationMode mode, const QVMatrix& gray) {
  return mode == GrayscaleTransformationMode::Inverted ? QVColor::InvertColor(gray) : gray;
}

std::vector<double> GetImgGrayProjection(const QVMatrix& gray, const QVRect& rect, bool darkIsHigh) {
  const QVMatrix part = gray.View(rect);
  std::vector<double> projection(part.GetCols());
  for (int y = 0; y < part.GetRows(); ++y) {
    for (int x = 0; x < part.GetCols(); ++x) projection[x] += part.at(x, y);
  }
  for (double& value : projection) value = darkIsHigh ? 255 - value / part.GetRows() : value / part.GetRows();
  return projection;
}

std::optional<NormalizedImage> BarcodeImgNormalized(const QVMatrix& source, const QuadPoints& corners, int width,
                                                    int height, int marginX, int marginY, Interpolation interpolation) {
  // Enough for a quiet zone, and for an edge that was found a few modules short.
  const auto defaultMargin = [](int side) { return std::clamp(side / 6, 10, 96); };
  if (std::min(width, height) <= 0 || std::max({width, height, marginX, marginY}) > MathUtils::kIntLimit)
    return std::nullopt;
  const int left = marginX < 0 ? defaultMargin(width) : marginX;
  const int top = marginY < 0 ? defaultMargin(height) : marginY;
  const QuadPoints target{{{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}}};
  const auto transform = QVTransform::GetPerspectiveTransform(ToFloat(corners), ToFloat(target));
  if (!transform) return std::nullopt;
  const QVMatrix image = QVTransform::QVWarpPerspective(source, *transform, width + 1 + 2 * left, height + 1 + 2 * top,
                                                        interpolation, kReplicateBorder);
  if (image.empty()) return std::nullopt;
  return NormalizedImage{image, *transform, target};
}

}  // namespace QV_ImageProcess
}  // namespace quorvex
