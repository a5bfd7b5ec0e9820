#include "symbology/maxicode/module_reading.h"

#include <algorithm>

#include "codec/grid_sampler.h"

namespace quorvex::codec::maxicode {
namespace {

// The majority of 3 x 3 pixels; at the image's edge the middle row or column counts twice.
bool VotesDark(const QVMatrix& binary, QVPoint centre) {
  int dark = 0;
  for (int y = centre.y - 1; y <= centre.y + 1; ++y) {
    const uint8_t* row = binary.ptr(std::clamp(y, 0, binary.GetRows() - 1));
    for (int x = centre.x - 1; x <= centre.x + 1; ++x) dark += row[std::clamp(x, 0, binary.GetCols() - 1)] == kInk;
  }
  return dark > 4;
}

// Votes at `centreOf(column, row)` for every module that lies within the bounds.
template <typename CentreOf>
ModuleReading VoteModules(const QVMatrix& binary, const QVRect& bounds, CentreOf centreOf) {
  ModuleReading reading;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const QVPoint centre = centreOf(column, row);
      if (!bounds.Contains(centre)) {
        reading.leavesImage = true;
      } else if (VotesDark(binary, centre)) {
        reading.bits.set(column, row);
      }
    }
  }
  return reading;
}

// The whole image when it is blank. Near-black pixels count as ink here, though only the darkest votes.
QVRect FindMaxiCodeInkBounds(const QVMatrix& binary) {
  constexpr uint8_t kLightestInk = 236;
  QVPoint first{binary.GetCols(), binary.GetRows()};
  QVPoint last{-1, -1};
  for (int y = 0; y < binary.GetRows(); ++y) {
    for (int x = 0; x < binary.GetCols(); ++x) {
      if (binary.at(x, y) < kLightestInk) continue;
      first = {std::min(first.x, x), std::min(first.y, y)};
      last = {std::max(last.x, x), y};
    }
  }
  return last.y < 0 ? binary.Bounds() : QVRect::FromCorners(first, last);
}

}  // namespace

ModuleReading ReadMaxiCodeModulesOnGrid(const QVMatrix& binary, const QVMatrix& grey, const ModuleGrid& grid,
                                        bool mirrored, QVMatrix& moduleImage) {
  ModuleReading reading;
  reading.corners =
      PixelRectangleCorners(grid.columns[0].front(), grid.rows.front().top, grid.columns[0].back(), grid.bottomEdge);
  // A new matrix for every reading: the last place of an odd row is never read, and must not keep a level from
  // another symbol for the contrast score of its neighbours.
  moduleImage = QVMatrix(kRows, kColumns);
  for (int row = 0; row < kRows; ++row) {
    const auto [top, bottom] = grid.rows[row];
    const std::vector<int>& boundaries = grid.columns[row % 2];
    const int count = static_cast<int>(boundaries.size()) - 1;
    for (int cell = 0; cell < count; ++cell) {
      const int left = boundaries[cell];
      const int right = boundaries[cell + 1];
      const int column = mirrored ? count - 1 - cell : cell;
      moduleImage.at(column, row) = grey.at((left + right) / 2, (top + bottom) / 2);
      int64_t ink = 0;
      for (int y = top; y < bottom; ++y) ink += std::count(binary.ptr(y) + left + 1, binary.ptr(y) + right, kInk);
      if (2 * ink > (bottom - top) * (right - left)) reading.bits.set(column, row);
    }
  }
  reading.confidence = CalcModuleContrastScore(moduleImage, reading.bits);
  return reading;
}

ModuleReading ReadMaxiCodeModulesInBounds(const QVMatrix& binary, bool mirrored) {
  const QVRect box = FindMaxiCodeInkBounds(binary);
  ModuleReading reading = VoteModules(binary, box, [&](int column, int row) {
    const int along = (box.width / 2 + row % 2 * box.width / 2 + column * box.width) / kColumns;
    return QVPoint{mirrored ? box.Right() - 1 - along : box.x + along,
                   box.y + (box.height / 2 + row * box.height) / kRows};
  });
  reading.corners = PixelRectangleCorners(box.x, box.y, box.Right() - 1, box.Bottom() - 1);
  reading.moduleSize = static_cast<float>(box.height) / kRows;
  // All that can lie beyond the box is the unused last place of an odd row.
  reading.leavesImage = false;
  return reading;
}

ModuleReading ReadMaxiCodeModulesAtReference(const QVMatrix& binary, const ReferencePoints& references,
                                             ModulePitch pitch) {
  ModuleReading reading = VoteModules(binary, binary.Bounds(), [&](int column, int row) {
    return PlaceInImage(references, pitch, column + row % 2 * 0.5f, row);
  });
  // The grid's outer edges, half a pitch before the first module and after the last; the distance from the reference
  // module is rounded before the half pitch is taken off.
  const QVPoint anchor = references.point(0);
  const QVPoint module = references.module(0);
  const float direction = references.mirrored ? -1 : 1;
  const auto edgeX = [&](int columns) {
    return MathUtils::trunc((MathUtils::round(columns * pitch.x) - pitch.x / 2) * direction + anchor.x);
  };
  const auto edgeY = [&](int rows) {
    return MathUtils::trunc(MathUtils::round(rows * pitch.y) + anchor.y - pitch.y / 2);
  };
  const int first = edgeX(-module.x);
  const int last = edgeX(kColumns - module.x);
  reading.corners =
      PixelRectangleCorners(std::min(first, last), edgeY(-module.y), std::max(first, last), edgeY(kRows - module.y));
  reading.moduleSize = pitch.y;
  return reading;
}

}  // namespace quorvex::codec::maxicode
