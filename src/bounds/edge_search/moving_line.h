#pragma once

#include <array>

#include "bounds/image_side.h"
#include "platform/core/line_segment.h"

namespace quorvex::qcr {

// A candidate bound line that is shifted and turned many times. It keeps real coordinates, so that the rounding of
// small moves does not add up.
class MovingLine {
 public:
  MovingLine(const QV_LineSegmentEnhanced& start, ImageSide side);

  QV_LineSegmentEnhanced Rounded() const;
  // Pixels outward since the last rotation.
  int Translation() const { return m_translation; }

  void MoveOutward(int pixels);
  // Turns the line, clockwise for a positive amount, so that each free end travels that many pixels.
  void Rotate(int pixels, Alignment pivot);
  // Puts the line somewhere else. Later moves still start from the last rotation, `translation` pixels outward.
  void JumpTo(const QV_LineSegmentEnhanced& line, int translation);

 private:
  using Point = QVPoint_<double>;

  ImageSide m_side;
  double m_slope;
  std::array<Point, 2> m_ends;
  QV_LineSegmentEnhanced m_baseLine;
  int m_translation = 0;
};

}  // namespace quorvex::qcr
