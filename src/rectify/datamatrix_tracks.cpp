// Walks over the rows of alternating modules of a DataMatrix: its timing sides and the boundaries of its regions.

#include <algorithm>
#include <cmath>

#include "codemodel/geometry.h"
#include "platform/core/math_utils.h"
#include "rectify/datamatrix_resister.h"
#include "rectify/group_axes.h"

namespace quorvex::qcr {
namespace {

// Follows rows of alternating dark and light modules edge by edge, and ties the resulting point
// tracks to the line groups beside them and to each other. TraceModuleTrack steps up to a module
// at a time along the orientation field, placing points from contour lines where it can and from
// pixel colours where it cannot. TraceBoundaryThroughPoint runs it both ways from one point and
// hands each half to FindTrackBorderGroup, which merges the groups it meets along the border in
// m_groups. FindTrackCrossing changes no shared state and works on ascending copies. An axis or
// family of 0 means along x, 1 along y.
constexpr int kMaxTrackRounds = 150;
constexpr int kMaxGapFills = 1;
constexpr int kMaxSideFailures = 2;
constexpr int kMaxCrossingTurns = 500;
constexpr int kMinBorderScore = 20;
// FindTrackBorderGroup reads points[i + 1] for each i below kBorderSearchPoints, so this must stay
// at least one larger than that: 5 points for 4 searches.
constexpr int kMinTrackPoints = 5;
constexpr int kBorderSearchPoints = 4;
constexpr int kMinBoundaryPoints = 6;

QV_Quad Window(QVPoint c, int halfX, int halfY) {
  return QV_Quad(QVPoint(c.x - halfX, c.y - halfY), QVPoint(c.x + halfX, c.y - halfY),
                 QVPoint(c.x + halfX, c.y + halfY), QVPoint(c.x - halfX, c.y + halfY));
}

// Both bounds are inclusive: pass the size minus one to test for a real pixel, the size itself to
// allow a corner on the far border.
bool InRange(QVPoint p, int maxX, int maxY) { return p.x >= 0 && p.x <= maxX && p.y >= 0 && p.y <= maxY; }

// The coordinate on axis b of the line through a segment at the cross coordinate of c; nothing for a line along the
// cross axis, which a line of the other family never is, so no walk reads the fallbacks of its callers.
std::optional<float> AxisCoordinateAt(const QV_LineSegmentEnhanced& segment, int b, float cross) {
  const float value = b == 0 ? segment.CalcX(cross) : segment.CalcY(cross);
  // Callers round the value to an int, so a near-parallel line whose coordinate is infinite or too
  // large must be dropped before that conversion.
  if (!std::isfinite(value) || std::abs(value) >= static_cast<float>(INT_MAX)) return std::nullopt;
  return value;
}

QVPoint Moved(QVPoint p, int axis, int by) {
  QVPoint moved = p;
  (axis == 0 ? moved.x : moved.y) += by;
  return moved;
}

}  // namespace

// The square is clipped to the image and only the pixels inside it count. In the binary image 255
// is dark. An exact half is not a majority, and a square wholly outside gives 0 < 0, so it reads
// as light.
bool ResistDeformationDataMatrix::IsMostlyCodePixels(QVPoint point, int r) const {
  const QVMatrix& binary = *m_context.binaryImage;
  int inside = 0;
  int dark = 0;
  for (int y = std::max(point.y - r, 0); y <= std::min(point.y + r, binary.GetRows() - 1); ++y) {
    for (int x = std::max(point.x - r, 0); x <= std::min(point.x + r, binary.GetCols() - 1); ++x) {
      ++inside;
      if (binary.at(x, y) == 255) ++dark;
    }
  }
  return inside < 2 * dark;
}

// Each round looks for a contour line across the walk near `c`, falls back to pixel colours, then
// steps on from the place reached. `points` and `lineIds` are refilled from empty and stay the
// same length. A stop group of -1 and a limit coordinate of -1 mean there is none. The points
// gathered remain in place when the result is false, so a caller may judge them by their number.
bool ResistDeformationDataMatrix::TraceModuleTrack(std::vector<QVPoint>& points, std::vector<int>& lineIds,
                                                   bool forward, int axis, int stopGroup, SideCheck sideCheck,
                                                   QVPoint start, QVPoint limitA, QVPoint limitB) {
  points.clear();
  lineIds.clear();
  const int b = axis;
  // Multiplying both sides of a comparison by `s` lets one test serve both directions: walking
  // down from 80 with a limit of 20, -c > -20 holds once c is below 20.
  const int s = forward ? 1 : -1;
  const int m = m_context.moduleSizeRounded;
  const float mf = static_cast<float>(m);
  const int width = m_context.binaryImage->GetCols();
  const int height = m_context.binaryImage->GetRows();
  // For a module of 10 pixels, colours are read in squares of radius 2 whose centres lie 3 pixels
  // before or after an edge, which keeps each square within one module. The floor of 1 keeps both
  // usable for tiny modules.
  const int r = std::max(m / 4, 1);
  const int t = s * std::max(m / 3, 1);
  const int halfAlong = MathUtils::trunc(0.5f * mf);
  const int halfAcross = MathUtils::trunc(0.6f * mf);
  const int halfX = b == 0 ? halfAlong : halfAcross;
  const int halfY = b == 0 ? halfAcross : halfAlong;
  const std::vector<LineInfo>& infos = m_lineInfos;
  int stopRoot = stopGroup;
  FindRootGroup(m_groups, stopRoot);
  const auto isStop = [&](int line) {
    int g = infos[line].groupIndex;
    FindRootGroup(m_groups, g);
    return stopRoot >= 0 && g == stopRoot;
  };

  // The colour required just behind the next edge. It starts light, so the first point recorded is
  // an edge from light to dark in walking direction, and it flips with each single edge after
  // that.
  bool expected = false;
  bool gap = false;
  int gapFills = 0;
  int sideFailures = 0;
  QVPoint c = start;
  int step = m;
  QV_LineSegmentEnhanced stepSegment(start, m_orientationField.GetOrientationAt(start, b, nullptr), m);
  const auto sideCheckAt = [&](QVPoint q) {
    if (sideCheck == SideCheck::None) return;
    // Looks one module to the side of the track, where a solid finder bar is expected to be dark.
    if (!IsMostlyCodePixels(Moved(q, 1 - b, sideCheck == SideCheck::Before ? -m : m), r)) ++sideFailures;
  };
  const auto parallelCross = [&](const QV_ContourLine& p) {
    return b == 0 ? p.CalcY(static_cast<float>(c.x)) : p.CalcX(static_cast<float>(c.y));
  };

  for (int round = 0; round < kMaxTrackRounds; ++round) {
    const QV_Quad window = Window(c, halfX, halfY);
    if (std::ranges::none_of(window.GetVertices(), [&](QVPoint v) { return InRange(v, width, height); })) return true;

    std::vector<int> parallel;
    struct Crossing {
      int line;
      float score;
    };
    std::vector<Crossing> crossings;
    for (const int line : QueryLinesInBox(m_context, window)) {
      const QV_ContourLine& segment = *infos[line].segment;
      if (segment.GetLineDirectionStatus() == b) {
        // Start is taken as the end with the smaller coordinate along the walk, so the range test
        // holds only for segments ordered that way.
        if (segment.Start()[b] - 0.5f * mf < c[b] && c[b] < segment.End()[b] + 0.5f * mf &&
            std::abs(segment.CalcDistanceToPoint(c)) < 0.6f * mf) {
          parallel.push_back(line);
        }
        continue;
      }
      if (!(segment.Start()[1 - b] - 0.3f * mf <= c[1 - b] && c[1 - b] <= segment.End()[1 - b] + 0.3f * mf)) continue;
      const float d1 = CalcDistanceFromPointToSegment(c, segment);
      // Before the first point there is no edge to measure from, so the line nearest to `c` wins,
      // provided that it lies ahead or almost touches `c`. Later the score is the distance to the
      // last point, and lines within half a step of that point are left out so that the same edge
      // is not taken twice.
      if (points.empty()) {
        if (d1 >= 0.7f * mf) continue;
        const std::optional<float> at = AxisCoordinateAt(segment, b, static_cast<float>(c[1 - b]));
        if ((at && static_cast<float>(s) * (*at - static_cast<float>(c[b])) >= 0) || d1 < 0.2f * mf) {
          crossings.push_back({line, d1});
        }
      } else {
        const float d2 = CalcDistanceFromPointToSegment(points.back(), segment);
        if (d1 < 0.5f * mf && d2 > 0.5f * static_cast<float>(step)) crossings.push_back({line, d2});
      }
    }

    const int n = static_cast<int>(crossings.size());
    // limitB ends the walk only where no edge is in reach and no stop group was given, while
    // limitA ends it even with an edge at hand.
    if (stopGroup == -1 && n == 0 && limitB[b] != -1 && s * c[b] > s * limitB[b]) return true;
    if (limitA[b] != -1 && s * c[b] > s * limitA[b]) return true;
    if (c[b] < 0 || c[b] >= (b == 0 ? width : height)) return true;

    bool usedCrossing = false;
    if (n >= 1) {
      std::ranges::stable_sort(crossings, std::less<>(), &Crossing::score);
      const int edgeLine = crossings.front().line;
      const QV_ContourLine& e = *infos[edgeLine].segment;
      stepSegment.StretchLength(Alignment::End, 2.0, StretchMode::ShareOfLength);
      const float length = e.GetRealLength();
      std::optional<QVPoint> next;
      // A line about one module long is the side of a single module, so its midpoint is the middle
      // of the row. A longer one may run on through other modules and says nothing about where the
      // row is.
      if (0.4f * mf < length && length < 1.1f * mf) {
        next = e.GetMidPoint();
      } else if (parallel.empty() || length < mf) {
        next = IntersectLineSegments(e, stepSegment);
      }
      if (!next) {
        if (parallel.empty()) {
          next = c;
        } else {
          // The row's middle lies half a module from a line along its border, on the side where
          // `c` is; when `c` is on that line, the edge's midpoint decides. With 10-pixel modules,
          // a border at 50 and `c` at 47, the point goes to 45 across, and along the walk to where
          // the edge line passes there.
          const float v = parallelCross(*infos[parallel.front()].segment);
          float w = v;
          const float cross = static_cast<float>(c[1 - b]);
          const float middle = static_cast<float>(e.GetMidPoint()[1 - b]);
          if (cross > v || (cross == v && middle > v)) {
            w = v + 0.5f * mf;
          } else if (cross < v || middle < v) {
            w = v - 0.5f * mf;
          }
          const std::optional<float> along = AxisCoordinateAt(e, b, static_cast<float>(MathUtils::trunc(w)));
          QVPoint p;
          p[1 - b] = MathUtils::trunc(w + 0.5f);
          p[b] = along ? MathUtils::trunc(*along + 0.5f) : c[b];
          next = p;
        }
      }
      const QVPoint behind = Moved(*next, b, -t);
      const int edgeGroup = infos[edgeLine].groupIndex;
      if (IsMostlyCodePixels(behind, r) == expected) {
        c = *next;
        points.push_back(c);
        lineIds.push_back(edgeGroup);
        expected = !expected;
        gap = false;
        sideCheckAt(c);
        // The colour behind is wrong and the last round placed nothing, so one edge was missed.
        // Two points are added at once, and `expected` stays as it is because two flips cancel
        // out.
        usedCrossing = true;
      } else if (gap) {
        // The edge the walk missed lies where the step began.
        points.push_back(stepSegment.Start());
        lineIds.push_back(-1);
        c = *next;
        points.push_back(c);
        lineIds.push_back(edgeGroup);
        ++gapFills;
        gap = false;
        sideCheckAt(points[points.size() - 2]);
        sideCheckAt(c);
        usedCrossing = true;
      }
      // Tested after the point is recorded, so an accepted crossing with the stop line is itself
      // part of the track.
      if (isStop(edgeLine)) return true;
    }
    if (!usedCrossing) {
      if (!parallel.empty()) {
        const float v = parallelCross(*infos[parallel.front()].segment);
        // Without a usable edge the walk is still brought back to half a module from the border
        // line, so that drift does not build up before the colours are read.
        c[1 - b] = static_cast<float>(c[1 - b]) > v ? MathUtils::trunc(v + 0.5f * mf + 0.5f)
                                                    : MathUtils::trunc(v - 0.5f * mf + 0.5f);
      }
      // A change from the expected colour to the other one across `c` is proof enough of an edge.
      // No contour line stands behind it, hence the id of -1.
      if (IsMostlyCodePixels(Moved(c, b, -t), r) == expected && IsMostlyCodePixels(Moved(c, b, t), r) == !expected) {
        points.push_back(c);
        lineIds.push_back(-1);
        expected = !expected;
        gap = false;
        sideCheckAt(c);
      } else {
        gap = true;
      }
      lineIds.resize(points.size(), -1);
    }
    // One filled gap and two failed side checks are tolerated; the next of either rejects the
    // track.
    if (gapFills > kMaxGapFills || sideFailures > kMaxSideFailures) return false;
    // More than two modules without a point end the walk. It counts as good if the points span at
    // least 80% of the distance from `start` to limitB, such as 160 of 200 pixels.
    if (!points.empty() && std::abs(points.back()[b] - c[b]) > 2 * m) {
      return points.back().DistanceTo(points.front()) >= 0.8 * start.DistanceTo(limitB);
    }
    const int angle = m_orientationField.GetOrientationAt(c, b, nullptr);
    const size_t count = points.size();
    // Later steps follow the spacing of earlier points, so they shorten where modules shrink, but
    // never exceed the nominal module. The spacing read is the one before the latest, which takes
    // three points to exist.
    step = count == 0   ? m / 2
           : count <= 2 ? m
                        : std::min(m, MathUtils::trunc(points[count - 2].DistanceTo(points[count - 3])));
    const QVPoint previous = c;
    stepSegment = QV_LineSegmentEnhanced(c, forward ? angle : (angle + 180) % 360, step);
    c = stepSegment.End();
    if (!InRange(previous, width - 1, height - 1) && !InRange(c, width - 1, height - 1)) return false;
  }
  return true;
}

// Finds a first border segment near one of the first points, then extends its group along the
// track by merging groups that continue it. `points` must be in walking order, and m_groups
// changes even if the caller ignores the result.
int ResistDeformationDataMatrix::FindTrackBorderGroup(const std::vector<QVPoint>& points, bool borderBefore,
                                                      bool forward, int family) {
  if (points.size() < kMinTrackPoints) return -1;
  const float moduleSize = m_context.moduleSize;
  const int half = MathUtils::round(moduleSize);
  const int f = family;
  int g = -1;
  for (int i = 0; i < kBorderSearchPoints; ++i) {
    const QVPoint p = points[i];
    struct Candidate {
      int line;
      float score;
    };
    std::vector<Candidate> passing;
    for (const int line : QueryLinesInBox(m_context, Window(p, half, half), false, false)) {
      const QV_ContourLine& segment = *m_lineInfos[line].segment;
      if (segment.GetLineDirectionStatus() != f) continue;
      const double toStart = p.DistanceTo(segment.Start());
      const double toEnd = p.DistanceTo(segment.End());
      const QVPoint nearEnd = toStart < toEnd ? segment.Start() : segment.End();
      // The border must lie on the requested side of the track: smaller cross coordinates when
      // `borderBefore` is set.
      if ((nearEnd[1 - f] < p[1 - f]) != borderBefore) continue;
      // A segment whose near end is closer to the next point along the track is left for that
      // point's turn.
      if (std::abs(p[f] - nearEnd[f]) > std::abs(points[i + 1][f] - nearEnd[f])) continue;
      passing.push_back({line, static_cast<float>(std::min(toStart, toEnd))});
    }
    if (passing.empty()) continue;
    std::ranges::stable_sort(passing, std::less<>(), &Candidate::score);
    g = m_lineInfos[passing.front().line].groupIndex;
    break;
  }
  // Extended groups are taken in at the root, where the rest of the line is.
  FindRootGroup(m_groups, g);
  if (g < 0) return -1;

  const int s = forward ? 1 : -1;
  QVPoint p = forward ? m_groups[g].Back() : m_groups[g].Front();
  // An orientation field pointing across the track could hold the walk; it never needs more steps than this.
  const size_t maxSteps = 2 * points.size() + 10;
  for (size_t steps = 0; steps < maxSteps; ++steps) {
    int angle = m_orientationField.GetOrientationAt(p, f, nullptr);
    if (!forward) angle = (angle + 180) % 360;
    const QVPoint e = QV_LineSegmentEnhanced(p, angle, MathUtils::trunc(moduleSize)).End();
    // The border is not followed past the last point of the track.
    if (s * e[f] > s * points.back()[f]) break;
    const QV_Quad square = Window(e, half, half);
    std::vector<int> kept;
    for (const int line : QueryLinesInBox(m_context, square, false, false)) {
      const int other = m_lineInfos[line].groupIndex;
      if (m_lineInfos[line].segment->GetLineDirectionStatus() != f || other < 0 || other == g) continue;
      // Only the end facing the walk matters: a group continues the border if it begins near the
      // place just reached.
      const QVPoint q = forward ? m_groups[other].Front() : m_groups[other].Back();
      if (square.CalcPointPositionRelation(q, 1) != QuadRelation::Outside) kept.push_back(other);
    }
    SortAndUnique(kept);
    std::vector<std::pair<int, int>> scored;
    for (const int other : kept) {
      const QVPoint q = forward ? m_groups[other].Front() : m_groups[other].Back();
      QVPoint nearest(0, 0);
      for (size_t j = 0; j + 1 < points.size(); ++j) {
        if ((points[j][f] - q[f]) * s <= 0 && (points[j + 1][f] - q[f]) * s >= 0) {
          nearest = std::abs(points[j][f] - q[f]) < std::abs(points[j + 1][f] - q[f]) ? points[j] : points[j + 1];
          break;
        }
      }
      int score = 0;
      if ((q[1 - f] < nearest[1 - f]) == borderBefore) {
        // The track runs along the middle of its row, so a border end should be half a module from
        // the nearest point. With 10-pixel modules a distance of 5 scores 100, 7 scores 60, and 0
        // or 10 scores 0. An end on the wrong side keeps 0 and cannot pass kMinBorderScore.
        score = std::max(0, 100 - MathUtils::round(100.0 * std::abs(2.0 * q.DistanceTo(nearest) / moduleSize - 1)));
      }
      scored.emplace_back(other, score);
    }
    std::ranges::stable_sort(scored, std::greater<>(), &std::pair<int, int>::second);
    if (!scored.empty() && scored.front().second > kMinBorderScore) {
      const int best = scored.front().first;
      m_groups[g].MergeGroup(best, !forward);
      // The walk resumes at the far end of the merged group, skipping the stretch that it already
      // covers.
      p = forward ? m_groups[best].Back() : m_groups[best].Front();
    } else {
      p = e;
    }
  }
  return g;
}

bool ResistDeformationDataMatrix::TraceBoundaryThroughPoint(QVPoint point, bool vertical, bool sideCheck,
                                                            std::vector<QVPoint>& first, std::vector<QVPoint>& second) {
  // The two halves together need more than two thirds of the region's modules: for a size of 24,
  // need is 16 and 17 points pass. The minimum takes over for small sizes and while the size is
  // still -1.
  const int need = std::max(kMinBoundaryPoints, 2 * m_regionSize[vertical ? 1 : 0] / 3);
  const QVPoint none(-1, -1);
  std::vector<int> ids;
  if (!vertical) {
    // The alternating row at the top of a region touches the solid bottom bar of the region above,
    // so the dark side is Before. For a vertical boundary it is the left bar of the region to the
    // right, hence After. Leftward and downward walks can end at the symbol's own solid sides.
    const SideCheck check = sideCheck ? SideCheck::Before : SideCheck::None;
    TraceModuleTrack(first, ids, false, 0, m_solidSideGroups[1], check, point, none, none);
    TraceModuleTrack(second, ids, true, 0, -1, check, point, none, none);
  } else {
    const SideCheck check = sideCheck ? SideCheck::After : SideCheck::None;
    TraceModuleTrack(first, ids, false, 1, -1, check, point, none, none);
    TraceModuleTrack(second, ids, true, 1, m_solidSideGroups[0], check, point, none, none);
  }
  // The walks' own results are not used; the number of points alone decides, so a half cut short
  // can be made up for by the other.
  if (static_cast<int>(first.size() + second.size()) <= need) return false;
  const int family = vertical ? 1 : 0;
  // Called for the merging it does in m_groups, not for the group returned.
  FindTrackBorderGroup(first, !vertical, false, family);
  FindTrackBorderGroup(second, !vertical, true, family);
  return true;
}

// Each track in turn moves to its segment over the other's current point, until the two segments
// cross or neither track moves any more. The tracks are taken by value because they may be
// reversed here.
QVPoint ResistDeformationDataMatrix::FindTrackCrossing(std::vector<QVPoint> horizontal, bool horizontalAscending,
                                                       std::vector<QVPoint> vertical, bool verticalAscending) const {
  const QVPoint none(-1, -1);
  if (horizontal.size() < 2 || vertical.size() < 2) return none;
  if (!horizontalAscending) std::ranges::reverse(horizontal);
  if (!verticalAscending) std::ranges::reverse(vertical);
  struct Walker {
    const std::vector<QVPoint>& points;
    int axis;
    int index = 0;
    bool offStart = false;
    bool offEnd = false;

    // Moves to the segment over the coordinate; true when it moved.
    bool Turn(int value) {
      const int before = index;
      offStart = offEnd = false;
      const int last = static_cast<int>(points.size()) - 1;
      while (points[index + 1][axis] < value) {
        if (index + 1 >= last) {
          offEnd = true;
          break;
        }
        ++index;
      }
      while (points[index][axis] > value) {
        if (index - 1 < 0) {
          offStart = true;
          break;
        }
        --index;
      }
      return index != before;
    }
    // Past an end, the track is continued by one module straight along its axis, so tracks that
    // stop just short of each other can still meet.
    QV_LineSegmentEnhanced Segment(float moduleSize) const {
      if (offStart) {
        QVPoint before = points.front();
        before[axis] = MathUtils::trunc(static_cast<float>(before[axis]) - moduleSize);
        return {before, points.front()};
      }
      if (offEnd) {
        QVPoint after = points.back();
        after[axis] = MathUtils::trunc(static_cast<float>(after[axis]) + moduleSize);
        return {points.back(), after};
      }
      return {points[index], points[index + 1]};
    }
  };
  Walker h{horizontal, 0};
  Walker v{vertical, 1};
  bool hMoved = true;
  bool vMoved = true;
  bool ended = false;
  // The alternation gives up only once it has taken more turns than the limit.
  for (int turns = 0; turns <= kMaxCrossingTurns && !ended; ++turns) {
    if (turns % 2 == 0) {
      hMoved = h.Turn(vertical[v.index].x);
    } else {
      vMoved = v.Turn(horizontal[h.index].y);
    }
    if (!h.offStart && !h.offEnd && !v.offStart && !v.offEnd) {
      QVPoint crossing;
      const QV_LineSegmentEnhanced a(horizontal[h.index], horizontal[h.index + 1]);
      const QV_LineSegmentEnhanced b(vertical[v.index], vertical[v.index + 1]);
      if (GetLineSegmentsIntersection(a, b, crossing) == SegmentCrossing::OnBoth) ended = true;
    }
    // The first turn moves only the horizontal track, so standing still means something only after
    // the vertical one has had its turn.
    if (turns > 0 && !hMoved && !vMoved) ended = true;
  }
  if (!ended) return none;
  const float moduleSize = m_context.moduleSize;
  const QV_LineSegmentEnhanced a = h.Segment(moduleSize);
  const QV_LineSegmentEnhanced b = v.Segment(moduleSize);
  const std::optional<QVPoint> crossing = IntersectLineSegments(a, b);
  if (!crossing) return none;
  const auto between = [](int value, int first, int second) {
    return std::min(first, second) <= value && value <= std::max(first, second);
  };
  // Each track is checked only along its own axis. This bounds a crossing beyond a track's end to
  // the one module added there.
  if (!between(crossing->x, a.Start().x, a.End().x) || !between(crossing->y, b.Start().y, b.End().y)) return none;
  return *crossing;
}

}  // namespace quorvex::qcr
