/*
 * Decides whether doubtful cells of a dotted symbol hold a mark, by weighing the shape of the
 * contours round their centres. A cell widened by about a quarter on each side is cropped, and a
 * DotJudge collects points for "set" and "clear" from the crop. Contours are first cut into arcs
 * at their bounding box; arcs, boxes and nearest points are then scored. Judgements that need all
 * contours follow that loop, the coverage gap last because it reads the scores so far. Grey values
 * are consulted only when the shape does not favour "set", and a final tie means clear.
 */
#include "symbology/dpm/dot_shape.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "codemodel/geometry.h"
#include "platform/analysis/contours.h"

namespace quorvex::qcr::dpm {
namespace {

// Shorter contours are ignored altogether: they add no arcs, no coverage and no nearest point.
constexpr int kMinContourPoints = 7;
// Scores are only ever added, to the set or the clear side. Enclosure and the long and cut arcs
// can count once per contour, kArcScore once per arc, so several contours can outweigh a single
// opposing vote.
constexpr float kEnclosureScore = 50;
constexpr float kArcScore = 50;
constexpr float kNearestPointScore = 30;
constexpr float kGapScore = 50;
constexpr float kGreyScore = 50;
constexpr float kLongArcScore = 50;
constexpr float kCutArcScore = 30;
constexpr int kMaxCoveredGap = 110;  // degrees round the centre that a dot's contours may leave open
// Share of crop width plus height that the longest arc must exceed: an 18 by 18 crop needs more
// than 32.4, so 33 points.
constexpr float kLongArcShare = 0.9f;
constexpr double kProbeLength = 100;
// Degrees either side of 45 within which an arc's centroid counts as lying diagonally from the
// centre.
constexpr float kDiagonalTolerance = 20;
constexpr float kGreyInset = 0.25f;

// Rows and columns of the crop that a step along its border is expected on.
struct CropFrame {
  int width = 0;
  int height = 0;
  QVRect box;

  // The border is expected to be walked down the left column, right along the bottom row, up the
  // right column and left along the top row. With a height of 20, a step of dx = 1 belongs on row
  // 19 and one of dx = -1 on row 0.
  int ExpectedRow(int dx) const { return dx >= 0 ? height - 1 : 0; }
  int ExpectedColumn(int dy) const { return dy > 0 ? 0 : width - 1; }
  bool OnBox(QVPoint p) const {
    return p.x == box.x || p.x == box.Right() - 1 || p.y == box.y || p.y == box.Bottom() - 1;
  }
  bool OnBorder(QVPoint p) const { return p.x == 0 || p.x == width - 1 || p.y == 0 || p.y == height - 1; }
};

// A cyclic view of a contour. It owns neither the points nor the frame, so both must outlive it.
class ContourWalk {
 public:
  ContourWalk(std::span<const QVPoint> points, const CropFrame& frame) : m_points(points), m_frame(frame) {}
  int size() const { return static_cast<int>(m_points.size()); }
  // Indices wrap both ways, so callers may run past the end or ask for k - 1 at the start: with 8
  // points, -1 gives point 7 and 9 gives point 1. The contour must not be empty.
  QVPoint At(int k) const { return m_points[((k % size()) + size()) % size()]; }
  QVPoint Step(int k) const { return At(k) - At(k - 1); }

  // Whether point k, reached from k - 1, keeps to the border in the walking direction; may turn the direction.
  bool FollowsBorder(int k, QVPoint& direction) const {
    const QVPoint step = Step(k);
    bool follows = true;
    if (direction.x != 0) {
      if (step.x != direction.x) direction = step;
      follows = follows && At(k).y == m_frame.ExpectedRow(direction.x);
    }
    // This reads the direction as the block above may just have replaced it, so a turn from a
    // sideways to an upright step is checked against a row and a column.
    if (direction.y != 0) {
      if (step.y != direction.y) direction = step;
      follows = follows && At(k).x == m_frame.ExpectedColumn(direction.y);
    }
    return follows;
  }

  // A point on the border that turns back against the walking direction.
  bool TurnsBack(int k, QVPoint direction) const {
    const QVPoint step = Step(k);
    return (direction.x != 0 && step.x == -direction.x) || (direction.y != 0 && step.y == -direction.y);
  }

  // A border point that lies where both its own step and the walking direction expect it.
  bool KeepsExpectedSide(int k, QVPoint direction) const {
    const QVPoint step = Step(k);
    const QVPoint p = At(k);
    if (direction.x != 0) {
      if (step.x != 0 && p.y != m_frame.ExpectedRow(step.x)) return false;
      if (p.y != m_frame.ExpectedRow(direction.x)) return false;
    }
    if (direction.y != 0) {
      if (step.y != 0 && p.x != m_frame.ExpectedColumn(step.y)) return false;
      if (p.x != m_frame.ExpectedColumn(direction.y)) return false;
    }
    return true;
  }

  // Still on the box; on the border, keeping to the current direction.
  bool StaysOnEdge(int k, QVPoint direction) const {
    if (!m_frame.OnBox(At(k))) return false;
    // Box edges inside the crop carry no expected direction, so being on the box is enough there.
    if (!m_frame.OnBorder(At(k))) return true;
    const QVPoint step = Step(k);
    if (direction.x != 0 && step.x == direction.x && At(k).y != m_frame.ExpectedRow(direction.x)) return false;
    if (direction.y != 0 && step.y == direction.y && At(k).x != m_frame.ExpectedColumn(direction.y)) return false;
    return true;
  }

  const CropFrame& Frame() const { return m_frame; }

 private:
  std::span<const QVPoint> m_points;
  const CropFrame& m_frame;
};

// The first point after the stretch along the box that holds the first point on it; nothing when the whole contour
// is such a stretch.
std::optional<int> FirstArcStart(const ContourWalk& walk) {
  const int n = walk.size();
  int first = -1;
  for (int k = 0; k < n; ++k) {
    if (walk.Frame().OnBox(walk.At(k))) {
      first = k;
      break;
    }
  }
  // Without a point on the box there is no stretch to skip, and the walk may start anywhere.
  if (first < 0) return 0;
  QVPoint direction = walk.At(first + 1) - walk.At(first);
  for (int k = first + 1; k <= first + n; ++k) {
    bool continues = walk.Frame().OnBox(walk.At(k));
    if (continues && (walk.Frame().OnBorder(walk.At(k)) || walk.Frame().OnBorder(walk.At(k - 1)))) {
      continues = walk.FollowsBorder(k, direction);
    }
    // The index returned is the last point still on the stretch, so an arc begins on the box. If
    // points 2 to 5 follow the box and point 6 leaves it, the result is 5.
    if (!continues) return (k - 1) % n;
  }
  return std::nullopt;
}

}  // namespace

// Walks the contour once from the end of a stretch along the box. An arc ends where the contour
// reaches the box again or turns back on the crop's border; the following stretch along the edge
// is skipped before the next arc starts. Contours of fewer than two points, or lying wholly along
// the box, give no arcs.
ContourArcs SplitContourIntoArcs(std::span<const QVPoint> points, const QVRect& box, int cropWidth, int cropHeight) {
  ContourArcs result;
  const CropFrame frame{cropWidth, cropHeight, box};
  const ContourWalk walk(points, frame);
  const int n = walk.size();
  if (n < 2) return result;
  const std::optional<int> start = FirstArcStart(walk);
  if (!start) return result;
  int arcStart = *start;
  QVPoint direction = walk.At(arcStart + 1) - walk.At(arcStart);
  // Indices run on beyond n during the walk and are reduced only when stored, which keeps
  // comparisons and lengths simple. The walk ends when it is back at its starting point.
  const int lastVisit = *start + n;
  int k = arcStart + 1;
  while (k <= lastVisit) {
    int end = -1;
    if (frame.OnBorder(walk.At(k))) {
      if (walk.TurnsBack(k, direction)) {
        // The turning point itself is left out: the arc ends at the point before it.
        end = k - 1;
      } else if (!walk.KeepsExpectedSide(k, direction)) {
        ++k;
        continue;
      }
    }
    if (end < 0) {
      if (!frame.OnBox(walk.At(k))) {
        ++k;
        continue;
      }
      end = k;
    }
    if (end - arcStart + 1 > result.longestLength) {
      result.longestLength = (end - arcStart + 1) % n;
      result.longestIndex = static_cast<int>(result.arcs.size());
    }
    // A stored end may be smaller than its start. With 40 points, an arc from 35 to 43 is kept as
    // 35 and 3, and readers must add n to the end again.
    result.arcs.push_back({arcStart % n, end % n});
    int m = end + 1;
    while (m <= n + arcStart && walk.StaysOnEdge(m, direction)) ++m;
    if (m > n + arcStart) break;
    // The next arc starts at the last edge point, and its direction is the step that left the
    // edge. After a turn back, k can name the same point again; as the direction is now that
    // point's own step, it cannot turn back a second time and the walk moves on.
    arcStart = m - 1;
    direction = walk.At(m) - walk.At(m - 1);
    k = m;
  }
  return result;
}

namespace {

struct NearestPoint {
  QVPoint point;
  int angle = 0;
};

// What one doubtful cell's crop shows, and the evidence gathered from its contours.
class DotJudge {
 public:
  // Members are initialised in the order of their declaration, so m_width and m_height must stay
  // declared before m_radius, m_quarter and m_half, which are computed from them. For an 18 by 18
  // crop these are about 6.72, 4.75 and 9.
  DotJudge(QVMatrix binaryCrop, QVPointF centre)
      : m_binary(binaryCrop),
        m_width(binaryCrop.GetCols()),
        m_height(binaryCrop.GetRows()),
        m_centre(centre),
        m_centrePixel(static_cast<int>(centre.x), static_cast<int>(centre.y)),
        m_radius(std::hypot((m_width + 1) / 4.0f, (m_height + 1) / 4.0f)),
        m_quarter(std::max((m_width + 1) / 4.0f, (m_height + 1) / 4.0f)),
        m_half(std::min(m_width, m_height) / 2) {}

  void JudgeContours() {
    const ContourptsAndHierarchySet contours(m_binary);
    for (int c = 0; c < contours.size(); ++c) {
      const std::span<const QVPoint> points = contours.Points(c);
      if (static_cast<int>(points.size()) >= kMinContourPoints) JudgeContour(points);
    }
    // Both need the data of all contours. The gap comes last because it counts only while "set"
    // leads, and the nearest points can still change that.
    JudgeNearestPoints();
    JudgeCoverageGap();
  }

  DotShapeScores& GetScores() { return m_scores; }

 private:
  void JudgeContour(std::span<const QVPoint> points);
  void MarkCoverage(const QVRect& box);
  void AddNearestPoint(std::span<const QVPoint> points);
  void JudgeArc(std::span<const QVPoint> points, ContourArc arc, int tx, int ty);
  void JudgeLongestArc(std::span<const QVPoint> points, const ContourArcs& arcs);
  void JudgeCutArc(std::span<const QVPoint> points, const ContourArcs& arcs, const QVRect& box, int tx, int ty);
  void JudgeNearestPoints();
  void JudgeCoverageGap();
  int AngleFromCentre(QVPoint p) const { return QV_LineSegmentEnhanced(m_centrePixel, p).GetAngle(AngleDomain::Full); }
  // Clamped to 0 to 359, which keeps the index inside m_covered; a range with from above to covers
  // nothing.
  void Cover(int from, int to) {
    for (int degree = std::max(from, 0); degree <= std::min(to, 359); ++degree) m_covered[degree] = true;
  }

  QVMatrix m_binary;  // the crop, kept here: the caller hands over a temporary
  int m_width;
  int m_height;
  QVPointF m_centre;
  QVPoint m_centrePixel;
  float m_radius;
  float m_quarter;
  int m_half;
  DotShapeScores m_scores;
  // One flag per degree round the centre, shared by all contours of the crop.
  std::array<bool, 360> m_covered{};
  // One entry for each contour judged, compared with each other once the loop is done.
  std::vector<NearestPoint> m_nearest;
};

QVPoint ContourPoint(std::span<const QVPoint> points, int k) {
  const int n = static_cast<int>(points.size());
  return points[((k % n) + n) % n];
}

// Halfway from a to b in walking order, also across the end of the contour: from 30 to 14 of 40
// points it is (30 + 14 + 40) / 2 = 42, hence point 2.
int MiddleIndex(int a, int b, int n) { return a <= b ? (a + b) / 2 : ((a + b + n) / 2) % n; }

// Tells on which side of the centre an extent lies, or which crop edge it touches: 1 for high, -1
// for low, 0 when it spans the centre and touches neither. For size 18 and centre 9, 11 to 15
// gives 1 and 5 to 12 gives 0. The low side wins when both apply, so 0 to 17 gives -1.
int TouchFlag(int low, int high, float centre, int size) {
  int flag = (static_cast<float>(low) > centre || high == size - 1) ? 1 : 0;
  if (centre > static_cast<float>(high) || low == 0) flag = -1;
  return flag;
}

int Sign(int v) { return (v > 0) - (v < 0); }

void DotJudge::JudgeContour(std::span<const QVPoint> points) {
  const int n = static_cast<int>(points.size());
  const QVRect box = BoundingRectOfPoints(points);
  const int left = box.x;
  const int right = box.Right() - 1;
  const int top = box.y;
  const int bottom = box.Bottom() - 1;
  const QVPoint rounded(MathUtils::round(m_centre.x), MathUtils::round(m_centre.y));
  // The centre of a cell cut off by the image's edge can lie outside the crop, so the point is
  // checked before its pixel is read. It is the bounding box, not the contour, that must hold the
  // centre strictly inside.
  if (n > std::max(m_width, m_height) && m_binary.isValidPoint(rounded) && IsMarkPixel(m_binary.at(rounded)) &&
      static_cast<float>(left) < m_centre.x && m_centre.x < static_cast<float>(right) &&
      static_cast<float>(top) < m_centre.y && m_centre.y < static_cast<float>(bottom)) {
    m_scores.set += kEnclosureScore;
  }
  MarkCoverage(box);
  AddNearestPoint(points);
  const int tx = TouchFlag(left, right, m_centre.x, m_width);
  const int ty = TouchFlag(top, bottom, m_centre.y, m_height);
  const ContourArcs arcs = SplitContourIntoArcs(points, box, m_width, m_height);
  for (const ContourArc& arc : arcs.arcs) JudgeArc(points, arc, tx, ty);
  JudgeLongestArc(points, arcs);
  JudgeCutArc(points, arcs, box, tx, ty);
}

void DotJudge::MarkCoverage(const QVRect& box) {
  const QVPoint west(box.x, box.y + box.height / 2);
  const QVPoint east(box.x + box.width, box.y + box.height / 2);
  const QVPoint north(box.x + box.width / 2, box.y);
  const QVPoint south(box.x + box.width / 2, box.y + box.height);
  const int a1 = AngleFromCentre(west);
  const int a2 = AngleFromCentre(east);
  const int a3 = AngleFromCentre(north);
  const int a4 = AngleFromCentre(south);
  Cover(std::min(a1, a2), std::max(a1, a2));
  // A box that reaches across the centre's vertical covers the angles through 0 degrees.
  if (m_centre.x <= static_cast<float>(north.x) && std::max(a3, a4) >= 180 && std::min(a3, a4) <= 180) {
    // With a3 = 300 and a4 = 40 this marks 300 to 359 and 0 to 40, where a plain range from the
    // lower to the higher angle would mark the opposite side.
    Cover(a3, 359);
    Cover(0, a4);
  } else {
    Cover(std::min(a3, a4), std::max(a3, a4));
  }
}

void DotJudge::AddNearestPoint(std::span<const QVPoint> points) {
  // The contour has at least kMinContourPoints points here, so there is always an element to
  // dereference.
  const auto nearest = std::ranges::min_element(
      points, [&](QVPoint a, QVPoint b) { return a.DistanceTo(m_centrePixel) < b.DistanceTo(m_centrePixel); });
  m_nearest.push_back({*nearest, AngleFromCentre(*nearest)});
}

// Votes for "set" when an arc bends away from the centre and its centroid lies near it. Each
// return before the last line leaves the scores untouched, so a rejected arc is no evidence for
// "clear".
void DotJudge::JudgeArc(std::span<const QVPoint> points, ContourArc arc, int tx, int ty) {
  const int n = static_cast<int>(points.size());
  const int s = arc.start;
  // Undoes the wrap of the stored end so that the loop and the point count run forward.
  const int e = arc.end < s ? arc.end + n : arc.end;
  if (e - s + 1 < m_half) return;
  QVPointF centroid;
  for (int k = s; k <= e; ++k) {
    centroid.x += static_cast<float>(ContourPoint(points, k).x);
    centroid.y += static_cast<float>(ContourPoint(points, k).y);
  }
  centroid.x /= static_cast<float>(e - s + 1);
  centroid.y /= static_cast<float>(e - s + 1);
  const QV_LineSegmentEnhanced chord(ContourPoint(points, s), ContourPoint(points, e));
  if (tx == 0 || ty == 0) {
    if (chord.Start() == chord.End()) return;
    if (chord.CalcPointPositionStatus(m_centrePixel, 0) == LineSide::Left &&
        chord.CalcPointPositionStatus(ContourPoint(points, s + n / 2), 0) == LineSide::Right) {
      return;
    }
  }
  float distance = chord.CalcAbsDistanceToPoint(m_centrePixel);
  const QV_LineSegmentEnhanced normal(m_centrePixel, chord.GetAngle(AngleDomain::Full) + 90.0, kProbeLength);
  QVPoint foot;
  const SegmentCrossing crossing = GetLineSegmentsIntersection(normal, chord, foot);
  if (crossing != SegmentCrossing::Parallel && crossing != SegmentCrossing::Coincident) {
    // One axis is enough, because the comparisons are strict: an upright chord has the same x at
    // both ends, and only y can place the foot between them.
    const auto within = [](int v, int a, int b) { return (a < v && v < b) || (b < v && v < a); };
    if (within(foot.x, chord.Start().x, chord.End().x) || within(foot.y, chord.Start().y, chord.End().y)) {
      distance =
          static_cast<float>(std::min(m_centrePixel.DistanceTo(chord.Start()), m_centrePixel.DistanceTo(chord.End())));
    }
  }
  // Samples the arc at about a quarter, half and three quarters: from 5 to 29 the step is 6 and
  // the points are 11, 17 and 23.
  const int step = ((e - s + n) % n) / 4;
  float distanceSum = 0;
  int bulge = 0;
  for (int part = 1; part <= 3; ++part) {
    const QVPoint p = ContourPoint(points, s + part * step);
    distanceSum += static_cast<float>(p.DistanceTo(m_centrePixel));
    bulge += chord.CalcPointPositionStatus(p, 0) == LineSide::Right ? 1 : -1;
  }
  // Three votes of one each cannot cancel out, so a positive bulge means that at least two samples
  // lie right of the chord. The samples must also be, on average, no nearer to the centre than the
  // measured distance.
  if (distance > distanceSum / 3 || bulge > 0) return;
  const QVPoint centroidPixel(static_cast<int>(centroid.x), static_cast<int>(centroid.y));
  const int slant = QV_LineSegmentEnhanced(centroidPixel, m_centrePixel).GetAngle(AngleDomain::Acute);
  // A diagonal neighbour of the centre is farther away than a straight one, so it gets the longer
  // limit. A slant of 60 is 15 from 45 and uses m_radius; one of 70 uses m_quarter.
  const float limit = std::abs(slant - 45) < kDiagonalTolerance ? m_radius : m_quarter;
  if (std::hypot(centroid.x - m_centre.x, centroid.y - m_centre.y) < limit) m_scores.set += kArcScore;
}

// Votes for "clear" when a long arc, cut into chords, bends to their right at least as often as
// not.
void DotJudge::JudgeLongestArc(std::span<const QVPoint> points, const ContourArcs& arcs) {
  const int n = static_cast<int>(points.size());
  if (arcs.arcs.empty() || static_cast<float>(arcs.longestLength) <= kLongArcShare * (m_width + m_height)) return;
  const ContourArc arc = arcs.arcs[arcs.longestIndex];
  const QV_LineSegmentEnhanced toEnd(ContourPoint(points, arc.end), m_centrePixel);
  const QV_LineSegmentEnhanced toStart(ContourPoint(points, arc.start), m_centrePixel);
  const int alpha = toEnd.CalcAngleBetweenLines(toStart, AngleDomain::Full);
  // Both ends seen in one direction from the centre tell nothing about how the arc bends.
  if (alpha == 0) return;
  // Each part spans about the angle left open between the arc's ends: alpha = 60 gives 300 / 60 =
  // 5 parts, while alpha = 150 gives 1.4, rounded to 1, which is too few to judge.
  const int parts = MathUtils::round(static_cast<double>(360 - alpha) / alpha);
  if (parts <= 1) return;
  const float step = static_cast<float>(arcs.longestLength) / static_cast<float>(parts);
  const int s = arc.start;
  const int e = arc.end < s ? arc.end + n : arc.end;
  const float last = static_cast<float>(e - 1);
  // The arc is cut by a fractional step, capped near its end. From s = 4 to e = 48 with 45 points
  // and 5 parts, the cuts fall at 13, 22, 31, 40 and 47.
  float position = static_cast<float>(s) + step;
  int partStart = s;
  int inward = 0;
  int outward = 0;
  for (int part = 0; part < parts; ++part) {
    const int a = partStart % n;
    const int b = MathUtils::round(std::min(position, last)) % n;
    partStart = static_cast<int>(position) % n;
    position = std::min(position + step, last);
    const QV_LineSegmentEnhanced chord(ContourPoint(points, a), ContourPoint(points, b));
    (chord.CalcPointPositionStatus(ContourPoint(points, MiddleIndex(a, b, n)), 0) == LineSide::Right ? inward
                                                                                                     : outward) += 10;
  }
  if (outward <= inward) m_scores.clear += kLongArcScore;
}

// Looks at contours that touch the crop's edge and lie off the centre along exactly one axis. A
// run of arcs whose middle is on the centre's side of its chord bends towards the centre and
// counts for "clear".
void DotJudge::JudgeCutArc(std::span<const QVPoint> points, const ContourArcs& arcs, const QVRect& box, int tx,
                           int ty) {
  const int n = static_cast<int>(points.size());
  const bool touchesCrop =
      box.x == 0 || box.Right() - 1 == m_width - 1 || box.y == 0 || box.Bottom() - 1 == m_height - 1;
  if (!touchesCrop || (tx != 0) == (ty != 0) || arcs.arcs.empty()) return;
  const auto signs = [&](const ContourArc& arc) {
    const QVPoint extent = ContourPoint(points, arc.end) - ContourPoint(points, arc.start);
    return QVPoint(Sign(extent.x), Sign(extent.y));
  };
  const QVPoint first = signs(arcs.arcs[0]);
  if ((ty == -1 && first.x < 0) || (ty == 1 && first.x > 0) || (tx == -1 && first.y > 0) || (tx == 1 && first.y < 0)) {
    return;
  }
  // The run is followed along the axis on which the contour is not off to one side: y when tx is
  // set, x otherwise.
  const auto compared = [&](QVPoint sign) { return tx != 0 ? sign.y : sign.x; };
  const int runStart = arcs.arcs[0].start;
  int runEnd = 0;
  // Later arcs join while they head the same way as the first; signs 1, 1, -1 make a run of the
  // first two.
  for (size_t k = 1; k < arcs.arcs.size() && compared(signs(arcs.arcs[k])) == compared(first); ++k) {
    runEnd = arcs.arcs[k].end;
  }
  if (arcs.arcs.size() < 2 || runStart == runEnd) return;
  const QV_LineSegmentEnhanced chord(ContourPoint(points, runStart), ContourPoint(points, runEnd));
  if (chord.CalcPointPositionStatus(ContourPoint(points, MiddleIndex(runStart, runEnd, n)), 0) ==
      chord.CalcPointPositionStatus(m_centrePixel, 0)) {
    m_scores.clear += kCutArcScore;
  }
}

void DotJudge::JudgeNearestPoints() {
  const int m = static_cast<int>(m_nearest.size());
  // Four contours are the least that are judged as a ring round the centre.
  if (m <= 3) return;
  // Sorting by angle makes list neighbours neighbours round the centre, which the chords below
  // rely on.
  std::ranges::stable_sort(m_nearest, {}, &NearestPoint::angle);
  int inward = 0;
  int outward = 0;
  for (int k = 0; k < m; ++k) {
    const QV_LineSegmentEnhanced chord(m_nearest[(k - 1 + m) % m].point, m_nearest[(k + 1) % m].point);
    if (chord.CalcPointPositionStatus(m_nearest[k].point, 0) == LineSide::Right) {
      // An inward point weighs three outward ones and a tie goes to "clear". One inward point
      // among four gives 30 against 30, so clear; among five it gives 30 against 40, so set.
      inward += 30;
    } else {
      outward += 10;
    }
  }
  (outward > inward ? m_scores.set : m_scores.clear) += kNearestPointScore;
}

void DotJudge::JudgeCoverageGap() {
  int longest = 0;
  int run = 0;
  // Twice round, so that a gap through 0 degrees is measured whole.
  for (int k = 0; k < 720 && longest < 360; ++k) {
    // With 20 to 200 covered, the run from 201 through 359 and on to 19 is 179 degrees long. If
    // nothing is covered, it stops at 360.
    run = m_covered[k % 360] ? 0 : run + 1;
    longest = std::max(longest, std::min(run, 360));
  }
  // A lead of more than kGapScore survives this vote; 50 against 0 becomes a tie, which
  // ScoreAmbiguousCells then takes to the grey values.
  if (m_scores.set > m_scores.clear && longest > kMaxCoveredGap) m_scores.clear += kGapScore;
}

// Writes the decision both to the cell and to the module grid, so that the two agree.
void DotShapeDecide(QuickGrid& grid, DpmCell& cell, bool set) {
  cell.SetPreferredBit(set ? 1 : 0);
  grid.SetModule(cell.outputColumn, cell.outputRow, set ? QuickModule::Set : QuickModule::Clear);
}

}  // namespace

// The centre is given in the crop's own coordinates and may lie outside it. The scores are copied
// out before the judge goes away.
DotShapeScores ScoreDotShape(const QVMatrix& binaryCrop, QVPointF centre) {
  DotJudge judge(binaryCrop, centre);
  judge.JudgeContours();
  return judge.GetScores();
}

// Returns the cells it handled, in input order and without the outer ones, as pointers into the
// grid; they are usable only as long as the grid keeps those cells in place.
std::vector<DpmCell*> ScoreAmbiguousCells(QuickGrid& grid, const std::vector<GridPosition>& ambiguous) {
  std::vector<DpmCell*> processed;
  const QVMatrix& binary = grid.Binary();
  for (const GridPosition at : ambiguous) {
    if (grid.IsOuterCell(at.row, at.column)) continue;
    DpmCell& cell = grid.Cell(at.row, at.column);
    const QV_Quad quad = grid.BuildCellQuad(at.row, at.column, 1.0f);
    const QuadPoints& p = quad.GetVertices();
    // The mean of the two opposite edges, since the quad need not be a true rectangle.
    const int width = ((p[1].x - p[0].x) + (p[2].x - p[3].x)) / 2;
    const int height = ((p[2].y - p[1].y) + (p[3].y - p[0].y)) / 2;
    // For a width of 11 the margin is 3 pixels on each side.
    const int dx = MathUtils::round((width + 1) * 0.25);
    const int dy = MathUtils::round((height + 1) * 0.25);
    const int left = std::min(p[0].x, p[3].x) - dx;
    const int right = std::min(p[1].x, p[2].x) + dx;
    const int top = std::min(p[0].y, p[1].y) - dy;
    const int bottom = std::min(p[2].y, p[3].y) + dy;
    processed.push_back(&cell);
    // Only the part of the widened cell inside the image is cropped: nothing is read outside it. The judged centre
    // stays the middle of the whole widened cell, so a cell at the image's edge is judged about the same place.
    const QVRect widened{left, top, right - left + 1, bottom - top + 1};
    const QVRect crop = widened.Intersect(binary.Bounds());
    if (crop.empty()) {
      // A cell wholly outside the image gets its preferred bit alone, with no scoring, and still
      // appears in the result.
      cell.SetPreferredBit(0);
      continue;
    }
    // If the widened cell starts at x = -4 and is 18 wide, the crop starts at 0 and the centre is
    // at -4 + 9 = 5.
    const QVPointF centre(static_cast<float>(widened.x - crop.x) + static_cast<float>(widened.width) * 0.5f,
                          static_cast<float>(widened.y - crop.y) + static_cast<float>(widened.height) * 0.5f);
    DotShapeScores scores = ScoreDotShape(binary.Crop(crop), centre);
    // A clear lead for "set" stands without a look at the grey values. Otherwise grey adds one
    // vote, which need not settle it: 0 against 50 becomes 50 against 50, and the cell is still
    // clear.
    if (scores.clear >= scores.set) {
      if (MathUtils::round(cell.meanGrey) < MathUtils::round(grid.GreyMidpoint())) {
        scores.set += kGreyScore;
      } else {
        // Measured again over a quad built with kGreyInset, and the new mean replaces the one
        // stored in the cell. A mean equal to the midpoint counts for "set".
        cell.meanGrey = grid.MeanGreyIn(grid.BuildCellQuad(at.row, at.column, kGreyInset));
        (cell.meanGrey > grid.GreyMidpoint() ? scores.clear : scores.set) += kGreyScore;
      }
    }
    DotShapeDecide(grid, cell, scores.set > scores.clear);
  }
  return processed;
}

}  // namespace quorvex::qcr::dpm
