/*
 * Finds the diagonal lattice of dots inside a quad and turns it into a full grid of module
 * positions with candidate symbol sizes. The steps run in a fixed order over one shared
 * DotGridSearchState: spacing and directions first, then rows swept from top to bottom, then
 * diagonal column lines walked outward from the centre, whose crossings with the rows supply
 * missing dots. Finally the rows are evened out and read off as a grid. Each step relies on fields
 * the earlier ones filled, and a failing step ends the search. The lists nearIds and nearPoints
 * are scratch output that each collection along a line overwrites.
 */
#include "symbology/dotcode/dot_grid_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codemodel/code_area.h"
#include "codemodel/geometry.h"
#include "platform/analysis/line_fit.h"
#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

// Start value for a nearest distance. A dot with no neighbour in its window keeps it and so sorts
// behind the real distances when the quartile is taken.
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
// With the 30 bin window, a level quad is searched from 30 to 59 degrees for one diagonal and from
// 120 to 149 for the other.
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

constexpr int kMaxColumnSteps = 200;
// Start value for the smallest matched row and column. If no dot matches, both spans come out as 0
// - 9999 + 1 = -9998, which have the same parity, so no size is added from them.
constexpr int kNoMatch = 9999;
// The one symbol size that is tried when a found size lies near it.
constexpr std::pair<int, int> kWideSize{7, 58};
// A good column's dots reach over more than three quarters of the rows.
constexpr double kColumnReach = 0.25 * 3.0;

// Row ends further than this many A from the nearest dot get dots added; gaps wider than kGapLimit A get filled.
constexpr float kEndGap = 2.5f;
constexpr double kGapLimit = 3.0;

int Rounded(double value) { return MathUtils::round(static_cast<float>(value)); }

// Accepts intersection kinds numbered up to 2. The crossing test in the column walk also lets kind
// 3 pass, so the two are not interchangeable.
bool Meets(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b, QVPoint& at) {
  return static_cast<int>(GetLineSegmentsIntersection(a, b, at)) <= 2;
}

void SortByX(std::vector<QVPoint>& points) {
  std::sort(points.begin(), points.end(), [](QVPoint a, QVPoint b) { return a.x < b.x; });
}

// Turns an undirected angle into its tilt from the horizontal, without the sign: 178 becomes 2,
// and 2 stays 2.
int Fold(int angle) { return angle <= 90 ? angle : 180 - angle; }

// Wraps once only, which is enough here: the largest angle asked for is 90 + 120 + 29 = 239,
// giving bin 59.
int BinOf(int angle) { return angle >= kBins ? angle - kBins : angle; }

// The cells of the band or window; the finest cells past the image hold no dot that a caller reads.
std::vector<QVPoint> CellsOf(const QV_Quad& quad, int level, int width, int height) {
  return quad.GetAllPixels(level, width, height);
}

}  // namespace

// Fills the state that the later steps share. Corners are taken clockwise from the top left, so
// edge 0 is the top, 1 the right, 2 the bottom and 3 the left; the row and column code relies on
// that numbering. The time limit is not set here, the caller adds it.
void InitDotGridSearch(DotGridSearchState& state, const QVMatrix& image, const QuadPoints& corners, float moduleSize,
                       const std::vector<QVPoint>& centres) {
  // Only the address is kept, so the image has to outlive the state.
  state.image = &image;
  state.width = image.GetCols();
  state.height = image.GetRows();
  state.quad = QV_Quad(corners);
  state.moduleSize = moduleSize;
  state.dots.clear();
  for (const QVPoint& centre : centres) {
    // Ids used from here on are positions in this filtered list, not in the centres passed in. The
    // spatial index, records and placed all follow the same numbering.
    if (state.quad.CalcPointPositionRelation(centre, 1) != QuadRelation::Outside) state.dots.push_back(centre);
  }
  state.index.emplace(state.height, state.width, moduleSize >= kLargeModule ? kLargeCellLog : kSmallCellLog);
  state.index->InsertSelectedContourSetIntoSpatialIndex(state.dots);
  state.minLevel = state.index->GetMinLevel();
  state.maxLevel = state.index->GetMaxLevel();
  // Counts whole cells only. At level 4 a height of 100 gives 6 cells covering 96 pixels; the
  // strip left over is not read by the line collection.
  state.cellRows = state.height >> state.minLevel;
  state.cellColumns = state.width >> state.minLevel;
  state.records.assign(state.dots.size(), DotRecord{});
  state.placed.assign(state.dots.size(), false);
}

// Returns the border of a square of cells around the cell of p. The half side is 1, 2, 4 and so on
// as the level rises, so one level above the smallest gives the 8 neighbours and the next one 16
// cells.
std::vector<MarkIndexCell> RingCells(const DotGridSearchState& state, int level, QVPoint p) {
  const int s = 1 << (level - state.minLevel);
  const MarkIndexCell cell = state.index->CalcPosition(p);
  // Here s is 1 and half would round up to 1, the same ring as the next level gives, so the
  // smallest level returns just the cell itself.
  if (level == state.minLevel) return {cell};
  const int half = (s + 1) / 2;
  const int r0 = std::max(0, cell.row - half);
  // Clamped to the cell count, not to the last index, so a ring at the image border can name cells
  // one past the end. The caller has to skip those.
  const int r1 = std::min(cell.row + half, state.cellRows);
  const int c0 = std::max(0, cell.column - half);
  const int c1 = std::min(cell.column + half, state.cellColumns);
  std::vector<MarkIndexCell> ring;
  ring.reserve(4 * static_cast<size_t>(s));
  // Each of the four sides leaves out its last corner, which the next side starts with, so no
  // corner is listed twice.
  for (int c = c0; c < c1; ++c) ring.push_back({r0, c});
  for (int r = r0; r < r1; ++r) ring.push_back({r, c1});
  for (int c = c1; c > c0; --c) ring.push_back({r1, c});
  for (int r = r1; r > r0; --r) ring.push_back({r, c0});
  return ring;
}

// Refills nearIds and nearPoints with the dots closer than half a pitch to the line. The width w
// only decides which cells are looked through; a larger w does not admit dots further away. Row
// mode widens the line up and down, column mode left and right. A caller that needs the result
// past the next call has to copy it.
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
      // Column lines see only dots that the row sweep has put into a row, so the row number in
      // their records can be relied on. This is why the sweep must run first.
      if (!rowMode && !state.placed[id]) continue;
      if (skipAssigned && state.records[id].assigned) continue;
      // The distance carries a sign for the side of the line, hence the absolute value.
      const float d = std::abs(line.CalcDistanceToPoint(state.dots[id]));
      if (d < state.halfPitch) {
        state.nearIds.push_back(id);
        state.nearPoints.push_back(state.dots[id]);
      }
    }
  }
}

// Averages a square of side 2r around p, where r is a quarter of the pitch but at least 1. A half
// pitch of 6 gives r = 3 and 36 pixels. Pixels off the image are left out of the mean, and a
// square wholly outside counts as 255.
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

// Decides whether the image shows a dot at c, given two known dots a and b. The grey at c is
// compared with the mean of a and b and with the mean of up to four places at distance B above,
// below, left and right of c. No fixed threshold is used, so the test works for dark dots and for
// light ones.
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
  // With known dots at 40, c at 60 and surroundings at 200, 20 is less than 140 and c counts as a
  // dot. An exact tie counts as no dot.
  return std::abs(gc - gab) < std::abs(gc - gn);
}

// Compares x only, as the points belong to one row. Callers pass A as the spacing while dots in a
// row lie about 2 A apart, so a reach of 1.2 A catches a second copy of a dot without catching the
// regular neighbour.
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

// Returns the lower quartile of the distances from each dot to its nearest neighbour on the right,
// and adds the directions of close pairs to the histogram. The bins are added to, not cleared, so
// the caller hands in zeros; without a histogram the counts go to a local array and are dropped.
// With no dots at all the module size is returned.
double EstimateDotSpacing(const QVSpatialIndexOfMarkMatrix& index, const QuadPoints& corners,
                          const std::vector<QVPoint>& dots, float moduleSize, std::array<int, 180>* histogram) {
  std::array<int, kBins> local{};
  std::array<int, kBins>& bins = histogram != nullptr ? *histogram : local;
  const int s = index.GetMinLevel();
  const QVPoint v0 = corners[0];
  const QVPoint v1 = corners[1];
  const QVPoint v2 = corners[2];
  const QVPoint v3 = corners[3];
  // Corners left of or above the image are pulled to 0 before the shift, so the first cell number
  // cannot be negative.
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
  // A module size of 5 looks 20 pixels to the right, up and down, but only pairs under 12.5 apart
  // are counted as directions.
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
        // Takes each pair from its left dot only, or from the upper one when both share an x.
        // Otherwise a pair would enter the histogram twice.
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
  // With 40 dots this is the eleventh smallest distance. A few false pairs lying too close cannot
  // set it, and neither can dots whose true neighbour is missing, as their distances are too long
  // and sort towards the end.
  return nearest[nearest.size() / 4];
}

std::array<int, 180> SmoothDotDirections(const std::array<int, 180>& histogram) {
  // Single-precision weights falling from 1 to the end weight 0.5: in double, 1 - 0.3 lies below 0.7 and a count of
  // 90 would give 62 where the weight gives 63.
  constexpr float kEndWeight = 0.5f;
  std::array<float, kSmoothHalfWidth + 1> weights{};
  for (int k = 0; k <= kSmoothHalfWidth; ++k) weights[k] = 1.0f - k * (1.0f - kEndWeight) / kSmoothHalfWidth;
  std::array<int, kBins> smoothed{};
  for (int i = 0; i < kBins; ++i) {
    int sum = 0;
    for (int k = -kSmoothHalfWidth; k <= kSmoothHalfWidth; ++k) {
      int at = i + k;
      // The ends are mirrored rather than wrapped: bin -1 reads bin 1 and bin 180 reads bin 178.
      if (at < 0) at = -at;
      if (at >= kBins) at = 2 * (kBins - 1) - at;
      // The fraction is cut off after each term, not at the end. A single count in a neighbouring
      // bin adds 0.9 at most and is lost, so a lone pair strengthens only its own bin.
      sum = static_cast<int>(static_cast<float>(sum) + static_cast<float>(histogram[at]) * weights[std::abs(k)]);
    }
    smoothed[i] = sum;
  }
  return smoothed;
}

// Finds the strongest of 30 angles from first on. The result is not wrapped, so it can be 180 or
// more, which keeps the difference and the mean of two directions meaningful for the callers.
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
  // Moves to the middle of a flat top: equal maxima at 43, 44 and 45 give position 43 and 3 ties,
  // so 44 is returned.
  if (ties > 1) position += ties / 2;
  return position;
}

// Derives the measures the later steps work with: the pitch, the two diagonal directions, and A
// and B, the parts of one diagonal step along and across the top edge. With a nearest distance of
// 14.14 and a diagonal 45 degrees off the edge, A and B are both about 10. Neighbouring dots of
// one row are then 2 A apart, and neighbouring rows are shifted by A.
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
  // This length is provisional: anchoring the diagonals later cuts both lines to the top and
  // bottom edges.
  const auto length = [&] { return static_cast<int>(state.quad.GetEdge(1).GetRealLength() * kDiagonal); };
  state.line1 = QV_LineSegmentEnhanced(state.quadCentre, state.dir1, length());
  state.line2 = QV_LineSegmentEnhanced(state.quadCentre, state.dir2, length());
  // A diagonal square to the top edge leaves no step along a row: filling a row's gaps would divide by it.
  return std::abs(state.dir1 - ea) != 90;
}

// Moves both diagonals onto a real dot near the middle of the quad and cuts them at the top and
// bottom edges. It runs after the row sweep, which changes the y of the dots, so the anchor is
// already on its row line. If no dot is found the middle of the quad is used.
bool AnchorCentreDiagonals(DotGridSearchState& state) {
  state.centre = state.quadCentre;
  for (int level = state.minLevel + 1; level < state.maxLevel; ++level) {
    std::vector<MarkIndexCell> cells = RingCells(state, level, state.quadCentre);
    // The first ring surrounds the centre's own cell without containing it, so that cell is added
    // by hand.
    if (level == state.minLevel + 1) cells.push_back(state.index->CalcPosition(state.quadCentre));
    int best = -1;
    int bestDistance = kFarAway;
    for (const MarkIndexCell& cell : cells) {
      if (cell.row >= state.cellRows || cell.column >= state.cellColumns) continue;
      for (const int id : state.index->GoodList(cell.row, cell.column)) {
        const double distance = state.quadCentre.DistanceTo(state.dots[id]);
        if (bestDistance > distance) {
          best = id;
          // The distance is stored without its fraction. After a dot at 7.9 the value is 7, so one
          // at 7.4 does not replace it; the first dot found wins within a pixel.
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
    // Start is at the top edge and end at the bottom for both lines. The column walk depends on
    // this order, as it decides which side of a line is its right.
    line.SetVertices(top, bottom);
    return true;
  };
  return clip(state.line1) && clip(state.line2);
}

// Adds dots missing inside one row when the image confirms them. The row must be sorted by x on
// entry, and new points are appended, so the caller sorts again. With A = 10 a regular gap is
// about 20; a gap of 40 lies between 28 and 50 and has its midpoint tested.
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
    // Copies, because predict appends to the same vector and a reference into it could be left
    // dangling.
    const QVPoint a = points[i - 1];
    const QVPoint b = points[i];
    const int gap = b.x - a.x;
    if (gap > regular && gap < wide) {
      predict(a, b, MidPoint(a, b));
    } else if (gap < regular) {
      // A gap over 5 A lacks more than one dot, so a midpoint would not fall on the lattice. The
      // regular pair beside it is continued by one step into the gap instead.
      if (i >= 2 && a.x - points[i - 2].x > wide) predict(a, b, ReflectFirst(a, b));
      if (i + 1 < n && points[i + 1].x - b.x > wide) {
        const QVPoint m = ReflectSecond(a, b);
        if (left < m.x && m.x < right) predict(a, b, m);
      }
    }
  }
}

// Moves a line down from the top edge and turns the dots near each position into a row. The lists
// rowLines, rowEnds and rowPoints get one entry per row, rowIds as well, holding real dots only.
// Fails on timeout, when no first row shows up, when 200 rows are reached or when fewer than 5 are
// found.
bool SweepDotRows(DotGridSearchState& state) {
  const QV_Quad& quad = state.quad;
  QV_LineSegmentEnhanced sweep(quad.GetVertex(0), quad.GetVertex(1));
  // Direction of the rows halfway between the diagonals: 50 and 140 degrees have the mean 95, so
  // the rows are tilted by 5.
  const int mid = (state.dir1 + state.dir2) / 2 - 90;
  const int a0 = quad.GetEdge(0).GetAngle(AngleDomain::Full);
  const int a2 = quad.GetEdge(2).GetAngle(AngleDomain::Full);
  // Brings both edges to small signed angles that can be compared. The bottom edge runs the
  // opposite way, so a top edge at 359 and a bottom edge at 179 both become -1.
  const int t0 = a0 <= 180 ? a0 : a0 - 360;
  const int t2 = a2 <= 90 ? a2 : a2 - 180;
  if (std::abs(t0 - t2) > 1) {
    // The top and bottom are not parallel: sweep along the rows the diagonals give.
    sweep.Rotate(Alignment::Middle, mid - sweep.GetAngle(AngleDomain::Undirected));
    // The line has to run from left to right, since only then does a move to its right go down the
    // image.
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
    // Until the first row is found the line creeps down by half a pitch. Once there is a row,
    // positions with few or no dots are still recorded, so that row numbers keep pace with the
    // lattice.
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
    // Collects again around the fitted line, this time including dots that already have a row.
    // Such a dot is taken over by the new row, whose number replaces the old one in its record.
    CollectDotsNearLine(state, line, true, false, state.pitch);
    std::vector<QVPoint> points;
    for (const int id : state.nearIds) {
      state.records[id].row = rowNo;
      state.records[id].assigned = true;
      QVPoint& dot = state.dots[id];
      // Puts the dot itself on the row line, not just the copy in the row. The grid step later
      // finds dots by equal coordinates, which works only because both hold the same rounded y.
      dot.y = MathUtils::round(line.CalcY(static_cast<float>(dot.x)));
      points.push_back(dot);
      state.placed[id] = true;
    }
    QVPoint left;
    QVPoint right;
    if (!Meets(line, quad.GetEdge(3), left) || !Meets(line, quad.GetEdge(1), right)) return false;
    // The next step starts from the fitted row rather than from the old sweep line, so small
    // errors in pitch or angle do not add up over the rows.
    sweep.SetVertices(left, right);
    state.rowLines.push_back(sweep);
    state.rowEnds.push_back({left, right});
    state.rowIds.push_back(state.nearIds);
    state.rowPoints.push_back(std::move(points));
    if (state.rowLines.size() >= kMaxRows) return false;
    // The gap filling compares neighbours and needs ascending x; what it appends makes the second
    // sort necessary.
    SortByX(state.rowPoints.back());
    FillRowGaps(state, state.rowPoints.size() - 1);
    SortByX(state.rowPoints.back());
    stepDown(state.pitch);
    ++rowNo;
  }

  if (state.rowLines.size() < kMinRows) return false;
  const QV_LineSegmentEnhanced& first = state.rowLines.front();
  const QV_LineSegmentEnhanced& last = state.rowLines.back();
  // Stored as top left, top right, bottom right, bottom left. The column walk uses these points to
  // tell when a line has left the symbol.
  if (!Meets(first, quad.GetEdge(3), state.rowCorners[0]) || !Meets(first, quad.GetEdge(1), state.rowCorners[1]) ||
      !Meets(last, quad.GetEdge(1), state.rowCorners[2]) || !Meets(last, quad.GetEdge(3), state.rowCorners[3])) {
    return false;
  }
  // Drops rows without points at the bottom. The ids are not trimmed along with them, so rowIds
  // can be longer than the other lists.
  while (!state.rowPoints.empty() && state.rowPoints.back().empty()) {
    state.rowPoints.pop_back();
    state.rowLines.pop_back();
    state.rowEnds.pop_back();
  }
  return true;
}

namespace {

void MoveBy(QV_LineSegmentEnhanced& line, Direction direction, double distance) {
  line.TranslateBasedOnDirection(direction, distance);
}

// Keeps a running mean of the sideways distance between column lines, ignoring moves of A or less.
// The start value drops out with the first measurement: a move of 22 gives 22, and a second one of
// 18 gives (18 + 22) / 2 = 20.
void UpdateColumnStep(DotGridSearchState& state, QVPoint mid, QVPoint previousMid) {
  const int dx = std::abs(mid.x - previousMid.x);
  if (dx > state.A) {
    ++state.colStepCount;
    state.colStep = (dx + (state.colStepCount - 1) * state.colStep) / state.colStepCount;
  }
}

// Moves the line across by the rounded mean of its distance along x to the dots collected near it.
void CentreOnCollectedDots(DotGridSearchState& state, QV_LineSegmentEnhanced& line) {
  if (state.nearPoints.empty()) return;
  double sum = 0;
  // A line at x = 105 beside a dot at 100 gives +5, so a positive mean calls for a move to the
  // left.
  for (const QVPoint& dot : state.nearPoints) sum += line.CalcX(static_cast<float>(dot.y)) - dot.x;
  MoveBy(line, Direction::ImageLeft, Rounded(sum / static_cast<double>(state.nearPoints.size())));
}

// Needed for computed row numbers: one row beyond a pair can be -1 or one past the last.
bool RowExists(const DotGridSearchState& state, int row) {
  return row >= 0 && row < static_cast<int>(state.rowLines.size());
}

}  // namespace

// Collects the diagonal column lines in four phases: first diagonal to the left, then to the
// right, then the same for the second. Phase / 2 is the family and phase % 2 the side. A line with
// enough dots is fitted and kept as good, others are kept as weak together with their dots. Needs
// the rows, their corners and the anchored diagonals.
bool WalkDotColumns(DotGridSearchState& state) {
  if (state.rowLines.empty()) return false;
  const QV_Quad& quad = state.quad;
  const QV_LineSegmentEnhanced& firstRow = state.rowLines.front();
  const QV_LineSegmentEnhanced& lastRow = state.rowLines.back();
  // More than half of the rows must contribute a dot: 11 dots for 20 rows.
  const size_t minDots = state.rowLines.size() / 2 + 1;
  for (auto& lines : state.goodColumns) lines.clear();
  for (auto& lines : state.weakColumns) lines.clear();
  // Parallel diagonals are 2 A apart along a row. This is only the start value, measured moves
  // replace it.
  state.colStep = 2 * state.A;
  state.colStepCount = 0;
  QV_LineSegmentEnhanced walk = state.line1;
  QVPoint previousMid = walk.GetMidPoint();
  int steps = 0;
  int phase = 0;
  const auto stepAside = [&](int towards) {
    MoveBy(walk, towards % 2 == 0 ? Direction::ImageLeft : Direction::ImageRight, static_cast<int>(state.colStep));
  };
  while (true) {
    CollectDotsNearLine(state, walk, false, false, state.colStep);
    if (IsNeedExiting(state.timeout)) return false;
    std::vector<QVPoint> points = state.nearPoints;
    SortByX(points);
    QVPoint t0;
    QVPoint t1;
    if (!Meets(walk, firstRow, t0) || !Meets(walk, lastRow, t1)) return false;
    const double span = t0.DistanceTo(t1) * kColumnReach;
    // The points are sorted by x, and on a slanted line the first and last are then its two ends.
    // The reach test stops a cluster in one part of the line from passing as a column.
    if (points.size() >= minDots && points.front().DistanceTo(points.back()) > span) {
      if (auto fitted = QVLineSegmentAlgorithm::FitLine(points, state.width, state.height)) {
        QVPoint top;
        QVPoint bottom;
        if (!Meets(*fitted, quad.GetEdge(0), top) || !Meets(*fitted, quad.GetEdge(2), bottom)) return false;
        const auto inside = [&](QVPoint p) { return p.x > 0 && p.x < state.width && p.y > 0 && p.y < state.height; };
        if (inside(top) && inside(bottom)) {
          walk.SetVertices(top, bottom);
          state.goodColumns[phase / 2].push_back(walk);
          // Weak lines on the way to a good one are dropped, since the space between good lines is
          // interpolated later. What remains in the list are the lines beyond the outermost good
          // one.
          state.weakColumns[phase].clear();
          UpdateColumnStep(state, walk.GetMidPoint(), previousMid);
        }
      }
    } else if (!points.empty()) {
      // Onto the mean position of its dots: the distance is signed positive on the line's right. Both families' lines
      // run from the top edge to the bottom, so the same side is right for both; moving the second family to the left
      // would carry its weak lines away from their dots.
      double sum = 0;
      for (const QVPoint& dot : state.nearPoints) sum += walk.CalcDistanceToPoint(dot);
      MoveBy(walk, Direction::Right, static_cast<int>(sum / static_cast<double>(state.nearPoints.size())));
      // The line has moved, so the dots are collected anew; the ids stored with a weak line must
      // fit its final position.
      CollectDotsNearLine(state, walk, false, false, 2 * state.A);
      state.weakColumns[phase].push_back({walk, state.nearIds});
      UpdateColumnStep(state, walk.GetMidPoint(), previousMid);
    } else {
      state.weakColumns[phase].push_back({walk, {}});
    }
    previousMid = walk.GetMidPoint();
    // Counts over both sides of a family, as it is reset only when the second family begins.
    if (++steps > kMaxColumnSteps) return false;
    stepAside(phase);

    QVPoint t;
    const auto crossing = [&](const QV_LineSegmentEnhanced& row) {
      // Parallel lines end the phase as well.
      return static_cast<int>(GetLineSegmentsIntersection(walk, row, t)) <= 3;
    };
    if (phase == 0) {
      // The first family leans from the top left to the bottom right, so going left its lower end
      // leaves the symbol last, and going right its upper end. The second family leans the other
      // way, so its two tests use the opposite rows.
      if (!crossing(lastRow) || t.x <= state.rowCorners[3].x) {
        phase = 1;
        walk = state.line1;
        previousMid = walk.GetMidPoint();
        // The centre line was already examined in phase 0, so this side starts one step away. For
        // the second family it is the other way round: phase 2 steps aside first and phase 3
        // begins on the centre line.
        stepAside(phase);
      }
    } else if (phase == 1) {
      if (!crossing(firstRow) || t.x >= state.rowCorners[1].x) {
        phase = 2;
        walk = state.line2;
        steps = 0;
        previousMid = walk.GetMidPoint();
        stepAside(phase);
      }
    } else if (phase == 2) {
      if (!crossing(firstRow) || t.x <= state.rowCorners[0].x) {
        phase = 3;
        walk = state.line2;
        previousMid = walk.GetMidPoint();
      }
    } else if (!crossing(lastRow) || t.x >= state.rowCorners[2].x) {
      break;
    }
  }
  for (int family = 0; family < 2; ++family) {
    auto& lines = state.goodColumns[family];
    // Gives each family at least one line, which row completion needs as a starting point.
    if (lines.empty()) lines.push_back(family == 0 ? state.line1 : state.line2);
    // The interpolation moves to the right from each good line to the next, so they must be
    // ordered from left to right.
    std::sort(lines.begin(), lines.end(), [](const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
      return a.GetMidPoint().x < b.GetMidPoint().x;
    });
  }
  return true;
}

// Uses one column line to find dots missing in the rows it crosses. Pairs two rows apart get their
// midpoint, adjacent pairs beside a larger hole are continued by one step, and rows still unmarked
// are tried at their crossing with the line. Returns false only when lines that should meet do
// not.
bool CompleteRowsFromColumn(DotGridSearchState& state, const QV_LineSegmentEnhanced& column,
                            const std::vector<int>& ids, bool secondFamily) {
  const int nRows = static_cast<int>(state.rowLines.size());
  std::vector<bool> marked(nRows, false);
  std::vector<std::pair<int, QVPoint>> pairs;
  for (const int id : ids) {
    const int row = state.records[id].row;
    if (RowExists(state, row)) marked[row] = true;
    pairs.emplace_back(id, state.dots[id]);
    // At this stage the column field counts the lines that pass through the dot. It becomes a real
    // column number when the grid is built.
    ++state.records[id].column;
  }
  // On a slanted line the order by x is also the order along the rows, rising or falling, so list
  // neighbours can be compared by row number.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second.x < b.second.x; });
  const auto rowOf = [&](size_t i) { return state.records[pairs[i].first].row; };
  // The dot one step beyond the pair, when the image shows one inside the row's ends.
  const auto testBeyond = [&](int row, QVPoint a, QVPoint b, QVPoint m) {
    if (!RowExists(state, row) || !LooksLikeDot(state, a, b, m) || HasDotNearX(m, state.rowPoints[row], state.A)) {
      return true;
    }
    // The row is marked before the check against its ends. A dot seen too close to an end is not
    // added, but the crossing test below is skipped for that row too.
    marked[row] = true;
    QVPoint left;
    QVPoint right;
    if (!Meets(state.rowLines[row], state.quad.GetEdge(3), left) ||
        !Meets(state.rowLines[row], state.quad.GetEdge(1), right)) {
      return false;
    }
    if (left.x + state.halfPitch < m.x && m.x < right.x - state.halfPitch) state.rowPoints[row].push_back(m);
    return true;
  };
  for (size_t i = 0; i + 1 < pairs.size(); ++i) {
    const QVPoint a = pairs[i].second;
    const QVPoint b = pairs[i + 1].second;
    const int rA = rowOf(i);
    const int rB = rowOf(i + 1);
    const int diff = rB - rA;
    if (std::abs(diff) == 2) {
      // Works in both directions: rows 7 and 5 give -2 / 2 = -1 and so row 6.
      const int row = rA + diff / 2;
      const QVPoint m = MidPoint(a, b);
      if (RowExists(state, row) && LooksLikeDot(state, a, b, m) && !HasDotNearX(m, state.rowPoints[row], state.A)) {
        marked[row] = true;
        state.rowPoints[row].push_back(m);
      }
    } else if (std::abs(diff) == 1) {
      // For rows 4 and 5 the step is 1, so the row before the pair is 3. A hole of exactly 2 rows
      // is left to the midpoint case.
      if (i >= 1 && std::abs(rowOf(i - 1) - rA) > 2 && !testBeyond(rA - diff, a, b, ReflectFirst(a, b))) return false;
      if (i + 2 < pairs.size() && std::abs(rowOf(i + 2) - rB) > 2 &&
          !testBeyond(rB + diff, a, b, ReflectSecond(a, b))) {
        return false;
      }
    }
  }
  for (int row = 0; row < nRows; ++row) {
    if (marked[row]) continue;
    QVPoint p;
    if (!Meets(column, state.rowLines[row], p)) return false;
    if (!(state.rowEnds[row][0].x < p.x && p.x < state.rowEnds[row][1].x)) continue;
    // Reference dots for the image test. With one dot on the line it serves twice. With none the
    // crossing is compared with itself, so the test passes as soon as the place differs from its
    // surroundings.
    const QVPoint r1 = ids.empty() ? p : state.dots[ids[0]];
    const QVPoint r2 = ids.size() < 2 ? r1 : state.dots[ids[1]];
    // For 20 rows this takes at least 12 dots. On such a line, and on lines of the second family,
    // a missing dot is added without asking the image, though not next to an existing one.
    const bool dense = static_cast<int>(ids.size()) > nRows / 2 + 1;
    if ((secondFamily || dense || LooksLikeDot(state, r1, r2, p)) && !HasDotNearX(p, state.rowPoints[row], state.A)) {
      state.rowPoints[row].push_back(p);
    }
  }
  return true;
}

namespace {

// The lines between good column j and j + 1, turned step by step from the one's slope to the other's; each completes
// the rows.
bool InterpolateColumns(DotGridSearchState& state, int family, size_t j, int& steps) {
  const QV_LineSegmentEnhanced& good = state.goodColumns[family][j];
  const QV_LineSegmentEnhanced& next = state.goodColumns[family][j + 1];
  const QVPoint g0 = good.Start();
  const QVPoint g1 = good.End();
  const QVPoint w0 = next.Start();
  const QVPoint w1 = next.End();
  // Level column lines have no slope against y: the division would fail, so the search fails instead.
  if (g1.y == g0.y || w1.y == w0.y) return false;
  const QVPoint mj = good.GetMidPoint();
  const double dist = mj.DistanceTo(next.GetMidPoint());
  // Slope as x per y, since the lines are closer to upright than to level: from (100, 0) to (150,
  // 100) it is 0.5.
  const double sj = static_cast<double>(g1.x - g0.x) / (g1.y - g0.y);
  const double ds = static_cast<double>(w1.x - w0.x) / (w1.y - w0.y) - sj;
  const QV_LineSegmentEnhanced& top = state.quad.GetEdge(0);
  const QV_LineSegmentEnhanced& bottom = state.quad.GetEdge(2);
  QV_LineSegmentEnhanced line = good;
  // The first pass stays on the good line itself, so that its own rows are completed too, and only
  // later passes move on.
  for (int pass = 0;; ++pass) {
    if (pass > 0) MoveBy(line, Direction::ImageRight, static_cast<int>(state.colStep));
    CollectDotsNearLine(state, line, false, false, state.colStep);
    CentreOnCollectedDots(state, line);
    // Two good lines in one place: nothing lies between them, the slope is the first's.
    const double f = dist > 0 ? line.GetMidPoint().DistanceTo(mj) / dist : 0.0;
    // The factor f grows from 0 at the first line to about 1 at the next, and the slope changes
    // with it.
    const double slope = f * ds + sj;
    QVPoint t0 = line.Start();
    QVPoint t1 = line.End();
    // Half of the missing width, so the line turns about its middle. A height of 100, a slope of
    // 0.6 and a present width of 50 give (60 - 50) / 2 = 5: the top end goes 5 to the left, the
    // bottom end 5 to the right.
    const int h = Rounded(((t1.y - t0.y) * slope - (t1.x - t0.x)) * 0.5);
    const int nx0 = t0.x - h;
    // Within A of the next good line, measured at the top and below at the bottom, the gap is used
    // up.
    if (std::abs(w0.x - nx0) < state.A) break;
    if (h > 0) t0 = {nx0, Rounded(top.CalcY(static_cast<float>(nx0)))};
    const int nx1 = t1.x + h;
    if (std::abs(w1.x - nx1) < state.A) break;
    if (h > 0) t1 = {nx1, Rounded(bottom.CalcY(static_cast<float>(nx1)))};
    if (std::abs(t1.x - t0.x) > state.width || std::abs(t1.y - t0.y) > state.height) return false;
    line.SetVertices(t0, t1);
    CollectDotsNearLine(state, line, false, false, 2 * state.A);
    CentreOnCollectedDots(state, line);
    // Centring has shifted the line, so the ids are collected once more before they are used.
    CollectDotsNearLine(state, line, false, false, 2 * state.A);
    if (++steps > kMaxColumnSteps) return false;
    const std::vector<int> ids = state.nearIds;
    if (!CompleteRowsFromColumn(state, line, ids, family == 1)) return false;
  }
  return true;
}

}  // namespace

// Runs each column line through the rows, family by family: weak lines outside the good ones at
// both ends, interpolated lines between them. The limit of 200 steps covers all lines of a family,
// as the counter is passed on to the interpolation.
bool CompleteDotRows(DotGridSearchState& state) {
  for (int family = 0; family < 2; ++family) {
    const auto& goods = state.goodColumns[family];
    const size_t n = goods.size();
    int steps = 0;
    for (size_t j = 0; j < n; ++j) {
      if (j == 0 || j + 1 == n) {
        if (IsNeedExiting(state.timeout)) return false;
        const auto& weak = state.weakColumns[2 * family + (j == 0 ? 0 : 1)];
        for (size_t w = 0; w < weak.size(); ++w) {
          if (++steps > kMaxColumnSteps) return false;
          if (w == 0 && j + 1 == n) {
            CollectDotsNearLine(state, goods[j], false, false, state.colStep);
            const std::vector<int> ids = state.nearIds;
            if (!CompleteRowsFromColumn(state, goods[j], ids, family == 1)) return false;
          }
          if (!CompleteRowsFromColumn(state, weak[w].line, weak[w].ids, family == 1)) return false;
        }
        // The last good line has no successor to interpolate towards.
        if (j != 0 || n == 1) continue;
      }
      if (!InterpolateColumns(state, family, j, steps)) return false;
    }
    // Completion appends points at the end of a row, so the order is restored before the next
    // family and the later steps.
    for (auto& points : state.rowPoints) SortByX(points);
  }
  // A dot of the lattice lies where two diagonals cross and is normally counted by a line of each
  // family. One counted at most once is taken out of its row, found there by its coordinates.
  for (size_t id = 0; id < state.dots.size(); ++id) {
    const DotRecord& record = state.records[id];
    if (!record.assigned || record.column > 1 || !RowExists(state, record.row)) continue;
    auto& points = state.rowPoints[record.row];
    points.erase(std::remove(points.begin(), points.end(), state.dots[id]), points.end());
  }
  return true;
}

// Continues a sorted row to both ends of its line and fills the holes, by spacing alone and
// without the image. With A = 10, a left end at 0 and a first dot at 65, three dots are added at
// 45, 25 and 5. An empty row stays empty.
void FillRowEndsAndGaps(DotGridSearchState& state, size_t row) {
  std::vector<QVPoint>& points = state.rowPoints[row];
  const QV_LineSegmentEnhanced& line = state.rowLines[row];
  const int left = state.rowEnds[row][0].x;
  const int right = state.rowEnds[row][1].x;
  const double spacing = 2 * state.A;
  const float endGap = static_cast<float>(kEndGap * state.A);
  const auto add = [&](int x) { points.push_back({x, Rounded(line.CalcY(static_cast<float>(x)))}); };
  const size_t n = points.size();
  for (size_t j = 0; j < n; ++j) {
    if (j == 0) {
      const int x0 = points[0].x;
      const int gap = x0 - left;
      if (gap > endGap) {
        const int k = Rounded(gap / spacing);
        for (int m = 1; m <= k; ++m) {
          const int x = x0 - Rounded(m * spacing);
          if (x > left) add(x);
        }
      }
    } else if (j == n - 1) {
      const int xn = points[n - 1].x;
      const int gap = right - xn;
      if (gap > endGap) {
        const int k = Rounded(gap / spacing);
        for (int m = 1; m <= k; ++m) {
          const int x = xn + Rounded(m * spacing);
          if (x < right) add(x);
        }
      }
    }
    if (j + 1 < n) {
      const int from = points[j].x;
      const int to = points[j + 1].x;
      const int gap = to - from;
      if (gap > kGapLimit * state.A) {
        // The gap exceeds 3 A and the spacing is 2 A, so k is at least 2. The step is stretched to
        // fit: a gap of 62 with A = 10 gives k = 3 and dots at 21 and 41 from the left one.
        const int k = Rounded(gap / spacing);
        const double step = static_cast<double>(gap) / k;
        for (int m = 1; m < k; ++m) {
          const int x = from + Rounded(m * step);
          if (x < to) add(x);
        }
      }
    }
  }
  SortByX(points);
}

namespace {

// Where two dots of the row are further than 2 A apart, the points halfway between the neighbour row's dots there.
bool FillFromNeighbourRow(DotGridSearchState& state, size_t row) {
  std::vector<QVPoint>& points = state.rowPoints[row];
  const QV_LineSegmentEnhanced& line = state.rowLines[row];
  // The first row has none above it and uses the second. The others use the row above, which has
  // already been through this step.
  const size_t neighbour = row == 0 ? 1 : row - 1;
  const size_t n = points.size();
  for (size_t j = 0; j + 1 < n; ++j) {
    const int from = points[j].x;
    const int to = points[j + 1].x;
    if (to - from <= 2 * state.A) continue;
    if (neighbour >= state.rowPoints.size() || state.rowPoints[neighbour].empty()) return false;
    const std::vector<QVPoint>& other = state.rowPoints[neighbour];
    const auto lo = static_cast<size_t>(
        std::find_if(other.begin(), other.end(), [&](QVPoint p) { return p.x >= from; }) - other.begin());
    size_t hi = 0;
    bool anyBelow = false;
    for (size_t t = 0; t < other.size(); ++t) {
      if (other[t].x <= to) {
        hi = t;
        anyBelow = true;
      }
    }
    if (!anyBelow) continue;
    // Rows are shifted by half a spacing, so dots belong halfway between those of the neighbour.
    // For a gap from 100 to 140 and neighbours at 90, 110, 130 and 150, only 110 and 130 lie
    // inside and 120 is added.
    for (size_t t = lo; t < hi; ++t) {
      const int mx = (other[t].x + other[t + 1].x) / 2;
      points.push_back({mx, static_cast<int>(line.CalcY(static_cast<float>(mx)))});
    }
  }
  SortByX(points);
  return true;
}

// Trims the row starts so that the rows alternate in which starts a dot further left.
bool AlignRowStarts(DotGridSearchState& state) {
  auto& rows = state.rowPoints;
  const size_t nRows = state.rowLines.size();
  // Decides which rows start further left: the even ones when this is true, the odd ones
  // otherwise. The grid step reads the same flag to place dots in even or odd columns.
  const bool lead0 = rows[0].front().x < rows[1].front().x;
  state.lead0 = lead0;
  for (size_t i = 1; i + 1 < nRows; i += 2) {
    std::vector<QVPoint>& cur = rows[i];
    std::vector<QVPoint>& prev = rows[i - 1];
    std::vector<QVPoint>& next = rows[i + 1];
    if (cur.empty()) return false;
    if (lead0) {
      while (cur.front().x < prev.front().x) {
        cur.erase(cur.begin());
        if (cur.empty()) return false;
      }
      while (cur.front().x < next.front().x) {
        const QVPoint added{static_cast<int>(next.front().x - 2 * state.A), next.front().y};
        // A spacing under a pixel would insert for ever.
        if (added.x >= next.front().x) return false;
        next.insert(next.begin(), added);
      }
    } else {
      while (!prev.empty() && cur.front().x > prev.front().x) prev.erase(prev.begin());
      while (cur.front().x > next.front().x) {
        next.erase(next.begin());
        if (next.empty()) return false;
      }
    }
  }
  if (rows[0].empty()) return false;
  for (size_t i = 1; i < nRows; ++i) {
    if (rows[i].empty()) return false;
    // A row the trimming emptied gives no start to compare with.
    if (rows[i - 1].empty()) continue;
    const bool leading = lead0 ? i % 2 == 0 : i % 2 == 1;
    const int previous = rows[i - 1].front().x;
    // A leading row may start up to 2 A before the previous one. With A = 10 and a previous start
    // of 50, a start at 40 stays, one at 28 loses its first dot.
    if (leading ? rows[i].front().x < previous - 2 * state.A : rows[i].front().x < previous) {
      rows[i].erase(rows[i].begin());
    }
  }
  return true;
}

}  // namespace

// Evens out the rows in two passes. The first must finish for all rows before the second starts,
// because that one reads neighbour rows and expects them filled. At least two rows are required,
// as the row starts are compared with each other.
bool RegulariseDotRows(DotGridSearchState& state) {
  for (size_t row = 0; row < state.rowPoints.size(); ++row) {
    if (IsNeedExiting(state.timeout)) return false;
    FillRowEndsAndGaps(state, row);
  }
  for (size_t row = 0; row < state.rowPoints.size(); ++row) {
    if (IsNeedExiting(state.timeout)) return false;
    if (!FillFromNeighbourRow(state, row)) return false;
  }
  for (auto& points : state.rowPoints) {
    if (points.empty()) return false;
    SortByX(points);
  }
  if (state.rowPoints.size() < 2 || state.rowLines.size() < 2) return false;
  return AlignRowStarts(state);
}

// Turns the evened rows into a point for each row and column, matches the real dots to these
// points and lists possible sizes. Dots fill every second column, shifted by one from row to row;
// the columns between get positions derived from nearby dots. Returns nothing when a row is too
// short to supply a position.
std::optional<DotGridResult> BuildDotModuleGrid(DotGridSearchState& state) {
  auto& rows = state.rowPoints;
  const int rowCount = static_cast<int>(state.rowLines.size());
  // Rows emptied by the start trimming give no length to count.
  if (rowCount < 2 || static_cast<int>(rows.size()) < rowCount) return std::nullopt;
  for (int r = 0; r < rowCount; ++r) {
    if (rows[r].empty()) return std::nullopt;
  }
  const bool lead0 = state.lead0;
  const bool leadLast = rows[rowCount - 1].front().x < rows[rowCount - 2].front().x;
  const int firstCount = static_cast<int>(rows[0].size());
  // An even number of rows whose first and last differ in lead gives an odd column count: 12 dots
  // in a leading first row mean 23 columns, in a row that does not lead 25. In the other cases it
  // is 24.
  const int adj = (lead0 == leadLast || rowCount % 2 == 1) ? 0 : (lead0 ? 1 : -1);
  const int columns = 2 * firstCount - adj;
  DotGridResult grid;
  grid.rows = rowCount;
  grid.columns = columns;
  grid.lead0 = lead0;
  grid.sizeCandidates.emplace_back(rowCount, columns);

  const int adj2 = lead0 == leadLast ? 0 : (lead0 ? -1 : 1);
  for (int r = 1; r < rowCount; ++r) {
    const int d = static_cast<int>(rows[r].size()) - firstCount;
    if (d >= adj2) continue;
    // One missing dot is added on the right, more than one ends the search. If the first row leads
    // with 12 dots and the last does not, 11 are enough, 10 get one added and 9 fail.
    if (d + 1 < adj2) return std::nullopt;
    const int x = static_cast<int>(rows[r].back().x + 2 * state.A);
    rows[r].push_back({x, static_cast<int>(state.rowLines[r].CalcY(static_cast<float>(x)))});
  }

  grid.gridPoints.reserve(static_cast<size_t>(rowCount) * columns);
  // Parity of the columns without a dot in this row. A leading first row has its dots in columns
  // 0, 2, 4, so start is 1; it flips with each row.
  int start = lead0 ? 1 : 0;
  for (int r = 0; r < rowCount; ++r, start ^= 1) {
    if (IsNeedExiting(state.timeout)) return std::nullopt;
    const std::vector<QVPoint>& p = rows[r];
    const int size = static_cast<int>(p.size());
    const auto pointOf = [&](int row, int index) -> const QVPoint* {
      if (row < 0 || row >= rowCount || index >= static_cast<int>(rows[row].size())) return nullptr;
      return &rows[row][index];
    };
    for (int c = 0; c < columns; ++c) {
      const int half = c / 2;
      if (c % 2 == start) {
        int y = 0;
        if (c == 0) {
          y = p[0].y;
        } else if (half == size - 1) {
          y = p[size - 1].y;
        } else if (half >= size) {
          if (size < 2) return std::nullopt;
          // Continues the slope of the last two dots by half a dot distance for each column beyond
          // the end.
          y = p[size - 1].y + ((half - size + 1) * (p[size - 1].y - p[size - 2].y)) / 2;
        } else {
          y = MathUtils::round((p[half].y + p[half + 1].y) * 0.5f);
        }
        // The rows above and below have a dot in this very column, at the same index c / 2, so x
        // is taken from them and y from the row itself.
        const QVPoint* above = pointOf(r - 1, half);
        const QVPoint* below = pointOf(r + 1, half);
        int x = 0;
        if (r == 0) {
          if (below == nullptr) return std::nullopt;
          x = below->x;
        } else if (r == rowCount - 1) {
          if (above == nullptr) return std::nullopt;
          x = above->x;
        } else if (above != nullptr && below != nullptr) {
          x = MathUtils::round((above->x + below->x) * 0.5f);
        } else if (above != nullptr || below != nullptr) {
          x = (above != nullptr ? above : below)->x;
        } else {
          return std::nullopt;
        }
        grid.gridPoints.emplace_back(static_cast<float>(x), static_cast<float>(y));
      } else {
        if (half > size) return std::nullopt;
        // One column beyond the last dot repeats the last step, and a row with a single dot
        // repeats that dot.
        QVPoint at = half < size ? p[half] : size >= 2 ? p[size - 1] * 2 - p[size - 2] : p[size - 1];
        grid.gridPoints.emplace_back(static_cast<float>(at.x), static_cast<float>(at.y));
      }
    }
    const auto rowStart = grid.gridPoints.end() - columns;
    // Makes the position within the row follow x, since the matching below takes it as the column
    // number.
    std::sort(rowStart, grid.gridPoints.end(),
              [](QVPointF a, QVPointF b) { return static_cast<int>(a.x) < static_cast<int>(b.x); });
  }

  int minRow = kNoMatch;
  int minColumn = kNoMatch;
  int maxRow = 0;
  int maxColumn = 0;
  for (int r = 0; r < rowCount && r < static_cast<int>(state.rowIds.size()); ++r) {
    for (const int id : state.rowIds[r]) {
      const QVPoint dot = state.dots[id];
      for (int c = 0; c < columns; ++c) {
        const QVPointF cell = grid.gridPoints[static_cast<size_t>(r) * columns + c];
        if (static_cast<int>(cell.x) != dot.x || static_cast<int>(cell.y) != dot.y) continue;
        minRow = std::min(minRow, r);
        maxRow = std::max(maxRow, r);
        minColumn = std::min(minColumn, c);
        maxColumn = std::max(maxColumn, c);
        // Replaces the line counts used during completion by the place in the grid. Dots without a
        // match keep their old values, so matchedIds tells which records hold grid positions.
        state.records[id].row = r;
        state.records[id].column = c;
        grid.matchedIds.push_back(id);
        break;
      }
    }
  }

  auto& candidates = grid.sizeCandidates;
  const auto holds = [&](std::pair<int, int> size) {
    return std::find(candidates.begin(), candidates.end(), size) != candidates.end();
  };
  const int h = maxRow - minRow + 1;
  const int w = maxColumn - minColumn + 1;
  // Adds the extent of the matched dots only when one side is odd and the other even, such as 20
  // by 23 but not 20 by 22.
  if (h % 2 != w % 2 && !holds({h, w})) candidates.emplace_back(h, w);
  // True for 6 to 8 rows with 49 to 67 columns.
  const bool nearWide = std::any_of(candidates.begin(), candidates.end(), [](std::pair<int, int> size) {
    return std::abs(size.first - kWideSize.first) < 2 && std::abs(size.second - kWideSize.second) < 10;
  });
  if (nearWide && !holds(kWideSize)) candidates.push_back(kWideSize);
  const int n = rowCount;
  const auto sizeOf = [&](int row) { return rows[row].size(); };
  int count = 0;
  if (n % 2 == 1) {
    // Rows of equal length expected: count the neighbours that differ.
    for (int i = 1; i <= n - 2; i += 2) count += (sizeOf(i - 1) != sizeOf(i)) + (sizeOf(i + 1) != sizeOf(i));
    // With 21 rows there are 20 comparisons and 11 must speak against the found width. The new
    // column count is even, opposite to the odd number of rows.
    if (count >= (n + 1) / 2) candidates.emplace_back(rowCount, columns % 2 == 1 ? columns + 1 : columns + 2);
  } else {
    // Rows of alternating length expected: count the neighbours that are equal.
    for (int i = 1; i + 1 < n; i += 2) count += (sizeOf(i - 1) == sizeOf(i)) + (sizeOf(i + 1) == sizeOf(i));
    // Here the new count is odd: both 23 and 24 columns lead to 25. With 20 rows, 10 of 18
    // comparisons are needed.
    if (count >= (n + 1) / 2) candidates.emplace_back(rowCount, columns % 2 == 1 ? columns + 2 : columns + 1);
  }
  // Copied after the matching, so the result holds the grid positions.
  grid.records = state.records;
  return grid;
}

std::optional<DotGridResult> SearchDotGrid(const QVMatrix& image, const QuadPoints& corners, float moduleSize,
                                           const std::vector<QVPoint>& centres, const QVTimeoutChecker* timeout) {
  const QV_Quad quad(corners);
  // Edges are addressed by number as top, right, bottom and left, which holds only for a convex
  // clockwise quad.
  if (!quad.IsConvex() || !quad.IsClockWise()) return std::nullopt;
  DotGridSearchState state;
  InitDotGridSearch(state, image, corners, moduleSize, centres);
  state.timeout = timeout;
  // The order matters: the sweep needs pitch and directions, and the centre dot is chosen after
  // the sweep has moved the dots onto their rows.
  if (!EstimateLatticeDirections(state) || !SweepDotRows(state) || !AnchorCentreDiagonals(state)) return std::nullopt;
  if (IsNeedExiting(timeout)) return std::nullopt;
  if (!WalkDotColumns(state) || !CompleteDotRows(state)) return std::nullopt;
  if (IsNeedExiting(timeout)) return std::nullopt;
  if (!RegulariseDotRows(state)) return std::nullopt;
  return BuildDotModuleGrid(state);
}

std::optional<QCRSamplerResult> DotCodeSmapler::SearchDotGrid(const QCR_CodeArea& area) {
  // The qualified name selects the free function; the bare name would find this method itself.
  auto grid =
      qcr::SearchDotGrid(m_binaryImage, area.GetVertices(), area.moduleSize, area.refine.markPoints, m_pTimeoutChecker);
  // The counts and the grid points are the sampler's only once the whole search succeeded: a failed search leaves
  // them as they were, so a fallback on the same sampler starts from no half-built grid.
  if (!grid) return std::nullopt;
  m_rowLineCount = grid->rows;
  m_columnLineCount = grid->columns;
  m_gridPoints.insert(m_gridPoints.end(), grid->gridPoints.begin(), grid->gridPoints.end());
  QCRSamplerResult result(m_gridPoints, std::move(grid->records), {grid->rows, grid->columns}, grid->lead0,
                          std::move(grid->matchedIds), {0, 0});
  result.SetDotGridData(std::move(grid->sizeCandidates));
  return result;
}

}  // namespace quorvex::qcr
