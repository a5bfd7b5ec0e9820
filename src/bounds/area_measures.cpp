#include "bounds/area_measures.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bounds/quad_measures.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// The runs of a cut up to where it leaves the image, from a first pixel inside it; the last run is cut off by the end
// and is left out.
void AppendClosedRuns(const QVMatrix& image, QVPoint from, QVPoint to, std::vector<int>& lengths) {
  const std::vector<QVPoint> pixels = QV_LineSegmentEnhanced(from, to).Pixelate();
  if (pixels.empty() || !image.isValidPoint(pixels.front())) return;
  int length = 1;
  for (size_t i = 1; i < pixels.size() && image.isValidPoint(pixels[i]); ++i, ++length) {
    if (image.at(pixels[i]) == image.at(pixels[i - 1])) continue;
    lengths.push_back(length);
    length = 0;
  }
}

// Moves each end that lies beyond a border of the image along the line onto that border, one border after the other.
// False when the line runs along a border it would have to cross.
bool MovePointsOntoImage(QV_LineSegmentEnhanced& line, int width, int height) {
  constexpr float kNoCrossing = std::numeric_limits<float>::max();
  const QV_LineSegmentEnhanced original = line;
  for (int i = 0; i < 2; ++i) {
    QVPoint point = line.GetVertex(i);
    const auto moveTo = [&](int axis, int border) {
      const float other = axis == 0 ? original.CalcY(border) : original.CalcX(border);
      if (other == kNoCrossing) return false;
      point[axis] = border;
      point[1 - axis] = MathUtils::trunc(other);
      return true;
    };
    if (point.x < 0 && !moveTo(0, 0)) return false;
    if (point.y < 0 && !moveTo(1, 0)) return false;
    if (point.x >= width && !moveTo(0, width - 1)) return false;
    if (point.y >= height && !moveTo(1, height - 1)) return false;
    line.SetVertex(i, point);
  }
  return true;
}

// The finder ends nearest to a line and farthest from it.
std::optional<PointPair> ExtremeFinderPoints(const ScanRowsInfo& scanRows, const QV_LineSegmentEnhanced& line) {
  std::vector<QVPoint> points;
  for (const ScanRowInfo& row : scanRows.rows) {
    for (const ScanRowSegment& finder : row.segments) points.insert(points.end(), {finder.start, finder.end});
  }
  // No nearest point can be missing once there are points: image coordinates lie far inside the 99999 pixels that a
  // search for the nearest would start from, so the emptiness and the farthest point are all that can stop it.
  if (points.empty()) return std::nullopt;
  const auto distance = [&](QVPoint point) { return line.CalcAbsDistanceToPoint(point); };
  const QVPoint farthest = std::ranges::max(points, {}, distance);
  if (distance(farthest) <= 0) return std::nullopt;
  return PointPair{std::ranges::min(points, {}, distance), farthest};
}

DataBarSide MeasureDataBarSide(const QCR_CodeArea& area, int edge, QVPoint finderEnd) {
  constexpr float kMinModules = 14.0f;
  constexpr float kMaxModules = 24.0f;
  const QV_LineSegmentEnhanced& line = area.GetEdge(edge);
  const int distance = MathUtils::trunc(line.CalcAbsDistanceToPoint(finderEnd));
  if (line.CalcPointPositionStatus(finderEnd) == LineSide::Left) return {DataBarSideStatus::TooClose, -distance};
  if (distance < MathUtils::trunc(kMinModules * area.moduleSize)) return {DataBarSideStatus::TooClose, distance};
  if (!area.dataBar.completeTowardEdge[edge]) return {DataBarSideStatus::Unknown, distance};
  const bool inPlace = distance <= MathUtils::trunc(kMaxModules * area.moduleSize);
  return {inPlace ? DataBarSideStatus::InPlace : DataBarSideStatus::TooFar, distance};
}

}  // namespace

void LogEdges(int level, const char* label, const QV_Quad& quad) {
  if (!QVLog::AllowLogging(level, kLogText)) return;
  const auto pointText = [](QVPoint point) { return std::to_string(point.x) + '_' + std::to_string(point.y); };
  std::string text;
  for (const auto& edge : quad.GetEdges()) text += '(' + pointText(edge.Start()) + ',' + pointText(edge.End()) + ')';
  QVLog::WriteTextLog(level, "%s %s", label, text.c_str());
}

// Kept: one edge is named and the other is always the one opposite it, rather than two edges named apart: the cuts
// run across the code from an edge to the edge facing it, and no caller measures between two neighbouring edges.
SimilarModuleSize CalcSimilar1DModuleSize(const QCR_CodeArea& area, const QVMatrix& binaryImage, int edge) {
  constexpr int kCutSpacing = 4;
  constexpr size_t kFewRuns = 10;
  constexpr double kQuantile = 0.6;
  QV_LineSegmentEnhanced from = area.GetEdge(edge);
  QV_LineSegmentEnhanced to = Reversed(area.GetEdge(edge + 2));
  QVLog::WriteTextLog(9, "CalcSimilar1DModuleSize lineID (%d, %d), Pt1(%d,%d)(%d,%d), Pt2(%d,%d)(%d,%d)", edge,
                      OppositeEdge(edge), from.Start().x, from.Start().y, from.End().x, from.End().y, to.Start().x,
                      to.Start().y, to.End().x, to.End().y);
  for (QV_LineSegmentEnhanced* line : {&from, &to}) {
    if (!MovePointsOntoImage(*line, binaryImage.GetCols(), binaryImage.GetRows())) return {.moduleSize = 0};
  }

  const bool byStatistics = area.localizationMode == LM_STATISTICS;
  std::vector<int> runs;
  for (int cut = 1; cut < kCutSpacing; ++cut) {
    const size_t before = runs.size();
    AppendClosedRuns(binaryImage, from.Start() + from.Delta() * cut / kCutSpacing,
                     to.Start() + to.Delta() * cut / kCutSpacing, runs);
    if (byStatistics && runs.size() == before) return {.moduleSize = 0};
  }
  if (runs.empty()) return {};

  std::ranges::sort(runs);
  if (runs.size() > kFewRuns) return {runs[MathUtils::trunc(kQuantile * runs.size() + 1)] + 1.0f, runs.back()};
  return {byStatistics ? 0 : std::accumulate(runs.begin(), runs.end(), 0.0f) / runs.size(), runs.back()};
}

std::array<DataBarSide, 2> MeasureDataBarSideDistances(const QCR_CodeArea& area) {
  if (area.moduleSize <= 0) return {};
  const bool flipped = area.scanRows.flipped;
  const std::optional<PointPair> ends = ExtremeFinderPoints(area.scanRows, area.GetEdge(flipped ? 1 : 3));
  if (!ends) return {};
  const auto [nearest, farthest] = *ends;
  return {MeasureDataBarSide(area, 1, flipped ? nearest : farthest),
          MeasureDataBarSide(area, 3, flipped ? farthest : nearest)};
}

}  // namespace quorvex::qcr
