#include "locators/lines/bar_collection.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "codemodel/geometry.h"
#include "platform/analysis/line_fit.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using MathUtils::AngleDistance;

constexpr int kMaxAngleFromSeed = 14;
constexpr size_t kMinBarsForAxis = 10;
constexpr double kMinAxisScore = 70;
// Long enough for its end points' rounding not to tilt it.
constexpr int kCrossLineLength = 2000;
// No offset is this large; the smallest offset starts here, the largest at the seed's own 0.
constexpr float kNoSmallestOffset = 99999;

class BarCollector {
 public:
  BarCollector(const QVImgLineSet& lineSet, int seed, int walkLevel, LineStates& states, bool drawnLines)
      : m_lineSet(lineSet),
        m_lines(lineSet.GetLinesVec()),
        m_seed(m_lines[seed]),
        m_level(std::max(walkLevel - 2, 0)),
        m_states(states),
        m_drawnLines(drawnLines),
        m_angleTolerance(kMaxAngleFromSeed - std::min(MathUtils::trunc(m_seed.length / 10), 6)) {
    // The line set is made at the binary image's size, so its bounds are the image's. Only that size is read of the
    // image, so it is not passed. Kept for drawn lines too, which have no image: their bounds are the last column and
    // row of the page's line set rather than its width and height, one pixel less at the page's edge, so that a
    // search quad stays on the page.
    const int smallerBound = std::min(lineSet.Width(), lineSet.Height()) - 1;
    // Drawn symbols have wide quiet spaces inside, as between a symbol and its add-on.
    constexpr int kDrawnReachFactor = 4;
    m_reach = std::min(MathUtils::round(0.6 * m_seed.length), smallerBound) * (drawnLines ? kDrawnReachFactor : 1);
    m_halfWidth = std::min(MathUtils::round(0.25 * m_seed.length), smallerBound / 2);
    m_group.seed = m_group.typicalLine = seed;
    for (Side& side : m_sides) side.reference = side.outermost = seed;
  }

  BarEdgeGroup Collect() {
    if (m_seed.length < kMinBarSeedLength) return std::move(m_group);
    while (!m_sides[0].isDone || !m_sides[1].isDone) {
      if (!m_drawnLines && !m_hasTriedAxis && m_group.edges.size() >= kMinBarsForAxis) TryToFitAxis();
      for (int side = 0; side < 2; ++side) {
        if (!m_sides[side].isDone) GrowSide(side);
      }
    }
    for (size_t i = 0; i < m_savedStates.size(); ++i) m_states[m_group.edges[i].index] = m_savedStates[i];
    TakeDistantBarsWithin();
    m_group.cross = MakeCrossLines();
    return std::move(m_group);
  }

 private:
  // Side 0 is that of the negative offsets. A side walks on from its reference bar, which becomes its outermost bar
  // only once its own walk has grown the group: an outermost bar met by the other side's walk waits until then.
  struct Side {
    int reference = 0;
    int outermost = 0;
    // Whether the reference runs like the seed: it turns the walk's direction.
    bool runsLikeSeed = true;
    bool isDone = false;
  };

  void ChooseTypicalLine() {
    std::vector<ZoneMemberRecord> byLength = m_group.edges;
    std::ranges::stable_sort(byLength, std::greater(), [&](const auto& edge) { return m_lines[edge.index].length; });
    m_group.typicalLine = byLength[byLength.size() / 2].index;
    m_hasTypicalLine = true;
  }

  // Following the axis keeps the walk on a skewed symbol.
  void TryToFitAxis() {
    if (!m_hasTypicalLine) ChooseTypicalLine();
    const float typicalLength = m_lines[m_group.typicalLine].length;
    std::vector<QVPoint> middles;
    for (const ZoneMemberRecord& edge : m_group.edges) {
      const QV_ContourLine& line = m_lines[edge.index];
      if (std::abs(line.length - typicalLength) < 0.1f * typicalLength) middles.push_back(line.GetMidPoint());
    }
    if (middles.size() < kMinBarsForAxis) return;
    m_hasTriedAxis = true;
    const auto axis = QVLineSegmentAlgorithm::FitLine(middles, m_lineSet.Width(), m_lineSet.Height());
    // Kept: middles that all fall on one point give no line, and the walk goes on without an axis, as it would after a
    // low score; the one attempt is spent all the same.
    if (!axis) return;
    const double tolerance = 0.1 * m_seed.length;
    double score = 0;
    for (QVPoint middle : middles) score += 100 * std::max(1 - axis->CalcAbsDistanceToPoint(middle) / tolerance, 0.0);
    // The scores are summed and held against 70 per point, which is the mean held against 70.
    if (score <= kMinAxisScore * static_cast<double>(middles.size())) return;
    m_axis = axis;
    m_mayDoubleReach = true;
    m_sides[0].isDone = m_sides[1].isDone = false;
  }

  void GrowSide(int side) {
    const int reference = m_sides[side].reference;
    const size_t sizeBefore = m_group.edges.size();
    const auto hasGrown = [&] {
      const size_t added = m_group.edges.size() - sizeBefore;
      return added > 1 || (added == 1 && m_group.edges.back().index != m_group.seed);
    };
    SearchBeyond(reference, side);
    if (!hasGrown() && m_mayDoubleReach) {
      m_mayDoubleReach = false;
      m_reach *= 2;
      SearchBeyond(reference, side);
    }
    m_sides[side].isDone = !hasGrown();
    if (!m_sides[side].isDone) m_sides[side].reference = m_sides[side].outermost;
  }

  Line ProbeFrom(const QV_ContourLine& bar, int outward) const {
    if (!m_axis) return Line(bar.GetMidPoint(), outward, m_reach);
    QVPoint start = bar.GetMidPoint();
    // The middle tested is the reference bar's own.
    if (m_axis->CalcAbsDistanceToPoint(start) > 0.2f * m_seed.length) {
      start = IntersectLineSegments(*m_axis, bar).value_or(start);
    }
    const int angle = m_axis->GetAngle();
    return Line(start, AngleDistance(angle, outward, 360) > 90 ? angle + 180 : angle, m_reach);
  }

  void SearchBeyond(int reference, int side) {
    const QV_ContourLine& bar = m_lines[reference];
    // Side 0 holds the negative offsets (by the sign that Take gives them), side 1 the positive ones, so each walk
    // turns the way that leads to its own offsets: +90 from a bar that runs like the seed for side 0. Turning -90
    // there would send side 0 to the positive offsets while its outermost bar stays the most negative.
    const Line probe = ProbeFrom(bar, bar.angle + (m_sides[side].runsLikeSeed == (side == 0) ? 90 : -90));
    const Line left = probe.Translated(Direction::Left, m_halfWidth);
    const Line right = probe.Translated(Direction::Right, m_halfWidth);
    QV_Quad search(left.Start(), left.End(), right.End(), right.Start());
    // Kept: along an axis the strip is taken as laid, before its corners are cut to the image. Cutting moves each
    // corner onto the image's edge by itself, so a turned strip cut so loses part of what lies inside the image too,
    // and a bar there beside the reference bar would be refused; the cells visited are those of the cut strip.
    const QuadPoints acceptance =
        m_axis ? search.GetVertices()
               : QuadPoints{bar.Start(), bar.Start() + probe.Delta(), bar.End() + probe.Delta(), bar.End()};
    search.MakeQuadInBounds(m_lineSet.Width() - 1, m_lineSet.Height() - 1);
    if (!search.IsConvex()) return;

    // Cells nearest the reference bar first, so that each line is compared with an edge close to it. The distance is
    // taken to the bar itself, in cells, whichever side of it a cell lies.
    const QVSpatialIndexOfLines& index = m_lineSet.GetSpatialIndexOfLines();
    const int shift = index.CellShift(m_level);
    const Line barInCells(QVPoint(bar.Start().x >> shift, bar.Start().y >> shift),
                          QVPoint(bar.End().x >> shift, bar.End().y >> shift));
    // The cells come row by row, left to right, so ties keep that order when broken by row and column.
    std::vector<QVPoint> cells = index.CellsOfQuad(search.GetVertices(), m_level);
    std::ranges::sort(cells, {}, [&](QVPoint cell) {
      return std::tuple{barInCells.CalcAbsDistanceToPoint(cell), cell.y, cell.x};
    });
    for (QVPoint cell : cells) {
      for (const auto& entry : index.EntriesInCell(cell, m_level)) {
        const uint8_t state = m_states[entry.line];
        if (state == line_state::kHeld || (m_drawnLines && (state & line_state::kInLinearZone))) continue;
        if (Fits(m_lines[entry.line], acceptance, side)) Take(entry.line, side);
      }
    }
  }

  // A drawn bar that stands on the same base as the seed, like the longer guard bars or the shorter bars of an add-on,
  // is taken whatever its length within limits.
  bool SharesBase(const QV_ContourLine& line, float lengthDifference) const {
    const auto extent = [](const Line& l) {
      return std::pair<int, int>{std::min(l.Start().y, l.End().y), std::max(l.Start().y, l.End().y)};
    };
    const auto [top, bottom] = extent(line);
    const auto [seedTop, seedBottom] = extent(m_seed);
    const int overlap = std::min(bottom, seedBottom) - std::max(top, seedTop);
    const int shorter = std::min(bottom - top, seedBottom - seedTop);
    const bool sharesEnd = top == seedTop || top == seedBottom || bottom == seedTop || bottom == seedBottom;
    return 2 * overlap > shorter && sharesEnd && lengthDifference < 0.7f * std::max(m_seed.length, line.length);
  }

  bool Fits(const QV_ContourLine& line, const QuadPoints& acceptance, int side) const {
    const float lengthDifference = std::abs(line.length - m_seed.length);
    const int tilt = AngleDistance(line.angle, m_seed.angle, 180);
    if (tilt > kMaxAngleFromSeed) return false;
    const bool isExempt = m_drawnLines && SharesBase(line, lengthDifference);
    if (!isExempt && lengthDifference > (m_drawnLines ? 0.15f : 0.35f) * m_seed.length) return false;
    if (isExempt)
      return std::min(tilt, AngleDistance(line.angle, m_lines[m_sides[side].outermost].angle, 180)) <= m_angleTolerance;
    if (!IsPointInsideQuad(line.GetMidPoint(), acceptance)) return false;
    // Perspective changes length and direction gradually.
    const QV_ContourLine& outermost = m_lines[m_sides[side].outermost];
    return (lengthDifference < 0.2f * m_seed.length ||
            std::abs(line.length - outermost.length) < 0.12f * m_seed.length) &&
           std::min(tilt, AngleDistance(line.angle, outermost.angle, 180)) <= m_angleTolerance;
  }

  void Take(int index, int side) {
    const QV_ContourLine& line = m_lines[index];
    // Like the seed when within 90 degrees of its direction, either way round. A taken line lies within 14 degrees of
    // the seed's axis, so it is never near 90 degrees off, where one way round or the other might be counted apart.
    const ZoneMemberRecord edge{index, -m_seed.CalcDistanceToPoint(line.GetMidPoint()),
                                AngleDistance(line.angle, m_seed.angle, 360) <= 90};
    // A drawn bar far beyond the edges so far joins only when the group grows past it.
    if (m_drawnLines) {
      const float fromExtent =
          std::min(std::abs(edge.offset - m_smallestOffset), std::abs(edge.offset - m_largestOffset));
      if (static_cast<float>(MathUtils::trunc(fromExtent)) > 1.5f * m_seed.length) {
        m_distant.push_back(edge);
        return;
      }
    }
    m_group.edges.push_back(edge);
    if (edge.offset > m_largestOffset) {
      m_largestOffset = edge.offset;
      m_sides[1].outermost = index;
      if (side == 1) m_sides[1].runsLikeSeed = edge.sameDirection;
    }
    if (edge.offset < m_smallestOffset) {
      m_smallestOffset = edge.offset;
      m_sides[0].outermost = index;
      if (side == 0) m_sides[0].runsLikeSeed = edge.sameDirection;
    }
    m_savedStates.push_back(std::exchange(m_states[index], line_state::kHeld));
  }

  void TakeDistantBarsWithin() {
    for (const ZoneMemberRecord& edge : m_distant) {
      if (edge.offset <= m_smallestOffset || edge.offset >= m_largestOffset) continue;
      // A distant bar is not held while it waits, so a later walk may have taken it, or listed it twice.
      if (std::ranges::any_of(m_group.edges, [&](const ZoneMemberRecord& e) { return e.index == edge.index; }))
        continue;
      m_group.edges.push_back(edge);
      m_states[edge.index] = line_state::kHeld;
    }
  }

  // The zone's corners lie where these lines cut the outermost bars. They are handed on as lines, at the exact angle
  // and long, not as the rounded corners or as short lines at a whole-degree angle: through those the outline of a
  // PDF417 symbol turned by 200 degrees ends 8.5 pixels off, beyond its two modules, and a Limited DataBar symbol
  // tilted through a camera no longer reads. So the collection gives no corners itself: the locator that takes the
  // group cuts these lines with the first and last bar it keeps (IntersectZoneSides), which are the outermost ones
  // unless it trims the group. Kept there: a corner more than a tenth of the image outside it drops the zone, where
  // an unbounded crossing would keep it; such a corner needs bars nearly along the cross lines, and without the bound
  // the linear kinds read the same (859 of 876 either way on rotated, camera, perspective, tiny and sheet pictures).
  CrossLines MakeCrossLines() const {
    Line typical = m_lines[m_group.typicalLine];
    if (AngleDistance(typical.GetAngle(), m_seed.angle, 360) > 90) typical.SwapVertices();
    const Line along(QVPoint(), m_axis ? m_axis->GetExactAngle() : m_seed.GetExactAngle() - 90, kCrossLineLength);
    CrossLines cross{along, along};
    cross.a.TranslateToPoint(typical.Start(), Alignment::Middle);
    cross.b.TranslateToPoint(typical.End(), Alignment::Middle);
    return cross;
  }

  const QVImgLineSet& m_lineSet;
  const ContourLines& m_lines;
  const QV_ContourLine& m_seed;
  const int m_level;
  LineStates& m_states;
  const bool m_drawnLines;
  const int m_angleTolerance;
  int m_reach;
  int m_halfWidth;

  BarEdgeGroup m_group;
  std::vector<uint8_t> m_savedStates;
  std::vector<ZoneMemberRecord> m_distant;
  std::array<Side, 2> m_sides;
  std::optional<Line> m_axis;
  float m_smallestOffset = kNoSmallestOffset;
  float m_largestOffset = 0;
  bool m_hasTypicalLine = false;
  bool m_hasTriedAxis = false;
  bool m_mayDoubleReach = true;
};

}  // namespace

BarEdgeGroup FitQuadFromLines(const QVImgLineSet& lineSet, int seed, int walkLevel, LineStates& states,
                              bool drawnLines) {
  return BarCollector(lineSet, seed, walkLevel, states, drawnLines).Collect();
}

}  // namespace quorvex::qcr
