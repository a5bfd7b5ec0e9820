#include "symbology/pdf417/region_standardisation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "codemodel/area_image.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

// The first crop leaves this much room, in pixels of the area's own image, for the rotation to fill.
constexpr int kCropMargin = 32;
// The second keeps a quiet zone of this much around the corners.
constexpr int kUprightMargin = 16;
// Smaller turns are not worth the interpolation.
constexpr double kMinTurnDegrees = 1.0;
// An edge is axis-aligned when its short component is below this share of its long one.
constexpr float kMaxAxisSlant = 0.01f;

void MovePoints(SidePoints* points, const auto& move) {
  if (!points) return;
  for (std::vector<QVPointF>* side : {&points->left, &points->right}) {
    for (QVPointF& point : *side) point = move(point);
  }
}

QVPointF Midpoint(QVPointF a, QVPointF b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Degrees from 0 to 360 of the line from the middle of the left side to the middle of the right one.
double LongAxisDegrees(const QuadPointsF& corners) {
  const QVPointF along = Midpoint(corners[1], corners[2]) - Midpoint(corners[0], corners[3]);
  const double degrees = std::atan2(along.y, along.x) * 180 / std::numbers::pi;
  return degrees < 0 ? degrees + 360 : degrees;
}

bool HasAxisAlignedEdges(const QuadPointsF& corners) {
  for (size_t i = 0; i < corners.size(); ++i) {
    const QVPointF edge = corners[(i + 1) % corners.size()] - corners[i];
    const float a = std::abs(edge.x), b = std::abs(edge.y);
    // A point-like edge has no direction at all.
    if (std::max(a, b) == 0 || std::min(a, b) / std::max(a, b) >= kMaxAxisSlant) return false;
  }
  return true;
}

StandardRegion CropAroundCorners(const StandardRegion& turned, int margin, SidePoints* points) {
  float minX = turned.corners[0].x, maxX = minX, minY = turned.corners[0].y, maxY = minY;
  for (const QVPointF corner : turned.corners) {
    minX = std::min(minX, corner.x), maxX = std::max(maxX, corner.x);
    minY = std::min(minY, corner.y), maxY = std::max(maxY, corner.y);
  }
  minX = std::max(minX - margin, 0.0f), minY = std::max(minY - margin, 0.0f);
  maxX = std::min(maxX + margin, turned.image.GetCols() - 1.0f);
  maxY = std::min(maxY + margin, turned.image.GetRows() - 1.0f);
  const QVRect rect{static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX - minX + 1),
                    static_cast<int>(maxY - minY + 1)};
  const auto move = [&](QVPointF point) { return QVPointF{point.x - minX, point.y - minY}; };
  MovePoints(points, move);
  StandardRegion upright{turned.image.Crop(rect), {}};
  std::ranges::transform(turned.corners, upright.corners.begin(), move);
  return upright;
}

}  // namespace

std::optional<StandardRegion> GetRotatedRegionImage(const QVMatrix& source, const QCR_CodeArea& area, int scale,
                                                    SidePoints* points) {
  return RotateRegionImage(CropRotatedRegion(source, area, scale, points), scale, points);
}

StandardRegion CropRotatedRegion(const QVMatrix& source, const QCR_CodeArea& area, int scale, SidePoints* points) {
  const int width = source.GetCols(), height = source.GetRows();
  int minX = width, maxX = 0, minY = height, maxY = 0;
  for (const QVPoint vertex : area.GetVertices()) {
    minX = std::min(minX, vertex.x), maxX = std::max(maxX, vertex.x);
    minY = std::min(minY, vertex.y), maxY = std::max(maxY, vertex.y);
  }
  minX *= scale, maxX *= scale, minY *= scale, maxY *= scale;
  // At the scale of 1, an area found in a smaller image of its own gets the margin of that image's pixels.
  int factor = scale;
  if (scale == 1 && !area.codeImage.empty()) {
    factor = static_cast<int>(std::round(static_cast<double>(width) / area.codeImage.GetCols()));
  }
  const int margin = kCropMargin * factor;
  const int x0 = std::max(minX - margin, 0), y0 = std::max(minY - margin, 0);
  const int x1 = std::min(maxX + margin, width - 1), y1 = std::min(maxY + margin, height - 1);
  StandardRegion crop{source.Crop({x0, y0, x1 - x0 + 1, y1 - y0 + 1}), {}};
  const QuadPoints& vertices = area.GetVertices();
  for (size_t i = 0; i < vertices.size(); ++i) {
    crop.corners[i] =
        QVPointF(static_cast<float>(vertices[i].x * scale - x0), static_cast<float>(vertices[i].y * scale - y0));
  }
  MovePoints(points, [&](QVPointF point) { return QVPointF{point.x - x0, point.y - y0}; });
  return crop;
}

std::optional<StandardRegion> RotateRegionImage(const StandardRegion& crop, int scale, SidePoints* points) {
  StandardRegion turned = crop;
  const double degrees = LongAxisDegrees(crop.corners);
  if (degrees >= kMinTurnDegrees) {
    Matrix3 rotation;
    const Interpolation interpolation = crop.image.IsBinary() ? Interpolation::Nearest : Interpolation::Linear;
    turned.image = QVTransform::Rotate(crop.image, degrees, interpolation, &rotation);
    // Corners and points follow the pixels through the rotation's own matrix, which turns about the middle pixel,
    // ((width - 1) / 2, (height - 1) / 2); turned about (width / 2, height / 2) they would lie up to half a pixel off.
    turned.corners = rotation.Map(crop.corners);
    MovePoints(points, [&](QVPointF point) { return rotation.Map(point); });
  } else {
    turned.image = crop.image.Clone();
  }
  const int margin = kUprightMargin * scale;
  if (HasAxisAlignedEdges(turned.corners)) return CropAroundCorners(turned, margin, points);

  auto normalised = NormalizeCodeAreaImage(turned.image, turned.corners, margin, family::kPdf417);
  if (!normalised) return std::nullopt;
  MovePoints(points, [&](QVPointF point) { return normalised->transform.Map(point); });
  return StandardRegion{std::move(normalised->image), normalised->corners};
}

}  // namespace quorvex::qcr
