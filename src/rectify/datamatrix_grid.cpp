// The DataMatrix grid search: line groups, the finder's solid and timing sides, the data regions and the assembly
// of one grid line per module boundary.

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/core/math_utils.h"
#include "rectify/datamatrix_resister.h"
#include "rectify/grid_assembly.h"
#include "rectify/group_axes.h"
#include "rectify/group_passes.h"

namespace quorvex::qcr {
namespace {

using group_axes::CrossOf;
using group_axes::Main;

constexpr int kDataMatrixFamily = 4;
// Bridging rounds: the first tries five degrees either side of the field, later ones alternate with ten.
constexpr int kDatamatrixGridNarrowBridge = 5;
constexpr int kWideBridge = 10;
constexpr int kLastGrowthRound = 5;
// A timing walk with fewer points than this leaves its side's track unfound, and the boundary
// tracing then takes its module count from the solid side instead.
constexpr int kMinTimingPoints = 10;
// In modules: at a module size of 6 pixels, ends of the two solid sides that lie 9 pixels or more
// apart count as not meeting.
constexpr float kCornerGapModules = 1.5f;
constexpr int kDatamatrixGridMinGridLines = 5;
// Modules across a side, by region count: fewer than 29 edges make one region, then two, four and six.
constexpr std::array<std::pair<int, int>, 3> kRegionCountBelow{{{29, 1}, {58, 2}, {112, 4}}};
constexpr int kMostRegions = 6;
// Tried in this order, so the computed place of a boundary comes first, then one module to either
// side, then two.
constexpr std::array<int, 5> kDatamatrixGridBoundaryOffsets{0, -1, 1, -2, 2};

// The coordinates are integers, so the mean is cut towards zero: 10 and 13 give 11.
QVPoint MeanPoint(QVPoint a, QVPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

QV_Quad Square(QVPoint p, int half) {
  return QV_Quad(QVPoint(p.x - half, p.y - half), QVPoint(p.x + half, p.y - half), QVPoint(p.x + half, p.y + half),
                 QVPoint(p.x - half, p.y + half));
}

// The first limit above the count decides, so the table must stay in ascending order: 28 edges
// give one region, 29 and 57 give two, 58 gives four, 112 and more give six.
int RegionCountFor(int edges) {
  for (const auto& [below, count] : kRegionCountBelow) {
    if (edges < below) return count;
  }
  return kMostRegions;
}

}  // namespace

// Takes one of two paths: the grid is built from grouped contour lines, or the outer quad is
// prepared when that is asked for or the resolved mode is the broad warp. An early return on the
// line path means that no grid points are set.
ResistDeformationDataMatrix::ResistDeformationDataMatrix(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                                                         const DeformationResistingModeSetting& setting,
                                                         const QVTimeoutChecker* timeout, float moduleSize)
    : ResistDeformationByLines(grayImage, area, scale, setting, timeout, moduleSize) {
  if (GetModuleSize() <= 0 || IsTimeUp()) return;
  if (!UsesOuterQuad() && GetResolvedMode() != DRM_BROAD_WARP) {
    // Without an index the line extraction stopped early (time or an empty picture): there are no lines to build from.
    if (!m_context.lineIndex) return;
    m_lineInfos = BuildLineInfos(GetLines());
    if (IsTimeUp()) return;
    // The grouping asks the clock on its way too: a large area's lines take long to group, and once the time is
    // spent the grid is given up after it all the same.
    BuildLineGroups();
    if (IsTimeUp()) return;
    if (!ExtendAndConnectRootGroups()) return;
    BuildGridPoints();
    return;
  }
  // A DataMatrix may be rectangular, so the result keeps the proportions of the code.
  SetSquareOutput(false);
  PrepareOuterQuad(area, kDataMatrixFamily);
}

// Seeds groups from the lines, grows them, finds the regions and assembles the grid lines, then
// keeps growing with a longer reach. The assembly comes before the late rounds, so the group ids
// it stores can stop being roots; BuildGridPoints resolves them again.
void ResistDeformationDataMatrix::BuildLineGroups() {
  const float moduleSize = m_context.moduleSize;
  // This is an estimate, not a limit: each group starts from a line that has no group yet, so
  // there can be as many groups as lines, and the vector may still grow. Groups are therefore
  // addressed by index here.
  m_groups.reserve(m_lineInfos.size() * 9 / 10);
  const int distance = MathUtils::round(moduleSize);
  for (int line = 0; line < std::ssize(m_lineInfos); ++line) {
    if (IsTimeUp()) return;
    if (!m_lineInfos[line].usable || m_lineInfos[line].groupIndex != -1) continue;
    const int index = static_cast<int>(m_groups.size());
    m_groups.emplace_back(&m_context, index, line);
    m_lineInfos[line].groupIndex = index;
    m_groups[index].GrowByBridges(distance, kDatamatrixGridNarrowBridge);
  }
  // The field is estimated only after the seeding pass, so the growth above runs before this
  // estimate exists and the rounds below run after it.
  m_context.orientationField = &m_orientationField;
  m_orientationField.EstimateFromLines(m_lineInfos, false, QV_Quad());
  GrowRootGroups(distance, kWideBridge);
  if (IsTimeUp()) return;

  // -1 stands for not found in all these fields. Resetting them before BuildRegions matters
  // because that method returns early without solid sides; the counts then stay at -1 and
  // AssembleGridLines stops at its first test.
  m_regionsCounted = false;
  m_gridLinesAssigned = false;
  m_regionCount = m_regionSize = m_moduleCount = {-1, -1};
  m_solidSideGroups = m_timingSideGroups = {-1, -1};
  BuildRegions();
  if (IsTimeUp()) return;
  AssembleGridLines();

  // The reach is round / 2 + 1 modules in integer division, so rounds 2 to 5 reach 2, 2, 3 and 3
  // modules, and each reach is tried with the narrow bridge and then the wide one.
  for (int round = 2; round <= kLastGrowthRound && !IsTimeUp(); ++round) {
    GrowRootGroups(MathUtils::round(static_cast<float>(round / 2 + 1) * moduleSize),
                   round % 2 == 0 ? kDatamatrixGridNarrowBridge : kWideBridge);
  }
}

// Lets the lines of a group vote on whether ink lies beside them. Each line gives three samples,
// half a module to one side: towards smaller coordinates when side is true (above a horizontal
// line), towards larger ones otherwise. The ends are first pulled in by half a module so that they
// fall within the end modules. With a module size of 9, a horizontal line starting at (10, 100) is
// sampled at (14, 96) when side is true.
bool ResistDeformationDataMatrix::HasCodePixelsInside(const GroupLineSegment& group, bool side) const {
  const float moduleSize = m_context.moduleSize;
  const int half = MathUtils::trunc(moduleSize / 2);
  const int across = side ? -half : half;
  const int r = MathUtils::trunc(moduleSize / 4);
  const int f = group.family;
  int code = 0;
  int other = 0;
  for (int i = 0; i < std::ssize(group.lineIndices); ++i) {
    const QV_ContourLine& line = group.Line(i);
    QVPoint start = line.Start();
    QVPoint end = line.End();
    (f == 0 ? start.x : start.y) += half;
    (f == 0 ? end.x : end.y) -= half;
    for (QVPoint p : {start, end, line.GetMidPoint()}) {
      CrossOf(p, f) += across;
      (IsMostlyCodePixels(p, r) ? code : other) += 1;
    }
  }
  // A tie counts as no ink, and so does a group without lines.
  return code > other;
}

// Returns the root groups of one family that have a line in the band. Several lines can lead to
// the same root, hence the removal of duplicates; lines that belong to no group are dropped by the
// test for a negative index.
std::vector<int> ResistDeformationDataMatrix::GroupsInBand(const QV_Quad& band, int family) const {
  std::vector<int> found;
  for (const int line : QueryLinesInBox(m_context, band, false, false)) {
    int g = m_lineInfos[line].groupIndex;
    FindRootGroup(m_groups, g);
    if (g >= 0 && m_groups[g].family == family) found.push_back(g);
  }
  SortAndUnique(found);
  return found;
}

// The longest group that spans two thirds of the side and has ink on its inner side; -1 for none.
int ResistDeformationDataMatrix::BestSolidSide(const std::vector<int>& candidates, int family, int sideLength) {
  int best = -1;
  int bestExtent = INT_MIN;
  for (const int g : candidates) {
    const GroupLineSegment& group = m_groups[g];
    const int extent = Main(group.Back(), family) - Main(group.Front(), family);
    // Ink is looked for above the bottom side and to the right of the left side, which is what
    // family == 0 selects. The length limit uses integers: a side of 100 pixels needs an extent of
    // at least 66.
    if (extent < 2 * sideLength / 3 || !HasCodePixelsInside(group, family == 0)) continue;
    // The comparison is strict, so of two equally long groups the earlier candidate wins.
    if (extent > bestExtent) bestExtent = extent, best = g;
  }
  return best;
}

// Searches a band reaching one module to either side of the area's bottom and left edges. The
// corners run top-left, top-right, bottom-right, bottom-left. A side that is not found stays at
// -1, and the callers must test for that before using it as an index.
void ResistDeformationDataMatrix::FindSolidSides() {
  const QuadPoints& c = AreaCorners();
  const int bottomLength = c[2].x - c[3].x;
  const int leftLength = c[3].y - c[0].y;
  const int d = MathUtils::round(m_context.moduleSize);
  const QV_Quad bottomBand(QVPoint(c[3].x - d, c[3].y - d), QVPoint(c[2].x + d, c[2].y - d),
                           QVPoint(c[2].x + d, c[2].y + d), QVPoint(c[3].x - d, c[3].y + d));
  const QV_Quad leftBand(QVPoint(c[0].x - d, c[0].y - d), QVPoint(c[0].x + d, c[0].y - d),
                         QVPoint(c[3].x + d, c[3].y + d), QVPoint(c[3].x - d, c[3].y + d));
  m_solidSideGroups[0] = BestSolidSide(GroupsInBand(bottomBand, 0), 0, bottomLength);
  m_solidSideGroups[1] = BestSolidSide(GroupsInBand(leftBand, 1), 1, leftLength);
  if (m_solidSideGroups[0] < 0 || m_solidSideGroups[1] < 0) return;
  // The two sides meet at the bottom-left corner; when they do not, one of them is the wrong line.
  const QVPoint leftEnd = m_groups[m_solidSideGroups[1]].Back();
  const QVPoint bottomStart = m_groups[m_solidSideGroups[0]].Front();
  if (leftEnd.DistanceTo(bottomStart) < kCornerGapModules * m_context.moduleSize) return;
  // The left side is trusted first: a bottom side is sought around its lower end, and only if
  // there is none is a left side sought around the start of the bottom one. If both searches fail,
  // the first two picks stand.
  const int bottom = BestSolidSide(GroupsInBand(Square(leftEnd, d), 0), 0, bottomLength);
  if (bottom >= 0) {
    m_solidSideGroups[0] = bottom;
    return;
  }
  const int left = BestSolidSide(GroupsInBand(Square(bottomStart, d), 1), 1, leftLength);
  if (left >= 0) m_solidSideGroups[1] = left;
}

// Needs both solid sides, since their indices are used unchecked; BuildRegions returns before this
// call otherwise. The top is walked rightwards from the upper end of the left side, the right side
// upwards from the right end of the bottom side, both towards the top-right corner.
void ResistDeformationDataMatrix::TraceTimingSides() {
  const QuadPoints& c = AreaCorners();
  const int half = MathUtils::trunc(m_context.moduleSize / 2);
  const QVPoint none(-1, -1);
  // Half a module inwards from the end of the solid side puts the walk in the middle of the
  // outermost row of modules rather than on its edge; the start of the right side is shifted in
  // the same way.
  const QVPoint top = m_groups[m_solidSideGroups[1]].Front() + QVPoint(0, half);
  const QVPoint right = m_groups[m_solidSideGroups[0]].Back() - QVPoint(half, 0);
  const std::array<bool, 2> walked{
      TraceModuleTrack(m_timingPoints[0], m_timingLineIds[0], true, 0, -1, SideCheck::None, top, none, c[1]),
      TraceModuleTrack(m_timingPoints[1], m_timingLineIds[1], false, 1, -1, SideCheck::None, right, none, c[1])};
  for (int i = 0; i < 2; ++i) {
    if (!walked[i] || std::ssize(m_timingPoints[i]) < kMinTimingPoints) continue;
    BoundaryTrack& track = m_timingTracks[i];
    track.groupId = i == 0 ? FindTrackBorderGroup(m_timingPoints[0], true, true, 0)
                           : FindTrackBorderGroup(m_timingPoints[1], false, false, 1);
    if (track.groupId != -1) {
      track.found = true;
      m_timingSideGroups[i] = track.groupId;
    }
    // This side was walked upwards, so its points run from bottom to top. Code that picks an end
    // of the track or counts modules along it relies on this flag.
    if (i == 1) track.ascending = false;
    // The points are kept even when no border group was found. Such a track still has found ==
    // false, so the boundary tracing ignores it, while the corner search can use its points.
    track.points = m_timingPoints[i];
    track.lineIds = m_timingLineIds[i];
  }
}

// The boundaries between regions across (i = 0, walked as columns) or down (i = 1, walked as rows).
void ResistDeformationDataMatrix::TraceInnerBoundaries(int i) {
  const QuadPoints& corners = AreaCorners();
  const float moduleSize = m_context.moduleSize;
  const BoundaryTrack& timing = m_timingTracks[i == 0 ? 0 : 1];
  const GroupLineSegment& solid = m_groups[m_solidSideGroups[i == 0 ? 0 : 1]];
  // One point per module makes the size of the timing track the module count. Without that track
  // the count is estimated from the length of the solid side.
  const int n =
      timing.found ? static_cast<int>(timing.points.size()) : MathUtils::round(solid.CalcTracedLength() / moduleSize);
  const int count = RegionCountFor(n);
  m_regionCount[i] = count;
  const int size = MathUtils::round(static_cast<float>(n) / static_cast<float>(count));
  if (i == 0) {
    m_boundaryTracks[1].assign(count, {});
    // The right timing side is the last vertical boundary and the top one is the first horizontal
    // boundary. The loop below fills in the others, count - 1 of them.
    m_boundaryTracks[1].back() = m_timingTracks[1];
  } else {
    m_boundaryTracks[0].assign(count, {});
    m_boundaryTracks[0].front() = m_timingTracks[0];
  }
  if (timing.found && size < 4) return;
  const QVPoint none(-1, -1);
  int acc = 0;
  for (int j = 0; j + 1 < count; ++j) {
    acc += size;
    for (const int offset : kDatamatrixGridBoundaryOffsets) {
      QVPoint start;
      bool forward = true;
      if (timing.found) {
        // The boundary lies between two neighbouring points, so both idx - 1 and idx must exist.
        // With 32 points and regions of 16, idx 16 gives the middle between the 16th and the 17th
        // module.
        const int idx = acc + offset;
        if (idx < 1 || idx >= n) continue;
        start = MeanPoint(timing.points[idx - 1], timing.points[idx]);
        forward = i == 0;  // down from the top, or left from the right
      } else {
        const float length = solid.CalcTracedLength();
        // A solid side without length has no fractions to place starts at; every offset would divide by zero.
        if (length <= 0) break;
        // The start as a fraction of the solid side. For a length of 320, a module size of 10 and
        // two regions, offset 0 gives 0.5 and offset -1 gives 0.46875.
        const float t =
            (static_cast<float>(offset) * moduleSize + static_cast<float>(j + 1) / static_cast<float>(count) * length) /
            length;
        if (!solid.GetPointAtFraction(t, start)) continue;
        forward = i != 0;  // up from the bottom, or right from the left
      }
      const int axis = i == 0 ? 1 : 0;
      // From a timing side the walk heads for the opposite solid side and can stop at its group.
      // From a solid side it heads for the timing side, which was not found, so there is no group
      // to stop at and only the limit point remains.
      const int stop = timing.found ? m_solidSideGroups[i == 0 ? 0 : 1] : -1;
      const SideCheck check = i == 0 ? SideCheck::After : SideCheck::Before;
      const QVPoint limit = timing.found ? corners[3] : corners[1];
      BoundaryTrack walked;
      const bool result =
          TraceModuleTrack(walked.points, walked.lineIds, forward, axis, stop, check, start, none, limit);
      // A walk that failed is still kept if it covered at least one region's length. Its found
      // flag stays false, so it gives points for crossings but is not used to measure the region
      // size.
      if (!result && std::ssize(walked.points) < size) continue;
      // The right timing side is walked upwards, so its first boundary is the lowest one: with
      // four regions, j = 0 fills row 3. The solid side is measured from the top, where j = 0
      // fills row 1. Row 0 is the top timing side in both cases.
      BoundaryTrack& target = i == 0 ? m_boundaryTracks[1][j]
                                     : (timing.found ? m_boundaryTracks[0][count - 1 - j] : m_boundaryTracks[0][j + 1]);
      // Column boundaries border a line on their right (as the timing side does); row boundaries one above them.
      walked.groupId = i == 0 ? FindTrackBorderGroup(walked.points, false, forward, 1)
                              : FindTrackBorderGroup(walked.points, true, forward, 0);
      walked.found = result;
      walked.ascending = forward;
      target = std::move(walked);
      // Carries the correction on to the next boundary: with regions of 16 and a hit at offset 1,
      // the next search starts at 33 instead of 32.
      if (timing.found) acc += offset;
      break;
    }
  }
}

// The order matters: the timing walks start from the solid sides, the inner boundaries from
// either, the corners need the region sizes and the edges start at the corners. If a step yields
// too little, the method returns and the module counts stay at -1.
void ResistDeformationDataMatrix::BuildRegions() {
  FindSolidSides();
  if (m_solidSideGroups[0] < 0 || m_solidSideGroups[1] < 0) return;
  TraceTimingSides();
  TraceInnerBoundaries(0);
  TraceInnerBoundaries(1);
  m_regionsCounted = true;

  for (int k = 0; k < 2; ++k) {
    // Stops at the first found track whose points divide evenly into regions of an even size;
    // otherwise the value of the last found track stays. With two regions, 32 points give 16 and
    // end the search, while 30 give 15, which is odd, so the next track is tried.
    for (const BoundaryTrack& track : m_boundaryTracks[k]) {
      if (!track.found) continue;
      const int points = static_cast<int>(track.points.size());
      m_regionSize[k] = MathUtils::round(static_cast<float>(points) / static_cast<float>(m_regionCount[k]));
      if (points % m_regionCount[k] == 0 && m_regionSize[k] % 2 == 0) break;
    }
  }
  if (m_regionSize[0] <= 0 || m_regionSize[1] <= 0) return;
  for (int k = 0; k < 2; ++k) m_moduleCount[k] = m_regionCount[k] * m_regionSize[k];
  m_regions.assign(static_cast<size_t>(m_regionCount[0]) * m_regionCount[1], {});
  for (int r = 0; r < m_regionCount[1]; ++r) {
    for (int c = 0; c < m_regionCount[0]; ++c) {
      const BoundaryTrack& row = m_boundaryTracks[0][r];
      const BoundaryTrack& column = m_boundaryTracks[1][c];
      // The corner of a region is its top-right one, where its upper boundary crosses its right
      // boundary. An x of -1 means that no crossing was found.
      Region(r, c).corner = FindTrackCrossing(row.points, row.ascending, column.points, column.ascending);
    }
  }
  FindRegionCorners();
  TraceRegionEdges();
}

// Corners that no pair of tracks gave are predicted on a complete boundary and confirmed by a walk through them.
void ResistDeformationDataMatrix::FindRegionCorners() {
  const float moduleSize = m_context.moduleSize;
  const int half = MathUtils::trunc(moduleSize / 2);
  const int rows = m_regionCount[1];
  const int columns = m_regionCount[0];
  // Along the complete horizontal boundaries, walking vertical ones through the predicted corners.
  for (int r = 0; r < rows; ++r) {
    const BoundaryTrack& track = m_boundaryTracks[0][r];
    // A point's index can be read as a module number only when the track has one point for each
    // module of the symbol.
    if (std::ssize(track.points) != m_moduleCount[0]) continue;
    for (int c = 0; c < columns; ++c) {
      if (Region(r, c).corner.x != -1) continue;
      QVPoint predicted;
      bool interior = true;
      if (c == columns - 1) {
        const QVPoint end = track.ascending ? track.points.back() : track.points.front();
        // The last boundary has no point beyond it to average with, so the corner is put half a
        // module past the end point of the track.
        predicted = {MathUtils::trunc(static_cast<float>(end.x) + moduleSize / 2), end.y};
        interior = false;
      } else {
        // The number of modules walked before this boundary, counted from the end where the track
        // starts. With four columns of 16, the first boundary lies after 16 points on an ascending
        // track and after 48 on a descending one.
        const int m = (track.ascending ? c + 1 : columns - c - 1) * m_regionSize[0];
        if (m < 1 || m >= std::ssize(track.points)) continue;
        predicted = MeanPoint(track.points[m - 1], track.points[m]);
      }
      Region(r, c).corner = predicted;
      std::vector<QVPoint> up, down;
      if (!TraceBoundaryThroughPoint(predicted, true, interior, up, down)) continue;
      for (int k = 0; k < rows; ++k) {
        if (Region(k, c).corner.x != -1) continue;
        const std::vector<QVPoint>& walk = k < r ? up : down;
        const BoundaryTrack& other = m_boundaryTracks[0][k];
        // The upward walk lists its points from bottom to top, so it counts as ascending only for
        // the rows from r downwards.
        Region(k, c).corner = FindTrackCrossing(other.points, other.ascending, walk, k >= r);
        if (Region(k, c).corner.x != -1) continue;
        // The last module before the wanted boundary: one region of 16 away is index 15. Another
        // half module from that point reaches the boundary, and the corner is taken only if a
        // horizontal walk through it succeeds.
        const int index = std::abs(r - k) * m_regionSize[1] - 1;
        if (index < 0 || index >= std::ssize(walk)) continue;
        const QVPoint p = walk[index] + QVPoint(0, k < r ? -half : half);
        std::vector<QVPoint> left, right;
        if (TraceBoundaryThroughPoint(p, false, k != 0, left, right)) Region(k, c).corner = p;
      }
    }
  }
  // Along the complete vertical boundaries, walking horizontal ones.
  for (int c = 0; c < columns; ++c) {
    const BoundaryTrack& track = m_boundaryTracks[1][c];
    if (std::ssize(track.points) != m_moduleCount[1]) continue;
    for (int k = 0; k < rows; ++k) {
      if (Region(k, c).corner.x != -1) continue;
      QVPoint predicted;
      bool interior = true;
      if (k == 0) {
        const QVPoint end = track.ascending ? track.points.front() : track.points.back();
        predicted = {end.x, MathUtils::trunc(static_cast<float>(end.y) - moduleSize / 2)};
        interior = false;
      } else {
        // Rows are counted from the top: with four rows of 16, the boundary above row 1 lies after
        // 16 points on an ascending track and after 48 on one walked upwards.
        const int m = (track.ascending ? k : rows - k) * m_regionSize[1];
        if (m < 1 || m >= std::ssize(track.points)) continue;
        predicted = MeanPoint(track.points[m - 1], track.points[m]);
      }
      Region(k, c).corner = predicted;
      std::vector<QVPoint> left, right;
      if (!TraceBoundaryThroughPoint(predicted, false, interior, left, right)) continue;
      for (int other = 0; other < columns; ++other) {
        if (Region(k, other).corner.x != -1) continue;
        const std::vector<QVPoint>& walk = other < c ? left : right;
        const BoundaryTrack& column = m_boundaryTracks[1][other];
        // The leftward walk lists its points from right to left, hence the flag is true only from
        // column c onwards.
        Region(k, other).corner = FindTrackCrossing(walk, other >= c, column.points, column.ascending);
        if (Region(k, other).corner.x != -1) continue;
        const int index = std::abs(c - other) * m_regionSize[0] - 1;
        if (index < 0 || index >= std::ssize(walk)) continue;
        const QVPoint p = walk[index] + QVPoint(other < c ? -half : half, 0);
        std::vector<QVPoint> up, down;
        if (TraceBoundaryThroughPoint(p, true, other != columns - 1, up, down)) Region(k, other).corner = p;
      }
    }
  }
}

// The top and right edges of every region whose corner was found.
void ResistDeformationDataMatrix::TraceRegionEdges() {
  const int rows = m_regionCount[1];
  const int columns = m_regionCount[0];
  const QVPoint none(-1, -1);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      DataMatrixRegion& region = Region(r, c);
      if (region.corner.x == -1) continue;
      std::vector<QVPoint> points;
      // The edge ends at the right boundary of the region to the left, or at the solid left side
      // in the first column.
      const int leftStop = c == 0 ? m_solidSideGroups[1] : m_boundaryTracks[1][c - 1].groupId;
      const QVPoint leftLimit = c > 0 && Region(r, c - 1).corner.x != -1 ? Region(r, c - 1).corner : QVPoint(0, 0);
      TraceModuleTrack(points, region.edgeLineIds[0], false, 0, leftStop, r == 0 ? SideCheck::None : SideCheck::Before,
                       region.corner, leftLimit, none);
      // More than two thirds of the region must have been walked before a border group is sought:
      // 11 points are enough for a size of 16, 10 are not.
      if (3 * std::ssize(points) > 2 * m_regionSize[0]) {
        region.edgeGroups[0] = FindTrackBorderGroup(points, true, false, 0);
        // The top edge was walked leftwards; the assembly expects its ids from left to right. The
        // right edge is walked downwards and is already in order.
        std::ranges::reverse(region.edgeLineIds[0]);
      }
      const int downStop = r + 1 < rows ? m_boundaryTracks[0][r + 1].groupId : m_solidSideGroups[0];
      const QVPoint downLimit = r + 1 < rows && Region(r + 1, c).corner.x != -1
                                    ? Region(r + 1, c).corner
                                    : QVPoint(0, m_context.grayImage->GetRows());
      TraceModuleTrack(points, region.edgeLineIds[1], true, 1, downStop,
                       c == columns - 1 ? SideCheck::None : SideCheck::After, region.corner, downLimit, none);
      if (3 * std::ssize(points) > 2 * m_regionSize[1]) {
        region.edgeGroups[1] = FindTrackBorderGroup(points, false, true, 1);
      }
    }
  }
}

// Connects the lines met along one edge of a region, first from the top or left end, then from the
// other. For family 0 these are the row lines met down the right edge, for family 1 the column
// lines met along the top edge. The ids are replaced by their root groups on the way.
void ResistDeformationDataMatrix::ConnectTrackGroups(DataMatrixRegion& region, int family, bool forward) {
  std::vector<int>& ids = region.edgeLineIds[family == 0 ? 1 : 0];
  const int n = static_cast<int>(ids.size());
  // The anchors of an empty track would be read past its ends; the assembly passes only tracks of a full region side.
  if (n == 0) return;
  // Each pass walks from its anchor one module at a time, beside the lines accepted so far.
  const auto pass = [&](int anchor, int first, int step, bool side) {
    FindRootGroup(m_groups, anchor);
    if (anchor < 0) return;
    std::vector<int> accepted{anchor};
    bool skipNext = false;
    for (int i = first; i >= 0 && i < n; i += step) {
      FindRootGroup(m_groups, ids[i]);
      // An empty entry also rules out the one after it, so no line is connected directly across a
      // gap: of 5, -1, 7, 8 the 7 is passed over and the 8 is tried.
      if (ids[i] == -1) {
        skipNext = true;
        continue;
      }
      if (skipNext) {
        skipNext = false;
        continue;
      }
      if (m_groups[ids[i]].ConnectToGroups(accepted, forward, side, 1, false)) {
        accepted.push_back(m_groups[ids[i]].parent);
      }
    }
  };
  // The row ids hold the line below each module, so the top line is not among them and serves as a
  // separate anchor, with the pass starting at entry 0. The column ids hold the line to the left,
  // so in the second pass the right border is the separate anchor. In the other two cases the end
  // entry is itself the anchor and is skipped.
  pass(family == 0 ? region.edgeGroups[0] : ids.front(), family == 0 ? 0 : 1, 1, true);
  pass(family == 1 ? region.edgeGroups[1] : ids.back(), family == 1 ? n - 1 : n - 2, -1, false);
}

void ResistDeformationDataMatrix::AssembleGridLines() {
  if (m_regionCount[0] < 0 || m_regionCount[1] < 0 || m_moduleCount[0] < 1 || m_moduleCount[1] < 1) return;
  const int rows = m_regionCount[1];
  const int columns = m_regionCount[0];
  // A side of 16 modules has 17 boundaries, hence the extra entry.
  std::vector<int> rowIds(m_moduleCount[1] + 1, -1);
  std::vector<int> columnIds(m_moduleCount[0] + 1, -1);
  const auto copy = [&](const std::vector<int>& ids, std::vector<int>& into, int offset) {
    if (m_gridLinesAssigned) return;
    for (int i = 0; i < std::ssize(ids); ++i) {
      // Regions side by side report the same lines, so an empty entry must not wipe out an id that
      // another region supplied.
      if (ids[i] != -1) into[offset + i] = ids[i];
    }
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (std::ssize(Region(r, c).edgeLineIds[1]) != m_regionSize[1]) continue;
      ConnectTrackGroups(Region(r, c), 0, true);
      // Entry 0 is kept for the top line: with regions of 16, the first id of the second region
      // row goes to entry 17. The column ids below need no such shift, as their last entry is the
      // one kept, for the right border.
      copy(Region(r, c).edgeLineIds[1], rowIds, r * m_regionSize[1] + 1);
    }
    for (int c = columns - 1; c >= 0; --c) {
      if (std::ssize(Region(r, c).edgeLineIds[1]) == m_regionSize[1]) ConnectTrackGroups(Region(r, c), 0, false);
    }
  }
  for (int c = 0; c < columns; ++c) {
    for (int r = rows - 1; r >= 0; --r) {
      if (std::ssize(Region(r, c).edgeLineIds[0]) != m_regionSize[0]) continue;
      ConnectTrackGroups(Region(r, c), 1, false);
      copy(Region(r, c).edgeLineIds[0], columnIds, c * m_regionSize[0]);
    }
    for (int r = 0; r < rows; ++r) {
      if (std::ssize(Region(r, c).edgeLineIds[0]) == m_regionSize[0]) ConnectTrackGroups(Region(r, c), 1, true);
    }
  }
  if (m_gridLinesAssigned) return;
  int top = m_timingSideGroups[0];
  int right = m_timingSideGroups[1];
  if (m_regionsCounted) {
    if (top == -1 && !m_boundaryTracks[0].empty()) top = m_boundaryTracks[0][0].groupId;
    if (right == -1 && std::ssize(m_boundaryTracks[1]) >= m_regionCount[0]) {
      right = m_boundaryTracks[1][m_regionCount[0] - 1].groupId;
    }
  }
  FindRootGroup(m_groups, top);
  FindRootGroup(m_groups, right);
  rowIds.front() = top;
  columnIds.back() = right;
  // One boundary without a line rejects the whole assembly, as the lists must hold one line per
  // module boundary. BuildGridPoints then falls back to collecting the long groups.
  if (std::ranges::find(rowIds, -1) != rowIds.end() || std::ranges::find(columnIds, -1) != columnIds.end()) return;
  m_familyGroups = {rowIds, columnIds};
  m_gridLinesAssigned = true;
}

// The border ids may have been merged into other groups since they were stored, so they are
// resolved to roots before the lists are cut at them.
void ResistDeformationDataMatrix::TrimGridLinesToBorders(std::array<std::vector<int>, 2>& lists, int top, int bottom,
                                                         int left, int right) {
  const auto trim = [&](std::vector<int>& list, int first, int last) {
    FindRootGroup(m_groups, first);
    FindRootGroup(m_groups, last);
    TrimGroupList(list, first, last);
  };
  trim(lists[0], top, bottom);
  trim(lists[1], left, right);
}

void ResistDeformationDataMatrix::BuildGridPoints() {
  const int truncatedModule = MathUtils::trunc(m_context.moduleSize);
  if (m_gridLinesAssigned) {
    for (std::vector<int>& list : m_familyGroups) {
      // The growth rounds and the connecting of root groups ran after these ids were stored, so
      // each is brought up to its current root.
      for (int& g : list) FindRootGroup(m_groups, g);
    }
  } else {
    // The fallback without an assembled grid: long root groups of both families, which must be
    // sorted across their direction before they can be trimmed to the border lines.
    CollectLongRootGroups(m_groups, m_context.binaryImage->GetCols(), m_context.binaryImage->GetRows(), m_familyGroups);
    for (std::vector<int>& list : m_familyGroups) {
      SortGroupsAcross(m_groups, list);
      if (list.empty()) return;
    }
    TrimGridLinesToBorders(m_familyGroups, m_timingSideGroups[0], m_solidSideGroups[0], m_solidSideGroups[1],
                           m_timingSideGroups[1]);
  }
  // A family without lines gives no grid.
  if (m_familyGroups[0].empty() || m_familyGroups[1].empty()) return;

  for (const std::vector<int>& list : m_familyGroups) RebuildObstructedGroups(m_groups, list);
  const int rows = static_cast<int>(m_familyGroups[0].size());
  const int columns = static_cast<int>(m_familyGroups[1].size());
  const std::vector<QVPoint> crossings = TraceFamilyCrossings(m_groups, m_familyGroups);
  const auto at = [&](int i, int j) { return crossings[static_cast<size_t>(i) * columns + j]; };
  // The outermost crossings are the symbol's corners only if all four border lines were found;
  // otherwise the outermost lines may lie inside or outside the symbol, and no fitted corners are
  // given.
  const bool bordersFound = m_solidSideGroups[0] >= 0 && m_solidSideGroups[1] >= 0 && m_timingSideGroups[0] >= 0 &&
                            m_timingSideGroups[1] >= 0;
  if (bordersFound) {
    SetFittedCorners({at(0, 0), at(0, columns - 1), at(rows - 1, columns - 1), at(rows - 1, 0)});
  } else {
    ClearFittedCorners();
  }
  // The fitted corners are already set at this point, so they remain available even when there are
  // too few lines for a grid.
  if (rows < kDatamatrixGridMinGridLines || columns < kDatamatrixGridMinGridLines) return;

  // A ring one module outside the outermost lines.
  GridPointPositionInfo grid = RingedGrid(crossings, rows, columns, truncatedModule);
  SetGridPoints(std::move(grid));
}

}  // namespace quorvex::qcr
