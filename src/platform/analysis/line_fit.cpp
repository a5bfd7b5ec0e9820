/*
 * Fits straight lines to pixel points by least squares of the perpendicular distances, and
 * measures how far points reach along and across such a line. AxisFit gathers running sums, from
 * which Result derives a centroid and a direction; AxisBox then projects points onto that axis.
 * FitLine chains these steps and either extends the line to the borders of an image or cuts it to
 * the reach of its points.
 */
#include "platform/analysis/line_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/core/hal/intrin.hpp>

namespace quorvex {
namespace {

// For unit directions, this is an angle of about 0.06 degrees; closer to parallel, the division by
// the sine would throw the crossing point very far off.
constexpr double kLeastSine = 1e-3;

// The stretch of an axis, as positions along it, that lies in an image; empty when first > last.
std::pair<float, float> StretchInImage(const Axis& axis, int width, int height) {
  float first = std::numeric_limits<float>::lowest();
  float last = std::numeric_limits<float>::max();
  const QVPointF limit = ToFloat(QVPoint(width - 1, height - 1));
  for (int i = 0; i < 2; ++i) {
    // Parallel to this pair of borders, so dividing would blow up: the axis is either between them
    // all along or never.
    if (std::abs(axis.direction[i]) < 1e-6f) {
      if (axis.origin[i] < 0 || axis.origin[i] > limit[i]) return {1, 0};
      continue;
    }
    const float atZero = -axis.origin[i] / axis.direction[i];
    const float atLimit = (limit[i] - axis.origin[i]) / axis.direction[i];
    // Which border comes first depends on the sign of the direction, hence the inner min and max.
    // With width 11, origin x 5 and direction x -1, atZero is 5 and atLimit is -5, giving -5 to 5.
    first = std::max(first, std::min(atZero, atLimit));
    last = std::min(last, std::max(atZero, atLimit));
  }
  return {first, last};
}

}  // namespace

std::optional<QVPointF> Axis::Intersection(const Axis& other) const {
  const double sine = Cross(direction, other.direction);
  if (std::abs(sine) < kLeastSine) return std::nullopt;
  return At(static_cast<float>(Cross(other.origin - origin, other.direction) / sine));
}

Axis AxisFit::Result(QVPoint heading) const {
  if (m_count == 0) return {};
  const double x = m_x / m_count, y = m_y / m_count;
  const double xy = m_xy / m_count - x * y;
  const double halfDifference = (m_xx / m_count - x * x - m_yy / m_count + y * y) / 2;
  // The eigenvector of the covariance's larger eigenvalue, in whichever form does not cancel.
  const double root = std::sqrt(halfDifference * halfDifference + xy * xy);
  // For the points (0, 0) and (2, 2), halfDifference is 0 and xy and root are 1, so the direction
  // is (1, 1) before scaling.
  const double dx = halfDifference >= 0 ? halfDifference + root : xy;
  const double dy = halfDifference >= 0 ? xy : root - halfDifference;
  const double norm = std::sqrt(dx * dx + dy * dy);

  Axis axis{.origin = {static_cast<float>(x), static_cast<float>(y)}};
  // The norm vanishes when no direction stands out, as for the four corners of an upright square;
  // the direction then keeps its default.
  if (norm > 1e-9) axis.direction = {static_cast<float>(dx / norm), static_cast<float>(dy / norm)};
  // An eigenvector has no sign of its own, so the heading picks one; a zero heading changes
  // nothing.
  if (Dot(axis.direction, ToFloat(heading)) < 0) axis.direction = axis.direction * -1;
  return axis;
}

AxisBox::AxisBox(const Axis& boxAxis, std::span<const QVPoint> points) : axis(boxAxis) {
  if (points.empty()) return;
  minAlong = maxAlong = axis.Along(ToFloat(points.front()));
  minAcross = maxAcross = axis.Across(ToFloat(points.front()));
  std::size_t next = 0;
#if CV_SIMD128
  // Four points at a time, each lane over every fourth point. Equal extremes that are not zero are the same number
  // whichever point gave them or whichever one the minimum or maximum keeps; of a zero, the first point decides the
  // sign, so then the points are taken in order. A finite axis gives no NaN, and a NaN axis gives NaN throughout.
  constexpr std::size_t kLanes = cv::v_float32x4::nlanes;
  if (points.size() >= 2 * kLanes) {
    const cv::v_float32x4 originX = cv::v_setall_f32(axis.origin.x), originY = cv::v_setall_f32(axis.origin.y);
    const cv::v_float32x4 directionX = cv::v_setall_f32(axis.direction.x);
    const cv::v_float32x4 directionY = cv::v_setall_f32(axis.direction.y);
    cv::v_float32x4 lowAlong = cv::v_setall_f32(minAlong), highAlong = lowAlong;
    cv::v_float32x4 lowAcross = cv::v_setall_f32(minAcross), highAcross = lowAcross;
    // Ten points take two rounds here, and the last two are left to the scalar loop below.
    for (; next + kLanes <= points.size(); next += kLanes) {
      cv::v_int32x4 xs, ys;
      cv::v_load_deinterleave(&points[next].x, xs, ys);
      const cv::v_float32x4 x = cv::v_cvt_f32(xs) - originX, y = cv::v_cvt_f32(ys) - originY;
      const cv::v_float32x4 along = x * directionX + y * directionY;
      const cv::v_float32x4 across = y * directionX - x * directionY;
      lowAlong = cv::v_min(along, lowAlong);
      highAlong = cv::v_max(along, highAlong);
      lowAcross = cv::v_min(across, lowAcross);
      highAcross = cv::v_max(across, highAcross);
    }
    minAlong = cv::v_reduce_min(lowAlong);
    maxAlong = cv::v_reduce_max(highAlong);
    minAcross = cv::v_reduce_min(lowAcross);
    maxAcross = cv::v_reduce_max(highAcross);
    if (minAlong == 0 || maxAlong == 0 || minAcross == 0 || maxAcross == 0) {
      // Start afresh, so that the scalar loop goes over all the points again.
      minAlong = maxAlong = axis.Along(ToFloat(points.front()));
      minAcross = maxAcross = axis.Across(ToFloat(points.front()));
      next = 0;
    }
  }
#endif
  for (const QVPoint point : points.subspan(next)) {
    const float along = axis.Along(ToFloat(point));
    const float across = axis.Across(ToFloat(point));
    // On a tie std::min and std::max return their first argument, so the earlier zero keeps its
    // sign.
    minAlong = std::min(minAlong, along);
    maxAlong = std::max(maxAlong, along);
    minAcross = std::min(minAcross, across);
    maxAcross = std::max(maxAcross, across);
  }
}

QuadPointsF AxisBox::Corners() const {
  return {axis.At(minAlong, maxAcross), axis.At(minAlong, minAcross), axis.At(maxAlong, minAcross),
          axis.At(maxAlong, maxAcross)};
}

std::optional<QV_LineSegmentEnhanced> QVLineSegmentAlgorithm::FitLine(std::span<const QVPoint> points, int width,
                                                                      int height) {
  // Also true for an empty span or a single point, so front() and back() below are valid.
  if (std::ranges::adjacent_find(points, std::not_equal_to()) == points.end()) return std::nullopt;
  AxisFit fit;
  fit.Add(points);
  const Axis axis = fit.Result(points.back() - points.front());
  if (width > 0 && height > 0) {
    const auto [first, last] = StretchInImage(axis, width, height);
    // An empty stretch, {1, 0}, gives -1 and also falls through to the reach of the points.
    if (last - first >= 2) return QV_LineSegmentEnhanced(RoundPoint(axis.At(first)), RoundPoint(axis.At(last)));
  }
  const AxisBox box(axis, points);
  return QV_LineSegmentEnhanced(RoundPoint(axis.At(box.minAlong)), RoundPoint(axis.At(box.maxAlong)));
}

}  // namespace quorvex
