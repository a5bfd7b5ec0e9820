// Growing line groups along the orientation field: merging, snapping new ends to lines, and the points beyond
// their ends.

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "rectify/group_axes.h"
#include "rectify/line_records.h"

namespace quorvex::qcr {
namespace {

using group_axes::AngleDifference;
using group_axes::Main;

// A lone line this short is noise, not a continuation.
constexpr float kGroupGrowthMinLoneLineModules = 0.7f;
// A line that passes nearer than this to a probed point, in modules, counts as blocking the walk
// there.
constexpr float kObstacleModules = 0.5f;
// Angle tolerances of a continuation, in degrees, and the scores of its nearness and of its group's size.
constexpr int kMinBridgeTolerance = 5;
constexpr int kBridgeToleranceBase = 13;
// An end nearer to the probed point than the module divided by this gets three times the bridge
// tolerance. With a module of 7 pixels that means nearer than 2 pixels.
constexpr float kNearEndShare = 3.5f;
constexpr int kNearnessScore = 50;
constexpr int kLinesScore = 10;
// Beyond five lines a group's size adds nothing, so size can outweigh nearness by no more than the
// 50 points that nearness itself can reach.
constexpr int kMaxScoredLines = 5;
constexpr int kPreferredScore = 100;
constexpr int kStraightAngle = 10;
constexpr float kTurnedScoreShare = 0.75f;

// Only the snapshot is searched, not the growing list, so the order of the new entries is kept.
// Callers pass a copy of the list as it was, because the list changes during the loop.
void AppendMissing(std::vector<int>& list, const std::vector<int>& from, const std::vector<int>& before) {
  for (const int entry : from) {
    if (std::ranges::find(before, entry) == before.end()) list.push_back(entry);
  }
}

}  // namespace

// Joins the whole tree of another group to one end of this one. Lines are inserted on the side
// where the other group lies, so lineIndices stays in order from front to back, and the absorbed
// lines are re-registered under this group's parent. An index without a root, or one already in
// this tree, changes nothing.
void GroupLineSegment::MergeGroup(int otherIndex, bool atFront) {
  std::vector<GroupLineSegment>& groups = *context->groups;
  // A group index may name a group merged before: its tree is taken in whole, and a tree is never joined to
  // itself, which would list its lines twice.
  int otherRoot = otherIndex;
  FindRootGroup(groups, otherRoot);
  if (otherRoot < 0 || otherRoot == Root()) return;
  GroupLineSegment& other = groups[otherRoot];
  other.parent = parent;
  for (const int line : other.lineIndices) (*context->lineInfos)[line].groupIndex = parent;
  if (!atFront) {
    lineIndices.insert(lineIndices.end(), other.lineIndices.begin(), other.lineIndices.end());
    // The outer back end is now the other group's, so its points, obstacles and candidates replace
    // those gathered here. The next step of a walk then starts from the absorbed group's last
    // point or end, not from the junction.
    backPoints = other.backPoints;
    backObstacles = other.backObstacles;
    backCandidates = other.backCandidates;
    for (int side = 0; side < 2; ++side) {
      const std::vector<int> before = sideLines[side];
      AppendMissing(sideLines[side], other.sideLines[side], before);
    }
  } else {
    lineIndices.insert(lineIndices.begin(), other.lineIndices.begin(), other.lineIndices.end());
    frontPoints = other.frontPoints;
    frontObstacles = other.frontObstacles;
    frontCandidates = other.frontCandidates;
    for (int side = 0; side < 2; ++side) {
      const std::vector<int> before = sideLines[side];
      // At the front the other group's side lines come first and the missing ones of this group
      // follow, the mirror image of the back case.
      sideLines[side] = other.sideLines[side];
      AppendMissing(sideLines[side], before, other.sideLines[side]);
    }
  }
  companions.insert(companions.end(), other.companions.begin(), other.companions.end());
  if (!companions.empty()) SortAndUnique(companions);
}

// Takes one step of a module along the field and returns whether the caller should step again. A
// negative target means an open walk, which goes on even after a merge; otherwise the walk ends on
// reaching or passing the target, at an obstacle, or where a group not lying before the target is
// met.
bool GroupLineSegment::ExtendByField(int target, bool atFront) {
  const std::vector<GroupLineSegment>& groups = *context->groups;
  std::vector<QVPoint>& points = atFront ? frontPoints : backPoints;
  const QVPoint p = !points.empty() ? points.back() : atFront ? Front() : Back();
  // This is the target's end that faces the walk. Without a target it is a placeholder, and the
  // results below must not depend on it.
  const QVPoint q = target < 0 ? QVPoint(0, 0) : atFront ? groups[target].Back() : groups[target].Front();
  // Without a field there is no direction to extend in, as where the field has no value.
  if (!context->orientationField) return false;
  const int angle = context->orientationField->GetOrientationAt(p, family, nullptr);
  if (angle < 0) return false;
  const int width = context->Width();
  const int height = context->Height();
  // The field gives the forward direction, so a walk at the front turns it round: 10 degrees
  // becomes 190.
  const QV_LineSegmentEnhanced step(p, atFront ? (angle + 180) % 360 : angle, context->moduleSizeRounded);
  const QVPoint n = step.End();
  if (n.x >= 0 && n.x < width && n.y >= 0 && n.y < height) {
    int g = -1;
    // The search comes before the point is stored, because it measures its bridge from the last
    // stored point. The point must also be stored before MergeGroup, which replaces the list, and
    // it is kept even when an obstacle ends the walk.
    FindSegmentToConnect(n, atFront, g, target);
    points.push_back(n);
    if (g == -2) return false;
    if (g >= 0) {
      // The found group must lie wholly between this group and the target. One that extends past
      // the target's near end is not merged, as that would put the lines out of order.
      const bool reachable = atFront ? Main(q, family) <= Main(groups[g].Front(), family)
                                     : Main(groups[g].Back(), family) <= Main(q, family);
      if (target >= 0 && g != target && !reachable) return false;
      MergeGroup(g, atFront);
      if (g == target) return false;
    }
    if (target < 0) return true;
    return atFront ? Main(n, family) >= Main(q, family) : Main(n, family) <= Main(q, family);
  }
  // A walk that leaves the image across the border ahead of it ends on that border.
  const int border = atFront ? 0 : (family == 0 ? width : height) - 1;
  const bool crossed = atFront ? Main(n, family) < 0 : Main(n, family) > border;
  // The outside point is replaced by the place where the step cuts the border. With width 640 and
  // family 0, a step from x = 636 to 643 stores a point at x = 639. A walk already on the border
  // adds nothing, so no point is doubled, and one that leaves by a side border just stops.
  if (Main(p, family) != border && crossed) {
    const QV_LineSegmentEnhanced path(p, n);
    if (family == 0) {
      points.emplace_back(border, static_cast<int>(path.CalcY(static_cast<float>(border))));
    } else {
      points.emplace_back(static_cast<int>(path.CalcX(static_cast<float>(border))), border);
    }
  }
  return false;
}

// Looks for the line that continues the group near a probed point. True means a candidate was
// found, and out takes its group, which is -1 for a line of no group. Otherwise out is -1, or -2
// when something blocks the way. With no lines in the box out is left untouched, so the caller
// must set it first.
bool GroupLineSegment::FindSegmentToConnect(QVPoint point, bool atFront, int& out, int preferred) {
  const std::vector<GroupLineSegment>& groups = *context->groups;
  const std::vector<LineInfo>& infos = *context->lineInfos;
  const float moduleSize = context->moduleSize;
  // The box reaches further along the main axis than across it: a module of 6 pixels gives 4 along
  // and 3 across, on either side of the point.
  const int along = MathUtils::round(2.0f * moduleSize / 3.0f);
  const int across = MathUtils::round(moduleSize / 2.0f);
  const int dx = family == 0 ? along : across;
  const int dy = family == 0 ? across : along;
  const QV_Quad box(QVPoint(point.x - dx, point.y - dy), QVPoint(point.x + dx, point.y - dy),
                    QVPoint(point.x + dx, point.y + dy), QVPoint(point.x - dx, point.y + dy));
  const std::vector<int> lines = QueryLinesInBox(*context, box);
  if (lines.empty()) return false;

  // Without a field the tolerance stays -1, and the angle test below then turns down every line
  // that is not of the preferred group.
  int tolerance = -1;
  const int fieldAngle =
      context->orientationField ? context->orientationField->GetOrientationAt(point, family, &tolerance) : -1;
  const std::vector<QVPoint>& points = atFront ? frontPoints : backPoints;
  const QVPoint end = !points.empty() ? points.back() : atFront ? Front() : Back();
  const int reach = MathUtils::trunc(moduleSize * 0.5f);
  struct Record {
    int line;
    int score;
  };
  std::vector<Record> records;
  std::vector<int> obstacles;
  for (const int line : lines) {
    const QV_ContourLine& segment = *infos[line].segment;
    if (segment.GetLineDirectionStatus() != family) continue;
    const int groupIndex = infos[line].groupIndex;
    // A line of no group stands as a group of its own.
    const int groupSize = groupIndex < 0 ? 1 : static_cast<int>(groups[groupIndex].lineIndices.size());
    if (groupSize == 1) {
      const int only = groupIndex < 0 ? line : groups[groupIndex].lineIndices.front();
      if ((*context->lines)[only].GetRealLength() < kGroupGrowthMinLoneLineModules * moduleSize) continue;
    }
    // A line of no group blocks nothing: there is no group to record as the obstacle.
    const int t = Main(point, family);
    // This test precedes the end tests on purpose: a line running past the point blocks the walk
    // even if its own end is far away. With a module of 8 its span is widened by 4 pixels at both
    // ends, and it must pass less than 4 pixels from the point.
    if (groupIndex >= 0 && groupIndex != parent && Main(segment.Start(), family) - reach <= t &&
        t <= Main(segment.End(), family) + reach &&
        std::abs(segment.CalcDistanceToPoint(point)) < kObstacleModules * moduleSize) {
      obstacles.push_back(line);
    }
    const QVPoint e = atFront ? segment.End() : segment.Start();
    if (box.CalcPointPositionRelation(e, 1) == QuadRelation::Outside) continue;
    if (groupIndex >= 0) {
      const std::vector<int>& members = groups[groupIndex].lineIndices;
      // Only the outermost line on the facing side can be joined; linking to an inner line would
      // break the group's order.
      if ((atFront ? members.back() : members.front()) != line) continue;
    }
    // The wanted group is accepted without any angle test and ends the search.
    if (preferred != -1 && groupIndex == preferred) {
      records.push_back({line, kPreferredScore});
      break;
    }
    const int turn = AngleDifference(segment.GetAngle(), fieldAngle);
    if (std::abs(turn) > tolerance) continue;
    // Both forms run from front to back, so the angle can be compared with the field without a
    // half turn.
    const QV_LineSegmentEnhanced bridge = atFront ? QV_LineSegmentEnhanced(e, end) : QV_LineSegmentEnhanced(end, e);
    const int bridgeTurn = AngleDifference(bridge.GetAngle(), fieldAngle);
    const int added = static_cast<int>(points.size());
    // Each point already walked narrows the tolerance by 2 degrees. With 2 points and a field
    // tolerance of 10 it is 2 * (13 - 2) - 10 = 12; with 6 points the formula gives 4 and the
    // minimum of 5 applies.
    int allowed = std::max(kMinBridgeTolerance, 2 * (kBridgeToleranceBase - added) - tolerance);
    const float distance = static_cast<float>(point.DistanceTo(e));
    if (kNearEndShare * distance < moduleSize) allowed *= 3;
    if (std::abs(bridgeTurn) > allowed) continue;
    // For a module of 8, an end 4 pixels away scores 25 and a group of 3 lines adds 30, making 55.
    // A turn of 12 degrees cuts that to 41.
    const int nearness = std::max(0, kNearnessScore - MathUtils::round(kNearnessScore * distance / moduleSize));
    float score = static_cast<float>(nearness + kLinesScore * std::min(kMaxScoredLines, groupSize));
    if (std::abs(turn) > kStraightAngle) score *= kTurnedScoreShare;
    records.push_back({line, static_cast<int>(score)});
  }
  if (!records.empty()) {
    // The sort is stable, so equal scores keep the order in which the lines were queried.
    std::ranges::stable_sort(records, std::greater<>(), &Record::score);
    if (records.front().score != 0) out = infos[records.front().line].groupIndex;
    return true;
  }
  out = -1;
  if (!obstacles.empty()) {
    out = -2;
    std::vector<int>& list = atFront ? frontObstacles : backObstacles;
    for (const int line : obstacles) list.push_back(infos[line].groupIndex);
  }
  return false;
}

// Gathers lines of the family that lie wholly within the bridge's span and close to it, leaving
// out those of groups with two or more lines. The bridge must run from the lower to the higher
// main coordinate, or no span can fit. The result is true even when nothing is found.
bool GroupLineSegment::CollectSegmentsAlongLine(const QV_LineSegmentEnhanced& bridge, bool descending,
                                                std::vector<int>& out) const {
  const std::vector<GroupLineSegment>& groups = *context->groups;
  const std::vector<LineInfo>& infos = *context->lineInfos;
  const float moduleSize = context->moduleSize;
  const int low = Main(bridge.Start(), family);
  const int high = Main(bridge.End(), family);
  out.clear();
  for (const QVPoint cell : context->lineIndex->CellsAlongLine(bridge)) {
    for (const QVSpatialIndexOfLines::Entry& entry : context->lineIndex->EntriesInCell(cell)) {
      const LineInfo& info = infos[entry.line];
      if (!info.usable) continue;
      const QV_ContourLine& line = *info.segment;
      if (line.GetLineDirectionStatus() != family) continue;
      if (Main(line.Start(), family) < low || Main(line.End(), family) > high) continue;
      if (info.groupIndex >= 0 && groups[info.groupIndex].lineIndices.size() >= 2) continue;
      const float d1 = std::abs(bridge.CalcDistanceToPoint(line.Start()));
      const float d2 = std::abs(bridge.CalcDistanceToPoint(line.End()));
      // Both ends must be within half a module and at least one within a third. For a module of
      // 12, distances of 3 and 5 pass, while 5 and 5 do not.
      if ((d1 <= moduleSize / 3 || d2 <= moduleSize / 3) && d1 <= moduleSize / 2 && d2 <= moduleSize / 2) {
        out.push_back(entry.line);
      }
    }
  }
  // Cells may list the same line more than once. Removing repeats also leaves the lines in index
  // order, which the stable sorts keep for equal starts.
  SortAndUnique(out);
  const auto start = [&](int line) { return Main((*context->lines)[line].Start(), family); };
  if (descending) {
    std::ranges::stable_sort(out, [&](int a, int b) { return start(a) > start(b); });
  } else {
    std::ranges::stable_sort(out, [&](int a, int b) { return start(a) < start(b); });
  }
  return true;
}

// Replaces the points beyond both ends with ones placed in proportion between two reference
// groups. With ta = 0, tb = 10 and t = 3, cross coordinates 100 and 200 give (200 * 3 + 100 * 7) /
// 10 = 130.
void GroupLineSegment::ExtrapolateBetweenGroups(int t, const GroupLineSegment& a, int ta, const GroupLineSegment& b,
                                                int tb) {
  // A module that rounds to no pixels would never reach the border; such a walk goes a pixel at a time.
  const int step = std::max(context->moduleSizeRounded, 1);
  const auto interpolated = [&](int u) {
    const int ca = a.CalcCrossCoordinate(u);
    const int cb = b.CalcCrossCoordinate(u);
    // Two references at one position give no slope; the first then stands alone.
    const int c = tb == ta ? ca : (cb * (t - ta) + ca * (tb - t)) / (tb - ta);
    return family == 0 ? QVPoint(u, c) : QVPoint(c, u);
  };
  frontPoints.clear();
  // The last step is shortened to land on the border: from a front at 20 with a step of 8 the
  // points are at 12, 4 and 0. Setting u to -1 after 0 ends the loop.
  for (int u = Main(Front(), family) - step; u >= 0; u = u == 0 ? -1 : std::max(u - step, 0)) {
    frontPoints.push_back(interpolated(u));
  }
  backPoints.clear();
  const int limit = family == 0 ? context->Width() : context->Height();
  // The same at the far border: with a limit of 100, a back at 80 and a step of 8 give 88, 96 and
  // 99.
  for (int u = Main(Back(), family) + step; u < limit; u = u == limit - 1 ? limit : std::min(u + step, limit - 1)) {
    backPoints.push_back(interpolated(u));
  }
}

}  // namespace quorvex::qcr
