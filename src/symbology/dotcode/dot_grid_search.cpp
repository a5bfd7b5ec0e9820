#include "symbology/dotcode/dot_grid_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codemodel/geometry.h"
#include "platform/analysis/line_fit.h"

namespace quorvex::qcr {
namespace {

constexpr double kNoNeighbour = 2147483647.0;
constexpr double kDiagonal = 1.414;
constexpr double kPi = 3.141592653;
// Cells of 32 pixels for large modules, 16 otherwise.
constexpr float kLargeModule = 10.0f;
constexpr int kLargeCellLog = 5;
constexpr int kSmallCellLog = 4;
// Pairs are looked for within this many module sizes to the right; the nearer ones count as lattice directions.
constexpr float kWindowModules = 4.0f;
constexpr double kDirectionModules = 2.5;
constexpr int kSmoothHalfWidth = 5;
constexpr int kPeakWindow = 30;
// The diagonals lie this far from the quad's orientation.
constexpr int kFirstDiagonalOffset = 30;
constexpr int kSecondDiagonalOffset = 120;
constexpr int kFarAway = 99999;

constexpr int kBins = 180;

// The sweep gives up after this many positions without the dots of a first row.
constexpr int kMaxEmptySteps = 50;
constexpr size_t kFirstRowDots = 3;
constexpr size_t kFittedRowDots = 4;
constexpr size_t kMaxRows = 200;
constexpr size_t kMinRows = 5;
// Gaps within a row, in units of A: a regular pair of dots is under 2.8 apart, one dot is missing up to 5.
constexpr double kRegularGap = 2.8;
constexpr double kWideGap = 5.0;

int Rounded(double value) { return MathUtils::round(static_cast<float>(value)); }

bool Meets(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b, QVPoint& at) {
  return static_cast<int>(GetLineSegmentsIntersection(a, b, at)) <= 2;
}

void SortByX(std::vector<QVPoint>& points) {
  std::sort(points.begin(), points.end(), [](QVPoint a, QVPoint b) { return a.x < b.x; });
}

int Fold(int angle) { return angle <= 90 ? angle : 180 - angle; }

int BinOf(int angle) { return angle >= kBins ? angle - kBins : angle; }

// The cells of the band or window; the finest cells past the image hold no dot that a caller reads.
std::vector<QVPoint> CellsOf(const QV_Quad& quad, int level, int width, int height) {
  return quad.GetAllPixels(level, width, height);
}

}  // namespace

void InitDotGridSearch(DotGridSearchState& state, const QVMatrix& image, const QuadPoints& corners, float moduleSize,
                       const std::vector<QVPoint>& centres) {
  state.image = &image;
  state.width = image.GetCols();
  state.height = image.GetRows();
  state.quad = QV_Quad(corners);
  state.moduleSize = moduleSize;
  state.dots.clear();
  for (const QVPoint& centre : centres) {
    if (state.quad.CalcPointPositionRelation(centre, 1) != QuadRelation::Outside) state.dots.push_back(centre);
  }
  state.index.emplace(state.height, state.width, moduleSize >= kLargeModule ? kLargeCellLog : kSmallCellLog);
  state.index->InsertSelectedContourSetIntoSpatialIndex(state.dots);
  state.minLevel = state.index->GetMinLevel();
  state.maxLevel = state.index->GetMaxLevel();
  state.cellRows = state.height >> state.minLevel;
  state.cellColumns = state.width >> state.minLevel;
  state.records.assign(state.dots.size(), DotRecord{});
  state.placed.assign(state.dots.size(), false);
}

std::vector<MarkIndexCell> RingCells(const DotGridSearchState& state, int level, QVPoint p) {
  const int s = 1 << (level - state.minLevel);
  const MarkIndexCell cell = state.index->CalcPosition(p);
  if (level == state.minLevel) return {cell};
  const int half = (s + 1) / 2;
  const int r0 = std::max(0, cell.row - half);
  const int r1 = std::min(cell.row + half, state.cellRows);
  const int c0 = std::max(0, cell.column - half);
  const int c1 = std::min(cell.column + half, state.cellColumns);
  std::vector<MarkIndexCell> ring;
  ring.reserve(4 * static_cast<size_t>(s));
  for (int c = c0; c < c1; ++c) ring.push_back({r0, c});
  for (int r = r0; r < r1; ++r) ring.push_back({r, c1});
  for (int c = c1; c > c0; --c) ring.push_back({r1, c});
  for (int r = r1; r > r0; --r) ring.push_back({r, c0});
  return ring;
}

void CollectDotsNearLine(DotGridSearchState& state, const QV_LineSegmentEnhanced& line, bool rowMode, bool skipAssigned,
                         double w) {
  const QVPoint v0 = line.Start();
  const QVPoint v1 = line.End();
  QuadPoints band;
  if (rowMode) {
    const auto lower = [w](int y) { return static_cast<int>(y - w); };
    const auto upper = [w](int y) { return static_cast<int>(y + w); };
    band = {QVPoint{v0.x, lower(v0.y)}, QVPoint{v1.x, lower(v1.y)}, QVPoint{v1.x, upper(v1.y)},
            QVPoint{v0.x, upper(v0.y)}};
  } else {
    const auto shifted = [](double x) { return MathUtils::round(static_cast<float>(x)); };
    band = {QVPoint{shifted(v0.x - w), v0.y}, QVPoint{shifted(v0.x + w), v0.y}, QVPoint{shifted(v1.x + w), v1.y},
            QVPoint{shifted(v1.x - w), v1.y}};
  }
  state.nearIds.clear();
  state.nearPoints.clear();
  // Bounding the cells by the image drops only cells past the whole ones, which are skipped anyway.
  for (const QVPoint& cell : CellsOf(QV_Quad(band), state.minLevel, state.width, state.height)) {
    if (cell.x < 0 || cell.x >= state.cellColumns || cell.y < 0 || cell.y >= state.cellRows) continue;
    for (const int id : state.index->GoodList(cell.y, cell.x)) {
      if (!rowMode && !state.placed[id]) continue;
      if (skipAssigned && state.records[id].assigned) continue;
      const float d = std::abs(line.CalcDistanceToPoint(state.dots[id]));
      if (d < state.halfPitch) {
        state.nearIds.push_back(id);
        state.nearPoints.push_back(state.dots[id]);
      }
    }
  }
}

int MeanGreyAround(const DotGridSearchState& state, QVPoint p) {
  const int r = static_cast<int>(std::max(1.0, state.halfPitch * 0.5));
  int sum = 0;
  int count = 0;
  for (int y = p.y - r; y < p.y + r; ++y) {
    if (y < 0) continue;
    if (y >= state.height) break;
    const std::uint8_t* row = state.image->ptr(y);
    for (int x = p.x - r; x < p.x + r; ++x) {
      if (x < 0) continue;
      if (x >= state.width) break;
      sum += row[x];
      ++count;
    }
  }
  return count == 0 ? 255 : sum / count;
}

bool LooksLikeDot(const DotGridSearchState& state, QVPoint a, QVPoint b, QVPoint c) {
  const int gc = MeanGreyAround(state, c);
  const int gab = (MeanGreyAround(state, a) + MeanGreyAround(state, b)) / 2;
  const double B = state.B;
  int sum = 0;
  int count = 0;
  const auto add = [&](double x, double y) {
    sum += MeanGreyAround(state, {static_cast<int>(x), static_cast<int>(y)});
    ++count;
  };
  if (c.y - B >= 0) add(c.x, c.y - B);
  if (c.y + B < state.height) add(c.x, c.y + B);
  if (c.x - B >= 0) add(c.x - B, c.y);
  if (c.x + B < state.width) add(c.x + B, c.y);
  const int gn = count == 0 ? 0 : sum / count;
  return std::abs(gc - gab) < std::abs(gc - gn);
}

bool HasDotNearX(QVPoint p, const std::vector<QVPoint>& sortedByX, double spacing) {
  const double reach = 1.2 * spacing;
  for (const QVPoint& q : sortedByX) {
    if (std::abs(q.x - p.x) <= reach) return true;
    if (q.x > p.x) return false;
  }
  return false;
}

bool ContainsPoint(const std::vector<QVPoint>& points, QVPoint point) {
  return std::find(points.begin(), points.end(), point) != points.end();
}

double EstimateDotSpacing(const QVSpatialIndexOfMarkMatrix& index, const QuadPoints& corners,
                          const std::vector<QVPoint>& dots, float moduleSize, std::array<int, 180>* histogram) {
  std::array<int, kBins> local{};
  std::array<int, kBins>& bins = histogram != nullptr ? *histogram : local;
  const int s = index.GetMinLevel();
  const QVPoint v0 = corners[0];
  const QVPoint v1 = corners[1];
  const QVPoint v2 = corners[2];
  const QVPoint v3 = corners[3];
  const int firstColumn = std::max(v0.x, 0) >> s;
  const int lastColumn = std::min(index.GetLevelColsByLevel(0), std::max(v1.x, 0) >> s);
  const int firstRow = std::max(v0.y, 0) >> s;
  const int lastRow = std::min(index.GetLevelRowsByLevel(0), std::max(v3.y, 0) >> s);
  std::vector<int> ids;
  for (int column = firstColumn; column <= lastColumn; ++column) {
    for (int row = firstRow; row <= lastRow; ++row) {
      const auto& cell = index.GoodList(row, column);
      ids.insert(ids.end(), cell.begin(), cell.end());
    }
  }
  const int R = static_cast<int>(moduleSize * kWindowModules);
  const double maxD = std::min(moduleSize * kDirectionModules, 99999.0);
  std::vector<double> nearest;
  nearest.reserve(ids.size());
  for (const int i : ids) {
    const QVPoint p = dots[i];
    const int top = std::max(p.y - R, 0);
    const int bottom = std::min(p.y + R, v2.y);
    const int right = std::min(p.x + R, v2.x);
    const QV_Quad window({p.x, top}, {right, top}, {right, bottom}, {p.x, bottom});
    double smallest = kNoNeighbour;
    for (const QVPoint& cell : CellsOf(window, s, v2.x, v2.y)) {
      for (const int j : index.GoodList(cell.y, cell.x)) {
        const QVPoint q = dots[j];
        if (q == p) continue;
        if (!(p.x < q.x || (p.x == q.x && p.y <= q.y))) continue;
        const double d = p.DistanceTo(q);
        smallest = std::min(smallest, d);
        if (d < maxD) ++bins[QV_LineSegmentEnhanced(p, q).GetAngle(AngleDomain::Undirected) % kBins];
      }
    }
    nearest.push_back(smallest);
  }
  if (nearest.empty()) return moduleSize;
  std::sort(nearest.begin(), nearest.end());
  return nearest[nearest.size() / 4];
}

std::array<int, 180> SmoothDotDirections(const std::array<int, 180>& histogram) {
  std::array<int, kBins> smoothed{};
  for (int i = 0; i < kBins; ++i) {
    int sum = 0;
    for (int k = -kSmoothHalfWidth; k <= kSmoothHalfWidth; ++k) {
      int at = i + k;
      if (at < 0) at = -at;
      if (at >= kBins) at = 2 * (kBins - 1) - at;
      sum = static_cast<int>(sum + histogram[at] * (1.0 - 0.1 * std::abs(k)));
    }
    smoothed[i] = sum;
  }
  return smoothed;
}

int FindDotDirectionPeak(const std::array<int, 180>& smoothed, int first) {
  int best = 0;
  int position = 0;
  int ties = 0;
  for (int angle = first; angle < first + kPeakWindow; ++angle) {
    const int value = smoothed[BinOf(angle)];
    if (value > best) {
      best = value;
      position = angle;
      ties = 1;
    } else if (value == best) {
      ++ties;
    }
  }
  if (ties > 1) position += ties / 2;
  return position;
}

bool EstimateLatticeDirections(DotGridSearchState& state) {
  std::array<int, kBins> histogram{};
  state.nn = EstimateDotSpacing(*state.index, state.quad.GetVertices(), state.dots, state.moduleSize, &histogram);
  state.pitch = state.nn / kDiagonal;
  state.halfPitch = state.pitch * 0.5;
  const std::array<int, kBins> smoothed = SmoothDotDirections(histogram);
  const int qa = Fold(state.quad.GetOrientationAngle(AngleDomain::Undirected));
  const int ea = Fold(state.quad.GetEdge(0).GetAngle(AngleDomain::Undirected));
  state.dir1 = FindDotDirectionPeak(smoothed, qa + kFirstDiagonalOffset);
  state.dir2 = FindDotDirectionPeak(smoothed, qa + kSecondDiagonalOffset);
  const double d = std::abs(state.dir1 - ea) * kPi / 180.0;
  state.A = std::cos(d) * (state.pitch * kDiagonal);
  state.B = std::sin(d) * (state.pitch * kDiagonal);
  const QuadPoints& v = state.quad.GetVertices();
  state.quadCentre = {(v[0].x + v[1].x + v[2].x + v[3].x) / 4, (v[0].y + v[1].y + v[2].y + v[3].y) / 4};
  const auto length = [&] { return static_cast<int>(state.quad.GetEdge(1).GetRealLength() * kDiagonal); };
  state.line1 = QV_LineSegmentEnhanced(state.quadCentre, state.dir1, length());
  state.line2 = QV_LineSegmentEnhanced(state.quadCentre, state.dir2, length());
  // Without neighbouring dots, or with a diagonal across the rows, the later steps would divide by the offsets or
  // step along a row for ever.
  return state.nn < kNoNeighbour && state.A > 0;
}

bool AnchorCentreDiagonals(DotGridSearchState& state) {
  state.centre = state.quadCentre;
  for (int level = state.minLevel + 1; level < state.maxLevel; ++level) {
    std::vector<MarkIndexCell> cells = RingCells(state, level, state.quadCentre);
    if (level == state.minLevel + 1) cells.push_back(state.index->CalcPosition(state.quadCentre));
    int best = -1;
    int bestDistance = kFarAway;
    for (const MarkIndexCell& cell : cells) {
      if (cell.row >= state.cellRows || cell.column >= state.cellColumns) continue;
      for (const int id : state.index->GoodList(cell.row, cell.column)) {
        const double distance = state.quadCentre.DistanceTo(state.dots[id]);
        if (bestDistance > distance) {
          best = id;
          bestDistance = static_cast<int>(distance);
        }
      }
    }
    if (best >= 0) {
      state.centre = state.dots[best];
      break;
    }
  }
  const auto clip = [&](QV_LineSegmentEnhanced& line) {
    line.TranslateToPoint(state.centre, Alignment::Middle);
    QVPoint top;
    QVPoint bottom;
    if (!Meets(line, state.quad.GetEdge(0), top) || !Meets(line, state.quad.GetEdge(2), bottom)) return false;
    line.SetVertices(top, bottom);
    return true;
  };
  return clip(state.line1) && clip(state.line2);
}

void FillRowGaps(DotGridSearchState& state, size_t row) {
  std::vector<QVPoint>& points = state.rowPoints[row];
  const int left = state.rowEnds[row][0].x;
  const int right = state.rowEnds[row][1].x;
  const double regular = kRegularGap * state.A;
  const double wide = kWideGap * state.A;
  const size_t n = points.size();
  const auto predict = [&](QVPoint a, QVPoint b, QVPoint m) {
    if (LooksLikeDot(state, a, b, m)) points.push_back(m);
  };
  for (size_t i = 1; i < n; ++i) {
    const QVPoint a = points[i - 1];
    const QVPoint b = points[i];
    const int gap = b.x - a.x;
    if (gap > regular && gap < wide) {
      predict(a, b, MidPoint(a, b));
    } else if (gap < regular) {
      if (i >= 2 && a.x - points[i - 2].x > wide) predict(a, b, ReflectFirst(a, b));
      if (i + 1 < n && points[i + 1].x - b.x > wide) {
        const QVPoint m = ReflectSecond(a, b);
        if (left < m.x && m.x < right) predict(a, b, m);
      }
    }
  }
}

bool SweepDotRows(DotGridSearchState& state) {
  const QV_Quad& quad = state.quad;
  QV_LineSegmentEnhanced sweep(quad.GetVertex(0), quad.GetVertex(1));
  const int mid = (state.dir1 + state.dir2) / 2 - 90;
  const int a0 = quad.GetEdge(0).GetAngle(AngleDomain::Full);
  const int a2 = quad.GetEdge(2).GetAngle(AngleDomain::Full);
  const int t0 = a0 <= 180 ? a0 : a0 - 360;
  const int t2 = a2 <= 90 ? a2 : a2 - 180;
  if (std::abs(t0 - t2) > 1) {
    // The top and bottom are not parallel: sweep along the rows the diagonals give.
    sweep.Rotate(Alignment::Middle, mid - sweep.GetAngle(AngleDomain::Undirected));
    if (sweep.Start().x > sweep.End().x) sweep.SwapVertices();
  }
  const auto stepDown = [&](double distance) { sweep.TranslateBasedOnDirection(Direction::Right, Rounded(distance)); };
  stepDown(state.halfPitch);

  state.rowLines.clear();
  state.rowEnds.clear();
  state.rowPoints.clear();
  state.rowIds.clear();
  int rowNo = 0;
  int emptySteps = 0;
  const int bottomY = quad.GetEdge(2).GetMidPoint().y;
  if (IsNeedExiting(state.timeout)) return false;
  while (sweep.GetMidPoint().y < bottomY) {
    CollectDotsNearLine(state, sweep, true, true, state.pitch);
    if (state.rowLines.empty() && state.nearIds.size() < kFirstRowDots) {
      stepDown(state.halfPitch);
      if (++emptySteps > kMaxEmptySteps) return false;
      continue;
    }
    if (IsNeedExiting(state.timeout)) return false;
    QV_LineSegmentEnhanced line = sweep;
    if (state.nearIds.size() >= kFittedRowDots) {
      if (auto fitted = QVLineSegmentAlgorithm::FitLine(state.nearPoints, state.width, state.height)) line = *fitted;
    }
    CollectDotsNearLine(state, line, true, false, state.pitch);
    std::vector<QVPoint> points;
    for (const int id : state.nearIds) {
      state.records[id].row = rowNo;
      state.records[id].assigned = true;
      QVPoint& dot = state.dots[id];
      dot.y = MathUtils::round(line.CalcY(static_cast<float>(dot.x)));
      points.push_back(dot);
      state.placed[id] = true;
    }
    QVPoint left;
    QVPoint right;
    if (!Meets(line, quad.GetEdge(3), left) || !Meets(line, quad.GetEdge(1), right)) return false;
    sweep.SetVertices(left, right);
    state.rowLines.push_back(sweep);
    state.rowEnds.push_back({left, right});
    state.rowIds.push_back(state.nearIds);
    state.rowPoints.push_back(std::move(points));
    if (state.rowLines.size() >= kMaxRows) return false;
    SortByX(state.rowPoints.back());
    FillRowGaps(state, state.rowPoints.size() - 1);
    SortByX(state.rowPoints.back());
    stepDown(state.pitch);
    ++rowNo;
  }

  if (state.rowLines.size() < kMinRows) return false;
  const QV_LineSegmentEnhanced& first = state.rowLines.front();
  const QV_LineSegmentEnhanced& last = state.rowLines.back();
  if (!Meets(first, quad.GetEdge(3), state.rowCorners[0]) || !Meets(first, quad.GetEdge(1), state.rowCorners[1]) ||
      !Meets(last, quad.GetEdge(1), state.rowCorners[2]) || !Meets(last, quad.GetEdge(3), state.rowCorners[3])) {
    return false;
  }
  while (!state.rowPoints.empty() && state.rowPoints.back().empty()) {
    state.rowPoints.pop_back();
    state.rowLines.pop_back();
    state.rowEnds.pop_back();
  }
  return true;
}

}  // namespace quorvex::qcr
