/*
 * Turns groups of line segments into a grid of crossing points with a ring of outer points around
 * it. The groups stay in one shared vector, and two lists of indices into it, one per family, are
 * filtered, ordered and thinned. Dropping near duplicates and rebuilding obstructed groups rely on
 * neighbours in a list being neighbours in the image, so the list has to be sorted first.
 * Rebuilding also uses list positions as coordinates, so entries should be removed before it. The
 * crossings are stored row by row, the layout that the ringed grid reads.
 */
#include "rectify/grid_assembly.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "rectify/group_axes.h"
#include "rectify/group_passes.h"

namespace quorvex::qcr {

void CollectLongRootGroups(const std::vector<GroupLineSegment>& groups, int width, int height,
                           std::array<std::vector<int>, 2>& lists) {
  const std::array<int, 2> sides{width, height};
  for (int g = 0; g < std::ssize(groups); ++g) {
    const GroupLineSegment& group = groups[g];
    // Only a group that is its own parent is taken, so merged groups are represented once, by
    // their root.
    if (group.parent != g) continue;
    const QVPoint first = group.frontPoints.empty() ? group.Front() : group.frontPoints.back();
    const QVPoint last = group.backPoints.empty() ? group.Back() : group.backPoints.back();
    // The extent includes the extension points and must exceed a third of the image side: at width
    // 900, 300 is refused and 301 passes.
    if (3 * (group_axes::Main(last, group.family) - group_axes::Main(first, group.family)) > sides[group.family]) {
      lists[group.family].push_back(g);
    }
  }
}

void SortGroupsAcross(const std::vector<GroupLineSegment>& groups, std::vector<int>& list) {
  const int length = static_cast<int>(list.size());
  bool swapped = true;
  // The limit on passes ends the sort even if the comparison is not a consistent order, for
  // instance when two groups each fail to come before the other.
  for (int pass = 0; swapped && pass < length; ++pass) {
    swapped = false;
    for (int j = 0; j < length - pass - 1; ++j) {
      if (!CompareGroupLineSegments(groups, list[j], list[j + 1])) {
        std::swap(list[j], list[j + 1]);
        swapped = true;
      }
    }
  }
}

// Keeps the part from first to last, both included; -1 or a group not in the list leaves that end
// alone. The list 4, 7, 2, 9 with first 7 and last 2 becomes 7, 2.
void TrimGroupList(std::vector<int>& list, int first, int last) {
  if (first != -1) {
    const auto at = std::ranges::find(list, first);
    if (at != list.end()) list.erase(list.begin(), at);
  }
  if (last != -1) {
    const auto at = std::ranges::find(list, last);
    if (at != list.end()) list.erase(at + 1, list.end());
  }
}

namespace {

// Of two boundaries nearer than this, only one is a module boundary.
constexpr float kNearDuplicateModules = 0.15f;

// The extent of a group's lines along its family's main axis.
int LineExtent(const GroupLineSegment& group) {
  return group_axes::Main(group.Back(), group.family) - group_axes::Main(group.Front(), group.family);
}

}  // namespace

// Compares each boundary with the latest one kept and drops the shorter of a close pair. At module
// size 20, close is 3 pixels. Entries are only marked during the loop, because partner, reference
// and b are positions in the unchanged list.
void DropNearDuplicateGroups(const std::vector<GroupLineSegment>& groups, std::vector<int>& list, float moduleSize) {
  if (list.empty()) return;
  const float close = kNearDuplicateModules * moduleSize;
  std::vector<bool> dropped(list.size(), false);
  int partner = 0;
  int reference = -1;
  for (int b = 1; b < std::ssize(list); ++b) {
    const GroupLineSegment& A = groups[list[partner]];
    const GroupLineSegment& B = groups[list[b]];
    const float d = A.CalcMeanDistanceToGroup(B);
    bool closePair = false;
    if (d >= close) {
      reference = partner;
      partner = b;
      continue;
    }
    if (d >= 0) {
      closePair = true;
    } else if (reference >= 0) {
      // Groups that do not overlap are compared by their distances to the boundary before them.
      const GroupLineSegment& R = groups[list[reference]];
      const float d1 = R.CalcMeanDistanceToGroup(B);
      const float d2 = R.CalcMeanDistanceToGroup(A);
      // Distances of 41 and 40 from the reference differ by 1, so at a limit of 3 the two count as
      // the same boundary.
      closePair = d1 > 0 && d2 > 0 && std::abs(d1 - d2) < close;
    }
    if (!closePair) continue;
    if (LineExtent(A) > LineExtent(B)) {
      dropped[b] = true;
    } else {
      // On equal extents the earlier one goes, and the survivor becomes the partner for the next
      // comparison.
      dropped[partner] = true;
      partner = b;
    }
  }
  std::vector<int> kept;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!dropped[i]) kept.push_back(list[i]);
  }
  list = std::move(kept);
}

// Obstructed groups ahead of the first clean one wait until a second is found: with clean groups
// at 1 and 3, those at 0 and 2 are both rebuilt from that pair. Those after the last clean group
// are left as they are.
void RebuildObstructedGroups(std::vector<GroupLineSegment>& groups, const std::vector<int>& list) {
  int previousClean = -1;
  std::vector<int> pending;
  for (int j = 0; j < std::ssize(list); ++j) {
    if (!groups[list[j]].HasNoObstacles()) {
      pending.push_back(j);
      continue;
    }
    if (previousClean >= 0) {
      for (const int p : pending) {
        groups[list[p]].ExtrapolateBetweenGroups(p, groups[list[previousClean]], previousClean, groups[list[j]], j);
      }
      pending.clear();
    }
    previousClean = j;
  }
}

std::vector<QVPoint> TraceFamilyCrossings(std::vector<GroupLineSegment>& groups,
                                          const std::array<std::vector<int>, 2>& lists) {
  for (const std::vector<int>& list : lists) {
    for (const int g : list) groups[g].tracer = std::make_shared<GroupLineSegmentTracer>(groups[g]);
  }
  const size_t columns = lists[1].size();
  // Rows follow the first list and columns the second: with 5 columns, row 2 and column 3 land at
  // index 13.
  std::vector<QVPoint> crossings(lists[0].size() * columns);
  for (size_t i = 0; i < lists[0].size(); ++i) {
    for (size_t j = 0; j < columns; ++j)
      groups[lists[0][i]].CalcIntersection(groups[lists[1][j]], crossings[i * columns + j]);
  }
  return crossings;
}

// Needs at least one row and one column, since the ring is derived from the first and last
// crossing of each.
GridPointPositionInfo RingedGrid(const std::vector<QVPoint>& crossings, int rows, int columns, int module,
                                 const std::optional<QVPoint>& imageSize) {
  // Each ring side is held back only at the image border it faces: a point moved out to the left stops at 0, one moved
  // out to the right at the last column; the crossings themselves are left where they were traced.
  const auto low = [&](int v) { return imageSize ? std::max(0, v) : v; };
  const auto right = [&](int v) { return imageSize ? std::min(imageSize->x - 1, v) : v; };
  const auto below = [&](int v) { return imageSize ? std::min(imageSize->y - 1, v) : v; };
  const auto at = [&](int i, int j) { return crossings[static_cast<size_t>(i) * columns + j]; };
  GridPointPositionInfo grid{rows + 2, columns + 2,
                             std::vector<QVPoint>(static_cast<size_t>(rows + 2) * (columns + 2))};
  const auto point = [&](int i, int j) -> QVPoint& { return grid.points[static_cast<size_t>(i) * grid.columns + j]; };
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) point(i + 1, j + 1) = at(i, j);
    point(i + 1, 0) = {low(at(i, 0).x - module), at(i, 0).y};
    point(i + 1, columns + 1) = {right(at(i, columns - 1).x + module), at(i, columns - 1).y};
  }
  for (int j = 0; j < columns; ++j) {
    point(0, j + 1) = {at(0, j).x, low(at(0, j).y - module)};
    point(rows + 1, j + 1) = {at(rows - 1, j).x, below(at(rows - 1, j).y + module)};
  }
  // The corners are filled last because they take their x and y from ring points set by the two
  // loops above.
  point(0, 0) = {point(1, 0).x, point(0, 1).y};
  point(0, columns + 1) = {point(1, columns + 1).x, point(0, columns).y};
  point(rows + 1, 0) = {point(rows, 0).x, point(rows + 1, 1).y};
  point(rows + 1, columns + 1) = {point(rows, columns + 1).x, point(rows + 1, columns).y};
  return grid;
}

}  // namespace quorvex::qcr
