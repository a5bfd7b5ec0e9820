// Postal codes drawn on a page: each bar arrives as its two long edges, exact, so the area is built from them directly.

#include <algorithm>
#include <cmath>
#include <set>

#include "codemodel/geometry.h"
#include "locators/lines/zone_line_locator.h"
#include "platform/core/math_utils.h"

namespace quorvex::qcr {
namespace {

struct PointD {
  double x = 0;
  double y = 0;
};

QVPoint Truncated(PointD p) { return {static_cast<int>(p.x), static_cast<int>(p.y)}; }

PointD Along(PointD from, PointD direction, double distance) {
  return {from.x + direction.x * distance, from.y + direction.y * distance};
}

// Pi at full precision: against 3.141592653 it moves no strip corner by a pixel on a page.
PointD UnitOf(int degrees) {
  const double radians = degrees * M_PI / 180.0;
  return {std::cos(radians), std::sin(radians)};
}

bool IsNearAngle(int angle, int reference) {
  constexpr int kTolerance = 5;
  return MathUtils::AngleDistance(angle, reference, 360) <= kTolerance ||
         MathUtils::AngleDistance(angle, reference + 180, 360) <= kTolerance;
}

// Full and half bars only: a code of two states.
bool IsTwoStateCode(const std::vector<int>& states) {
  const bool full = std::ranges::count(states, 0) > 0;
  const bool ascender = std::ranges::count(states, 1) > 0;
  const bool descender = std::ranges::count(states, 2) > 0;
  const bool tracker = std::ranges::count(states, 3) > 0;
  return full && !tracker && ascender != descender;
}

// The segment moved across onto the line through `target`'s middle.
QV_LineSegmentEnhanced MovedOnto(QV_LineSegmentEnhanced segment, const QV_LineSegmentEnhanced& target) {
  const QVPoint middle = target.GetMidPoint();
  const LineSide side = segment.CalcPointPositionStatus(middle);
  if (side != LineSide::On) {
    segment.TranslateBasedOnDirection(static_cast<Direction>(side), segment.CalcAbsDistanceToPoint(middle));
  }
  return segment;
}

}  // namespace

bool QCRBarcodeZoneLineLocator::GrowZoneFromParallelLines(int seed, BarEdgeGroup& group, CodeAreaList& areas,
                                                          std::vector<int>& barStates) {
  constexpr size_t kMinEdges = 5;
  constexpr double kWidthTolerance = 0.2;
  constexpr double kMinShareOfAlikeWidths = 0.9;
  constexpr double kMaxLengthOverLongest = 1.3;
  const ContourLines& lines = m_lineSet.GetLinesVec();
  std::vector<ZoneMemberRecord>& edges = group.edges;
  barStates.clear();
  if (edges.size() < kMinEdges) return false;

  std::ranges::stable_sort(edges, {}, &ZoneMemberRecord::offset);
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](const ZoneMemberRecord& a, const ZoneMemberRecord& b) { return a.index == b.index; }),
              edges.end());
  std::set<int> members;
  for (const ZoneMemberRecord& edge : edges) members.insert(edge.index);

  const auto longest = std::ranges::max_element(edges, std::ranges::less{},
                                                [&](const ZoneMemberRecord& e) { return lines[e.index].length; });
  const int longestLine = longest->index;
  const QV_ContourLine& bar = lines[longestLine];
  const float barLength = bar.length;
  if (!(barLength > 0)) return false;
  const int a = bar.GetAngle(AngleDomain::Full);
  const int p = (a + 90) % 360;
  const int reach = static_cast<int>(2 * barLength + 50);

  // The edges of one bar lie one bar width apart, and every bar is about as wide.
  std::vector<double> widths;
  for (size_t i = 0; i + 1 < edges.size(); i += 2) {
    const QV_ContourLine& first = lines[edges[i].index];
    const QVPoint middle = first.GetMidPoint();
    const QV_LineSegmentEnhanced probe(middle, p, 2.0 * reach);
    QVPoint crossing;
    const SegmentCrossing code = GetLineSegmentsIntersection(probe, lines[edges[i + 1].index], crossing);
    // Parallel or coincident edges give no crossing, and so no width.
    if (code == SegmentCrossing::Parallel || code == SegmentCrossing::Coincident) continue;
    widths.push_back(middle.DistanceTo(crossing));
  }
  if (widths.empty()) return false;
  double meanWidth = 0;
  for (const double width : widths) meanWidth += width;
  meanWidth /= static_cast<double>(widths.size());
  if (meanWidth <= 0.5) return false;
  const auto alike = std::ranges::count_if(
      widths, [&](double width) { return std::abs(width - meanWidth) <= kWidthTolerance * meanWidth; });
  if (alike < static_cast<int>(kMinShareOfAlikeWidths * static_cast<double>(widths.size()))) return false;

  // Walk outwards from the longest bar in narrow strips across the bars, for bars that the group missed. The source,
  // the line set and its index are always there, so the walk is not made to depend on them.
  const QV_ContourLine& seedLine = lines[seed];
  const int s = seedLine.GetAngle(AngleDomain::Full);
  const int width = m_source.GetWidth(), height = m_source.GetHeight();
  const double step = 6 * meanWidth, half = 0.1 * meanWidth;
  const PointD u = UnitOf(p), v = UnitOf(a);
  const QVSpatialIndexOfLines& index = m_lineSet.GetSpatialIndexOfLines();
  const int shift = index.CellShift();
  for (const int dir : {-1, 1}) {
    PointD m{static_cast<double>(bar.GetMidPoint().x), static_cast<double>(bar.GetMidPoint().y)};
    while (true) {
      const PointD x = Along(m, u, dir * step);
      QuadPoints corners{Truncated(Along(m, v, half)), Truncated(Along(x, v, half)), Truncated(Along(x, v, -half)),
                         Truncated(Along(m, v, -half))};
      if (Cross(corners[1] - corners[0], corners[2] - corners[1]) <= 0) std::ranges::reverse(corners);
      const QV_Quad strip(corners);
      const QVRect box = BoundingRectOfPoints(corners);
      const int left = std::max(box.x, 0), top = std::max(box.y, 0);
      const int right = std::min(box.x + box.width - 1, width - 1),
                bottom = std::min(box.y + box.height - 1, height - 1);
      if (left > right || top > bottom) break;

      double farthest = 0;
      int farthestLine = -1;
      for (int cy = top >> shift; cy <= bottom >> shift; ++cy) {
        for (int cx = left >> shift; cx <= right >> shift; ++cx) {
          for (const auto& entry : index.EntriesInCell({cx, cy})) {
            if (!entry.IsMarked()) continue;
            const QV_ContourLine& c = lines[entry.line];
            if (!IsNearAngle(c.GetAngle(AngleDomain::Full), s)) continue;
            const QVPoint middle = c.GetMidPoint();
            bool touches = false;
            for (const QVPoint point : {c.Start(), c.End(), middle}) {
              touches = touches || strip.CalcPointPositionRelation(point) != QuadRelation::Outside;
            }
            for (int side = 0; side < 4 && !touches; ++side) {
              QVPoint crossing;
              touches = GetLineSegmentsIntersection(c, strip.GetEdge(side), crossing) == SegmentCrossing::OnBoth;
            }
            if (!touches) continue;
            const double t = ((middle.x - m.x) * u.x + (middle.y - m.y) * u.y) * dir;
            if (!(t > 0)) continue;
            if (!members.contains(entry.line)) {
              if (c.length > kMaxLengthOverLongest * barLength) return false;
              float offset = seedLine.CalcAbsDistanceToPoint(middle);
              if (Cross(middle - seedLine.Start(), seedLine.End() - seedLine.Start()) < 0) offset = -offset;
              const int turn = std::abs(c.GetAngle(AngleDomain::Full) - s);
              edges.push_back({.index = entry.line,
                               .offset = offset,
                               .sameDirection = turn < 91 || turn > 270,
                               .paired = false,
                               .pairWidth = -1.0f});
              members.insert(entry.line);
            }
            if (t > farthest) {
              farthest = t;
              farthestLine = entry.line;
            }
          }
        }
      }
      if (farthestLine < 0) break;  // no line ahead: no move, so the direction ends as a zero move would end it
      const PointD move{farthest * dir * u.x, farthest * dir * u.y};
      if (static_cast<int>(move.x) == 0 && static_cast<int>(move.y) == 0) break;
      m = {m.x + move.x, m.y + move.y};
    }
  }

  std::ranges::stable_sort(edges, {}, &ZoneMemberRecord::offset);
  // The order of the edges follows the seed's direction; the ends of the bars are taken in that direction too, or a
  // longest bar that runs the other way would give the bars in mirrored order.
  const auto found = std::ranges::find(edges, longestLine, &ZoneMemberRecord::index);
  const QV_LineSegmentEnhanced along = found->sameDirection ? QV_LineSegmentEnhanced(bar.Start(), bar.End())
                                                            : QV_LineSegmentEnhanced(bar.End(), bar.Start());
  const QV_LineSegmentEnhanced startCross(along.Start(), p, 2.0 * reach);
  const QV_LineSegmentEnhanced endCross(along.End(), p, 2.0 * reach);
  const float tolerance = std::max(0.05f * barLength, 2.0f);
  if (edges.size() % 2 != 0) return false;

  // One edge of each bar tells how far the bar reaches towards either end of the longest one.
  barStates.assign(edges.size() / 2, 0);
  for (size_t i = 0; i < edges.size(); ++i) {
    // The edges that run like the seed, so like `along`: their starts lie at its start whichever way the longest runs.
    if (!edges[i].sameDirection) continue;
    const QV_ContourLine& edge = lines[edges[i].index];
    const bool reachesStart = startCross.CalcAbsDistanceToPoint(edge.Start()) <= tolerance;
    const bool reachesEnd = endCross.CalcAbsDistanceToPoint(edge.End()) <= tolerance;
    barStates[i / 2] = reachesStart ? (reachesEnd ? 0 : 1) : (reachesEnd ? 2 : 3);
  }
  const bool twoState = IsTwoStateCode(barStates);
  if (twoState) {
    for (int& state : barStates) state = state == 0 ? 1 : 0;
  }

  auto area = MakeRef<QCR_CodeArea>(width, height);
  // The corners come from `along` too, so that corner 0 keeps to the seed's start and the bars are not mirrored.
  const QV_LineSegmentEnhanced first = MovedOnto(along, lines[edges.front().index]);
  const QV_LineSegmentEnhanced last = MovedOnto(first, lines[edges.back().index]);
  QuadPoints corners{first.Start(), last.Start(), last.End(), first.End()};

  // The full bars of a two-state code stand on the base line of the half bars: that side is the code's bottom.
  if (twoState) {
    const QV_Quad quad(corners);
    const auto crossings = [&](float y) {
      const QV_LineSegmentEnhanced across(quad.CalcPointFromRelativeCoord(0, y), quad.CalcPointFromRelativeCoord(1, y));
      return std::ranges::count_if(edges, [&](const ZoneMemberRecord& e) {
        QVPoint crossing;
        return GetLineSegmentsIntersection(across, lines[e.index], crossing) == SegmentCrossing::OnBoth;
      });
    };
    if (crossings(0.25f) > crossings(0.75f)) {
      std::swap(corners[0], corners[2]);
      std::swap(corners[1], corners[3]);
      std::ranges::reverse(barStates);
    }
  }

  for (const ZoneMemberRecord& edge : edges) {
    area->postal.barOffsets.push_back(static_cast<int>(edge.offset));
    area->sourceIndices.push_back(edge.index);
    if (m_states[edge.index] == line_state::kInLinearZone) break;
    m_states[edge.index] |= line_state::kInLinearZone;
  }
  area->postal.barStates = barStates;
  area->postal.kind = twoState ? PostalKind::TwoState : PostalKind::FourState;
  area->SetVertices(corners);
  area->moduleSize = static_cast<float>(meanWidth);  // the mean bar width is kept as the module size
  area->format.Add(family::kPostal);
  areas.push_back(area);
  return true;
}

}  // namespace quorvex::qcr
