#include "locators/lines/postal_line_locator.h"

#include <algorithm>

#include "locators/postal_area.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

// The cells on the right and on the left of a line, each nearest first.
struct CellsBySide {
  std::vector<QVPoint> right;
  std::vector<QVPoint> left;
  bool degenerate = false;  // the line fills a single cell
};

// `reference` is in cells. When it is a single cell it has no sides, and all cells count as left.
CellsBySide CollectQuadPixelsNearLine(std::vector<QVPoint> cells, const Line& reference) {
  const bool isPoint = reference.Start() == reference.End();
  std::ranges::stable_sort(cells, {}, [&](QVPoint cell) {
    return isPoint ? cell.DistanceTo(reference.Start()) : reference.CalcAbsDistanceToPoint(cell);
  });
  CellsBySide sides{.degenerate = isPoint};
  for (const QVPoint cell : cells) {
    (!isPoint && reference.CalcDistanceToPoint(cell) > 0 ? sides.right : sides.left).push_back(cell);
  }
  return sides;
}

size_t MinEdgeCount(const QVContourImg& source) { return AllowsFewBars(source) ? 5 : 15; }

}  // namespace

bool QCRPostalCodeLineLocator::LocatePostalCodes(CodeAreaList& areas, Edges& edges, int seed, int level,
                                                 Origin origin) {
  constexpr int kMinSeedLength = 12;
  constexpr size_t kMaxEdges = 160;
  const float seedLength = m_lines[seed].GetRealLength();
  if (origin == Origin::SeedLine && seedLength < kMinSeedLength) return false;
  if (edges.empty()) edges.push_back({seed});
  if (!GrowGroup(edges, seed, level)) return false;

  const auto gap =
      std::ranges::adjacent_find(edges, [=](auto& a, auto& b) { return b.offset - a.offset > 2 * seedLength; });
  if (gap != edges.end()) edges.erase(gap + 1, edges.end());
  if (edges.size() < MinEdgeCount(m_source)) return false;
  CollectBarsFromContourLinePairs(m_source, m_lineSet, edges);

  const QVRef<QCR_CodeArea> area = NewCodeArea();
  if (!BuildPostalAreaFromLines(*area, edges)) return false;
  // Marking stops when the time is spent; an area whose lines were not all marked is given up.
  if (!MarkLinesInsideQuad(area->GetVertices(), line_state::kInLinearZone, false)) return false;
  if (edges.size() > kMaxEdges) return false;
  area->barDirection = BarDirection::AlongEdges1And3;
  area->localizationMode = LM_LINES;
  area->format.Add(family::kPostal);
  areas.push_back(area);
  return true;
}

void QCRPostalCodeLineLocator::Hold(Growth& growth, int line) {
  if (m_states[line] != line_state::kHeld) growth.savedStates.emplace_back(line, m_states[line]);
  m_states[line] = line_state::kHeld;
}

// Searches beside the two outermost edges until neither changes. Leaves the edges sorted; false when time ran out.
bool QCRPostalCodeLineLocator::GrowGroup(Edges& edges, int seed, int level) {
  constexpr int kMinMissLimit = 6;
  Growth growth{edges, std::clamp(level - 2, 0, m_index.LevelCount() - 1), kMinMissLimit, {}};
  float widthSum = 0;
  int paired = 0;
  for (ZoneMemberRecord& edge : edges) {
    if (edge.paired) widthSum += edge.pairWidth;
    paired += edge.paired;
    edge = {edge.index, edge.offset, edge.sameDirection};
    Hold(growth, edge.index);
  }
  if (paired > 0) {
    // A slanted gap takes more cells.
    const int slant = MathUtils::AngleDistance(m_lines[seed].GetAngle(), 0, 90);
    const int gap = MathUtils::round(widthSum / paired * 6.5 * (slant / 45.0 + 1));
    growth.missLimit = std::max(gap >> m_index.CellShift(growth.level), kMinMissLimit);
  }

  int searchedFirst = -1, searchedLast = -1;
  // The clock is asked only as the lines are examined: a group that grows to its end keeps its area.
  for (size_t known = 0; known < edges.size() && !growth.timeSpent;) {
    known = edges.size();
    std::ranges::stable_sort(edges, {}, &ZoneMemberRecord::offset);
    const ZoneMemberRecord first = edges.front(), last = edges.back();
    if (first.index != searchedFirst) SearchBeside(growth, first);
    if (last.index != searchedLast && last.index != first.index) SearchBeside(growth, last);
    searchedFirst = first.index;
    searchedLast = last.index;
  }
  if (growth.timeSpent) return false;  // the search ends here, and the group's lines stay held
  for (const auto& [line, state] : growth.savedStates) m_states[line] = state;
  return true;
}

// Bars of different heights share their middle or one of their ends.
void QCRPostalCodeLineLocator::SearchBeside(Growth& growth, ZoneMemberRecord end) {
  constexpr int kReachInBarLengths = 16;
  const Line& bar = m_lines[end.index];
  const double reach = kReachInBarLengths * bar.GetRealLength();
  const int band = MathUtils::round(0.2 * bar.GetRealLength());
  const int ahead = MathUtils::trunc(1.5 * band), width = MathUtils::trunc(2.5 * band);
  if (width == 0) return;
  for (const Alignment anchor : {Alignment::Start, Alignment::Middle, Alignment::End}) {
    Line front(bar.CalcTranslatedPoint(bar.GetVertex(anchor), Direction::Left, reach),
               bar.CalcTranslatedPoint(bar.GetVertex(anchor), Direction::Right, reach));
    // The cross-lines through the ends are kept in the image; the one through the middle is not.
    if (anchor != Alignment::Middle) front.MakeLineInBounds(Image().GetCols(), Image().GetRows());
    front.TranslateBasedOnAngle(bar.GetAngle(), ahead);
    Line back = front;
    back.TranslateBasedOnAngle(bar.GetAngle(), -width);
    GrowPostalLineGroup(growth, {end, anchor, {front.Start(), front.End(), back.End(), back.Start()}}, width);
  }
}

void QCRPostalCodeLineLocator::GrowPostalLineGroup(Growth& growth, const Window& window, int windowWidth) {
  const Line& bar = m_lines[window.end.index];
  const CellsBySide cells =
      CollectQuadPixelsNearLine(m_index.CellsOfQuad(window.corners, growth.level),
                                {m_index.CellOf(bar.Start(), growth.level), m_index.CellOf(bar.End(), growth.level)});
  const int cellsAcross = (windowWidth >> m_index.CellShift(growth.level)) + 1;
  const int missLimit = cellsAcross * growth.missLimit;

  // The ink lies to the right of an edge, so beyond the last edge of a bar the search goes on to its left.
  // The seed, and an edge that fills a single cell, search on both sides.
  const bool bothSides = std::abs(window.end.offset) < 0.001f || cells.degenerate;
  const bool rightwards = window.end.offset < 0 && window.end.sameDirection;
  if (bothSides || rightwards) WalkCells(growth, window, cells.right, missLimit);
  if (bothSides || !rightwards) WalkCells(growth, window, cells.left, missLimit);
}

void QCRPostalCodeLineLocator::WalkCells(Growth& growth, const Window& window, std::span<const QVPoint> cells,
                                         int missLimit) {
  int misses = 0;
  for (const QVPoint cell : cells) {
    bool found = false;
    for (const QVSpatialIndexOfLines::Entry& entry : m_index.EntriesInCell(cell, growth.level)) {
      if (!entry.IsMarked()) continue;
      // Counted over the whole growth, not each window: a group grown by many windows of few lines each would
      // otherwise never ask the clock.
      if (growth.timeSpent || (growth.timeSpent = IsTimeSpentAt(++growth.examined))) return;
      if (m_states[entry.line] == line_state::kHeld) {
        found = true;
      } else if (const auto edge = Qualify(entry.line, window)) {
        growth.edges.push_back(*edge);
        Hold(growth, entry.line);
        found = true;
        misses = 0;
      }
    }
    if (!found && ++misses >= missLimit) return;
  }
}

std::optional<ZoneMemberRecord> QCRPostalCodeLineLocator::Qualify(int index, const Window& window) const {
  constexpr int kAngleTolerance = 12, kMaxLengthRatio = 5;
  const Line &line = m_lines[index], &bar = m_lines[window.end.index];
  const float length = line.GetRealLength(), barLength = bar.GetRealLength();
  if (length * kMaxLengthRatio <= barLength || length >= barLength * kMaxLengthRatio) return std::nullopt;
  if (MathUtils::AngleDistance(line.GetAngle(), bar.GetAngle(), 180) > kAngleTolerance) return std::nullopt;

  const bool sameDirection = MathUtils::AngleDistance(line.GetAngle(), bar.GetAngle(), 360) <= 90;
  Alignment point = Alignment::Middle;
  if (window.anchor != Alignment::Middle) {
    if (IsPointInsideQuad(line.End(), window.corners)) point = Alignment::End;
    if (IsPointInsideQuad(line.Start(), window.corners)) point = Alignment::Start;
    // A line that runs the other way meets the window with its other end.
    if ((point == window.anchor) != sameDirection) return std::nullopt;
  }
  if (!IsPointInsideQuad(line.GetVertex(point), window.corners)) return std::nullopt;

  const float toTheRight = bar.CalcDistanceToPoint(line.GetVertex(point));
  return ZoneMemberRecord{index, window.end.offset + (window.end.sameDirection ? -toTheRight : toTheRight),
                          sameDirection == window.end.sameDirection};
}

bool QCRPostalCodeLineLocator::BuildPostalAreaFromLines(QCR_CodeArea& area, const Edges& edges) const {
  constexpr size_t kMaxPointsOfTallCode = 60;
  std::vector<QVPoint> points;
  int angleSum = 0;
  for (const ZoneMemberRecord& edge : edges) {
    if (!edge.paired) continue;
    const Line& line = m_lines[edge.index];
    points.insert(points.end(), {line.Start(), line.End()});
    angleSum += line.GetAngle(AngleDomain::Undirected);
  }
  if (points.size() < MinEdgeCount(m_source)) return false;
  const QVRotatedRect rect = QVContour::QVMinRect(points);
  if (rect.width <= 1 || rect.height <= 1) return false;

  const int meanAngle = angleSum / static_cast<int>(points.size() / 2);
  area.SetVertices(GetRotatedRectCorners(rect));
  OrientPostalArea(area, (meanAngle + 90) % 180, AllowsFewBars(m_source) && points.size() <= kMaxPointsOfTallCode);
  return VerifyPostalCodeArea(m_source, area);
}

}  // namespace quorvex::qcr
