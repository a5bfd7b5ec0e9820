/*
 * Grows line groups at both ends, links them to groups running beside them and joins those that
 * continue one another. The passes share the groups, line records and indexes of one context, and
 * the groups form a forest in which a root is its own parent. Merging changes roots during a pass,
 * so stored group indexes are resolved or checked again before use. The points that
 * ExtendRootGroups leaves beyond the group ends are what ConnectRootGroups puts into the point
 * index, so extension has to come first for them to count. ResolveFamilyGroups then brings index
 * lists held outside the forest up to date.
 */
#include "rectify/group_passes.h"

#include <algorithm>

#include "platform/core/math_utils.h"
#include "rectify/group_axes.h"

namespace quorvex::qcr {
namespace {

using group_axes::Main;

constexpr float kGroupPassesMinLoneLineModules = 0.7f;
constexpr float kMinLinkedLineModules = 3.0f;
constexpr float kMaxBesideModules = 1.3f;
// A mean distance below one pixel is too small for a separate group alongside, so such a group is
// passed over.
constexpr float kMinBesidePixels = 1.0f;
constexpr int kMinChainScore = 25;
constexpr int kMinBridgePixels = 2;

// The list is a snapshot: a later merge can turn an entry into a non-root, so callers test the
// parent again before they use one.
std::vector<int> RootGroups(const std::vector<GroupLineSegment>& groups) {
  std::vector<int> roots;
  for (int i = 0; i < std::ssize(groups); ++i) {
    if (groups[i].parent == i) roots.push_back(i);
  }
  return roots;
}

// A walk along the field moves a module a step; it cannot take more steps than this without going round.
int MaxWalkSteps(const ResistContext& context) {
  // For an image of 640 by 480 and a module of 8 this gives 2 * 1120 / 8 + 2 = 282 steps. The
  // lower bound of 1 prevents a division by zero when the module rounds to nothing.
  return 2 * (context.Width() + context.Height()) / std::max(context.moduleSizeRounded, 1) + 2;
}

}  // namespace

// Extends the front as far as it goes, then the back. Each round searches from the line that is
// outermost at that moment, so a line just joined becomes the start of the next search.
void GroupLineSegment::GrowByBridges(int distance, int halfAngle) {
  const std::vector<LineInfo>& infos = *context->lineInfos;
  const std::vector<QV_ContourLine>& lines = *context->lines;
  // Each found line joins the group, so it cannot be found again; the bound only guards a broken forest.
  for (const bool atFront : {true, false}) {
    for (size_t taken = 0; taken <= lines.size(); ++taken) {
      int k = -1;
      FindBridgeSegment(atFront ? Line(0) : Line(static_cast<int>(lineIndices.size()) - 1), atFront, distance,
                        halfAngle, k);
      if (k < 0) break;
      // The bridge is fixed before anything is absorbed, because absorbing moves the group's end.
      // Lines lying in the gap go in first and the found line last, which leaves it outermost.
      const QV_LineSegmentEnhanced bridge =
          atFront ? QV_LineSegmentEnhanced(lines[k].End(), Front()) : QV_LineSegmentEnhanced(Back(), lines[k].Start());
      AbsorbLinesAlongBridge(bridge, atFront);
      if (infos[k].groupIndex < 0) {
        atFront ? PushFrontLine(k) : PushBackLine(k);
      } else {
        MergeGroup(infos[k].groupIndex, atFront);
      }
    }
  }
}

bool GroupLineSegment::AbsorbLinesAlongBridge(const QV_LineSegmentEnhanced& bridge, bool atFront) {
  // A bridge this short has no room for a line between its ends, so the index is not searched.
  if (bridge.GetPixelLength() < kMinBridgePixels) return false;
  std::vector<GroupLineSegment>& groups = *context->groups;
  std::vector<int> along;
  // Taken nearest the end first, so that the group stays in order along its main axis.
  CollectSegmentsAlongLine(bridge, atFront, along);
  const int root = Root();
  for (const int line : along) {
    int g = (*context->lineInfos)[line].groupIndex;
    if (g >= 0) {
      // The line's whole tree joins, through its root: re-parenting the line's own group alone would cut that group
      // and its lines off the rest of its tree. A line already in this tree is not taken twice.
      FindRootGroup(groups, g);
      // The root is read once before the loop and stays valid, since joined trees are hung below
      // this one.
      if (g == root) continue;
      groups[g].parent = parent;
    }
    atFront ? PushFrontLine(line) : PushBackLine(line);
  }
  return true;
}

// Orders two groups of one family by their cross coordinates at a shared main position. That
// position lies midway between the later start and the earlier end, walked points included: spans
// 0 to 100 and 40 to 200 are compared at 70. Spans that do not overlap are compared in the middle
// of the gap, so 0 to 30 and 50 to 90 meet at 40.
bool CompareGroupLineSegments(const std::vector<GroupLineSegment>& groups, int a, int b) {
  const GroupLineSegment& ga = groups[a];
  const GroupLineSegment& gb = groups[b];
  const int family = ga.family;
  const auto start = [&](const GroupLineSegment& g) {
    return Main(g.frontPoints.empty() ? g.Front() : g.frontPoints.back(), family);
  };
  const auto end = [&](const GroupLineSegment& g) {
    return Main(g.backPoints.empty() ? g.Back() : g.backPoints.back(), family);
  };
  const int mid = (std::min(end(ga), end(gb)) + std::max(start(ga), start(gb))) / 2;
  return ga.CalcCrossCoordinate(mid) < gb.CalcCrossCoordinate(mid);
}

// Walks every root outwards without a target, merging the groups it meets. The result is the
// number of roots at the start, whatever was merged or cut short by the timeout.
int ExtendRootGroups(ResistContext& context, const QVTimeoutChecker* timeout) {
  std::vector<GroupLineSegment>& groups = *context.groups;
  const std::vector<int> roots = RootGroups(groups);
  const int maxSteps = MaxWalkSteps(context);
  for (const int root : roots) {
    GroupLineSegment& group = groups[root];
    // The walk of an earlier root may have absorbed this group.
    if (group.parent != root) continue;
    if (group.lineIndices.size() == 1 &&
        group.Line(0).GetRealLength() < kGroupPassesMinLoneLineModules * context.moduleSize) {
      continue;
    }
    if (IsNeedExiting(timeout)) break;
    for (int steps = 0; steps < maxSteps && group.ExtendFrontByField(-1); ++steps) {
    }
    for (int steps = 0; steps < maxSteps && group.ExtendBackByField(-1); ++steps) {
    }
  }
  return static_cast<int>(roots.size());
}

// Moves the probe one module to the given side and lists the roots of groups found in the strip it
// swept. The probe is changed for the caller, so repeated calls search neighbouring strips one
// after another.
void FindGroupsBeside(const ResistContext& context, int g, QV_LineSegmentEnhanced& probe, LineSide side,
                      std::vector<int>& out) {
  out.clear();
  const std::vector<GroupLineSegment>& groups = *context.groups;
  const std::vector<LineInfo>& infos = *context.lineInfos;
  // The old position is copied first, as it forms one edge of the strip and decides which side a
  // line is on.
  const QV_LineSegmentEnhanced unmoved = probe;
  probe.TranslateBasedOnDirection(Towards(side), context.moduleSizeRounded);
  const QV_Quad strip(unmoved.Start(), unmoved.End(), probe.End(), probe.Start());
  const GroupLineSegment& group = groups[g];
  for (const QVPoint cell : strip.GetAllPixels(context.lineIndexLevel, context.Width(), context.Height())) {
    for (const QVSpatialIndexOfLines::Entry& entry : context.lineIndex->EntriesInCell(cell)) {
      const QV_ContourLine& line = *infos[entry.line].segment;
      int r = infos[entry.line].groupIndex;
      if (line.GetLineDirectionStatus() != group.family || r < 0) continue;
      if (unmoved.CalcPointPositionStatus(line.GetMidPoint(), 1) != side) continue;
      FindRootGroup(groups, r);
      const float d = group.CalcMeanDistanceToGroup(groups[r]);
      // The distance is taken between whole groups, not single lines. With a module of 10 it must
      // be from 1 to 13 pixels.
      if (kMinBesidePixels <= d && d <= kMaxBesideModules * context.moduleSize) out.push_back(r);
    }
  }
  // Several lines of one tree, or one line met in several cells, give the same root repeatedly.
  SortAndUnique(out);
}

// Starts from each long grouped line and follows the groups beside it, first left and then right,
// for at most three rounds per neighbour.
void LinkNeighbourGroups(ResistContext& context, const QVTimeoutChecker* timeout) {
  std::vector<GroupLineSegment>& groups = *context.groups;
  const std::vector<LineInfo>& infos = *context.lineInfos;
  constexpr int kMaxRounds = 3;
  constexpr int kMaxMisses = 2;
  for (size_t i = 0; i < infos.size(); ++i) {
    // A long line of a large image may have many groups beside it, each followed for a few rounds: the clock is read
    // for every line and every group beside it.
    if (IsNeedExiting(timeout)) return;
    const QV_ContourLine& line = *infos[i].segment;
    // The first line shorter than three modules ends the whole pass, not just its own turn, which
    // suits lines ordered from longest to shortest.
    if (line.GetRealLength() < kMinLinkedLineModules * context.moduleSize) return;
    int g = infos[i].groupIndex;
    if (g < 0) continue;
    FindRootGroup(groups, g);
    for (const LineSide side : {LineSide::Left, LineSide::Right}) {
      QV_LineSegmentEnhanced probe = line.Translated(Towards(side), MathUtils::round(0.5f * context.moduleSize));
      // The flag is set for the right side in family 0 and for the left side in the other family.
      const bool sideFlag = groups[g].family == 0 ? side == LineSide::Right : side != LineSide::Right;
      std::vector<int> beside;
      FindGroupsBeside(context, g, probe, side, beside);
      for (int n : beside) {
        if (IsNeedExiting(timeout)) return;
        if (groups[n].parent != n || n == g) continue;
        // Both chains start with the group itself and gain one entry per step outwards. A step
        // without a connection stores -2, so an entry's position still tells how many steps away
        // it is.
        std::vector<int> front{g};
        std::vector<int> back{g};
        int depth = 1;
        for (int k = 0; k < kMaxRounds;) {
          if (groups[n].ConnectToGroups(front, true, sideFlag, depth, false)) {
            front.push_back(n);
          } else {
            front.push_back(-2);
            ++depth;
          }
          if (groups[n].ConnectToGroups(back, false, sideFlag, 1, false)) {
            back.push_back(n);
          } else {
            back.push_back(-2);
            ++depth;
          }
          std::vector<int> found;
          // Each empty strip uses up a round and leaves a gap in both chains. Once k reaches 2
          // there is no further search, so the third round only connects the group found last.
          while (k < kMaxMisses) {
            FindGroupsBeside(context, n, probe, side, found);
            if (!found.empty()) break;
            front.push_back(-2);
            back.push_back(-2);
            depth += 2;
            ++k;
          }
          // The next round continues from the first group found. Changing n is harmless to the
          // outer loop, which holds it as a copy.
          if (!found.empty()) n = found.front();
          ++k;
        }
      }
    }
  }
}

// Works in three stages: index the points beyond the ends of all roots, find candidates for those
// that need a continuation at the front, then merge along the chosen chains.
void ConnectRootGroups(ResistContext& context, const QVTimeoutChecker* timeout) {
  std::vector<GroupLineSegment>& groups = *context.groups;
  std::vector<int> roots;
  for (int i = 0; i < std::ssize(groups); ++i) {
    if (IsNeedExiting(timeout)) return;
    if (groups[i].parent != i) continue;
    roots.push_back(i);
    for (const QVPoint p : groups[i].frontPoints) context.pointIndex->AddPoint(p, i, true);
    for (const QVPoint p : groups[i].backPoints) context.pointIndex->AddPoint(p, i, false);
  }
  for (const int root : roots) {
    GroupLineSegment& group = groups[root];
    if (group.parent != root) continue;
    // In an image 640 pixels wide half is 320, so a group of family 0 starting at x = 200 without
    // front obstacles is skipped, while one starting at 400 is searched.
    const int half = (group.family == 0 ? context.binaryImage->GetCols() : context.binaryImage->GetRows()) / 2;
    // A group that starts in the first half with nothing across its way needs no continuation before it.
    if (group.frontObstacles.empty() && Main(group.Front(), group.family) <= half) continue;
    group.FindNeighbourCandidates();
  }
  // The loop goes by index because roots can grow inside it; push_back would invalidate the
  // iterators of a range loop.
  for (size_t i = 0; i < roots.size(); ++i) {
    if (IsNeedExiting(timeout)) return;
    GroupLineSegment& group = groups[roots[i]];
    if (group.parent != roots[i] || group.frontCandidates.empty()) continue;
    std::vector<GroupLineSegment::ConnectionChain> chains;
    group.BuildConnectionChains(chains);
    if (chains.empty()) continue;
    const auto& best = chains.back().links;
    // A single chain must end in a link scoring above 25. When there are several, the last one is
    // taken without this test.
    if (chains.size() == 1 && (best.empty() || best.back().score <= kMinChainScore)) continue;
    for (const GroupLineSegment::ConnectionLink& link : best) {
      // Links of groups that an earlier link has already joined change nothing.
      int front = link.frontGroup;
      int back = link.backGroup;
      FindRootGroup(groups, front);
      FindRootGroup(groups, back);
      if (front == back) continue;
      const bool absorbedHadCandidates = !groups[link.backGroup].frontCandidates.empty();
      groups[link.frontGroup].MergeGroup(link.backGroup, true);
      // A merge at the front hands over the front candidates of the absorbed tree. The front group
      // is queued again so that its chain can be continued from the new end.
      if (absorbedHadCandidates) roots.push_back(link.frontGroup);
    }
  }
}

// Replaces each index in place with its root. Entries whose groups were merged may become equal,
// and such repeats are kept.
void ResolveFamilyGroups(const std::vector<GroupLineSegment>& groups, std::array<std::vector<int>, 2>& familyGroups) {
  for (std::vector<int>& family : familyGroups) {
    for (int& g : family) FindRootGroup(groups, g);
  }
}

}  // namespace quorvex::qcr
