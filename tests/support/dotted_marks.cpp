/*
 * Paints module matrices as dots and works out the geometry that belongs to them. The flat drawing
 * is the base: band lines are laid over it from its first corner, and the skewed symbol is the
 * same drawing warped, with its dots and corners sent through the transform that moved its pixels.
 */
#include "support/dotted_marks.h"

#include <cmath>

#include "platform/imaging/transform.h"

namespace quorvex::test {

Picture DrawDots(const QVMatrix& modules, const DotStyle& style) {
  const int pitch = style.pixelsPerModule;
  const int margin = style.quietZoneModules * pitch;
  QVMatrix gray(modules.GetRows() * pitch + 2 * margin, modules.GetCols() * pitch + 2 * margin, style.surface);
  const double radius = style.dotShare * pitch / 2;
  for (int row = 0; row < modules.GetRows(); ++row) {
    for (int column = 0; column < modules.GetCols(); ++column) {
      if (modules.at(column, row) == kPaper) continue;
      const double cx = margin + (column + 0.5) * pitch;
      const double cy = margin + (row + 0.5) * pitch;
      // A pixel counts by its centre. With pitch 10 and share 0.8 the radius is 4, so pixels 1 to
      // 8 of the module are painted across its middle. Only the module's own pixels are visited,
      // so a share above 1 is cut off at the border.
      for (int y = margin + row * pitch; y < margin + (row + 1) * pitch; ++y) {
        for (int x = margin + column * pitch; x < margin + (column + 1) * pitch; ++x) {
          if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) gray.at(x, y) = style.dot;
        }
      }
    }
  }
  const int last = margin + modules.GetCols() * pitch - 1;
  const int bottom = margin + modules.GetRows() * pitch - 1;
  return {gray, {QVPoint(margin, margin), QVPoint(last, margin), QVPoint(last, bottom), QVPoint(margin, bottom)}};
}

qcr::dpm::GridBandLists ModuleBands(const Picture& picture, int columns, int rows, int pitch) {
  qcr::dpm::GridBandLists bands;
  const QVPoint origin = picture.corners[0];
  const int width = picture.gray.GetCols();
  const int height = picture.gray.GetRows();
  for (int c = 0; c < columns; ++c) {
    const int x = origin.x + c * pitch;
    // A band's second line is the next band's first: with the grid at 40 and pitch 10, bands run
    // 40 to 50, then 50 to 60.
    bands[0].push_back({.first = {{x, 0}, {x, height - 1}}, .second = {{x + pitch, 0}, {x + pitch, height - 1}}});
  }
  for (int r = 0; r < rows; ++r) {
    const int y = origin.y + r * pitch;
    bands[1].push_back({.first = {{0, y}, {width - 1, y}}, .second = {{0, y + pitch}, {width - 1, y + pitch}}});
  }
  return bands;
}

QVMatrix TurnedModules(const QVMatrix& modules, int quarterTurns) {
  QVMatrix turned = modules.Clone();
  for (int turn = 0; turn < quarterTurns % 4; ++turn) {
    QVMatrix next(turned.GetCols(), turned.GetRows());
    for (int y = 0; y < turned.GetRows(); ++y) {
      // A row becomes a column counted from the right: of two rows, the top one lands in column 1.
      for (int x = 0; x < turned.GetCols(); ++x) next.at(turned.GetRows() - 1 - y, x) = turned.at(x, y);
    }
    turned = next;
  }
  return turned;
}

PlacedDots PlaceDots(const QVMatrix& modules, int pitch, const QuadPointsF& placed) {
  const Picture flat = DrawDots(modules, {.pixelsPerModule = pitch, .dotShare = 0.75f});
  const QuadPoints& c = flat.corners;
  const QuadPointsF source{ToFloat(c[0]), ToFloat(c[1]), ToFloat(c[2]), ToFloat(c[3])};
  // `placed` must list its corners in the order of `source`, clockwise from the symbol's top left.
  const Matrix3 skew = *QVTransform::GetPerspectiveTransform(source, placed);
  PlacedDots result;
  // 170 repeats DotStyle's default surface, which the flat picture uses; change them together.
  result.grey = QVTransform::QVWarpPerspective(flat.gray, skew, 300, 300, Interpolation::Linear, 170);
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk)
        result.dots.push_back(skew.Map(c[0] + QVPoint(x * pitch + pitch / 2, y * pitch + pitch / 2)));
    }
  }
  result.corners = skew.Map(c);
  for (int k = 0; k < 4; ++k) result.edges[k] = {result.corners[k], result.corners[(k + 1) % 4]};
  return result;
}

}  // namespace quorvex::test
