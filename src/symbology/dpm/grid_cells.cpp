/*
 * Cuts the image into the cells of a fitted module grid and gathers raw pixel statistics for each
 * one. BuildGridCells crosses the column bands with the row bands, derives the inner and half
 * quads from the four corners, and fills the cell in two passes: its outline first, then the
 * pixels within. Both passes add to the same pixel list and region sums. The lists are then sorted
 * by grey, because MeasureSpots reads the darkest and brightest pixels off their ends before it
 * measures the grey image around those places. One cell that cannot be measured makes the whole
 * grid fail.
 */
#include "symbology/dpm/grid_cells.h"

#include <algorithm>
#include <cmath>

#include "codemodel/geometry.h"
#include "platform/core/quad.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr float kInnerInsetShare = 0.25f;
constexpr float kDarkCentreShare = 0.4f;
constexpr float kBrightCentreShare = 0.03f;
constexpr float kBrightRadiusShare = 0.6f;

QVPoint GridCellsCrossing(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  QVPoint point;
  GetLineSegmentsIntersection(a, b, point);
  return point;
}

QVPoint Middle(QVPoint a, QVPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Moves each side of the cell inward by a quarter of the mean width or height, but by at least one
// pixel, and crosses the moved sides again. A cell 12 wide and 8 high gets dx = 3 and dy = 2,
// which leaves a core of about 6 by 4.
void BuildInnerQuad(GridCell& cell) {
  const auto& p = cell.corners;
  const int width = static_cast<int>(((p[2].x - p[3].x) + (p[1].x - p[0].x)) / 2.0);
  const int height = static_cast<int>(((p[3].y - p[0].y) + (p[2].y - p[1].y)) / 2.0);
  const int dx = std::max(1, MathUtils::round(kInnerInsetShare * width));
  const int dy = std::max(1, MathUtils::round(kInnerInsetShare * height));
  std::array<QV_LineSegmentEnhanced, 4> edges;
  const Direction inward[] = {Direction::ImageDown, Direction::ImageLeft, Direction::ImageUp, Direction::ImageRight};
  const int distance[] = {dy, dx, dy, dx};
  for (int k = 0; k < 4; ++k) {
    edges[k] = {p[k], p[(k + 1) % 4]};
    edges[k].TranslateBasedOnDirection(inward[k], distance[k]);
  }
  // Corner k lies between edge k - 1 and edge k, hence the + 3 modulo 4: corner 0 is where the
  // left and the top edge meet. Where two moved edges give no crossing, the cell's own corner
  // stands in.
  for (int k = 0; k < 4; ++k) {
    cell.innerQuad[k] = IntersectLineSegments(edges[(k + 3) % 4], edges[k]).value_or(p[k]);
  }
}

// Inside a quad: strictly inside the box that its four sides enclose for sure, or else by the exact test.
class QuadTest {
 public:
  // The box takes the inner one of the two corners on each side and one pixel more, so a slanted
  // quad still contains it. Most pixels of a large cell pass by four comparisons, and the exact
  // test is left for those near the sides.
  QuadTest(const std::array<QVPoint, 4>& q, int tolerance)
      : m_quad(q[0], q[1], q[2], q[3]),
        m_left(std::max(q[0].x, q[3].x) + 1),
        m_right(std::min(q[1].x, q[2].x) - 1),
        m_top(std::max(q[0].y, q[1].y) + 1),
        m_bottom(std::min(q[2].y, q[3].y) - 1),
        m_tolerance(tolerance) {}
  bool Holds(QVPoint p) const {
    if (p.x > m_left && p.x < m_right && p.y > m_top && p.y < m_bottom) return true;
    return m_quad.CalcPointPositionRelation(p, m_tolerance) == QuadRelation::Inside;
  }

 private:
  QV_Quad m_quad;
  int m_left, m_right, m_top, m_bottom;
  int m_tolerance;
};

void GridCellsAdd(RegionSums& region, int grey) {
  region.sum += grey;
  ++region.count;
}

// The cell's outline, edge by edge, each edge without its last pixel; halves and quadrants by place on the edge.
void WalkBoundary(GridCell& cell, const QVMatrix& binary, const QVMatrix& grey) {
  using enum Quadrant;
  struct EdgeParts {
    RegionSums GridCell::*half;
    RegionSums GridCell::*firstSide;
    Quadrant firstQuadrant;
    RegionSums GridCell::*secondSide;
    Quadrant secondQuadrant;
  };
  // The edges run clockwise from the top-left corner, so the bottom one goes from right to left
  // and the left one upward. That is why their first halves belong to the right and to the bottom.
  const EdgeParts parts[] = {
      {&GridCell::top, &GridCell::left, TopLeft, &GridCell::right, TopRight},
      {&GridCell::right, &GridCell::top, TopRight, &GridCell::bottom, BottomRight},
      {&GridCell::bottom, &GridCell::right, BottomRight, &GridCell::left, BottomLeft},
      {&GridCell::left, &GridCell::bottom, BottomLeft, &GridCell::top, TopLeft},
  };
  for (int k = 0; k < 4; ++k) {
    std::vector<QVPoint> pixels = QV_LineSegmentEnhanced(cell.corners[k], cell.corners[(k + 1) % 4]).Pixelate();
    // The last pixel of an edge is the first of the next one; without this each corner would be
    // counted twice.
    pixels.pop_back();
    const int half = static_cast<int>(pixels.size()) / 2;
    for (int i = 0; i < static_cast<int>(pixels.size()); ++i) {
      const QVPoint p = pixels[i];
      if (!grey.isValidPoint(p) || !binary.isValidPoint(p)) continue;
      if (IsMarkPixel(binary.at(p))) {
        ++cell.markCount;
        ++cell.markEdgeCount;
      }
      const int g = grey.at(p);
      cell.pixels.push_back({p, static_cast<std::uint8_t>(g)});
      ++cell.pixelCount;
      GridCellsAdd(cell.ring, g);
      GridCellsAdd(cell.*parts[k].half, g);
      // The middle pixel goes to the first part: of 10 pixels, 0 to 5 belong to the first side and
      // 6 to 9 to the second.
      const bool second = i > half;
      GridCellsAdd(cell.*(second ? parts[k].secondSide : parts[k].firstSide), g);
      GridCellsAdd(cell.quadrants[static_cast<int>(second ? parts[k].secondQuadrant : parts[k].firstQuadrant)], g);
    }
  }
}

void ScanInterior(GridCell& cell, const QVMatrix& binary, const QVMatrix& grey) {
  const QuadTest outline(cell.corners, 1);
  const QuadTest inner(cell.innerQuad, 0);
  const QuadTest topHalf(cell.topHalfQuad, 0);
  const QuadTest leftHalf(cell.leftHalfQuad, 0);
  // Neighbours outside the image count as bare surface.
  const auto isMark = [&](QVPoint p) { return binary.isValidPoint(p) && IsMarkPixel(binary.at(p)); };
  QVPointF centroidSum;
  int centroidCount = 0;
  // Both images are read at the same place, so the scan is cut to the area they share; a cell may
  // reach past it.
  const int width = std::min(grey.GetCols(), binary.GetCols());
  const int height = std::min(grey.GetRows(), binary.GetRows());
  for (int y = std::max(cell.box[2], 0); y <= std::min(cell.box[3], height - 1); ++y) {
    for (int x = std::max(cell.box[0], 0); x <= std::min(cell.box[1], width - 1); ++x) {
      const QVPoint p(x, y);
      if (!outline.Holds(p)) continue;
      const int g = grey.at(p);
      cell.pixels.push_back({p, static_cast<std::uint8_t>(g)});
      ++cell.pixelCount;
      if (isMark(p)) {
        ++cell.markCount;
        const QVPoint neighbours[] = {p + QVPoint(0, -1), p + QVPoint(0, 1), p + QVPoint(-1, 0), p + QVPoint(1, 0)};
        const int marked = static_cast<int>(std::ranges::count_if(neighbours, isMark));
        // A mark pixel counts as edge as soon as one of its four neighbours is bare.
        if (marked < 4) ++cell.markEdgeCount;
        // A lone mark pixel is left out of the centroid, so single specks do not pull it away from
        // the dot.
        if (marked > 0) {
          centroidSum.x += static_cast<float>(x);
          centroidSum.y += static_cast<float>(y);
          ++centroidCount;
        }
      }
      // Core pixels are not added to the ring; together with the outline walked before, the ring
      // holds what lies outside the inner quad.
      if (inner.Holds(p)) {
        cell.corePixels.push_back({p, static_cast<std::uint8_t>(g)});
      } else {
        GridCellsAdd(cell.ring, g);
      }
      // Each pixel is put in exactly one half per direction: what the upper or left quad does not
      // hold, the dividing line included, counts as lower or right.
      const bool upper = topHalf.Holds(p);
      const bool leftSide = leftHalf.Holds(p);
      GridCellsAdd(upper ? cell.top : cell.bottom, g);
      GridCellsAdd(leftSide ? cell.left : cell.right, g);
      const Quadrant quadrant = upper ? (leftSide ? Quadrant::TopLeft : Quadrant::TopRight)
                                      : (leftSide ? Quadrant::BottomLeft : Quadrant::BottomRight);
      GridCellsAdd(cell.quadrants[static_cast<int>(quadrant)], g);
    }
  }
  if (centroidCount > 0) {
    cell.markCentroid = {centroidSum.x / static_cast<float>(centroidCount),
                         centroidSum.y / static_cast<float>(centroidCount)};
  }
}

// The list must not be empty, since its size is the divisor; the callers check for at least one
// pixel.
QVPoint MeanPosition(std::span<const GreyPixel> pixels) {
  double x = 0;
  double y = 0;
  for (const GreyPixel& pixel : pixels) {
    x += pixel.point.x;
    y += pixel.point.y;
  }
  const auto count = static_cast<double>(pixels.size());
  return RoundPoint(x / count, y / count);
}

// Needs both pixel lists sorted by grey. The dark centre is the mean place of the darkest 40 % of
// the core, the bright one that of the brightest 3 % of the whole cell.
bool MeasureSpots(GridCell& cell, const QVMatrix& grey, float moduleSize) {
  // The share is cut to a whole number: 3 core pixels give 1, while 2 give 0 and leave the centre
  // at (0, 0). The disc means then come out as zeros, but the block window about (0, 0) has an
  // empty first band, so such a cell fails below.
  const int darkCount = static_cast<int>(kDarkCentreShare * static_cast<float>(cell.corePixels.size()));
  cell.darkCentre = darkCount >= 1 ? MeanPosition(std::span(cell.corePixels).first(darkCount)) : QVPoint();
  const int brightCount = static_cast<int>(kBrightCentreShare * static_cast<float>(cell.pixelCount));
  // A cell of 33 pixels or fewer has no bright centre. That alone is no failure: its means and its
  // contrast become zero.
  cell.brightCentre = brightCount >= 1 ? MeanPosition(std::span(cell.pixels).last(brightCount)) : QVPoint();
  const std::optional<DiscAndRing> dark = CalcDiscAndRingMeans(grey, cell.darkCentre, moduleSize);
  if (!dark) return false;
  cell.darkInner = dark->disc;
  cell.darkRing = dark->ring;
  // Ring minus disc here, disc minus ring for the bright spot: both contrasts are positive when
  // the spot stands out as expected.
  cell.darkContrast = dark->ring - dark->disc;
  const int half = MathUtils::round(moduleSize);
  const std::optional<std::array<float, 9>> blocks = CalcBlockMeans3x3(grey, cell.darkCentre, half, half);
  if (!blocks) return false;
  cell.blockMeans = *blocks;
  const std::optional<DiscAndRing> bright =
      CalcDiscAndRingMeans(grey, cell.brightCentre, kBrightRadiusShare * moduleSize);
  if (!bright) return false;
  cell.brightInner = bright->disc;
  cell.brightRing = bright->ring;
  cell.brightContrast = bright->disc - bright->ring;
  return true;
}

// The three bands of a window side, cut to [0, size): empty ones are possible.
std::array<std::pair<int, int>, 3> WindowBands(int centre, int half, int size) {
  const int low = centre - half;
  const int high = centre + half;
  // The outer bands get the rounded third and the middle one the rest. For centre 20 and half 5
  // the window is 15 to 25, a third of its 11 pixels rounds to 4, and the bands are [15, 19), [19,
  // 22) and [22, 26).
  const int third = MathUtils::round((high - low + 1) / 3.0);
  const std::array<std::pair<int, int>, 3> bands{std::pair(low, low + third), std::pair(low + third, high + 1 - third),
                                                 std::pair(high + 1 - third, high + 1)};
  std::array<std::pair<int, int>, 3> cut;
  for (int k = 0; k < 3; ++k) cut[k] = {std::max(bands[k].first, 0), std::min(bands[k].second, size)};
  return cut;
}

}  // namespace

// Compares squared distances, so no root is needed. With radius 10 the limits are 25 and 100: a
// pixel 3 across and 4 down has 25 and falls in the ring, not in the disc.
std::optional<DiscAndRing> CalcDiscAndRingMeans(const QVMatrix& grey, QVPoint centre, float radius) {
  if (centre == QVPoint()) return DiscAndRing{};
  const float innerSquare = (radius / 2) * (radius / 2);
  const float outerSquare = radius * radius;
  RegionSums disc;
  RegionSums ring;
  for (int y = std::max(0, MathUtils::round(centre.y - radius));
       y <= std::min(grey.GetRows() - 1, MathUtils::round(centre.y + radius)); ++y) {
    for (int x = std::max(0, MathUtils::round(centre.x - radius));
         x <= std::min(grey.GetCols() - 1, MathUtils::round(centre.x + radius)); ++x) {
      const auto dx = static_cast<float>(x - centre.x);
      const auto dy = static_cast<float>(y - centre.y);
      const float square = dx * dx + dy * dy;
      if (square < innerSquare) {
        GridCellsAdd(disc, grey.at(x, y));
      } else if (square < outerSquare) {
        GridCellsAdd(ring, grey.at(x, y));
      }
    }
  }
  // Happens when the centre lies too far outside the image, and for a radius of 1 or less, where
  // the ring has no pixel.
  if (disc.count == 0 || ring.count == 0) return std::nullopt;
  return DiscAndRing{static_cast<float>(disc.sum) / static_cast<float>(disc.count),
                     static_cast<float>(ring.sum) / static_cast<float>(ring.count)};
}

std::optional<std::array<float, 9>> CalcBlockMeans3x3(const QVMatrix& grey, QVPoint centre, int halfWidth,
                                                      int halfHeight) {
  const auto columns = WindowBands(centre.x, halfWidth, grey.GetCols());
  const auto rows = WindowBands(centre.y, halfHeight, grey.GetRows());
  std::array<float, 9> means{};
  for (int b = 0; b < 3; ++b) {
    for (int a = 0; a < 3; ++a) {
      const auto [top, bottom] = rows[b];
      const auto [left, right] = columns[a];
      // Near the border the cut can leave a band with its end at or before its start; the mean
      // would then divide by zero or a wrong size.
      if (bottom <= top || right <= left) return std::nullopt;
      int sum = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) sum += grey.at(x, y);
      }
      means[3 * b + a] = static_cast<float>(sum) / static_cast<float>((bottom - top) * (right - left));
    }
  }
  return means;
}

std::optional<CellGrid> BuildGridCells(const QVMatrix& binary, const QVMatrix& grey, const GridBandLists& bands,
                                       float moduleSize, const QVTimeoutChecker* timeout) {
  // Without row bands the result is an empty grid, not a failure.
  CellGrid grid(bands[1].size(), std::vector<GridCell>(bands[0].size()));
  for (size_t r = 0; r < bands[1].size(); ++r) {
    // Beyond what the cells' own measures can fail on, the grid also gives up once the time is spent, as every long
    // loop of the reader does: many small cells over a large area take long to measure. The clock is read once a row.
    if (IsNeedExiting(timeout)) return std::nullopt;
    for (size_t c = 0; c < bands[0].size(); ++c) {
      const DpmGridBand& column = bands[0][c];
      const DpmGridBand& row = bands[1][r];
      GridCell& cell = grid[r][c];
      cell.corners = {GridCellsCrossing(column.first, row.first), GridCellsCrossing(column.second, row.first),
                      GridCellsCrossing(column.second, row.second), GridCellsCrossing(column.first, row.second)};
      BuildInnerQuad(cell);
      const auto& p = cell.corners;
      cell.topHalfQuad = {p[0], p[1], Middle(p[1], p[2]), Middle(p[3], p[0])};
      cell.leftHalfQuad = {p[0], Middle(p[0], p[1]), Middle(p[3], p[2]), p[3]};
      const auto [minX, maxX] = std::ranges::minmax({p[0].x, p[1].x, p[2].x, p[3].x});
      const auto [minY, maxY] = std::ranges::minmax({p[0].y, p[1].y, p[2].y, p[3].y});
      cell.box = {minX, maxX, minY, maxY};
      const int area = (maxY - minY) * (maxX - minX);
      if (area > 0) {
        // The box area bounds the inner pixels roughly from above, and the core, with half the
        // width and half the height, holds about a quarter of it.
        cell.pixels.reserve(area + 10);
        cell.corePixels.reserve(area / 4 + 10);
      }
      WalkBoundary(cell, binary, grey);
      ScanInterior(cell, binary, grey);
      const auto byGrey = [](const GreyPixel& a, const GreyPixel& b) { return a.grey < b.grey; };
      // Stable, so that pixels of equal grey keep the order of the two passes and the cut at a
      // share of the list gives the same centre each time.
      std::ranges::stable_sort(cell.pixels, byGrey);
      std::ranges::stable_sort(cell.corePixels, byGrey);
      if (!MeasureSpots(cell, grey, moduleSize)) return std::nullopt;
    }
  }
  return grid;
}

}  // namespace quorvex::qcr::dpm
