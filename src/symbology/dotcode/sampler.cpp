#include "symbology/dotcode/sampler.h"

#include <algorithm>

#include "codemodel/code_area.h"
#include "platform/core/timeout_checker.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinModules = 5;
constexpr int kMaxSide = 6848;
constexpr long kMaxModules = 200000;
// What the dot matrix alone, or a failed sampling, says of the symbol.
constexpr int kSamplerDotMatrixConfidence = 80;
constexpr int kUnsampledConfidence = 90;

// A negative coordinate becomes 0, as a result point's always does.
codec::ResultPoint PointOf(QVPoint point) { return codec::ResultPoint(point); }

std::vector<codec::ResultPoint> PointsOf(const QuadPoints& corners) {
  return {PointOf(corners[0]), PointOf(corners[1]), PointOf(corners[2]), PointOf(corners[3])};
}

bool IsOdd(int value) { return value % 2 != 0; }

}  // namespace

std::optional<DotGridSize> SettleDotCodeDimensions(DotGridSize counted, DotGridSize measured) {
  const auto usable = [](DotGridSize size) {
    return size.columns >= kMinModules && size.rows >= kMinModules && IsOdd(size.columns + size.rows);
  };
  std::optional<DotGridSize> dimensions;
  if (usable(counted))
    dimensions = counted;
  else if (usable(measured))
    dimensions = measured;
  if (dimensions && (dimensions->columns > kMaxSide || dimensions->rows > kMaxSide ||
                     static_cast<long>(dimensions->columns) * dimensions->rows > kMaxModules)) {
    dimensions.reset();
  }
  return dimensions;
}

DotCodeSmapler::DotCodeSmapler(const QVMatrix& binaryImage, const QVMatrix& greyImage, const DecodeHints* hints,
                               const QVTimeoutChecker* timeoutChecker)
    : QCRBarocdeModuleSampler(binaryImage, greyImage, hints),
      m_pTimeoutChecker(timeoutChecker),
      m_contourImage(binaryImage.Clone()) {}

std::optional<Matrix3> DotCodeSmapler::CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft,
                                                       QVPointF bottomRight, int dimensionX, int dimensionY) const {
  return TransformFromOuterCorners({topLeft, topRight, bottomRight, bottomLeft}, dimensionX, dimensionY);
}

bool DotCodeSmapler::IsTimeUp() const { return IsNeedExiting(m_pTimeoutChecker); }

// Warps the found corners onto an upright rectangle at the first corner and builds the grid in the warped image.
QuadPoints DotCodeSmapler::StraightenAndBuildGrid(QuadPoints& found, QuadPoints& upright, DotGridSize& size,
                                                  float moduleSize) {
  const auto& [a0, a1, a2, a3] = found;
  const int width = MathUtils::trunc(std::max(a0.DistanceTo(a1), a2.DistanceTo(a3)));
  const int height = MathUtils::trunc(std::max(a0.DistanceTo(a3), a1.DistanceTo(a2)));
  upright = {a0, QVPoint{a0.x + width, a0.y}, QVPoint{a0.x + width, a0.y + height}, QVPoint{a0.x, a0.y + height}};
  const auto warp = QVTransform::GetPerspectiveTransform(ToFloat(found), ToFloat(upright));
  // Corners that lie on one line have no perspective transform: the grid is then built from them on the image as given.
  if (!warp) {
    upright[0].x = -1;
    BuildDotGrid(found, found, size, moduleSize);
    return upright;
  }
  // The symbol keeps on its right and lower side the margin that it has on its left and upper side.
  m_binaryImage =
      QVTransform::QVWarpPerspective(m_binaryImage, *warp, 2 * a0.x + width, 2 * a0.y + height, Interpolation::Nearest);
  m_warpInverse = warp->Inverted();
  m_contourImage = m_binaryImage.Clone();
  if (!m_greyImage.empty()) m_greyTransform = m_warpInverse;
  const QuadPoints rectangle = upright;
  BuildDotGrid(upright, upright, size, moduleSize);
  return rectangle;
}

std::optional<QCRSamplerResult> DotCodeSmapler::SampleModules(const QCR_CodeArea& area) {
  const float moduleSize = area.moduleSize;
  if (moduleSize <= 0) return std::nullopt;
  const QuadPoints& vertices = area.GetVertices();
  QuadPoints found = {QVPoint{-1, 0}, {}, {}, {}};
  LocateDotCorners(vertices, found, moduleSize);
  if (IsTimeUp()) return std::nullopt;

  QuadPoints upright = {QVPoint{-1, 0}, {}, {}, {}};
  QuadPoints rectangle = upright;
  DotGridSize size;
  if (found[0].x == -1)
    BuildDotGrid(vertices, found, size, moduleSize);
  else
    rectangle = StraightenAndBuildGrid(found, upright, size, moduleSize);

  std::vector<codec::ResultPoint> corners;
  std::vector<codec::ResultPoint> original;
  const bool warped = found[0].x >= 0 && m_warpInverse;
  const bool straightened = warped && upright[0].x >= 0;
  if (found[0].x < 0) {
    m_warpInverse.reset();
    m_greyTransform.reset();
    corners = original = PointsOf(vertices);
    size = {-1, -1};
  } else {
    // The warped image is the one sampled: when the grid left no corners in it, the found corners are sampled where
    // the warp put them, on the upright rectangle; taken as found they would sample a turned symbol off its dots.
    corners = PointsOf(straightened ? upright : warped ? rectangle : found);
    original = PointsOf(found);
  }
  m_cornerPoints = original;

  const int widthPixels = MathUtils::round(codec::ResultPoint::distance(corners[0], corners[1]));
  const int heightPixels = MathUtils::round(codec::ResultPoint::distance(corners[0], corners[3]));
  const DotGridSize measured = {MathUtils::round(widthPixels / moduleSize),
                                MathUtils::round(heightPixels / moduleSize)};
  if (m_dotMatrix && (m_dotMatrix->getWidth() < kMinModules || m_dotMatrix->getHeight() < kMinModules)) {
    m_dotMatrix.reset();
  }

  // Without corners the counts are (-1, -1) and only the measured size can serve. Corners that lie on one line give
  // no transform to sample through; they leave the dot matrix alone, as unsettled dimensions do.
  const std::optional<DotGridSize> dimensions = SettleDotCodeDimensions(size, measured);
  const auto transform = dimensions ? CreateTransform(corners[0], corners[1], corners[3], corners[2],
                                                      dimensions->columns, dimensions->rows)
                                    : std::nullopt;
  if (!transform) {
    QCRSamplerResult fallback(m_dotMatrix.value_or(codec::BitMatrix{}), m_cornerPoints);
    fallback.moduleSize = moduleSize;
    fallback.confidence = kSamplerDotMatrixConfidence;
    fallback.SetDimensions(-1, -1);
    return fallback;
  }

  // The transform leads into the image sampled, but the corners are reported in the image given: those of the
  // straightened image would put the box of a turned symbol somewhere else in the picture, and the reader reports
  // these corners as the symbol's. The found corners are in the image given already.
  if (straightened) {
    for (codec::ResultPoint& corner : corners) corner = codec::ResultPoint(m_warpInverse->Map(QVPointF(corner)));
  } else if (warped) {
    corners = original;
  }
  QCRSamplerResult result(std::move(corners), *transform, moduleSize, widthPixels, heightPixels);
  result.SetDimensions(dimensions->columns, dimensions->rows);
  return result;
}

bool DotCodeSmapler::SampleBitMatrix(QCRSamplerResult& result, QVMatrix& moduleImage) const {
  if (result.dimensionX <= 0 || result.dimensionY <= 0 || !result.transform) return false;
  codec::SampledGrid grid = SampleGrid(moduleImage, result.dimensionX, result.dimensionY, *result.transform,
                                       {.markOutside = result.mayLeaveImage});
  if (grid.bits.empty()) {
    result.bits = m_dotMatrix.value_or(codec::BitMatrix{});
    result.confidence = kUnsampledConfidence;
    return false;
  }
  result.bits = std::move(grid.bits);
  result.confidence = grid.score;
  return true;
}

}  // namespace quorvex::qcr
