#include "decode/bar_edges.h"

#include <algorithm>

#include "platform/analysis/line_fit.h"

namespace quorvex::qcr {
namespace {

constexpr int kVertical = 90;
constexpr int kBarEdgesHalfTurn = 180;
constexpr int kAngleTolerance = 10;
constexpr int kBandRows = 12;

bool AreAnglesClose(int a, int b) { return MathUtils::AngleDistance(a, b, kBarEdgesHalfTurn) < kAngleTolerance; }

int AngleBetween(QVPoint a, QVPoint b) { return BarEdge(a, b).GetAngle(AngleDomain::Undirected); }

// How far an edge of that angle moves to the right on the way down one row. Kept with the full value of pi: a
// 3.141592653 one changes the slant by less than a billionth of a column per row, which moves no column.
double ColumnsPerRow(int angle) { return angle == kVertical ? 0.0 : 1 / std::tan(MathUtils::ToRadians(angle)); }

struct DominantAngle {
  std::optional<int> angle;
  int median = 0;
  bool consistent = false;  // many pairs of points agree closely
  bool unanimous = true;
};

// The direction in which most pairs of the points lie.
DominantAngle DominantSegmentAngle(std::span<const QVPoint> points) {
  constexpr int kMinConsistentPairs = 10;
  constexpr int kMaxConsistentSpread = 5;
  constexpr double kMinAgreeingShare = 0.7;
  std::vector<int> angles;
  for (size_t i = 0; i < points.size(); ++i) {
    for (size_t j = i + 1; j < points.size(); ++j) angles.push_back(AngleBetween(points[i], points[j]));
  }
  if (angles.empty()) return {};
  std::ranges::sort(angles);
  const int count = static_cast<int>(angles.size());
  const int median = angles[count / 2];
  int first = count / 2, last = count / 2;
  while (first > 0 && AreAnglesClose(angles[first - 1], median)) --first;
  while (last + 1 < count && AreAnglesClose(angles[last + 1], median)) ++last;

  const int agreeing = last - first + 1;
  const bool consistent = agreeing >= kMinConsistentPairs && angles[last] - angles[first] < kMaxConsistentSpread;
  const bool found = consistent || agreeing > kMinAgreeingShare * count;
  return {found ? std::optional(median) : std::nullopt, median, consistent, agreeing == count};
}

void RemoveStrayPoints(std::vector<QVPoint>& points, int angle) {
  const double maxStrayPairs = 0.3 * static_cast<double>(points.size());
  for (auto point = points.begin(); point != points.end();) {
    const auto strays = std::ranges::count_if(points, [&](const QVPoint& other) {
      return &other != &*point && !AreAnglesClose(AngleBetween(*point, other), angle);
    });
    point = static_cast<double>(strays) >= maxStrayPairs ? points.erase(point) : point + 1;
  }
}

// The last dark pixel before the light run at or just left of `start`. A bar that reaches the left border gives the
// border's column.
std::optional<int> FindEdgeLeftOf(const QVMatrix& binary, QVPoint start, int reach) {
  // Where the followed slant leads out of the image there is nothing to read.
  if (!binary.isValidPoint(start)) return std::nullopt;
  int x = start.x;
  while (x > 0 && binary.at(x, start.y) == kInk) --x;
  for (; x >= std::max(0, start.x - reach); --x) {
    if (binary.at(x, start.y) == kInk) return x;
  }
  return std::nullopt;
}

// Follows the edge up and down in three growing steps, each along the angle found so far.
std::optional<int> EstimateBarEdgeAngle(const QVMatrix& binary, const ThresholdRegion& region, QVPoint edge,
                                        int moduleWidth) {
  constexpr int kAttempts = 3;
  constexpr int kMinStep = 5;
  const int step = std::max(kMinStep, region.Height() / kBandRows);
  std::vector<QVPoint> points{edge};
  double columnsPerRow = 0;
  DominantAngle dominant;
  for (int attempt = 1; attempt <= kAttempts && !dominant.consistent; ++attempt) {
    for (int y : {std::max(0, edge.y - attempt * step), std::min(binary.GetRows() - 1, edge.y + attempt * step)}) {
      const int x = edge.x + moduleWidth - MathUtils::round((edge.y - y) * columnsPerRow);
      if (const auto found = FindEdgeLeftOf(binary, {x, y}, 2 * moduleWidth)) points.emplace_back(*found, y);
    }
    dominant = DominantSegmentAngle(points);
    // A level edge has no column on another row to look at; it is far from upright in any case.
    if (dominant.angle == 0) return std::nullopt;
    if (dominant.angle) columnsPerRow = ColumnsPerRow(*dominant.angle);
  }
  return dominant.angle;
}

std::vector<PixelRun> WalkWindow(const QVMatrix& binary, int y, int first, int width, int moduleWidth) {
  constexpr int kMinModuleToBridge = 7;
  const uint8_t* row = binary.ptr(y);
  int last = std::min(first + width, binary.GetCols()) - 1;
  while (first <= last && row[first] == kInk) ++first;
  while (first <= last && row[last] == kInk) --last;
  if (first > last) return {};

  std::vector<PixelRun> runs{{first, first + 1, false}};
  for (int x = first + 1; x <= last; ++x) {
    const int value = runs.back().ink ? kInk : kPaper;
    const bool isSpeck = moduleWidth >= kMinModuleToBridge && row[x] != value &&
                         (binary.GetPixelOr({x, y + 1}, -1) == value || binary.GetPixelOr({x, y - 1}, -1) == value);
    if (row[x] != value && !isSpeck) runs.push_back({x, x, !runs.back().ink});
    runs.back().end = x + 1;
  }
  return runs;
}

// The row is rounded half up as trunc(y + 0.5), which is that for every row of the image. It falls below row 0 only
// when both end points lie beyond the same border, and the point-sized edge that gives is too short to paint with.
QVPoint ClipPointToImage(const BarEdge& edge, QVPoint point, int width) {
  const int x = std::clamp(point.x, 0, width - 1);
  return x == point.x ? point : QVPoint{x, MathUtils::trunc(edge.CalcY(static_cast<float>(x)) + 0.5)};
}

}  // namespace

std::vector<PixelRun> BandRow::InkRuns() const {
  std::vector<PixelRun> found;
  for (size_t i = 1; i + 1 < runs.size(); i += 2) found.push_back(runs[i]);
  return found;
}

bool IsUnfitted(const BarEdge& edge) { return edge.Start() == edge.End(); }

int ColumnOnRow(const BarEdge& edge, int y) {
  if (IsUnfitted(edge)) return edge.Start().x;
  return MathUtils::trunc(edge.CalcX(static_cast<float>(y)) + 0.5);
}

BarEdge LayBetweenRows(const BarEdge& edge, int firstRow, int lastRow) {
  // A point has no direction to be laid along; it stays a point, too short to paint between.
  if (IsUnfitted(edge)) return edge;
  return {{ColumnOnRow(edge, firstRow), firstRow}, QVPoint{ColumnOnRow(edge, lastRow), lastRow}};
}

std::optional<BarSite> FindUprightSite(const QVMatrix& binary, const ThresholdRegion& region, PixelRun run,
                                       int moduleWidth) {
  constexpr int kMaxTilt = 19;
  const std::optional<int> angle = EstimateBarEdgeAngle(binary, region, {run.end - 1, region.MiddleRow()}, moduleWidth);
  if (!angle || std::abs(*angle - kVertical) > kMaxTilt) return std::nullopt;
  return BarSite{run, *angle};
}

std::vector<BandRow> WalkBand(const QVMatrix& binary, const ThresholdRegion& region, const BarSite& site,
                              int moduleWidth) {
  const int step = std::max(region.Height() / kBandRows, 4);
  const double columnsPerRow = ColumnsPerRow(site.angle);
  const int width = site.run.Length() + 2 * moduleWidth;
  double left = site.run.start - moduleWidth - (region.MiddleRow() - region.firstRow - step) * columnsPerRow;
  std::vector<BandRow> band;
  for (int y = region.firstRow + step; y <= region.lastRow - step; y += step) {
    left = std::max(left, 0.0);
    band.push_back({y, WalkWindow(binary, y, MathUtils::round(left), width, moduleWidth)});
    left += step * columnsPerRow;
  }
  return band;
}

std::optional<std::vector<BarEdge>> FitRunEdgeSegments(const QVMatrix& binary, std::span<const BandRow> band,
                                                       int angle) {
  constexpr size_t kMinAgreeingRows = 4;
  std::vector<BandRow> rows;
  for (const BandRow& row : band) rows.push_back({row.y, row.InkRuns()});
  if (rows.empty()) return std::nullopt;
  std::ranges::stable_sort(rows, std::greater(), [](const BandRow& row) { return row.runs.size(); });
  const size_t runCount = rows[rows.size() / 2].runs.size();
  std::erase_if(rows, [runCount](const BandRow& row) { return row.runs.size() != runCount; });
  if (runCount == 0 || rows.size() < kMinAgreeingRows) return std::nullopt;

  std::vector<BarEdge> edges;
  for (size_t run = 0; run < runCount; ++run) {
    for (int PixelRun::*side : {&PixelRun::start, &PixelRun::end}) {
      std::vector<QVPoint> points;
      for (const BandRow& row : rows) points.emplace_back(row.runs[run].*side, row.y);
      const DominantAngle dominant = DominantSegmentAngle(points);
      if (!dominant.angle || !AreAnglesClose(*dominant.angle, angle)) continue;
      if (!dominant.unanimous) RemoveStrayPoints(points, dominant.median);
      // An edge whose points do not give a line holds its place, so that the edges after it keep their partners.
      edges.push_back(QVLineSegmentAlgorithm::FitLine(points, binary.GetCols(), binary.GetRows()).value_or(BarEdge()));
    }
  }
  return edges;
}

void FinishEdges(std::vector<BarEdge>& edges, const ThresholdRegion& region, int imageWidth) {
  if (edges.size() % 2 != 0) edges.clear();
  for (BarEdge& edge : edges) {
    if (IsUnfitted(edge)) continue;
    const BarEdge laid = LayBetweenRows(edge, region.firstRow, region.lastRow);
    edge.SetVertices(ClipPointToImage(laid, laid.Start(), imageWidth), ClipPointToImage(laid, laid.End(), imageWidth));
  }
}

}  // namespace quorvex::qcr
