#include "codemodel/geometry.h"

#include <algorithm>

#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

bool LiesBetweenEnds(const QV_LineSegmentEnhanced& segment, QVPoint point) {
  const int axis = segment.GetLineDirectionStatus();
  const auto [low, high] = std::minmax({segment.Start()[axis], segment.End()[axis]});
  return point[axis] >= low && point[axis] <= high;
}

}  // namespace

std::optional<QVPoint> IntersectLineSegments(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  constexpr float kLimit = MathUtils::kIntLimit;
  const std::optional<QVPointF> point = a.CalcLineIntersection(b);
  if (!point || !(std::abs(point->x) < kLimit && std::abs(point->y) < kLimit)) return std::nullopt;
  return RoundPoint(*point);
}

std::optional<QVPoint> IntersectLineSegments(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b,
                                             int width, int height, float margin) {
  const auto within = [margin](int value, int size) { return value >= -size * margin && value < size * (1 + margin); };
  const std::optional<QVPoint> point = IntersectLineSegments(a, b);
  return point && within(point->x, width) && within(point->y, height) ? point : std::nullopt;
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

QVPoint TransformPoint(QVPoint point, const Matrix3& transform) { return TruncPoint(transform.Map(ToFloat(point))); }

float GetTransformUnitLength(const Matrix3& transform) {
  return static_cast<float>(transform.Map(QVPointF(0, 0)).DistanceTo(transform.Map(QVPointF(1, 0))));
}

QVRect BoundingRectOfPoints(std::span<const QVPoint> points) {
  if (points.empty()) return {};
  const auto [left, right] = std::ranges::minmax(points, {}, &QVPoint::x);
  const auto [top, bottom] = std::ranges::minmax(points, {}, &QVPoint::y);
  return QVRect::FromCorners({left.x, top.y}, {right.x, bottom.y});
}

}  // namespace quorvex::qcr
