#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/line_segment.h"
#include "platform/core/point.h"

namespace quorvex {

// An infinite line through a point.
struct Axis {
  QVPointF origin;
  QVPointF direction{1, 0};  // Of length 1.

  // Towards the right of the direction, on screen.
  QVPointF Normal() const { return {-direction.y, direction.x}; }
  float Along(QVPointF p) const { return (p.x - origin.x) * direction.x + (p.y - origin.y) * direction.y; }
  float Across(QVPointF p) const { return (p.y - origin.y) * direction.x - (p.x - origin.x) * direction.y; }
  QVPointF At(float along, float across = 0) const { return origin + direction * along + Normal() * across; }
  // Nothing for lines that are all but parallel.
  std::optional<QVPointF> Intersection(const Axis& other) const;
};

// Gathers points for a least-squares line.
class AxisFit {
 public:
  void Add(QVPoint point) {
    const double x = point.x, y = point.y;
    m_count += 1;
    m_x += x;
    m_y += y;
    m_xx += x * x;
    m_xy += x * y;
    m_yy += y * y;
  }
  // The same sums, gathered in integers first: they are exact, as the sums of doubles are while they stay below
  // 2^53, which points of an image keep far from.
  void Add(std::span<const QVPoint> points) {
    std::int64_t x = 0, y = 0, xx = 0, xy = 0, yy = 0;
    for (QVPoint point : points) {
      const std::int64_t px = point.x, py = point.y;
      x += px;
      y += py;
      xx += px * px;
      xy += px * py;
      yy += py * py;
    }
    m_count += static_cast<double>(points.size());
    m_x += static_cast<double>(x);
    m_y += static_cast<double>(y);
    m_xx += static_cast<double>(xx);
    m_xy += static_cast<double>(xy);
    m_yy += static_cast<double>(yy);
  }

  // The line through the centroid that is nearest to the points, directed along `heading` rather than against it.
  Axis Result(QVPoint heading = {}) const;

 private:
  double m_count = 0, m_x = 0, m_y = 0, m_xx = 0, m_xy = 0, m_yy = 0;
};

// The box around some points in the coordinates of an axis.
struct AxisBox {
  AxisBox(const Axis& boxAxis, std::span<const QVPoint> points);

  // Between the centres of the outermost pixels.
  float Length() const { return maxAlong - minAlong; }
  float Width() const { return maxAcross - minAcross; }
  // Clockwise on screen; the side from corner 1 to corner 2 runs along the axis.
  QuadPointsF Corners() const;

  Axis axis;
  float minAlong = 0, maxAlong = 0, minAcross = 0, maxAcross = 0;
};

namespace QVLineSegmentAlgorithm {

// The least-squares line through the points, directed from the first point towards the last. With a positive width
// and height it runs from border to border of such an image; otherwise, or when it misses the image, it spans the
// points. Nothing for fewer than two distinct points: the line is given back rather than written into an argument,
// so that a failed fit cannot leave a stale one behind.
std::optional<QV_LineSegmentEnhanced> FitLine(std::span<const QVPoint> points, int width = 0, int height = 0);

}  // namespace QVLineSegmentAlgorithm
}  // namespace quorvex
