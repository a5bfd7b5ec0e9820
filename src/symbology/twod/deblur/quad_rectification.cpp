#include "symbology/twod/deblur/quad_rectification.h"

#include <algorithm>
#include <cstdint>

namespace quorvex::qcr {
namespace {

// The rectangle keeps a margin of the surroundings around the corners.
constexpr int kMargin = 16;
constexpr int64_t kMaxTargetPixels = 50'000'000;
// The warped image may be at most this many times the source, and this many pixels, each way.
constexpr int kMaxGrowth = 5;
constexpr int kMaxWarpedSide = 10'000;

}  // namespace

std::optional<QuadWarp> WarpQuadToRectangle(const QVMatrix& image, const CodeCornersI& corners, float aspect) {
  const int columns = image.GetCols(), rows = image.GetRows();
  const std::array<QVPoint, 4> points = corners.Clockwise();
  const auto [minX, maxX] = std::ranges::minmax(points, {}, &QVPoint::x);
  const auto [minY, maxY] = std::ranges::minmax(points, {}, &QVPoint::y);
  int width = std::min(columns - 1, maxX.x + kMargin) - std::max(minX.x - kMargin, 0);
  int height = std::min(rows - 1, maxY.y + kMargin) - std::max(minY.y - kMargin, 0);
  if (aspect > 0) {
    if (static_cast<float>(height) * aspect > static_cast<float>(width)) {
      width = MathUtils::round(static_cast<float>(height) * aspect);
    } else {
      height = MathUtils::round(static_cast<float>(width) / aspect);
    }
  }
  // An image a pixel wide or high leaves no rectangle to map onto.
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxTargetPixels) return std::nullopt;

  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const CodeCornersF target{{0, 0}, {w, 0}, {w, h}, {0, h}};
  const std::optional<Matrix3> toTarget = QVTransform::GetPerspectiveTransform(ToFloat(points), target.Clockwise());
  // Three corners on a line map onto no rectangle.
  if (!toTarget) return std::nullopt;
  // The whole source image is kept, at non-negative coordinates.
  const float c = static_cast<float>(columns), r = static_cast<float>(rows);
  const std::array<QVPointF, 4> imageCorners = toTarget->Map(QuadPointsF{{{0, 0}, {0, r}, {c, 0}, {c, r}}});
  const auto [lowX, highX] = std::ranges::minmax(imageCorners, {}, &QVPointF::x);
  const auto [lowY, highY] = std::ranges::minmax(imageCorners, {}, &QVPointF::y);
  const Matrix3 transform = Matrix3::Translation(-lowX.x, -lowY.y) * *toTarget;
  const int warpedWidth = MathUtils::round(highX.x - lowX.x);
  const int warpedHeight = MathUtils::round(highY.y - lowY.y);
  // Too large a warped image, or one flattened to less than a pixel (beyond what the limits ask), is refused.
  if (warpedWidth > std::min(kMaxGrowth * columns, kMaxWarpedSide) ||
      warpedHeight > std::min(kMaxGrowth * rows, kMaxWarpedSide) || warpedWidth <= 0 || warpedHeight <= 0) {
    return std::nullopt;
  }
  QVMatrix warped = QVTransform::QVWarpPerspective(image, transform, warpedWidth, warpedHeight);
  if (warped.empty()) return std::nullopt;  // an empty source gives nothing to warp
  const std::array<QVPointF, 4> moved = transform.Map(ToFloat(points));
  return QuadWarp{std::move(warped), CodeCornersF::FromClockwise(moved), transform};
}

}  // namespace quorvex::qcr
