#pragma once

#include <optional>
#include <span>

#include "platform/core/line_segment.h"
#include "platform/core/point.h"

namespace quorvex {
struct Matrix3;
}

namespace quorvex::qcr {

// Where the lines through two segments meet, unrounded; products of the end points are formed in 64 bits, so any int
// coordinates work. False, with `point` untouched, for parallel lines or a segment of one point. With `width` and
// `height` other than -1, a point outside the image widened by `tolerance` times its size on each side also gives false
// (`point` is written all the same).
bool CalcLineSegmentIntersection(const QV_LineSegmentEnhanced& first, const QV_LineSegmentEnhanced& second,
                                 QVPointF& point, int width = -1, int height = -1, float tolerance = 0.0f);

// Where the lines through two segments meet, rounded half away from zero. Nothing for parallel lines or a point far
// beyond any image.
std::optional<QVPoint> IntersectLineSegments(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b);
// The same into `point`, and false also when the unrounded crossing lies outside the image widened on every side by
// `margin` times its size (`point` is written all the same; parallel lines leave it untouched). A width or height of
// -1 sets no bound.
bool IntersectLineSegments(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b, QVPoint& point, int width,
                           int height, float margin = 0.0f);

// The part of the line through `line` that lies between two other lines, from the first to the second.
std::optional<QV_LineSegmentEnhanced> CutLineBetween(const QV_LineSegmentEnhanced& line,
                                                     const QV_LineSegmentEnhanced& first,
                                                     const QV_LineSegmentEnhanced& second);

enum class SegmentCrossing {
  OnFirstOnly = 0,
  OnSecondOnly = 1,
  OnBoth = 2,
  OnNeither = 3,
  Parallel = 4,
  Coincident = 5
};

// Tells on which of the segments their lines meet; end points count. `point` is written only when they do meet.
SegmentCrossing GetLineSegmentsIntersection(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b,
                                            QVPoint& point);

// The angle of a quadrilateral read from its first corner: that of the side to its second corner when that side is the
// longer of the two leaving it, else that of the side to its fourth corner less 90; the whole part of that plus a half,
// so that a negative angle of whole degrees comes out one degree nearer zero.
int FirstCornerAngle(QVPoint first, QVPoint second, QVPoint fourth);

// Unlike Matrix3::Map, truncates toward zero.
QVPoint TransformPoint(QVPoint point, const Matrix3& transform);

// How long one pixel along x is after the transform.
float GetTransformUnitLength(const Matrix3& transform);

// All zero for no points. `BoundingRectOfPointArray`: the span carries its count.
QVRect BoundingRectOfPoints(std::span<const QVPoint> points);

}  // namespace quorvex::qcr
