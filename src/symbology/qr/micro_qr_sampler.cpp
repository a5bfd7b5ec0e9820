#include "symbology/qr/micro_qr_sampler.h"

#include <algorithm>

#include "codec/white_rectangle_detector.h"
#include "codemodel/decode_hints.h"
#include "symbology/qr/finder_pattern_finder.h"
#include "symbology/qr/qr_sampler.h"

namespace quorvex::qcr {
namespace {

using codec::ResultPoint;
using codec::WhiteRectangleDetector;

constexpr int kMicroQrSamplerMinDimension = 11;
constexpr int kMicroQrSamplerMaxDimension = 17;

struct Outline {
  QuadPointsF corners;  // Clockwise from the top left.
  WhiteRectangleDetector::Rectangle bounds;
};

// The symbol is what lies round the image's centre. Its bottom-right module may be light, so that corner is inferred.
std::optional<Outline> FindOutlineInQuietZone(const QVMatrix& image, float moduleSize, const DecodeHints* hints) {
  const auto detector = WhiteRectangleDetector::createAtCentre(image, moduleSize);
  Outline outline;
  if (!detector || !detector->expandRectangle(outline.bounds, hints ? &hints->stop.Atomic() : nullptr, 0, false)) {
    return std::nullopt;
  }
  const auto corners = detector->detect(outline.bounds);
  if (!corners) return std::nullopt;
  const auto& [topLeft, bottomLeft, topRight, bottomRight] = *corners;
  // The top side's offset in whole pixels, as the detector's corners are.
  const QVPointF topSide = ToFloat(TruncPoint(topRight - topLeft));
  outline.corners = {topLeft, topRight, ResultPoint(bottomLeft + topSide), bottomLeft};
  return outline;
}

// Grows a box from inside the smallest symbol that this finder pattern can have, for as long as there is ink beside it.
std::optional<Outline> EstimateMicroQRBounds(const QVMatrix& image, const codec::qrcode::FinderPattern& finder) {
  constexpr float kModulesBeforeCentre = 2.5f;
  constexpr float kModulesAfterCentre = 6.5f;
  constexpr float kWindowModules = 10.5f;
  const float moduleSize = finder.getEstimatedModuleSize();
  const QVPointF centre = ToFloat(TruncPoint(finder.position())), module(moduleSize, moduleSize);
  QVPoint from = TruncPoint(ResultPoint(centre - module * kModulesBeforeCentre));
  QVPoint to = TruncPoint(centre + module * kModulesAfterCentre);
  if (!image.isValidPoint(to)) return std::nullopt;

  const int window = MathUtils::round(kWindowModules * moduleSize);
  const auto lineHasInk = [&](int axis, int position) {
    QVPoint pixel = from;
    pixel[axis] = position;
    for (int i = 0; i < window; ++i, ++pixel[1 - axis]) {
      if (image.IsInk(pixel)) return true;
    }
    return false;
  };
  for (const int axis : {0, 1}) {
    while (lineHasInk(axis, from[axis] - 1)) --from[axis];
    while (lineHasInk(axis, to[axis] + 1)) ++to[axis];
  }
  return Outline{RectangleCorners(from.x, from.y, to.x, to.y), {from.x, to.x, from.y, to.y}};
}

}  // namespace

std::pair<int, int> CountMicroQRModules(const QuadPointsF& corners, QVPointF moduleSize) {
  const auto side = [&](int i) { return ResultPoint::distance(corners[i], corners[(i + 1) % 4]); };
  // Not one mean size for both: a symbol squeezed to three quarters along one side then is miscounted and not read.
  const auto count = [&](int i) { return MathUtils::round((side(i) + side(i + 2)) / moduleSize[i] / 2) | 1; };
  return std::minmax({count(0), count(1)});
}

std::optional<Matrix3> QCRMicroQRModuleSampler::CreateTransform(QVPointF topLeft, QVPointF topRight,
                                                                QVPointF bottomLeft, QVPointF bottomRight,
                                                                int dimensionX, int dimensionY) const {
  return TransformFromOuterCorners({topLeft, topRight, bottomRight, bottomLeft}, dimensionX, dimensionY);
}

std::optional<QCRSamplerResult> QCRMicroQRModuleSampler::DetectCandidate(const QCR_CodeArea& area) const {
  const auto finder = codec::qrcode::FindMicroQRFinderPattern(m_binaryImage, area);
  if (!finder || finder->getEstimatedModuleSize() < 1) return std::nullopt;
  const float moduleSize = finder->getEstimatedModuleSize();

  auto outline = FindOutlineInQuietZone(m_binaryImage, moduleSize, m_pHints);
  // The centre of a small symbol lies in its finder pattern, whose separator can pass for the quiet zone.
  if (!outline || CountMicroQRModules(outline->corners, finder->moduleSize).first < kMicroQrSamplerMinDimension) {
    outline = EstimateMicroQRBounds(m_binaryImage, *finder);
  }
  if (!outline) return std::nullopt;
  const auto& [corners, bounds] = *outline;
  const int dimension = std::min(CountMicroQRModules(corners, finder->moduleSize).second, kMicroQrSamplerMaxDimension);
  if (dimension < kMicroQrSamplerMinDimension) return std::nullopt;
  const auto transform = CreateTransform(corners[0], corners[1], corners[3], corners[2], dimension, dimension);
  if (!transform) return std::nullopt;

  QCRSamplerResult candidate({corners.begin(), corners.end()}, *transform, moduleSize, bounds.right - bounds.left + 1,
                             bounds.down - bounds.up + 1);
  // The rows are sampled from this record, so a square symbol gives its count twice.
  candidate.SetDimensions(dimension, dimension);
  return candidate;
}

bool QCRMicroQRModuleSampler::SampleBits(QCRSamplerResult& candidate, QVMatrix& moduleImage) const {
  return SampleThroughTransform(candidate, moduleImage, QRSamplingOptions(candidate.moduleSize));
}

}  // namespace quorvex::qcr
