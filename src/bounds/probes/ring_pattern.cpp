#include "bounds/probes/ring_pattern.h"

#include <algorithm>
#include <map>

#include "bounds/quad_measures.h"
#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

// In modules: how much a row of a cluster may differ in width, and how far it may lie from the other rows.
constexpr int kRowWidthTolerance = 2;
constexpr int kMaxRowDistance = 4;

}  // namespace

ModuleWindow::ModuleWindow(float moduleSize, float minTolerance, int modules)
    : nominal(modules * moduleSize),
      tolerance(std::max(minTolerance, 0.2f * moduleSize)),
      low(std::max(modules, MathUtils::round(nominal - tolerance))),
      high(MathUtils::round(nominal + tolerance)) {}

int ModuleWindow::Score(std::initializer_list<int> widths, float fullScore) const {
  float deviation = 0;
  for (int width : widths) deviation += std::abs(width - nominal);
  return MathUtils::trunc((1 - deviation / (4 * tolerance)) * fullScore);
}

void RingCrossing::Cover(const QV_BinaryImageProbeLine& probe, int first, int end) {
  const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
  firstRun = first;
  width = runs[end - 1].endOffset + 1 - runs[first].startOffset;
  // The start is cut to the scale first and the half width added to it, so a centre may lie one step before the
  // exact middle.
  const double length = probe.GetPixelLength();
  centre = MathUtils::trunc(runs[first].startOffset * kFullScale / length) +
           MathUtils::trunc(0.5 * width * kFullScale / length);
}

std::optional<RingCrossing> MatchRingRuns(const QV_BinaryImageProbeLine& probe, int first, float minTolerance) {
  const auto width = [&](int i) { return probe.GetSegmentInfoVector()[first + i].length; };
  if (first + 5 > probe.RunCount() || width(0) >= width(2)) return std::nullopt;
  RingCrossing crossing;
  crossing.Cover(probe, first, first + 5);
  const ModuleWindow single(crossing.ModuleSize(), minTolerance);
  if (single.Holds(width(0)) && single.Holds(width(1)) && single.Holds(width(3)) && single.Holds(width(4))) {
    crossing.score = single.Score({width(0), width(1), width(3), width(4)}, 100);
    return crossing;
  }
  const ModuleWindow pair(crossing.ModuleSize(), minTolerance, 2);
  if (!pair.Holds(width(0) + width(1)) || !pair.Holds(width(3) + width(4))) return std::nullopt;
  crossing.kind = RingKind::MergedOuterPairs;
  crossing.score = pair.Score({width(0) + width(1), width(3) + width(4)}, 80);
  return crossing;
}

bool RingCluster::RowsLieNear(int position, float tolerance) const {
  return std::abs(position - m_rows.front().across) <= tolerance &&
         std::abs(position - m_rows.back().across) <= tolerance;
}

bool RingCluster::AcceptsRow(const RingCrossing& crossing, RingFrame frame) const {
  return crossing.line != m_rows.back().line &&
         std::abs(crossing.width - crossing.modules * m_moduleSize) <= kRowWidthTolerance * m_moduleSize &&
         std::abs(crossing.centre - m_centre) <= 2 * m_moduleSize * kFullScale / frame.lengthU &&
         RowsLieNear(crossing.across, kMaxRowDistance * m_moduleSize * kFullScale / frame.lengthV);
}

int RingCluster::RowReach(const RingCrossing& crossing, RingFrame frame) {
  const float largestModule = static_cast<float>(crossing.width) / (crossing.modules - kRowWidthTolerance);
  return MathUtils::trunc(kMaxRowDistance * largestModule * kFullScale / frame.lengthV) + 1;
}

bool RingCluster::AcceptsColumn(const RingCrossing& crossing, RingFrame frame) const {
  const float module = crossing.ModuleSize();
  // Compared in floats: the centres are whole, so the same crossings pass as with a whole-number bound.
  return (m_columns.empty() || crossing.line != m_columns.back().line) && module >= m_moduleSize / 2 &&
         module <= 2 * m_moduleSize && RowsLieNear(crossing.centre, 2 * module * kFullScale / frame.lengthV);
}

void RingCluster::AddRow(const RingCrossing& crossing) {
  const int count = static_cast<int>(m_rows.size());
  m_rows.insert(std::ranges::upper_bound(m_rows, crossing.across, {}, &RingCrossing::across), crossing);
  m_centre = (m_centre * count + crossing.centre) / (count + 1);
  // Kept: the running mean of the module sizes rather than the widths summed and divided by the modules of all rows,
  // the same mean up to the float's last place; per module it serves rows of 7 and of 9 modules alike.
  m_moduleSize = (m_moduleSize * count + crossing.ModuleSize()) / (count + 1);
  m_kind = std::min(m_kind, crossing.kind);
}

int RingCluster::ScoreSum() const {
  int sum = 0;
  for (const RingCrossing& crossing : m_rows) sum += crossing.score;
  for (const RingCrossing& crossing : m_columns) sum += crossing.score;
  return sum;
}

QV_LineSegmentEnhanced RingCluster::ShiftedRow(const QV_Quad& quad, int shift) const {
  const QV_LineSegmentEnhanced row = RowAcross(quad, m_rows.front().across / kFullScale);
  return ShiftSegmentBetweenEdges(row, quad.GetEdge(3), quad.GetEdge(1), shift);
}

// The column is cut from the top edge to the bottom one, as it runs from relative v 0 to 1, so that positions along it
// read as v; cut the other way round they would count from the bottom.
QV_LineSegmentEnhanced RingCluster::ShiftedColumn(const QV_Quad& quad, int shift) const {
  return ShiftSegmentBetweenEdges(ColumnAcross(quad, m_centre / kFullScale), quad.GetEdge(0), quad.GetEdge(2), shift);
}

int RingCluster::ColumnStepFor(float moduleSize) { return std::max(1, MathUtils::round(3 * moduleSize / 5)); }

std::vector<RingCluster> ClusterRingCrossings(std::span<const RingCrossing> crossings, RingFrame frame) {
  std::vector<RingCluster> clusters;
  // Noise starts a cluster every few pixels, so only those that were started on a row nearby are asked; a cluster
  // that could take the crossing has all its rows within reach, so the first one that accepts it is the same.
  std::map<int, std::vector<size_t>> startedOnRow;
  for (const RingCrossing& crossing : crossings) {
    const int reach = RingCluster::RowReach(crossing, frame);
    size_t home = clusters.size();
    const auto end = startedOnRow.upper_bound(crossing.across + reach);
    for (auto row = startedOnRow.lower_bound(crossing.across - reach); row != end; ++row) {
      const auto found =
          std::ranges::find_if(row->second, [&](size_t index) { return clusters[index].AcceptsRow(crossing, frame); });
      if (found != row->second.end()) home = std::min(home, *found);
    }
    if (home == clusters.size()) {
      clusters.emplace_back(crossing);
      startedOnRow[crossing.across].push_back(home);
    } else {
      clusters[home].AddRow(crossing);
    }
  }
  return clusters;
}

QV_LineSegmentEnhanced ShiftSegmentBetweenEdges(const QV_LineSegmentEnhanced& line, const QV_LineSegmentEnhanced& first,
                                                const QV_LineSegmentEnhanced& second, int shift) {
  const QV_LineSegmentEnhanced moved = line.Translated(Direction::Right, shift);
  return CutLineBetween(moved, first, second).value_or(moved);
}

int RowPosition(const QV_Quad& quad, const QV_LineSegmentEnhanced& row) {
  return MathUtils::trunc(kFullScale * (1 - quad.GetEdge(3).CalcRelativeCoordFromPoint(row.Start())));
}

float MeanSideInPixels(const QuadPoints& corners) {
  const QV_Quad square(corners);
  return (EdgePairLength(square, 0) + EdgePairLength(square, 1)) / 4 + 1;
}

}  // namespace quorvex::qcr
