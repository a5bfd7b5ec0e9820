// Walks that grow a line group across gaps: into a wedge beyond an end line, toward a target, and beside a fitted
// neighbour.

#include <algorithm>
#include <cmath>
#include <set>

#include "codemodel/geometry.h"
#include "platform/core/math_utils.h"
#include "rectify/group_axes.h"
#include "rectify/line_records.h"

namespace quorvex::qcr {
namespace {

using group_axes::AngleDifference;
using group_axes::AngularDistance;
using group_axes::Cross;
using group_axes::CrossOf;
using group_axes::Main;

constexpr float kProbeInsetModules = 1.0f / 3.0f;
// Half the width of the wedge where it starts: the near corners lie 0.3 of a module to either side
// of the probe, so the near edge spans 0.6 of a module.
constexpr float kWedgeWidthModules = 0.3f;
constexpr float kBesideModules = 1.3f;
constexpr int kBehindPixels = 3;
// Across a gap of up to 0.3 of a module the sideways offset is not tested; across a wider one both
// ends of the candidate must lie within 0.8 of a module of the end line.
constexpr float kFarGapModules = 0.3f;
constexpr float kMaxOffsetModules = 0.8f;
constexpr int kGroupBridgesFullScore = 100;
// Points lost per module of sideways offset, so a line whose farther end is half a module off
// scores 90.
constexpr int kOffsetPenalty = 20;
// A bridge must differ from the field by less than 20 degrees minus the field's own tolerance,
// with 5 as the least limit: a tolerance of 8 leaves 12, one of 17 leaves 5.
constexpr int kMinFieldTolerance = 5;
constexpr int kFieldToleranceBase = 20;
constexpr int kMaxBridgeTurn = 20;
constexpr int kMergeScore = 60;
// ConnectToGroups never walks three or more module widths away from its target.
constexpr int kMaxWidths = 3;

// Zero is a sign of its own here, so a turn of 0 and a turn of 8 degrees count as different signs.
int Sign(int v) { return (v > 0) - (v < 0); }

QV_Quad SquareAround(QVPoint p, int half) {
  return QV_Quad(QVPoint(p.x - half, p.y - half), QVPoint(p.x + half, p.y - half), QVPoint(p.x + half, p.y + half),
                 QVPoint(p.x - half, p.y + half));
}

bool Inside(const QV_Quad& quad, QVPoint p) { return quad.CalcPointPositionRelation(p, 1) != QuadRelation::Outside; }

bool InImage(QVPoint p, int width, int height) { return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height; }

// The sort is stable, so among equal scores the item found first stays in front.
template <typename Item, typename Score>
void SortBestFirst(std::vector<Item>& items, Score score) {
  std::ranges::stable_sort(items, [&](const Item& a, const Item& b) { return score(a) > score(b); });
}

}  // namespace

// Searches a wedge beyond one end of the group for the line that continues it best. Candidates are
// scored by their offset from the end line, then the bridge to each is tested for length, turn,
// field direction and lines across it. `out` stays -1 when nothing qualifies. As a side effect,
// lines running beside the group are added to sideLines.
void GroupLineSegment::FindBridgeSegment(const QV_ContourLine& end, bool atFront, int length, int halfAngle, int& out) {
  out = -1;
  const std::vector<GroupLineSegment>& groups = *context->groups;
  const std::vector<LineInfo>& infos = *context->lineInfos;
  const float moduleSize = context->moduleSize;
  int fieldAngle = -1;
  int tolerance = -1;
  int allowed = kMinFieldTolerance;
  if (context->orientationField) {
    const QVPoint p = atFront ? end.Start() : end.End();
    fieldAngle = context->orientationField->GetOrientationAt(p, family, &tolerance);
    allowed = std::max(kMinFieldTolerance, kFieldToleranceBase - tolerance);
    // The end line itself must agree with the field at its free end. If it does not, the search
    // ends before any side lines are added.
    if (std::abs(AngleDifference(end.GetAngle(), fieldAngle)) > tolerance) return;
  }

  // The probe starts (back) or ends (front) a third of a module inside the end line and reaches `length` beyond.
  const float endLength = end.GetRealLength();
  QV_LineSegmentEnhanced probe = end;
  if (fieldAngle != -1) {
    const int rounded = MathUtils::round(endLength);
    if (atFront) {
      probe = QV_LineSegmentEnhanced(end.Start(), fieldAngle, rounded);
    } else {
      // The back probe is built backwards from the end point and then reversed, so that it ends at
      // the group's end and still runs forward like the end line it replaces.
      probe = QV_LineSegmentEnhanced(end.End(), (fieldAngle + 180) % 360, rounded);
      probe.SwapVertices();
    }
  }
  // The move is the probe's length less the inset: a probe of 12 pixels with a module of 9 moves
  // by 9 and keeps 3 inside.
  probe.TranslateBasedOnDirection(atFront ? Direction::Back : Direction::Forward,
                                  MathUtils::round(probe.GetRealLength() - moduleSize * kProbeInsetModules));
  // An end line of no length gives no share to stretch by; its probe stays where it was moved.
  if (endLength > 0) {
    // The stretch is a share of the present length: from 12 pixels to a `length` of 30 it is 1.5,
    // since 12 + 1.5 * 12 = 30.
    probe.StretchLength(atFront ? Alignment::Start : Alignment::End, (length - endLength) / endLength,
                        StretchMode::ShareOfLength);
  }
  const QVPoint nearEnd = atFront ? probe.End() : probe.Start();
  const QVPoint farEnd = atFront ? probe.Start() : probe.End();
  const int r = MathUtils::round(kWedgeWidthModules * moduleSize);
  QVPoint first = family == 0 ? QVPoint(nearEnd.x, nearEnd.y + r) : QVPoint(nearEnd.x - r, nearEnd.y);
  QVPoint second = family == 0 ? QVPoint(nearEnd.x, nearEnd.y - r) : QVPoint(nearEnd.x + r, nearEnd.y);
  // The wedge at the front points the other way, so the near corners change places to keep the
  // four corners in order round the quad.
  if (atFront) std::swap(first, second);
  QV_LineSegmentEnhanced arm(nearEnd, farEnd);
  // The two arms are the probe turned by the half angle to either side about its near end, so the
  // wedge widens with distance.
  arm.Rotate(nearEnd, -halfAngle);
  const QVPoint left = arm.End();
  arm = QV_LineSegmentEnhanced(nearEnd, farEnd);
  arm.Rotate(nearEnd, halfAngle);
  const QV_Quad area(first, second, left, arm.End());

  struct Record {
    int line;
    int score;
  };
  std::vector<Record> records;
  const int root = Root();
  const QVPoint endPoint = atFront ? end.Start() : end.End();
  for (const int line : QueryLinesInBox(*context, area, true)) {
    const LineInfo& info = infos[line];
    if (info.groupIndex == parent) continue;
    const QV_ContourLine& s = *info.segment;
    if (s.GetLineDirectionStatus() != family) continue;
    // The root is looked up in a copy of the index. A line without a group keeps its negative
    // index and stays a candidate, while one whose group already shares this root has nothing to
    // bridge.
    int r0 = info.groupIndex;
    FindRootGroup(groups, r0);
    if (r0 >= 0 && r0 == root) continue;
    // Lines running alongside are remembered for the bridge.
    float d = r0 >= 0 ? CalcMeanDistanceToGroup(groups[r0]) : CalcDistanceToPoint(s.GetMidPoint());
    // A negative distance means that the midpoints of the other side do not fall within this
    // group's span, so the distance is measured the other way round.
    if (d < 0) d = r0 >= 0 ? groups[r0].CalcMeanDistanceToGroup(*this) : s.CalcDistanceToPoint(end.GetMidPoint());
    if (d > 0 && d < kBesideModules * moduleSize) {
      // This runs before the position and wedge tests, so a line rejected below can still be
      // remembered as running beside. List 0 holds lines to the left of the end line, list 1 the
      // rest, without duplicates.
      std::vector<int>& list = sideLines[end.CalcPointPositionStatus(s.GetMidPoint(), 1) == LineSide::Left ? 0 : 1];
      if (std::ranges::find(list, line) == list.end()) list.push_back(line);
    }
    // Three pixels of overlap are tolerated: with the front at 100, a line ending at 103 passes
    // and one ending at 104 is skipped.
    if (atFront ? Main(end.Start(), family) < Main(s.End(), family) - kBehindPixels
                : Main(s.Start(), family) < Main(end.End(), family) - kBehindPixels) {
      continue;
    }
    const QVPoint near = atFront ? s.End() : s.Start();
    if (!Inside(area, near)) continue;
    const float d1 = std::abs(end.CalcDistanceToPoint(s.Start()));
    const float d2 = std::abs(end.CalcDistanceToPoint(s.End()));
    const float gap = static_cast<float>(endPoint.DistanceTo(near));
    if (gap > kFarGapModules * moduleSize &&
        (d1 > kMaxOffsetModules * moduleSize || d2 > kMaxOffsetModules * moduleSize)) {
      continue;
    }
    // A grouped line can be joined only at the end of its group that faces this one. A line
    // further inside gets 0 and from then on neither wins nor counts against others; a line
    // without a group is its own end.
    bool isEndLine = true;
    if (info.groupIndex >= 0) {
      const std::vector<int>& members = groups[info.groupIndex].lineIndices;
      isEndLine = (atFront ? members.back() : members.front()) == line;
    }
    const int score =
        isEndLine
            ? std::max(0, kGroupBridgesFullScore - MathUtils::round(kOffsetPenalty * std::max(d1, d2) / moduleSize))
            : 0;
    records.push_back({line, score});
  }

  const QVMatrix& binary = *context->binaryImage;
  // Points outside the image read as 0, so a midpoint shifted over the border needs no clamping.
  const auto colourAt = [&](QVPoint p) {
    return InImage(p, binary.GetCols(), binary.GetRows()) ? binary.at(p.x, p.y) : 0;
  };
  // Scores change in place and later records see the new values: a line that has dropped to 0 no
  // longer counts as lying across the bridges judged after it.
  for (Record& record : records) {
    if (record.score <= 0) continue;
    const QV_ContourLine& s = *infos[record.line].segment;
    // The bridge runs forward along the family at either end of the group, which keeps its angle
    // comparable with those of the lines and the field.
    const QV_LineSegmentEnhanced bridge =
        atFront ? QV_LineSegmentEnhanced(s.End(), end.Start()) : QV_LineSegmentEnhanced(end.End(), s.Start());
    const float mainExtent = static_cast<float>(std::abs(Main(bridge.Delta(), family)));
    const float crossExtent = static_cast<float>(std::abs(Cross(bridge.Delta(), family)));
    // One extent may reach 0.6 of a module if the other stays below 0.3. With a module of 10, a
    // bridge of 5 by 2 pixels is short and one of 5 by 5 is not.
    const bool isShort = (mainExtent < 0.6f * moduleSize && crossExtent < 0.3f * moduleSize) ||
                         (mainExtent < 0.3f * moduleSize && crossExtent < 0.6f * moduleSize);
    bool angleCheck = false;
    if (isShort) {
      const int turn = std::abs(end.CalcAngleBetweenLines(s, AngleDomain::Undirected));
      if (bridge.Delta().x == 0 || bridge.Delta().y == 0) {
        // Lines that meet without a gap at more than 20 degrees form a corner and are ruled out;
        // with a straight gap between them the same turn costs 10 points.
        if (turn > 20) record.score = bridge.GetRealLength() < 0.4f ? 0 : record.score - 10;
      } else {
        // Both lines must border ink on the same side.
        const int shift = MathUtils::trunc(0.5f * moduleSize);
        const QVPoint a = s.Translated(Direction::ImageRight, shift).GetMidPoint();
        const QVPoint b = end.Translated(Direction::ImageRight, shift).GetMidPoint();
        if (colourAt(a) == colourAt(b)) record.score = 0;
      }
      // A short bridge is judged by the lines across it even when the colours have already ruled it out.
      if (turn > 35 || bridge.GetAngle() % 90 == 45) {
        // A turn above 35 degrees, or a bridge lying exactly on a diagonal, such as 2 by 2 pixels,
        // settles the case without looking at the lines across.
        record.score = 0;
        continue;
      }
    } else if (fieldAngle == -1) {
      angleCheck = true;
    } else if (AngularDistance(bridge.GetAngle(), fieldAngle) < allowed) {
      int tolerance2 = -1;
      const QVPoint near = atFront ? s.End() : s.Start();
      // The bridge fits the field at this group's end and must fit it at the candidate's near end
      // too, with the tolerance read there. If the field has no direction there (-1), this second
      // test is passed.
      const int fieldAngle2 = context->orientationField->GetOrientationAt(near, family, &tolerance2);
      if (fieldAngle2 != -1 && AngularDistance(bridge.GetAngle(), fieldAngle2) >=
                                   std::max(kMinFieldTolerance, kFieldToleranceBase - tolerance2)) {
        record.score = 0;
        continue;
      }
      angleCheck = true;
    } else {
      record.score = 0;
      continue;
    }
    if (angleCheck) {
      // Both turns are measured from the bridge. Equal signs mean that it leans the same way
      // against both lines, as between parallel lines set off sideways; different signs mean a
      // bend.
      const int e1 = AngleDifference(end.GetAngle(), bridge.GetAngle());
      const int e2 = AngleDifference(s.GetAngle(), bridge.GetAngle());
      if (std::abs(e1) >= kMaxBridgeTurn || std::abs(e2) >= kMaxBridgeTurn) {
        record.score = 0;
        continue;
      }
      float factor = 1.0f;
      if (Sign(e1) != Sign(e2)) {
        // For a bend the difference is the full turn between the lines: turns of 5 and -7 make 12
        // degrees and cost a quarter of the score.
        if (std::abs(e1 - e2) > 10) factor = 0.75f;
      } else {
        const int m = std::max(std::abs(e1), std::abs(e2));
        const int u = std::abs(e1 + e2);
        // Two parallel lines with a bridge 12 degrees off give a sum of 24 and are rejected,
        // although each turn alone is below the limit.
        if (u > 20) {
          record.score = 0;
          continue;
        }
        // Turns of 6 and 6 give m = 6 and u = 12, so the factor is 0.75; turns of 12 and 3 give m
        // = 12 and u = 15, so it is 0.5.
        if (m > 5 && u > 6) factor = m < 11 || u < 11 ? 0.75f : 0.5f;
      }
      record.score = static_cast<int>(static_cast<float>(record.score) * factor);
    }
    // Lines lying across the bridge speak against it, the more the nearer they lie to it.
    const int low = std::min(Main(bridge.Start(), family), Main(bridge.End(), family));
    const int high = std::max(Main(bridge.Start(), family), Main(bridge.End(), family));
    for (const Record& other : records) {
      if (&other == &record || other.score == 0) continue;
      const QV_ContourLine& across = *infos[other.line].segment;
      const auto within = [&](int v) { return low <= v && v <= high; };
      // A line counts as lying across only when both its ends fall within the bridge's extent
      // along the family, so long lines that merely pass through are left out.
      if (!within(Main(across.Start(), family)) || !within(Main(across.End(), family))) continue;
      const std::optional<QVPoint> crossing = IntersectLineSegments(across, bridge);
      if (!crossing || !within(Main(*crossing, family))) continue;
      const float d = std::abs(bridge.CalcDistanceToPoint(across.GetMidPoint()));
      if (moduleSize <= d) {
        record.score /= 2;
      } else if (moduleSize <= 2 * d) {
        record.score -= 20;
      } else if (moduleSize <= 3 * d) {
        record.score -= 10;
      } else {
        record.score -= 5;
      }
    }
  }
  // Among equal scores the line that the query returned first wins.
  SortBestFirst(records, [](const Record& r) { return r.score; });
  if (!records.empty() && records.front().score != 0) out = records.front().line;
}

// Walks forward from `start` along the orientation field, one module at a time, and merges groups
// whose front comes into reach until the target group is met or the target point is passed. The
// result is true whether or not anything was merged.
bool GroupLineSegment::ExtendTowardGroups(QVPoint start, QVPoint target, int targetGroup, int reference,
                                          const std::array<int, 2>& excluded) {
  std::vector<GroupLineSegment>& groups = *context->groups;
  const std::vector<LineInfo>& infos = *context->lineInfos;
  const float moduleSize = context->moduleSize;
  const int width = context->Width();
  const int height = context->Height();
  // A field that turns the walk away would never reach the target; the walk is bounded by the image. Without a
  // field there is no direction to walk in at all.
  const int maxSteps = static_cast<int>((width + height) / std::max(moduleSize, 1.0f)) + 2;
  QVPoint current = start;
  bool reached = false;
  for (int steps = 0; steps < maxSteps && context->orientationField; ++steps) {
    const int angle = context->orientationField->GetOrientationAt(current, family, nullptr);
    QVPoint next = QV_LineSegmentEnhanced(current, angle, MathUtils::trunc(moduleSize)).End();
    // The first step past the target is pulled back onto it, so that its surroundings are searched
    // as well; the next step past it ends the walk.
    if (Main(next, family) > Main(target, family)) {
      if (reached) break;
      next = target;
      reached = true;
    }
    // Beyond the border the field knows no direction and no line lies there: a walk that leaves the picture has been
    // turned away from its target, and ends.
    if (!InImage(next, width, height)) break;
    const QV_Quad box = SquareAround(next, MathUtils::round(moduleSize));
    std::vector<int> found;
    for (const int line : QueryLinesInBox(*context, box)) {
      const int g = infos[line].groupIndex;
      if (infos[line].segment->GetLineDirectionStatus() != family || g < 0) continue;
      if (g == parent || g == excluded[0] || g == excluded[1]) continue;
      // The walk goes forward, so a group can continue it only with its front. The box reaches one
      // module to each side of the new position.
      if (Inside(box, groups[g].Front())) found.push_back(g);
    }
    // A group with several lines in the box was found once for each of them.
    SortAndUnique(found);
    current = next;
    if (found.empty()) continue;
    // The target group is merged without a score, even when other groups lie in the same box.
    if (std::ranges::find(found, targetGroup) != found.end()) {
      MergeGroup(targetGroup, false);
      break;
    }
    std::vector<std::pair<int, int>> scored;  // (group, score)
    for (const int g : found) scored.emplace_back(g, 0);
    // Without a target group there is no spacing to keep to it, and every score stays 0.
    if (reference != -1 && targetGroup >= 0) {
      const GroupLineSegment& r = groups[reference];
      // The reference group runs alongside, and a continuation should keep about the mean of its
      // distances to this group and to the target. With distances of 10 and 14, a group at 15
      // gives 30 / 24 = 1.25 and scores 75, while one at 17 scores 58 and is passed over.
      const float d0 = r.CalcMeanDistanceToGroup(*this);
      const float d1 = r.CalcMeanDistanceToGroup(groups[targetGroup]);
      for (auto& [g, score] : scored) {
        const float d = r.CalcMeanDistanceToGroup(groups[g]);
        if (d >= 0 && d0 > 0 && d1 > 0) {
          score = std::max(
              0, kGroupBridgesFullScore - MathUtils::round(std::abs(2 * d / (d0 + d1) - 1) * kGroupBridgesFullScore));
        }
      }
    }
    SortBestFirst(scored, [](const std::pair<int, int>& s) { return s.second; });
    if (scored.front().second > kMergeScore) {
      const int best = scored.front().first;
      MergeGroup(best, false);
      // The walk resumes at the far end of what was merged, so it does not search along those
      // lines again.
      current = groups[best].Back();
    }
  }
  return true;
}

// Walks from one end of this group beside a target group, k module widths from it, and merges
// groups that keep the same spacing. `side` is true for larger coordinates across the family.
// Targets are used from the back of the list. False means that the arguments allowed no walk; true
// does not tell whether anything was merged.
bool GroupLineSegment::ConnectToGroups(std::vector<int> targets, bool atFront, bool side, int k, bool relaxed) {
  if (targets.empty() || targets.back() < 0 || k > kMaxWidths) return false;
  std::vector<GroupLineSegment>& groups = *context->groups;
  const std::vector<LineInfo>& infos = *context->lineInfos;
  const float moduleSize = context->moduleSize;
  const int width = context->Width();
  const int height = context->Height();
  int target = targets.back();
  const auto endOf = [&](const GroupLineSegment& g) { return atFront ? g.Front() : g.Back(); };
  const auto reachedEnd = [&](QVPoint n, QVPoint end) {
    return atFront ? Main(n, family) <= Main(end, family) : Main(n, family) >= Main(end, family);
  };
  QVPoint current = endOf(*this);
  QVPoint previous = current;
  QVPoint targetEnd = endOf(groups[target]);
  // A position computed a second time ends the walk, so a field that leads in a circle cannot keep
  // it going.
  std::set<std::pair<int, int>> visited;
  // Without a field there is no direction to walk in.
  while (context->orientationField) {
    int angle = context->orientationField->GetOrientationAt(current, family, nullptr);
    // The field's direction is turned round for a walk toward the front: 10 degrees become 190,
    // and 270 become 90.
    if (atFront) angle = (angle + 180) % 360;
    QVPoint next = QV_LineSegmentEnhanced(current, angle, MathUtils::trunc(moduleSize)).End();
    if (!visited.insert({next.x, next.y}).second) break;

    // Past the end of its target the walk needs another guide. With targets {4, 7, 9} and k = 1 it
    // starts beside 9 and goes on beside 7 at k = 2, since each earlier target is taken to lie one
    // module width further off.
    if (reachedEnd(next, targetEnd)) {
      if (k >= std::ssize(targets)) break;
      for (int i = static_cast<int>(targets.size()) - 1 - k; i >= 0; --i) {
        if (targets[i] < 0 || targets[i] == target) continue;
        target = targets[i];
        targetEnd = endOf(groups[target]);
        if (!reachedEnd(next, targetEnd)) break;
        if (++k >= kMaxWidths) break;
      }
      if (k >= kMaxWidths) break;
      ++k;
    }
    const GroupLineSegment& t = groups[target];
    // The field gives only the advance along the family; the position across it is tied to the
    // target. With a module of 8, k = 1 and the target at 50, the walk runs at 58 when `side` is
    // true and at 42 otherwise.
    CrossOf(next, family) = static_cast<int>(static_cast<float>(2 * side - 1) * static_cast<float>(k) * moduleSize +
                                             static_cast<float>(t.CalcCrossCoordinateExtended(Main(next, family))));
    if (!InImage(next, width, height)) break;

    const QV_Quad box = SquareAround(next, MathUtils::round(moduleSize));
    std::vector<int> candidates;
    for (const int line : QueryLinesInBox(*context, box)) {
      const int g = infos[line].groupIndex;
      if (infos[line].segment->GetLineDirectionStatus() != family || g < 0 || g == parent) continue;
      // The end of the other group that faces the walk must lie in the box and on the walk's side
      // of the target. A negative coordinate means the target gives no answer there.
      const QVPoint facing = atFront ? groups[g].Back() : groups[g].Front();
      if (!Inside(box, facing)) continue;
      const int c = t.CalcCrossCoordinateExtended(Main(facing, family));
      if (c >= 0 && (c < Cross(facing, family)) == side) candidates.push_back(g);
    }
    SortAndUnique(candidates);
    // Tying the position to the target can bring the walk back to one of its last two places;
    // without this stop it could swing between them.
    if (next == current || next == previous) break;
    previous = current;
    current = next;
    if (candidates.empty()) continue;

    // The spacing to keep is measured afresh in each round because merging changes the group. If
    // the two groups do not overlap, their lines at one shared end stand in for them.
    float reference = t.CalcMeanDistanceToGroup(*this);
    if (reference < 0) reference = CalcMeanDistanceToGroup(t);
    if (reference < 0) {
      const bool firstLines = Main(Front(), family) < Main(t.Front(), family);
      const QV_ContourLine& own = firstLines ? Line(0) : Line(static_cast<int>(lineIndices.size()) - 1);
      const QV_ContourLine& theirs = firstLines ? t.Line(0) : t.Line(static_cast<int>(t.lineIndices.size()) - 1);
      reference = theirs.CalcDistanceToPoint(own.GetMidPoint());
    }
    const QVPoint ownEnd = endOf(*this);
    const QV_ContourLine& ownLine = atFront ? Line(0) : Line(static_cast<int>(lineIndices.size()) - 1);
    std::vector<std::pair<int, int>> scored;  // (group, score)
    for (const int g : candidates) {
      const GroupLineSegment& other = groups[g];
      const QV_ContourLine& l = atFront ? other.Line(static_cast<int>(other.lineIndices.size()) - 1) : other.Line(0);
      const QV_ContourLine& lt = atFront ? t.Line(0) : t.Line(static_cast<int>(t.lineIndices.size()) - 1);
      float d = t.CalcMeanDistanceToGroup(other);
      if (d < 0) {
        const float first = lt.CalcDistanceToPoint(l.GetMidPoint());
        const float second = l.CalcDistanceToPoint(lt.GetMidPoint());
        // Without overlap the distance depends on which line is extended, so the value nearer to
        // the expected spacing is taken.
        d = std::abs(second - reference) < std::abs(first - reference) ? second : first;
      }
      int score = 0;
      if (d >= 0 && reference > 0) {
        // Deviation counts twice, relative to the reference and in modules: with a reference and
        // module of 10, a distance of 12 gives 80 - 5 = 75.
        score = static_cast<int>(
            static_cast<float>(std::max(
                0, kGroupBridgesFullScore - MathUtils::round(std::abs(d / reference - 1) * kGroupBridgesFullScore))) -
            25 * std::abs(d - reference) / moduleSize);
        const float widths = static_cast<float>(k) * moduleSize;
        // Without widths there is no spacing to compare with.
        if (score <= kMergeScore && k > 0 && (relaxed || (k < 2 && reference / widths > 0.8f))) {
          const float weight = relaxed ? 35.0f : 25.0f;
          score = static_cast<int>(
              static_cast<float>(std::max(
                  0, kGroupBridgesFullScore - MathUtils::round(std::abs(d / widths - 1) * kGroupBridgesFullScore))) -
              weight * std::abs(d - widths) / moduleSize);
        }
        if (d < moduleSize && l.GetRealLength() > 0.6f * moduleSize) score += 25;
        if (other.lineIndices.size() == 1 && l.GetRealLength() < 0.5f * moduleSize) score -= 25;
        // The cap at 99 leaves 100 to the direct continuation below, which therefore sorts ahead
        // of the other candidates.
        score = std::clamp(score, 0, 99);
        const QVPoint facing = atFront ? l.End() : l.Start();
        const QVPoint delta = facing - ownEnd;
        // Two lines of fair length whose ends nearly touch, with little offset along at least one
        // axis, continue each other whatever the spacing says.
        if (MathUtils::trunc(ownEnd.DistanceTo(facing)) < 0.5f * moduleSize &&
            ownLine.GetRealLength() > 0.6f * moduleSize && l.GetRealLength() > 0.6f * moduleSize &&
            static_cast<float>(std::min(std::abs(delta.x), std::abs(delta.y))) < 0.4f * moduleSize) {
          score = kGroupBridgesFullScore;
        }
      }
      scored.emplace_back(g, score);
    }
    SortBestFirst(scored, [](const std::pair<int, int>& s) { return s.second; });
    if (scored.front().second > kMergeScore) {
      const int best = scored.front().first;
      MergeGroup(best, atFront);
      // The walk goes on from the outer end of the merged group, while the visited positions are
      // kept.
      current = atFront ? groups[best].Front() : groups[best].Back();
    }
  }
  return true;
}

}  // namespace quorvex::qcr
