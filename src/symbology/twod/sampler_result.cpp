#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

using codec::ResultPoint;

QCRSamplerResult::QCRSamplerResult(std::vector<ResultPoint> points, const Matrix3& transform, float moduleSize,
                                   int width, int height)
    : points(std::move(points)), transform(transform), moduleSize(moduleSize), width(width), height(height) {}

QCRSamplerResult::QCRSamplerResult(codec::BitMatrix sampledBits, std::vector<ResultPoint> corners)
    : bits(std::move(sampledBits)), points(std::move(corners)) {
  if (points.size() < 4) return;
  const auto side = [&](int i) { return ResultPoint::distance(points[i], points[(i + 1) % 4]); };
  width = MathUtils::trunc((side(0) + side(2)) / 2);
  height = MathUtils::trunc((side(1) + side(3)) / 2);
}

bool QCRSamplerResult::SetCornerPoints(std::span<const ResultPoint> corners) {
  if (corners.size() < 4) return false;
  points = std::vector(corners.begin(), corners.begin() + 4);
  return true;
}

void QCRSamplerResult::SetDimensions(int columns, int rows) {
  dimensionX = columns;
  dimensionY = rows;
}

}  // namespace quorvex::qcr
