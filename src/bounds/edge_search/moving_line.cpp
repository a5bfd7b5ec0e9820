#include "bounds/edge_search/moving_line.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

QVPoint Truncated(QVPoint_<double> point) { return {MathUtils::trunc(point.x), MathUtils::trunc(point.y)}; }

}  // namespace

MovingLine::MovingLine(const QV_LineSegmentEnhanced& start, ImageSide side)
    : m_side(side), m_slope(SlopeAlong(start.Start(), start.End(), side)), m_baseLine(start) {
  JumpTo(start, 0);
}

// Half away from zero: a vertex beyond the top or left border keeps its nearest pixel, where adding a half and cutting
// would pull it up to a pixel inward, onto the image.
QV_LineSegmentEnhanced MovingLine::Rounded() const {
  return {RoundPoint(m_ends[0].x, m_ends[0].y), RoundPoint(m_ends[1].x, m_ends[1].y)};
}

void MovingLine::JumpTo(const QV_LineSegmentEnhanced& line, int translation) {
  for (int i = 0; i < 2; ++i) m_ends[i] = Point(line.GetVertex(i).x, line.GetVertex(i).y);
  m_translation = translation;
}

void MovingLine::MoveOutward(int pixels) {
  m_translation += pixels;
  const QV_LineSegmentEnhanced moved = m_baseLine.Translated(Direction::Left, m_translation);
  if (moved != QV_LineSegmentEnhanced(Truncated(m_ends[0]), Truncated(m_ends[1]))) return JumpTo(moved, m_translation);

  // Rounding has swallowed the move of a slanting line.
  const int across = OutwardSign(m_side) * pixels;
  for (Point& end : m_ends) {
    Across(end, m_side) += across;
    Along(end, m_side) -= across * m_slope;
  }
}

void MovingLine::Rotate(int pixels, Alignment pivot) {
  const Point centre = pivot == Alignment::Middle ? MidPoint(m_ends[0], m_ends[1]) : m_ends[pivot == Alignment::End];
  const double lever = std::max(centre.DistanceTo(m_ends[0]), centre.DistanceTo(m_ends[1]));
  const double halfChord = pixels / 2.0;
  // A turn wider than the line itself has no angle: the line is left as it is.
  if (lever <= 0 || std::abs(halfChord) > lever) return;

  // The angle whose chord at the lever is `pixels`; its sine and cosine equal 2hs / L^2 and (s^2 - h^2) / L^2 with
  // s = sqrt(L^2 - h^2), up to the last bits of a double.
  const double angle = 2 * std::asin(halfChord / lever);
  const double sine = std::sin(angle);
  const double cosine = std::cos(angle);
  for (Point& end : m_ends) {
    const Point arm = end - centre;
    end = centre + Point(arm.x * cosine - arm.y * sine, arm.x * sine + arm.y * cosine);
  }
  m_translation = 0;
  m_baseLine = Rounded();
}

}  // namespace quorvex::qcr
