/*
 * Draws a module matrix as separate round dots, turned if asked, and returns the picture with the
 * geometry it was drawn from. One rotation maps the dot centres and the corners alike, so the
 * recorded points stay in step with the pixels. The centres follow the matrix row by row, whatever
 * the turn.
 */
#pragma once

#include <cmath>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::test {

// A code of separate round dots, ink on paper, with the centres of its dots.
struct DotPicture {
  QVMatrix binary;
  std::vector<QVPoint> centres;
  QuadPoints corners;  // the outer edges of the outermost dots, clockwise
};

// Turned clockwise by `degrees` about the picture's centre.
inline DotPicture DrawDots(const QVMatrix& modules, int pitch, int radius, int quietZone, double degrees = 0) {
  DotPicture picture;
  const int width = modules.GetCols() * pitch + 2 * quietZone;
  const int height = modules.GetRows() * pitch + 2 * quietZone;
  const double cosine = std::cos(degrees * M_PI / 180);
  const double sine = std::sin(degrees * M_PI / 180);
  // With y downwards this is clockwise: at 90 degrees a point right of the centre lands below it.
  // The picture does not grow with the turn, so the quiet zone must leave room for the turned
  // dots.
  const auto turn = [&](QVPoint p) {
    const double dx = p.x - width / 2.0;
    const double dy = p.y - height / 2.0;
    return QVPoint(static_cast<int>(std::lround(width / 2.0 + dx * cosine - dy * sine)),
                   static_cast<int>(std::lround(height / 2.0 + dx * sine + dy * cosine)));
  };
  picture.binary = QVMatrix(height, width, kPaper);
  for (int row = 0; row < modules.GetRows(); ++row)
    for (int column = 0; column < modules.GetCols(); ++column) {
      if (modules.at(column, row) != kInk) continue;
      const QVPoint centre = turn({quietZone + column * pitch + pitch / 2, quietZone + row * pitch + pitch / 2});
      picture.centres.push_back(centre);
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
          if (dx * dx + dy * dy <= radius * radius) picture.binary.at(centre.x + dx, centre.y + dy) = kInk;
    }
  // Pitch 10, radius 4, quiet zone 20 and three columns put the centres at 25, 35 and 45, so left
  // is 21 and right is 49.
  const int left = quietZone + pitch / 2 - radius;
  const int top = quietZone + pitch / 2 - radius;
  const int right = quietZone + (modules.GetCols() - 1) * pitch + pitch / 2 + radius;
  const int bottom = quietZone + (modules.GetRows() - 1) * pitch + pitch / 2 + radius;
  picture.corners = {turn({left, top}), turn({right, top}), turn({right, bottom}), turn({left, bottom})};
  picture.binary.SetBinary(true);
  return picture;
}

}  // namespace quorvex::test
