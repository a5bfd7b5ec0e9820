#include "codemodel/geometry.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

bool LiesBetweenEnds(const QV_LineSegmentEnhanced& segment, QVPoint point) {
  const int axis = segment.GetLineDirectionStatus();
  const auto [low, high] = std::minmax({segment.Start()[axis], segment.End()[axis]});
  return point[axis] >= low && point[axis] <= high;
}

}  // namespace

namespace {

// Products of the end points are formed in 64 bits, so ends far beyond any image still work. Nothing for parallel
// lines.
std::optional<QVPointF> CrossingOfLines(const QV_LineSegmentEnhanced& first, const QV_LineSegmentEnhanced& second) {
  const auto line = [](const QV_LineSegmentEnhanced& segment) {
    const std::int64_t x1 = segment.Start().x, y1 = segment.Start().y;
    const std::int64_t x2 = segment.End().x, y2 = segment.End().y;
    return std::array{y1 - y2, x2 - x1, y1 * x2 - x1 * y2};
  };
  const auto [a1, b1, c1] = line(first);
  const auto [a2, b2, c2] = line(second);
  const std::int64_t d = a1 * b2 - b1 * a2;
  if (d == 0) return std::nullopt;
  const std::int64_t nx = b2 * c1 - b1 * c2;
  const std::int64_t ny = a1 * c2 - a2 * c1;
  return QVPointF(static_cast<float>(static_cast<double>(nx) / static_cast<double>(d)),
                  static_cast<float>(static_cast<double>(ny) / static_cast<double>(d)));
}

// Without a size (-1) every point is inside. The far edges of the widened image are outside.
bool InsideWidenedImage(QVPointF point, int width, int height, float margin) {
  if (width == -1 || height == -1) return true;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return !(point.x < -w * margin || point.x >= w * (1 + margin) || point.y < -h * margin ||
           point.y >= h * (1 + margin));
}

}  // namespace

bool CalcLineSegmentIntersection(const QV_LineSegmentEnhanced& first, const QV_LineSegmentEnhanced& second,
                                 QVPointF& point, int width, int height, float tolerance) {
  const std::optional<QVPointF> crossing = CrossingOfLines(first, second);
  if (!crossing) return false;
  point = *crossing;
  return InsideWidenedImage(point, width, height, tolerance);
}

std::optional<QVPoint> IntersectLineSegments(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  QVPoint point;
  if (!IntersectLineSegments(a, b, point, -1, -1)) return std::nullopt;
  return point;
}

bool IntersectLineSegments(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b, QVPoint& point, int width,
                           int height, float margin) {
  const std::optional<QVPointF> crossing = CrossingOfLines(a, b);
  // A crossing this far out lies beyond every image and beyond the range that coordinates are converted to int in: it
  // counts as parallel lines, which leave the point as it was.
  constexpr float kLimit = MathUtils::kIntLimit;
  if (!crossing || !(std::abs(crossing->x) < kLimit && std::abs(crossing->y) < kLimit)) return false;
  // The unrounded point is tested, and written whether or not it is inside.
  point = RoundPoint(*crossing);
  return InsideWidenedImage(*crossing, width, height, margin);
}

std::optional<QV_LineSegmentEnhanced> CutLineBetween(const QV_LineSegmentEnhanced& line,
                                                     const QV_LineSegmentEnhanced& first,
                                                     const QV_LineSegmentEnhanced& second) {
  const std::optional<QVPoint> start = IntersectLineSegments(line, first);
  const std::optional<QVPoint> end = IntersectLineSegments(line, second);
  if (!start || !end) return std::nullopt;
  return QV_LineSegmentEnhanced(*start, *end);
}

SegmentCrossing GetLineSegmentsIntersection(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b,
                                            QVPoint& point) {
  // The crossing comes from the exact integer form, so the segments form no float line equations
  // (`QV_LineSegmentEnhanced::CalcEquation`): with whole-pixel ends a float determinant below 0.01 is a zero one.
  // Lines that do not cross coincide when B starts on A's line, which the cross product tells exactly for whole points,
  // in place of a float test against 0.1. A crossing that lies MathUtils::kIntLimit or more away counts as parallel
  // too: that is the range in which coordinates are converted to int here, short of the int range itself, and no
  // segment of an image reaches past it.
  const std::optional<QVPoint> crossing = IntersectLineSegments(a, b);
  if (!crossing) {
    return Cross(a.Delta(), b.Start() - a.Start()) == 0 ? SegmentCrossing::Coincident : SegmentCrossing::Parallel;
  }
  point = *crossing;
  const bool onSecond = LiesBetweenEnds(b, point);
  if (LiesBetweenEnds(a, point)) return onSecond ? SegmentCrossing::OnBoth : SegmentCrossing::OnFirstOnly;
  return onSecond ? SegmentCrossing::OnSecondOnly : SegmentCrossing::OnNeither;
}

int FirstCornerAngle(QVPoint first, QVPoint second, QVPoint fourth) {
  const QV_LineSegmentEnhanced along(first, second);
  const QV_LineSegmentEnhanced down(first, fourth);
  const double angle = along.GetRealLength() > down.GetRealLength() ? along.GetAngle(AngleDomain::Full)
                                                                    : down.GetAngle(AngleDomain::Full) - 90.0;
  return static_cast<int>(angle + 0.5);
}

// A Matrix3 always holds a transform, so there is no case without one; an affine one is a Matrix3 whose last row is
// 0 0 1, and maps the same way.
QVPoint TransformPoint(QVPoint point, const Matrix3& transform) { return TruncPoint(transform.Map(ToFloat(point))); }

float GetTransformUnitLength(const Matrix3& transform) {
  return static_cast<float>(transform.Map(QVPointF(0, 0)).DistanceTo(transform.Map(QVPointF(1, 0))));
}

// The one span form serves arrays with a count and lists alike.
QVRect BoundingRectOfPoints(std::span<const QVPoint> points) {
  if (points.empty()) return {};
  const auto [left, right] = std::ranges::minmax(points, {}, &QVPoint::x);
  const auto [top, bottom] = std::ranges::minmax(points, {}, &QVPoint::y);
  return QVRect::FromCorners({left.x, top.y}, {right.x, bottom.y});
}

}  // namespace quorvex::qcr
