// The geometry of line groups, their tracers and the chains that decide which group continues which.

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "codemodel/geometry.h"
#include "platform/core/math_utils.h"
#include "rectify/group_axes.h"
#include "rectify/line_records.h"

namespace quorvex::qcr {
namespace {

using group_axes::Cross;
using group_axes::Main;

// Crossing searches give up after this many turns of the two walkers.
constexpr int kMaxIntersectionTurns = 52;
// Groups whose mean distance is below this many modules may join.
constexpr float kJoinModules = 1.2f;
// Margin around a group's front extension within which neighbours are looked for.
constexpr float kSearchBoxModules = 0.9f;
// Of two candidates on one path, the one that runs on within half a module of the other is dropped.
constexpr float kOverlapModules = 0.5f;
// Score of a link when no companion gives a distance to judge it by.
constexpr int kNeutralScore = 50;
constexpr int kGroupGeometryFullScore = 100;
// Taken off when the group being joined has no obstacle at the joining end, since nothing shows
// that it was interrupted there.
constexpr int kOpenEndPenalty = 10;

// The coordinate across the main axis of the line through a piece at t; nothing where the piece runs across.
std::optional<double> CrossAt(const QV_LineSegmentEnhanced& piece, int family, int t) {
  const float value = family == 0 ? piece.CalcY(static_cast<float>(t)) : piece.CalcX(static_cast<float>(t));
  // A piece running straight across the family gives no finite value. Huge values are refused too,
  // because the callers convert the result to int, which is undefined outside its range.
  if (!std::isfinite(value) || std::abs(value) >= static_cast<float>(INT_MAX)) return std::nullopt;
  return value;
}

QVPoint RoundPointOf(double x, double y) { return {MathUtils::round(x), MathUtils::round(y)}; }

}  // namespace

// Front, Back and Line read the line list without a check, so the group must still have lines.
QVPoint GroupLineSegment::Front() const { return Line(0).Start(); }
QVPoint GroupLineSegment::Back() const { return Line(static_cast<int>(lineIndices.size()) - 1).End(); }
const QV_ContourLine& GroupLineSegment::Line(int position) const { return (*context->lines)[lineIndices[position]]; }

// The search starts from a copy of `parent`, so the stored index is left as it is.
int GroupLineSegment::Root() const {
  int root = parent;
  FindRootGroup(*context->groups, root);
  return root;
}

QV_LineSegmentEnhanced GroupLineSegment::Piece(int k) const {
  if (k % 2 == 0) return Line(k / 2);
  return {Line(k / 2).End(), Line(k / 2 + 1).Start()};
}

// Finds the first piece whose end reaches t. A t before the group gives the first piece and one
// beyond it the last, which lets callers extend the end lines.
int GroupLineSegment::PieceAt(int t) const {
  int k = 0;
  while (Main(Piece(k).End(), family) < t && k + 1 < PieceCount()) ++k;
  return k;
}

GroupLineSegmentTracer::GroupLineSegmentTracer(const GroupLineSegment& group) {
  // Front points are stored from the group outwards, so they are reversed here to make the whole
  // path run forward.
  m_points.assign(group.frontPoints.rbegin(), group.frontPoints.rend());
  for (size_t i = 0; i < group.lineIndices.size(); ++i) {
    m_points.push_back(group.Line(static_cast<int>(i)).Start());
    m_points.push_back(group.Line(static_cast<int>(i)).End());
  }
  m_points.insert(m_points.end(), group.backPoints.begin(), group.backPoints.end());
}

// The cursor names the piece from its point to the next, so four points allow cursors 0 to 2. A
// step off the end leaves the cursor in place but marks the tracer invalid, and further steps are
// refused until it is reset.
bool GroupLineSegmentTracer::StepForward() {
  if (!m_valid) return false;
  m_valid = m_cursor < std::ssize(m_points) - 2;
  if (m_valid) ++m_cursor;
  return m_valid;
}

bool GroupLineSegmentTracer::StepBack() {
  if (!m_valid) return false;
  m_valid = m_cursor > 0;
  if (m_valid) --m_cursor;
  return m_valid;
}

// A group merged into another has no lines left; its queries answer "no answer" rather than read a line.
int GroupLineSegment::CalcCrossCoordinate(int t) const {
  // Outside the path, extension points included, the coordinate of the nearest end is returned.
  // Inside it the piece that reaches t is interpolated.
  if (lineIndices.empty()) return -1;
  const QVPoint first = frontPoints.empty() ? Front() : frontPoints.back();
  const QVPoint last = backPoints.empty() ? Back() : backPoints.back();
  if (t < Main(first, family)) return Cross(first, family);
  if (t > Main(last, family)) return Cross(last, family);
  GroupLineSegmentTracer walker(*this);
  while (Main(walker.PieceEnd(), family) < t) {
    if (!walker.StepForward()) return -1;
  }
  const std::optional<double> cross = CrossAt(walker.Piece(), family, t);
  // The value is truncated here, while the extended query below rounds it: 12.7 gives 12 here and
  // 13 there.
  return cross ? static_cast<int>(*cross) : -1;
}

// Unlike the query above, this one does not hold the end value outside the group: it extends the
// end line by up to one module, then follows the extension points, and answers -1 beyond them.
int GroupLineSegment::CalcCrossCoordinateExtended(int t) const {
  if (lineIndices.empty()) return -1;
  const int step = context->moduleSizeRounded;
  const int a = Main(Front(), family);
  const int b = Main(Back(), family);
  std::optional<double> cross;
  // With the group from 20 to 80 and a module of 8, a t of 85 lies on the prolonged last line,
  // while 95 needs the back points.
  if (a - step <= t && t <= b + step) {
    cross = CrossAt(Piece(PieceAt(t)), family, t);
  } else {
    const bool beyondBack = t > b + step;
    const std::vector<QVPoint>& points = beyondBack ? backPoints : frontPoints;
    QVPoint previous = beyondBack ? Back() : Front();
    const auto reached = [&](QVPoint p) { return beyondBack ? Main(p, family) >= t : Main(p, family) <= t; };
    // The search also records the last point passed, so it depends on the points being visited in
    // order, nearest to the group first.
    const auto next = std::ranges::find_if(points, [&](QVPoint p) {
      if (reached(p)) return true;
      previous = p;
      return false;
    });
    if (next == points.end()) return -1;
    cross = CrossAt({previous, *next}, family, t);
  }
  return cross ? MathUtils::round(*cross) : -1;
}

// Gives -1 for a point before the front or behind the back along the main axis, so a negative
// result means no overlap and not a distance.
float GroupLineSegment::CalcDistanceToPoint(QVPoint point) const {
  if (lineIndices.empty()) return -1.0f;
  const int t = Main(point, family);
  if (t < Main(Front(), family) || t > Main(Back(), family)) return -1.0f;
  return CalcDistanceFromPointToSegment(point, Piece(PieceAt(t)));
}

// Averages over the midpoints of the other group's lines that fall within this group's span: 8, no
// answer and 10 give 9. The result is not symmetric; with a short group beside a long one, one
// direction can give -1 where the other has an answer.
float GroupLineSegment::CalcMeanDistanceToGroup(const GroupLineSegment& other) const {
  float sum = 0;
  int count = 0;
  for (int i = 0; i < std::ssize(other.lineIndices); ++i) {
    const float d = CalcDistanceToPoint(other.Line(i).GetMidPoint());
    if (d < 0) continue;
    sum += d;
    ++count;
  }
  return count ? sum / static_cast<float>(count) : -1.0f;
}

// Gaps between the lines count as well, so this is the length of the whole path from front to
// back.
float GroupLineSegment::CalcTracedLength() const {
  if (lineIndices.empty()) return 0.0f;
  float length = 0;
  for (int k = 0; k < PieceCount(); ++k) length += Piece(k).GetRealLength();
  return length;
}

bool GroupLineSegment::GetPointAtFraction(float t, QVPoint& point) const {
  if (t < 0 || t > 1 || lineIndices.empty()) return false;
  // The length includes the gaps, so the point may fall between two lines.
  const float target = CalcTracedLength() * t;
  float sum = 0;
  for (int k = 0; k < PieceCount(); ++k) {
    const QV_LineSegmentEnhanced piece = Piece(k);
    const float length = piece.GetRealLength();
    sum += length;
    if (sum < target) continue;
    // A piece of no length (a gap between touching lines) is its own end point; interpolating over it would divide
    // by zero.
    if (length <= 0) {
      point = piece.End();
      return true;
    }
    // This is the distance left to the end of the piece, and it weighs the start point. With a
    // length of 10 and 3 left, the result is 0.7 of the end plus 0.3 of the start.
    const float x = sum - target;
    const QVPointF a = ToFloat(piece.Start());
    const QVPointF b = ToFloat(piece.End());
    point = RoundPointOf((b.x * (length - x) + a.x * x) / length, (b.y * (length - x) + a.y * x) / length);
    return true;
  }
  return false;
}

// Places points along the lines alone; gaps add no length. The fractions are steps from point to
// point, not positions: {0.25, 0.25, 0.5} over 40 pixels gives points at 0, 10, 20 and the end.
// Without fractions or lines `out` is left untouched.
void GroupLineSegment::ResamplePoints(const std::vector<QV_ContourLine>& lines, std::vector<QVPoint>& out,
                                      const std::vector<float>& fractions) const {
  const int n = static_cast<int>(fractions.size());
  if (n == 0 || lineIndices.empty()) return;
  float total = 0;
  for (const int line : lineIndices) total += lines[line].GetRealLength();
  out.assign(n + 1, QVPoint());
  out[0] = lines[lineIndices.front()].Start();
  float target = total * fractions[0];
  float sum = 0;
  int k = 1;
  for (const int index : lineIndices) {
    const QV_ContourLine& line = lines[index];
    const float length = line.GetRealLength();
    // A loop rather than a test, because one long line can hold several of the points.
    while (sum + length >= target && k < n) {
      // A line of no length places the point at its start rather than divide by zero.
      const float share = length > 0 ? (target - sum) / length : 0.0f;
      out[k] = RoundPointOf(line.Start().x + line.Delta().x * share, line.Start().y + line.Delta().y * share);
      target += total * fractions[k];
      ++k;
    }
    sum += length;
  }
  // The last point is set directly, so rounding in the running sum cannot move it off the group's
  // end.
  out[n] = lines[lineIndices.back()].End();
}

// Two walkers take turns, each moving along its own group toward the place where the other group
// lies, until their pieces cross. This group's tracer is kept for the next call. On failure the
// point is the midpoint of the piece reached, or INT_MIN twice when the groups share a family or
// one has no lines.
bool GroupLineSegment::CalcIntersection(const GroupLineSegment& other, QVPoint& point) {
  if (family == other.family || lineIndices.empty() || other.lineIndices.empty()) {
    point = {INT_MIN, INT_MIN};
    return false;
  }
  if (!tracer) tracer = std::make_shared<GroupLineSegmentTracer>(*this);
  GroupLineSegmentTracer& a = *tracer;
  // The other group's walker is a copy, so its stored tracer stays where it was.
  GroupLineSegmentTracer b = other.tracer ? *other.tracer : GroupLineSegmentTracer(other);
  // A walker that ran off its path earlier refuses to step, so it starts again.
  if (!a.IsValid()) a.Reset();
  if (!b.IsValid()) b.Reset();
  const int f = family;
  // One turn of a walker along its own main axis toward the crossing with the other group.
  const auto turn = [](GroupLineSegmentTracer& walker, const GroupLineSegmentTracer& across,
                       const GroupLineSegment& acrossGroup, int axis) {
    const int start = walker.Cursor();
    const QVPoint q = walker.PieceEnd();
    // Where the other group lies along this walker's axis, taken at the walker's present
    // coordinate across it.
    const int c = acrossGroup.CalcCrossCoordinateExtended(q[1 - axis]);
    if (c > q[axis]) {
      while (walker.PieceEnd()[axis] < c && walker.StepForward()) {
      }
    }
    const std::optional<QVPoint> crossing = IntersectLineSegments(walker.Piece(), across.Piece());
    // If the crossing lies before the start of the current piece, the walker has gone too far and
    // takes one step back. That step is undone when the piece before does not advance along the
    // axis.
    if (crossing && (*crossing)[axis] < walker.Points()[walker.Cursor()][axis] && walker.StepBack()) {
      const QV_LineSegmentEnhanced piece = walker.Piece();
      if (piece.End()[axis] <= piece.Start()[axis]) walker.StepForward();
    }
    return walker.Cursor() != start;
  };
  bool aMoved = true;
  bool bMoved = true;
  for (int turns = 0; turns < kMaxIntersectionTurns; ++turns) {
    if (turns % 2 == 0) {
      aMoved = turn(a, b, other, f);
    } else {
      bMoved = turn(b, a, *this, 1 - f);
    }
    if (!a.IsValid() && !b.IsValid()) break;
    // One standing walker is not enough to stop, because the other's move may give it a new goal;
    // both must have stood still in their latest turns.
    if (turns > 0 && !aMoved && !bMoved) break;
  }
  if (const std::optional<QVPoint> crossing = IntersectLineSegments(a.Piece(), b.Piece())) {
    point = *crossing;
    return true;
  }
  point = a.Piece().GetMidPoint();
  return false;
}

// Collects what may continue this group at its front and the clean groups running beside it, which
// later serve as a measure of spacing. Both come from the obstacles met in front and from a search
// along the front extension.
bool GroupLineSegment::FindNeighbourCandidates() {
  std::vector<GroupLineSegment>& groups = *context->groups;
  const float moduleSize = context->moduleSize;
  const int root = Root();
  for (const int obstacle : frontObstacles) {
    int r = obstacle;
    FindRootGroup(groups, r);
    if (r < 0 || r == root) continue;
    // An obstacle without obstacles of its own is a companion. An obstructed one is a possible
    // continuation only if it ends before this group starts.
    if (groups[r].HasNoObstacles()) {
      companions.push_back(r);
    } else if (Main(groups[r].Back(), family) < Main(Front(), family)) {
      frontCandidates.push_back(r);
    }
  }
  // Without a front extension there is no area to search; what the obstacles gave is kept.
  if (frontPoints.empty()) return false;

  const QVPoint far = frontPoints.back();
  const QVPoint start = Front();
  const int m = MathUtils::round(kSearchBoxModules * moduleSize);
  // The box runs from the outermost front point to the group's front, widened by the margin. Its
  // side edges follow the two points across the family, so it leans with the extension.
  const QV_Quad box = family == 0 ? QV_Quad(QVPoint(far.x - m, far.y - m), QVPoint(start.x + m, start.y - m),
                                            QVPoint(start.x + m, start.y + m), QVPoint(far.x - m, far.y + m))
                                  : QV_Quad(QVPoint(far.x - m, far.y - m), QVPoint(far.x + m, far.y - m),
                                            QVPoint(start.x + m, start.y + m), QVPoint(start.x - m, start.y + m));
  const std::vector<QVPoint> cells = box.GetAllPixels(context->lineIndexLevel, context->Width(), context->Height());
  const std::vector<LineInfo>& infos = *context->lineInfos;
  int nearest = -1;
  float nearestDistance = 100000.0f;
  for (const QVPoint cell : cells) {
    for (const QVSpatialIndexOfLines::Entry& entry : context->lineIndex->EntriesInCell(cell)) {
      const LineInfo& info = infos[entry.line];
      const int g = info.groupIndex;
      if (!info.usable || g < 0 || g == parent) continue;
      const GroupLineSegment& other = groups[g];
      // Groups of a single line are passed over, as are those with obstacles.
      if (other.family != family || !other.HasNoObstacles() || other.lineIndices.size() < 2) continue;
      const float d = other.CalcMeanDistanceToGroup(*this);
      // Zero and the negative no-answer value are both excluded. With a module of 10 the group
      // must lie nearer than 12 pixels.
      if (d > 0 && d < kJoinModules * moduleSize && d < nearestDistance) nearestDistance = d, nearest = g;
    }
  }
  const SimpleSpatialIndexForPoint& points = *context->pointIndex;
  for (const QVPoint cell : cells) {
    // The cells come from the grid of the line index and may exceed the blocks of the point index.
    if (cell.y >= points.BlockRows() || cell.x >= points.BlockCols()) continue;
    for (const SimpleSpatialIndexForPoint::PointEntry& entry : points.PointsInBlock(cell.y, cell.x)) {
      const int g = entry.groupIndex;
      if (g < 0 || g == root || groups[g].family != family) continue;
      // A block can reach beyond the box, so the point itself is tested.
      if (box.CalcPointPositionRelation(entry.point, 1) == QuadRelation::Outside) continue;
      if (groups[g].HasNoObstacles()) companions.push_back(g);
      const QVPoint p = entry.point;
      // Only the back end of another group can meet this front. An end on the outermost pixel row
      // or column of the image is not taken as interrupted.
      if (!entry.isFront && p.x > 0 && p.x < context->Width() - 1 && p.y > 0 && p.y < context->Height() - 1) {
        frontCandidates.push_back(g);
      }
    }
  }
  SortAndUnique(frontCandidates);
  // The link is entered on the other side too, because chains are walked in both directions.
  // Duplicates are removed first, so each candidate receives this root once here.
  for (const int candidate : frontCandidates) groups[candidate].backCandidates.push_back(root);
  if (companions.empty()) {
    // The nearest clean group serves only when no companion was found directly.
    if (nearest >= 0) companions.push_back(nearest);
  } else {
    SortAndUnique(companions);
  }
  return true;
}

// Signed distance across the axis from b to a near the middle of their common stretch; 0 when
// either is empty.
int CalcPolylineOffset(const std::vector<QVPoint>& a, const std::vector<QVPoint>& b, int axis) {
  if (a.empty() || b.empty()) return 0;
  const int cross = 1 - axis;
  const int aFirst = a.front()[axis], aLast = a.back()[axis];
  const int bFirst = b.front()[axis], bLast = b.back()[axis];
  // Spans of 0 to 40 and 20 to 60 give (40 + 20) / 2 = 30. Spans that do not meet give the middle
  // of the gap between them.
  const int mid = (std::min(std::max(aFirst, aLast), std::max(bFirst, bLast)) +
                   std::max(std::min(aFirst, aLast), std::min(bFirst, bLast))) /
                  2;
  // The first point past the middle, seen from the polyline's first point.
  const auto crossingValue = [&](const std::vector<QVPoint>& line) {
    // The value is that of an actual point, not interpolated, and the last point serves when the
    // line does not pass the middle. It works for polylines running either way.
    const bool firstBelow = line.front()[axis] < mid;
    const auto past = std::ranges::find_if(line, [&](QVPoint p) { return (p[axis] < mid) != firstBelow; });
    return (past == line.end() ? line.back() : *past)[cross];
  };
  return crossingValue(a) - crossingValue(b);
}

// Follows the consequences of joining two groups: if A takes B, another group C that could have
// joined B needs a partner D, and so on. Turns alternate between pairs that are linked and scored
// and pairs that are passed over. With `scoring` false the first pair is passed over.
void GroupLineSegment::TraceConnectionChain(int from, int to, bool scoring, std::vector<ConnectionLink>& chain) const {
  const std::vector<GroupLineSegment>& groups = *context->groups;
  const float moduleSize = context->moduleSize;
  const size_t sizeOnEntry = chain.size();
  int current = from;
  int next = to;
  int previous = -1;
  bool side = true;  // the link joins the current group's front to the next one's back
  const auto inChain = [&](int g) {
    return std::ranges::any_of(chain, [&](const ConnectionLink& l) { return l.frontGroup == g || l.backGroup == g; });
  };
  // Every turn moves to a group that is not yet linked, so the walk ends; the bound only guards a broken forest.
  for (size_t turns = 0; turns <= 2 * groups.size() + 2; ++turns) {
    if (scoring) {
      // A companion running beside both groups should be equally far from each: a difference of
      // 0.3 of a module scores 70. The companion is the first one of the current group, or of the
      // next if the current has none.
      int score = kNeutralScore;
      const std::vector<int>& companionList =
          groups[current].companions.empty() ? groups[next].companions : groups[current].companions;
      if (!companionList.empty() && companionList.front() != -1) {
        const GroupLineSegment& companion = groups[companionList.front()];
        const float dc = companion.CalcMeanDistanceToGroup(groups[current]);
        const float dn = companion.CalcMeanDistanceToGroup(groups[next]);
        if (dc >= 0 && dn >= 0) {
          score = std::max(
              0, kGroupGeometryFullScore - MathUtils::round(std::abs(dc - dn) * kGroupGeometryFullScore / moduleSize));
        }
      }
      // A link that does not fit at all ends the chain, but the first link is kept so that the
      // chain still stands for its candidate.
      if (!chain.empty() && score == 0) break;
      if (side) {
        if (groups[next].backObstacles.empty()) score -= kOpenEndPenalty;
        // The group joined at its front comes first in the link, whichever way the walk is going.
        chain.push_back({current, next, score});
      } else {
        if (groups[next].frontObstacles.empty()) score -= kOpenEndPenalty;
        chain.push_back({next, current, score});
      }
    }
    previous = current;
    current = next;
    next = -1;
    // The walk now looks at the same end of the group just reached, where the previous group
    // arrived, for others that compete for it or could join it.
    side = !side;
    scoring = !scoring;

    const GroupLineSegment& cur = groups[current];
    const GroupLineSegment& prev = groups[previous];
    const std::vector<int>& candidates = side ? cur.frontCandidates : cur.backCandidates;
    const std::vector<QVPoint>& pc = side ? cur.frontPoints : cur.backPoints;
    const std::vector<QVPoint>& pp = side ? prev.backPoints : prev.frontPoints;
    int bestOffset = 999999;
    for (const int candidate : candidates) {
      int r = candidate;
      FindRootGroup(groups, r);
      if (r < 0 || r == previous || inChain(r)) continue;
      const GroupLineSegment& other = groups[r];
      if ((side ? other.backObstacles : other.frontObstacles).empty()) continue;
      const std::vector<QVPoint>& pr = side ? other.backPoints : other.frontPoints;
      // If the next pair is to be linked, the candidate and the current group must lie on the same
      // side of the previous one. If it is to be passed over, the current group must lie between
      // the other two.
      const int o1 = CalcPolylineOffset(pr, scoring ? pp : pc, family);
      const int o2 = CalcPolylineOffset(pp, pc, family);
      if ((o1 < 0) == (o2 < 0)) continue;
      // Of the candidates left, the one nearest to the previous group's extension is followed.
      const int offset = std::abs(CalcPolylineOffset(pr, pp, family));
      if (offset < bestOffset) bestOffset = offset, next = r;
    }
    if (next < 0) break;
  }
  if (chain.size() > sizeOnEntry) {
    const GroupLineSegment& cur = groups[current];
    if (!(side ? cur.frontObstacles : cur.backObstacles).empty()) {
      int& score = chain.back().score;
      // An obstructed end decides the last score. If the group still needed a partner and none was
      // found, 70 falls to 35; if it was just linked and nobody else competes for it, 70 rises to
      // the cap of 100.
      score = scoring ? score / 2 : std::min(score * 2, kGroupGeometryFullScore);
    }
  }
}

// Builds one chain for each group that could continue this one at its front and sorts them by
// total score, lowest first, so the best is at the back. The candidate lists of the groups must be
// filled before.
bool GroupLineSegment::BuildConnectionChains(std::vector<ConnectionChain>& out) {
  const std::vector<GroupLineSegment>& groups = *context->groups;
  const int step = context->moduleSizeRounded;
  const int start = Main(Front(), family);
  std::vector<int> candidates;
  // Candidates may have been merged since they were collected, so each is replaced by its root,
  // and duplicates that arise are removed below.
  for (const int candidate : frontCandidates) {
    int r = candidate;
    FindRootGroup(groups, r);
    // A group that ends after this one starts overlaps it rather than continuing it.
    if (r >= 0 && start >= Main(groups[r].Back(), family) - step) candidates.push_back(r);
  }
  SortAndUnique(candidates);
  // The chain walk reads this member, so the reduced list is stored before any chain is traced.
  frontCandidates = candidates;

  if (candidates.size() == 2) {
    const GroupLineSegment& first = groups[candidates[0]];
    const GroupLineSegment& second = groups[candidates[1]];
    const int lastStart = Main(first.Line(static_cast<int>(first.lineIndices.size()) - 1).Start(), family);
    // The order is judged by where the last line of one starts, not where it ends, so the two
    // groups may overlap a little.
    const bool firstIsBefore = lastStart <= Main(second.Front(), family);
    const int before = firstIsBefore ? candidates[0] : candidates[1];
    const int after = firstIsBefore ? candidates[1] : candidates[0];
    const GroupLineSegment& b = groups[before];
    const GroupLineSegment& a = groups[after];
    // How near the first point that one group adds over the other's end line lies to that line.
    const auto nearness = [&](const std::vector<QVPoint>& points, const QV_ContourLine& line) {
      const int low = std::min(Main(line.Start(), family), Main(line.End(), family));
      const int high = std::max(Main(line.Start(), family), Main(line.End(), family));
      const auto over =
          std::ranges::find_if(points, [&](QVPoint p) { return low <= Main(p, family) && Main(p, family) <= high; });
      // No point over the line counts as infinitely far, so it cannot make the two look like one
      // path.
      return over == points.end() ? FLT_MAX : std::abs(line.CalcDistanceToPoint(*over));
    };
    const float d1 = nearness(a.frontPoints, b.Line(static_cast<int>(b.lineIndices.size()) - 1));
    const float d2 = nearness(b.backPoints, a.Line(0));
    // When either extension runs into the other group's end line, both lie on one path, and the
    // later group is the one this group would meet first.
    if (std::min(d1, d2) < kOverlapModules * context->moduleSize) candidates = {after};
  }

  const int root = Root();
  for (const int candidate : candidates) {
    ConnectionChain chain;
    TraceConnectionChain(root, candidate, true, chain.links);
    // Taking one candidate leaves the others without this group, so each is followed to the
    // partner it could find instead. These links go into the same chain, which keeps a group from
    // being used twice.
    for (const int other : candidates) {
      if (other != candidate) TraceConnectionChain(root, other, false, chain.links);
    }
    for (const ConnectionLink& link : chain.links) chain.totalScore += link.score;
    out.push_back(std::move(chain));
  }
  // Chains already in `out` are sorted along with the new ones, and equal totals keep their order.
  std::ranges::stable_sort(out, std::less<>(), &ConnectionChain::totalScore);
  return true;
}

}  // namespace quorvex::qcr
