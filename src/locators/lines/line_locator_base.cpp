#include "locators/lines/line_locator_base.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bounds/quad_measures.h"
#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr size_t kMaxEndNeighbours = 3;
// A line that ends this near the border of its cell may meet lines in the next one.
constexpr int kCellMargin = 4;
constexpr int kMaxContourSteps = 10;
constexpr float kMinLengthForContourWalk = 10;
// Drawn lines meet exactly, or nearly so, whatever their lengths.
constexpr double kMaxDrawnEndDistance = 10;

// Nothing when the lines are nearer to parallel than to perpendicular.
std::optional<CornerSkew> SkewOfCorner(const QV_ContourLine& a, const QV_ContourLine& b) {
  const int deviation = 90 - MathUtils::AngleDistance(a.angle, b.angle, 180);
  if (deviation >= 45) return std::nullopt;
  return deviation < 10 ? CornerSkew::None : deviation < 20 ? CornerSkew::Slight : CornerSkew::Strong;
}

bool AreConnected(const QV_ContourLine& line, QVPoint lineEnd, const QV_ContourLine& other, QVPoint otherEnd) {
  const float shorter = std::min(line.length, other.length);
  QVPoint crossing;
  const SegmentCrossing kind = GetLineSegmentsIntersection(line, other, crossing);
  const bool onBoth = kind == SegmentCrossing::OnBoth;
  const double overshoot = (onBoth || kind == SegmentCrossing::OnFirstOnly ? crossing.DistanceTo(lineEnd) : 0) +
                           (onBoth || kind == SegmentCrossing::OnSecondOnly ? crossing.DistanceTo(otherEnd) : 0);
  return overshoot < 0.05 * shorter || (onBoth && overshoot < 2.1 && shorter > 16);
}

// The squared distance in whole pixels from a point to the nearest pixel of a cell of the finest level. The cells on
// the border take in what lies beyond it, as CellOf does.
std::int64_t SquaredGapToCell(const QVSpatialIndex& index, QVPoint point, QVPoint cell) {
  const auto gap = [&](int value, int number, int count) -> std::int64_t {
    const int low = number << index.CellShift();
    const int high = ((number + 1) << index.CellShift()) - 1;
    if (value < low && number > 0) return low - value;
    if (value > high && number < count - 1) return value - high;
    return 0;
  };
  const std::int64_t across = gap(point.x, cell.x, index.CellColumns());
  const std::int64_t down = gap(point.y, cell.y, index.CellRows());
  return across * across + down * down;
}

bool Lists(const std::vector<LineNeighbour>& neighbours, int line) {
  return std::ranges::find(neighbours, line, &LineNeighbour::line) != neighbours.end();
}

bool RunsThroughInk(const QVMatrix& image, const Line& segment) {
  constexpr double kMaxPaperShare = 0.167;
  const std::vector<QVPoint> pixels = segment.Pixelate();
  const auto paper = std::ranges::count_if(pixels, [&](QVPoint p) { return image.GetPixelOr(p, kInk) == kPaper; });
  return paper <= MathUtils::trunc(kMaxPaperShare * static_cast<double>(pixels.size()));
}

}  // namespace

bool QCRLineSegsLocatorBase::MarkLinesInsideQuad(const QuadPoints& corners, uint8_t zoneState, bool markRecheck) {
  const bool isLinear = zoneState == line_state::kInLinearZone;
  QV_Quad expanded(corners);
  if (isLinear) {
    expanded.ExpandQuad(
        MathUtils::round(0.25 * std::min(MeanEdgePairLength(expanded, 0), MeanEdgePairLength(expanded, 1))));
  }
  int entries = 0;
  for (QVPoint cell : m_index.CellsOfQuad(corners)) {
    for (const auto& entry : m_index.EntriesInCell(cell)) {
      // Kept: the clock is looked at every 500 cell entries, not every 500 distinct lines; a line listed in several
      // cells is counted once per cell, so a large quadrilateral polls somewhat sooner, which costs nothing.
      if (IsTimeSpentAt(++entries)) return false;
      if (m_states[entry.line] & line_state::kSettled) continue;
      if (isLinear && !IsPointInsideQuad(m_lines[entry.line].GetMidPoint(), expanded.GetVertices())) continue;
      m_states[entry.line] |= zoneState | (markRecheck ? line_state::kRecheck : 0);
    }
  }
  return true;
}

float QCRLineSegsLocatorBase::CalcZeroPixelRatioInQuad(const QuadPoints& corners) const {
  const std::vector<QVPoint> pixels = QV_Quad(corners).GetAllPixels(0, Image().GetCols(), Image().GetRows());
  const auto paper = std::ranges::count_if(pixels, [&](QVPoint p) { return Image().at(p) == kPaper; });
  return pixels.empty() ? 0 : static_cast<float>(paper) / static_cast<float>(pixels.size());
}

WorkVector<int> QCRLineSegsLocatorBase::CollectLinesInsideQuad(const QuadPoints& corners, const QuadPoints& bounds,
                                                               int level, bool* isTimeSpent) const {
  WorkVector<int> inside;
  int entries = 0;
  for (QVPoint cell : m_index.CellsOfQuad(corners, level)) {
    for (const auto& entry : m_index.EntriesInCell(cell, level)) {
      if (isTimeSpent && IsTimeSpentAt(++entries)) {
        *isTimeSpent = true;
        return inside;
      }
      const QV_ContourLine& line = m_lines[entry.line];
      if (entry.holdsStart && IsPointInsideQuad(line.Start(), bounds) && IsPointInsideQuad(line.End(), bounds)) {
        inside.push_back(entry.line);
      }
    }
  }
  return inside;
}

bool QCRLineSegsLocatorBase::CollectEndNeighbourLines(int line, int end, Neighbours& neighbours) const {
  // The list is replaced rather than added to: the classifier empties both lists before its two calls anyway, and the
  // closing-line search of the QR locator reuses one list for its two partners, each searched on its own.
  neighbours.clear();
  const QV_ContourLine& own = m_lines[line];
  const QVPoint point = own.GetVertex(end);
  // The cells looked at are the end's own and those of its neighbours that it lies within a margin of: our index
  // files the ends by cell and needs no codes for the borders near them, so `CalcBoundaryNearbyBlockIndexs`, which read
  // such codes into a list of neighbour cells, has no counterpart: the margin's square of cells is that list.
  const QVPoint first = m_index.CellOf(point - QVPoint(kCellMargin, kCellMargin));
  const QVPoint last = m_index.CellOf(point + QVPoint(kCellMargin, kCellMargin));
  // The other line's end must lie within a reach that the own line's length bounds: an end beyond that is passed
  // over before the other line's length is looked up.
  const bool isVector = IsVectorMode();
  const double ownReach = isVector ? kMaxDrawnEndDistance : 0.2 * own.length;
  // A squared distance in whole pixels reaches the reach's square exactly when it reaches the next whole number.
  const auto firstBeyondReach = static_cast<std::int64_t>(std::ceil(ownReach * ownReach));
  // The other line touches with its end where this one starts, and with its start where this one ends. A cell beyond
  // the reach is passed over; the clock is asked at every so many of the ends looked at.
  const int touchingEnd = 1 - end;
  int endsToClockCheck = kEntriesPerClockCheck;
  // False when the search ends here: the time is spent, or a fourth neighbour was found.
  const auto searchCell = [&](QVPoint cell) {
    if (SquaredGapToCell(m_index, point, cell) >= firstBeyondReach) return true;
    for (const QVSpatialIndexOfLines::LineEnd& candidate : m_index.EndsInCell(cell, touchingEnd)) {
      if (--endsToClockCheck == 0) {
        // The line index is taken by value and left as it is, with no -1 written back: a caller that must tell a
        // time-out from a crowded end asks `IsTimeSpent`.
        if (IsTimeSpent()) return false;
        endsToClockCheck = kEntriesPerClockCheck;
      }
      // Only filed ends are visited, so no entry needs a marker test here; and each line files its touching end in
      // one cell only, so no line can come twice and the list needs no look-up before it is added to.
      if (candidate.line == line) continue;
      const QVPoint touching = candidate.point;
      const QVPoint apart = touching - point;
      const std::int64_t squaredWhole = std::int64_t{apart.x} * apart.x + std::int64_t{apart.y} * apart.y;
      if (squaredWhole >= firstBeyondReach) continue;
      const QV_ContourLine& other = m_lines[candidate.line];
      const auto squaredDistance = static_cast<double>(squaredWhole);
      const double maxDistance = isVector ? kMaxDrawnEndDistance : 0.2 * std::min(own.length, other.length);
      if (squaredDistance >= maxDistance * maxDistance) continue;
      const auto skew = SkewOfCorner(own, other);
      if (!skew || !AreConnected(own, point, other, touching)) continue;
      neighbours.push_back({candidate.line, end != 0, touching == point, *skew});
      if (neighbours.size() > kMaxEndNeighbours) return false;
    }
    return true;
  };
  // The end's own cell comes first, so that its lines lead the list; then the cells beside it, row by row.
  const QVPoint endCell = m_index.CellOf(point);
  if (!searchCell(endCell)) return false;
  for (int y = first.y; y <= last.y; ++y) {
    for (int x = first.x; x <= last.x; ++x) {
      if (QVPoint(x, y) != endCell && !searchCell({x, y})) return false;
    }
  }
  if (!IsVectorMode() && own.length >= kMinLengthForContourWalk) AddNeighboursAlongContour(line, end, neighbours);
  return neighbours.size() <= kMaxEndNeighbours;
}

// A rounded corner parts two lines by a few contour points. Our lines link to their neighbours on the contour rather
// than the contour's points to their lines, so the ten steps of the walk are counted in contour points from the line's
// end to the other line's first point; a line reached at the tenth step is still a candidate, and no limit of three
// applies here. The links run round the contour, so the walk goes on past the contour's starting point like anywhere
// else: a list of links from that point onwards would spend one step on turning round there.
void QCRLineSegsLocatorBase::AddNeighboursAlongContour(int line, int end, Neighbours& neighbours) const {
  const QV_ContourLine& own = m_lines[line];
  // Lines that were not fitted on a contour of this image have no links to walk.
  if (own.contourIndex < 0 || own.previous < 0) return;

  const int contourLength = m_source.GetContourSet().Info(own.contourIndex).pointCount;
  const auto following = [&](int index) { return end == 0 ? m_lines[index].previous : m_lines[index].next; };
  for (int index = following(line); index != line; index = following(index)) {
    const QV_ContourLine& other = m_lines[index];
    const QV_ContourLine& earlier = end == 0 ? other : own;
    const QV_ContourLine& later = end == 0 ? own : other;
    const int steps = MathUtils::Wrap(later.firstPoint - earlier.firstPoint - earlier.pointCount + 1, contourLength);
    if (steps > kMaxContourSteps) return;
    const auto skew = SkewOfCorner(own, other);
    if (!skew || Lists(neighbours, index)) continue;
    const QVPoint point = own.GetVertex(end);
    neighbours.push_back({index, point.DistanceTo(other.End()) > point.DistanceTo(other.Start()), false, *skew});
  }
}

void CollectBarsFromContourLinePairs(const QVContourImg& source, const QVImgLineSet& lineSet,
                                     std::vector<ZoneMemberRecord>& edges) {
  constexpr size_t kMinEdges = 6;
  if (edges.size() < kMinEdges) return;
  std::ranges::stable_sort(edges, {}, &ZoneMemberRecord::offset);
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i].paired || edges[i].sameDirection == edges[i + 1].sameDirection) continue;
    const QV_ContourLine& a = lineSet.GetLinesVec()[edges[i].index];
    const QV_ContourLine& b = lineSet.GetLinesVec()[edges[i + 1].index];
    if (a.length < 0.8f * b.length || a.length > 1.2f * b.length) continue;

    std::array bridges{Line(a.GetMidPoint(), b.GetMidPoint()), Line(a.Start(), b.End()), Line(a.End(), b.Start())};
    std::ranges::stable_sort(bridges, std::greater(), &Line::GetRealLength);
    const auto clear =
        std::ranges::find_if(bridges, [&](const Line& bridge) { return RunsThroughInk(source.GetBinImg(), bridge); });
    if (clear == bridges.end()) continue;
    edges[i].paired = edges[i + 1].paired = true;
    edges[i].pairWidth = edges[i + 1].pairWidth = a.CalcAbsDistanceToPoint(clear->End());
  }
}

bool IsLineClean(const QV_ContourLine& line, int meanLimit) {
  constexpr int kPixelsPerDeviation = 64;
  if (meanLimit < 0) meanLimit = std::max(line.GetPixelLength() / kPixelsPerDeviation, 1);
  return std::ranges::all_of(line.deviations, [&](const QV_ContourLine::Deviation& deviation) {
    return deviation.mean < meanLimit && deviation.greatest <= meanLimit;
  });
}

}  // namespace quorvex::qcr
