/*
 * Fills one result record in stages: a constructor stores what a locator, sampler or dot-grid
 * search has found, and the setters later replace corners, module counts or size candidates
 * without recomputing any other field.
 */
#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

using codec::ResultPoint;

QCRSamplerResult::QCRSamplerResult(std::vector<ResultPoint> points, const Matrix3& transform, float moduleSize,
                                   int width, int height)
    : points(std::move(points)), transform(transform), moduleSize(moduleSize), width(width), height(height) {}

QCRSamplerResult::QCRSamplerResult(codec::BitMatrix sampledBits, std::vector<ResultPoint> corners)
    : bits(std::move(sampledBits)), points(std::move(corners)) {
  // With fewer than four points the bits and points are kept, but width and height stay 0.
  if (points.size() < 4) return;
  const auto side = [&](int i) { return ResultPoint::distance(points[i], points[(i + 1) % 4]); };
  // Sides 0 and 2 are the top and bottom; lengths of 10 and 11 average 10.5 and are stored as 10.
  width = MathUtils::trunc((side(0) + side(2)) / 2);
  height = MathUtils::trunc((side(1) + side(3)) / 2);
}

// The pair is swapped on storing: (21, 30) gives dimensionX 30 and dimensionY 21.
QCRSamplerResult::QCRSamplerResult(std::vector<QVPointF> gridPoints, std::vector<DotRecord> records,
                                   std::pair<int, int> dimensions, bool leadParity, std::vector<int> dotIds,
                                   std::pair<int, int> dotOffset)
    : dimensionX(dimensions.second),
      dimensionY(dimensions.first),
      dots{std::move(gridPoints), std::move(records), leadParity, std::move(dotIds), dotOffset, {}} {}

bool QCRSamplerResult::SetCornerPoints(std::span<const ResultPoint> corners) {
  if (corners.size() < 4) return false;
  // The copy is complete before the old list is replaced, so the span may view points itself.
  points = std::vector(corners.begin(), corners.begin() + 4);
  return true;
}

void QCRSamplerResult::SetDimensions(int columns, int rows) {
  dimensionX = columns;
  dimensionY = rows;
}

void QCRSamplerResult::SetDotGridData(std::vector<std::pair<int, int>> sizeCandidates) {
  dots.sizeCandidates = std::move(sizeCandidates);
}

}  // namespace quorvex::qcr
