// The QR finder patterns as nested squares of contour lines, their module boundaries, the timing walks between
// them, and the joining of the boundaries that two finders share.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "codemodel/geometry.h"
#include "platform/core/math_utils.h"
#include "rectify/group_axes.h"
#include "rectify/qr_resister.h"

namespace quorvex::qcr {
namespace {

using group_axes::Cross;
using group_axes::Main;

// The box searched for a finder is twenty modules a side about its expected centre.
constexpr float kFinderBoxHalfModules = 10.0f;
constexpr int kSquareTurns = 4;
// A square traced through three turns closes when its last line ends within three half modules of its first.
constexpr int kOpenCornerHalves = 3;
// Lines drawn along one finder's module boundaries: the bands between the rings and the two through the centre.
constexpr int kSyntheticLinesPerFinder = 44;
constexpr int kMaxTimingSteps = 180;
// A walk ends at the far finder once less than a fifth of a step is left.
constexpr float kArrivalSteps = 0.2f;
constexpr int kFullJoinScore = 100;
constexpr int kJoinScore = 60;
constexpr int kFirstJoinScore = 20;

QV_Quad BoxAbout(QVPoint p, int half) {
  return QV_Quad(QVPoint(p.x - half, p.y - half), QVPoint(p.x + half, p.y - half), QVPoint(p.x + half, p.y + half),
                 QVPoint(p.x - half, p.y + half));
}

QVPoint HalfwayPoint(QVPoint a, QVPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The mean of two directions of 0 to 359 degrees, the shorter way round.
int MeanAngle(int a, int b) {
  if (a == b) return a;
  const int lo = std::min(a, b);
  const int hi = std::max(a, b);
  return hi - lo <= 180 ? (lo + hi) / 2 : ((lo + hi + 360) / 2) % 360;
}

int SignedAngle(int angle) { return angle > 180 ? angle - 360 : angle; }

bool IsOutside(QuadRelation relation) { return relation == QuadRelation::Outside; }

// The points of one finder's boundaries: H on the row boundaries, V on the column boundaries.
struct BoundaryPoints {
  std::array<std::array<QVPoint, 8>, 8> h{};
  std::array<std::array<QVPoint, 8>, 8> v{};
};

}  // namespace

ResistDeformationQRCode::RingFractions ResistDeformationQRCode::MeasureRingFractions(
    const std::array<std::array<float, 5>, 2>& widths) {
  // One negative width or an empty sum in either family makes both families fall back to equal widths.
  bool valid = true;
  std::array<float, 2> sum{};
  for (int family = 0; family < 2; ++family) {
    for (const float w : widths[family]) {
      valid = valid && w >= 0;
      sum[family] += w;
    }
    valid = valid && sum[family] > 0;
  }
  RingFractions rings;
  for (int family = 0; family < 2; ++family) {
    const std::array<float, 5>& w = widths[family];
    const float s = sum[family];
    const float s5 = s - w[0] - w[4];
    if (valid) {
      rings.outer[family] = {w[0] / s, w[1] / s, w[2] / (3 * s), w[2] / (3 * s), w[2] / (3 * s), w[3] / s, w[4] / s};
    } else {
      rings.outer[family].assign(7, 1.0f / 7);
    }
    // Three empty inner widths would divide by zero; the middle ring then takes equal fifths.
    if (valid && s5 > 0) {
      rings.middle[family] = {w[1] / s5, w[2] / (3 * s5), w[2] / (3 * s5), w[2] / (3 * s5), w[3] / s5};
    } else {
      rings.middle[family].assign(5, 0.2f);
    }
  }
  return rings;
}

bool ResistDeformationQRCode::IsWindowMostlyDark(const QVMatrix& binary, QVPoint p, int r) {
  const int top = std::max(0, p.y - r);
  const int bottom = std::min(binary.GetRows() - 1, p.y + r);
  const int left = std::max(0, p.x - r);
  const int right = std::min(binary.GetCols() - 1, p.x + r);
  if (top > bottom || left > right) return false;
  int dark = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) dark += binary.at(x, y) == kInk;
  }
  return 2 * dark > (bottom - top + 1) * (right - left + 1);
}

int ResistDeformationQRCode::AppendSyntheticLine(QVPoint a, QVPoint b) {
  std::vector<QV_ContourLine>& lines = MutableLines();
  QV_ContourLine line(a, b);
  // Oriented as every line of the list is, or a group holding it would end before it starts (turns near 45 degrees).
  const int axis = line.GetLineDirectionStatus();
  if (line.Start()[axis] > line.End()[axis]) line.SwapVertices();
  line.length = line.GetRealLength();
  line.angle = line.GetAngle();
  lines.push_back(line);
  return static_cast<int>(lines.size()) - 1;
}

bool ResistDeformationQRCode::DetectFinderPatterns() {
  m_finderFound.fill(false);
  // The records point into the line list, which must not move while lines are added.
  std::vector<QV_ContourLine>& lines = MutableLines();
  lines.reserve(lines.size() + 4 * kSyntheticLinesPerFinder);
  for (LineInfo& info : m_lineInfos) info.segment = &lines[&info - m_lineInfos.data()];
  for (int i = 0; i < 4; ++i) {
    bool stop = false;
    if (!DetectFinderAt(i, stop)) return false;
    if (stop) break;
  }
  return true;
}

bool ResistDeformationQRCode::DetectFinderAt(int i, bool& stop) {
  const std::vector<QV_ContourLine>& lines = GetLines();
  const CodeAreaFinderPattern& record = m_finderRecords[i];
  float m = m_context.moduleSize;
  QVPoint centre;
  if (record.score > 0) {
    centre = {MathUtils::trunc(record.centre.x), MathUtils::trunc(record.centre.y)};
    m = record.moduleSize;
  } else {
    const QVPoint corner = AreaCorners()[i];
    centre = {MathUtils::trunc(corner.x + kQrInwardCornerSigns[i].x * 3.5 * m),
              MathUtils::trunc(corner.y + kQrInwardCornerSigns[i].y * 3.5 * m)};
  }
  const std::vector<int> found =
      QueryLinesInBox(m_context, BoxAbout(centre, MathUtils::round(kFinderBoxHalfModules * m)));
  if (found.empty()) {
    stop = true;
    return true;
  }
  std::vector<SquareCandidate> candidates;
  candidates.reserve(found.size());
  for (const int line : found) candidates.push_back({line, true});
  std::vector<LineSquare> squares;
  TraceLineSquares(candidates, squares, MathUtils::trunc(0.5f * m));
  if (squares.size() < 3) return true;
  for (LineSquare& square : squares) {
    square.perimeter = 0;
    for (const auto& side : square.sides) square.perimeter += lines[side.first].GetRealLength();
  }
  std::ranges::stable_sort(squares, std::greater<>(), &LineSquare::perimeter);

  // Three nested squares around a dark centre.
  const auto holds = [](const LineSquare& outer, const LineSquare& inner) {
    const QV_Quad quad(outer.corners);
    return std::ranges::all_of(inner.corners,
                               [&](QVPoint p) { return quad.CalcPointPositionRelation(p, 1) == QuadRelation::Inside; });
  };
  const int r = MathUtils::trunc(0.25f * m);
  const int n = static_cast<int>(squares.size());
  int a = -1, b = -1, c = -1;
  for (int x = 0; x < n && c < 0; ++x) {
    for (int y = x + 1; y < n && c < 0; ++y) {
      if (!holds(squares[x], squares[y])) continue;
      for (int z = y + 1; z < n; ++z) {
        if (!holds(squares[y], squares[z])) continue;
        const QuadPoints& k = squares[z].corners;
        const QVPoint middle((k[0].x + k[1].x + k[2].x + k[3].x) / 4, (k[0].y + k[1].y + k[2].y + k[3].y) / 4);
        if (!IsWindowMostlyDark(GetBinaryImage(), middle, r)) continue;
        a = x, b = y, c = z;
        break;
      }
    }
  }
  if (c < 0) return true;

  // The side lines of each square; pieces of one side become one group.
  std::array<std::array<int, 4>, 3> sideLines{};
  for (int s = 0; s < 3; ++s) {
    sideLines[s].fill(-1);
    const LineSquare& square = squares[std::array{a, b, c}[s]];
    int previous = -1;
    for (size_t j = 0; j < square.sides.size(); ++j) {
      const auto [line, side] = square.sides[j];
      if (side != SquareSide::Continued) {
        sideLines[s][static_cast<int>(side)] = line;
        previous = static_cast<int>(side);
        continue;
      }
      const int nextLine = square.sides[(j + 1) % square.sides.size()].first;
      // A line's group may have been merged into another: the root holds its lines and takes the merge.
      const int own = RootOf(m_lineInfos[line].groupIndex);
      const int other = RootOf(m_lineInfos[nextLine].groupIndex);
      if (own >= 0 && other >= 0 && own != other) m_groups[own].MergeGroup(other, previous == 1 || previous == 3);
    }
  }
  const auto top = [&](int s) { return sideLines[s][static_cast<int>(SquareSide::Top)]; };
  const auto bottom = [&](int s) { return sideLines[s][static_cast<int>(SquareSide::Bottom)]; };
  const auto left = [&](int s) { return sideLines[s][static_cast<int>(SquareSide::Left)]; };
  const auto right = [&](int s) { return sideLines[s][static_cast<int>(SquareSide::Right)]; };
  const std::array<int, 6> A{top(0), top(1), top(2), bottom(2), bottom(1), bottom(0)};
  const std::array<int, 6> B{left(0), left(1), left(2), right(2), right(1), right(0)};
  std::array<std::array<int, 6>, 2> groups{};
  for (int family = 0; family < 2; ++family) {
    for (int j = 0; j < 6; ++j) {
      const int line = (family == 0 ? A : B)[j];
      if (line < 0 || line >= std::ssize(m_lineInfos)) return false;
      // Measured and resampled from the root, which holds the lines of the side.
      groups[family][j] = RootOf(m_lineInfos[line].groupIndex);
    }
  }
  for (const auto& family : groups) {
    if (std::ranges::find(family, -1) != family.end()) return true;
  }
  m_finderFound[i] = true;

  // The widths of the rings, from the outer of each pair of neighbouring boundaries.
  std::array<std::array<float, 5>, 2> widths{};
  for (int family = 0; family < 2; ++family) {
    const std::array<int, 6>& g = groups[family];
    for (int k = 0; k < 5; ++k) {
      widths[family][k] = k < 3 ? m_groups[g[k]].CalcMeanDistanceToGroup(m_groups[g[k + 1]])
                                : m_groups[g[k + 1]].CalcMeanDistanceToGroup(m_groups[g[k]]);
    }
  }
  const RingFractions rings = MeasureRingFractions(widths);
  const std::array<std::vector<float>, 2>& fractions7 = rings.outer;
  const std::array<std::vector<float>, 2>& fractions5 = rings.middle;
  const std::vector<float> fractions3(3, 1.0f / 3);

  // Boundary j of the six crosses the boundaries first..last of the other family.
  constexpr std::array<int, 6> kPositions{0, 1, 2, 5, 6, 7};
  constexpr std::array<int, 6> kFirst{0, 1, 2, 2, 1, 0};
  BoundaryPoints points;
  for (int family = 0; family < 2; ++family) {
    for (int j = 0; j < 6; ++j) {
      const std::vector<float>& f = kFirst[j] == 0   ? fractions7[1 - family]
                                    : kFirst[j] == 1 ? fractions5[1 - family]
                                                     : fractions3;
      const GroupLineSegment& group = m_groups[groups[family][j]];
      std::vector<QVPoint> resampled;
      group.ResamplePoints(lines, resampled, f);
      for (int t = 0; t < std::ssize(resampled); ++t) {
        const int across = kFirst[j] + t;
        if (across > 7) break;
        (family == 0 ? points.h[kPositions[j]][across] : points.v[across][kPositions[j]]) = resampled[t];
      }
      m_finderLines[i][family][kPositions[j]] = group.lineIndices.front();
    }
  }
  for (int k = 0; k < 8; ++k) {
    std::swap(points.h[k][k], points.v[k][k]);
    if (k != 7 - k) std::swap(points.h[k][7 - k], points.v[k][7 - k]);
  }
  const auto H = [&](int r, int col) { return points.h[r][col]; };
  const auto V = [&](int r, int col) { return points.v[r][col]; };

  // The module boundaries inside the rings, which no contour gives, are drawn as lines.
  for (int col = 1; col <= 6; ++col)
    AppendSyntheticLine(H(0, col), H(1, col)), AppendSyntheticLine(V(col, 0), V(col, 1));
  for (int col = 2; col <= 5; ++col)
    AppendSyntheticLine(H(1, col), H(2, col)), AppendSyntheticLine(V(col, 1), V(col, 2));
  for (int col = 3; col <= 4; ++col) {
    m_finderLines[i][1][col] = AppendSyntheticLine(H(2, col), H(5, col));
    m_finderLines[i][0][col] = AppendSyntheticLine(V(col, 2), V(col, 5));
  }
  for (int col = 2; col <= 5; ++col)
    AppendSyntheticLine(H(5, col), H(6, col)), AppendSyntheticLine(V(col, 5), V(col, 6));
  for (int col = 1; col <= 6; ++col)
    AppendSyntheticLine(H(6, col), H(7, col)), AppendSyntheticLine(V(col, 6), V(col, 7));

  // The timing walks start beside the finder's corner module that faces the symbol.
  const bool bottomCorner = i == 2 || i == 3;
  const bool rightCorner = i == 1 || i == 2;
  const auto R = [&](int row) { return bottomCorner ? 7 - row : row; };
  const auto C = [&](int col) { return rightCorner ? 7 - col : col; };
  const auto length = [](QVPoint p, QVPoint q) { return MathUtils::trunc(p.DistanceTo(q) + 0.5); };
  const auto angle = [](QVPoint p, QVPoint q) { return QV_LineSegmentEnhanced(p, q).GetAngle(); };
  m_timingStartPoints[i][0] = HalfwayPoint(V(R(6), C(7)), V(R(7), C(7)));
  m_timingStartPoints[i][1] = HalfwayPoint(H(R(7), C(6)), H(R(7), C(7)));
  m_timingStepLengths[i][0] = length(H(R(7), C(6)), H(R(7), C(7)));
  m_timingStepLengths[i][1] = length(V(R(6), C(7)), V(R(7), C(7)));
  m_timingAngles[i][0] = MeanAngle(angle(V(R(6), C(6)), V(R(6), C(7))), angle(H(R(7), C(6)), V(R(7), C(7))));
  m_timingAngles[i][1] = MeanAngle(angle(H(R(6), C(6)), H(R(7), C(6))), angle(V(R(6), C(7)), H(R(7), C(7))));
  return true;
}

float ResistDeformationQRCode::OpenSquareGap(const QV_LineSegmentEnhanced& first, const QV_LineSegmentEnhanced& last) {
  // The distance to a line is signed by the side a point lies on, and a square's inside lies on the negative side of
  // some of its first sides; the size alone says how far the last side stops short, whichever side that is.
  return std::min(first.CalcAbsDistanceToPoint(last.Start()), first.CalcAbsDistanceToPoint(last.End()));
}

void ResistDeformationQRCode::TraceLineSquares(std::vector<SquareCandidate>& candidates,
                                               std::vector<LineSquare>& squares, int half) const {
  const std::vector<QV_ContourLine>& lines = GetLines();
  for (SquareCandidate& start : candidates) {
    if (!start.available) continue;
    LineSquare square;
    bool reversed = false;
    int turns = 0;
    int current = start.line;
    bool open = false;
    while (true) {
      const int next = TraceNextSquareSide(candidates, square, current, reversed, half, turns);
      if (next == -1) {
        open = true;
        break;
      }
      if (turns > kSquareTurns) break;
      if (next == start.line) {
        if (turns == kSquareTurns) squares.push_back(square);
        break;
      }
      current = next;
    }
    // Three turns: the last side may meet the first at a corner that no line reached. The closing side and the
    // corner are named from the first two sides and the crossing of the lines: without a first side of its own, a
    // second side that turns, or a crossing (parallel lines), the square cannot be closed.
    if (open && turns == kSquareTurns - 1 && square.sides.size() >= 2 &&
        square.sides[0].second != SquareSide::Continued) {
      const QV_ContourLine& first = lines[start.line];
      const QV_ContourLine& last = lines[current];
      const float gap = OpenSquareGap(first, last);
      const std::optional<QVPoint> corner = IntersectLineSegments(first, last);
      const int secondSide = static_cast<int>(square.sides[1].second);
      if (gap < static_cast<float>(kOpenCornerHalves * half) && corner && secondSide < 4) {
        const auto closing = static_cast<SquareSide>(secondSide ^ 1);
        square.sides.emplace_back(current, closing);
        const int a = static_cast<int>(closing);
        const int b = static_cast<int>(square.sides[0].second);
        const bool hasTop = a == 0 || b == 0;
        const bool hasLeft = a == 2 || b == 2;
        square.corners[hasTop ? (hasLeft ? 0 : 1) : (hasLeft ? 3 : 2)] = *corner;
        squares.push_back(square);
      }
    }
    start.available = false;
  }
}

int ResistDeformationQRCode::TraceNextSquareSide(std::vector<SquareCandidate>& candidates, LineSquare& square,
                                                 int current, bool& reversed, int half, int& turns) const {
  const std::vector<QV_ContourLine>& lines = GetLines();
  const QV_ContourLine& line = lines[current];
  const QVPoint E = reversed ? line.Start() : line.End();
  const QVPoint F = reversed ? line.End() : line.Start();
  const int d = line.GetLineDirectionStatus();
  const QV_Quad box = BoxAbout(E, half);
  struct Kept {
    size_t candidate;
    bool reversed;
    int distance;
    bool leavesBox;
    int direction;
  };
  std::vector<Kept> kept;
  for (size_t j = 0; j < candidates.size(); ++j) {
    if (!candidates[j].available || candidates[j].line == current) continue;
    const QV_ContourLine& other = lines[candidates[j].line];
    const QVPoint s0 = other.Start();
    const QVPoint s1 = other.End();
    const QuadRelation r0 = box.CalcPointPositionRelation(s0);
    const QuadRelation r1 = box.CalcPointPositionRelation(s1);
    const int e0 = MathUtils::trunc(s0.DistanceTo(E));
    const int e1 = MathUtils::trunc(s1.DistanceTo(E));
    const int direction = other.GetLineDirectionStatus();
    if (direction == d && (reversed ? e0 <= e1 : e1 <= e0)) continue;
    const QVPoint near = e1 > e0 ? s0 : s1;
    if (near.DistanceTo(E) > near.DistanceTo(F)) continue;
    const bool leaves = IsOutside(r0) || IsOutside(r1);
    if (!IsOutside(r0) && e1 > e0) {
      kept.push_back({j, false, e0, leaves, direction});
    } else if (!IsOutside(r1) && e0 > e1) {
      kept.push_back({j, true, e1, leaves, direction});
    }
  }
  if (kept.empty()) return -1;
  std::ranges::stable_sort(kept, {}, &Kept::distance);
  const Kept& nearest = kept.front();
  if (nearest.leavesBox) {
    const bool along = std::ranges::any_of(kept, [&](const Kept& k) { return k.direction == d; });
    const bool across = std::ranges::any_of(kept, [&](const Kept& k) { return k.direction != d; });
    if (along && across) return -1;
  }
  candidates[nearest.candidate].available = false;
  SquareSide side = SquareSide::Continued;
  if (nearest.direction != d) {
    ++turns;
    const int code = d == 0 ? (nearest.reversed ? 1 : 0) : (nearest.reversed ? 3 : 2);
    side = static_cast<SquareSide>(code);
    constexpr std::array<int, 4> kReversedCorner{0, 3, 0, 1};
    constexpr std::array<int, 4> kForwardCorner{1, 2, 3, 2};
    square.corners[reversed ? kReversedCorner[code] : kForwardCorner[code]] = E;
  }
  square.sides.emplace_back(current, side);
  reversed = nearest.reversed;
  return candidates[nearest.candidate].line;
}

void ResistDeformationQRCode::TraceTimingPattern(int a, int b, int axis) {
  const std::vector<QV_ContourLine>& lines = GetLines();
  const QVMatrix& binary = GetBinaryImage();
  const int L = m_timingStepLengths[a][axis];
  const int W = m_timingStepLengths[a][1 - axis];
  const float fL = static_cast<float>(L);
  const float fW = static_cast<float>(W);
  const int r = std::max(1, L / 4);
  const int q = std::max(1, L / 3);
  int angle = m_timingAngles[a][axis];
  const int X = binary.GetCols() - 1;
  const int Y = binary.GetRows() - 1;
  const int cross = 1 - axis;
  const QVPoint end = m_timingStartPoints[b][axis];
  std::vector<QVPoint>& centres = m_timingCentres[axis];
  m_timingGroups[axis].reserve(16);
  centres.push_back(m_timingStartPoints[a][axis]);
  QV_LineSegmentEnhanced step(centres.back(), angle, L);
  const auto outside = [&](QVPoint p) { return p.x < 0 || p.x > X || p.y < 0 || p.y > Y; };

  for (int s = 0; s < kMaxTimingSteps; ++s) {
    const QVPoint P2 = step.End();
    if (outside(step.Start()) && outside(P2)) break;
    if (static_cast<float>(end[axis] - P2[axis]) < kArrivalSteps * fL) {
      centres.push_back(end);
      break;
    }
    const int bx = MathUtils::trunc(0.6f * fL);
    const int by = MathUtils::trunc(0.6f * fW);
    const QV_Quad box(QVPoint(P2.x - bx, P2.y - by), QVPoint(P2.x + bx, P2.y - by), QVPoint(P2.x + bx, P2.y + by),
                      QVPoint(P2.x - bx, P2.y + by));
    const QVPoint last = step.Start();
    std::vector<std::pair<int, float>> along;  // (line, distance to P2)
    std::vector<std::pair<int, int>> across;   // (line, distance of its middle to the last centre)
    for (const int index : QueryLinesInBox(m_context, box)) {
      const QV_ContourLine& line = lines[index];
      if (line.GetLineDirectionStatus() == axis) {
        const float lo = static_cast<float>(std::min(line.Start()[axis], line.End()[axis])) - 0.5f * fL;
        const float hi = static_cast<float>(std::max(line.Start()[axis], line.End()[axis])) + 0.5f * fL;
        const float distance = line.CalcAbsDistanceToPoint(P2);
        const auto t = static_cast<float>(P2[axis]);
        if (lo < t && t < hi && distance < 0.6f * fW && line.GetRealLength() > 0.4f * fL) {
          along.emplace_back(index, distance);
        }
      } else {
        const float lo = static_cast<float>(std::min(line.Start()[cross], line.End()[cross])) - 0.3f * fW;
        const float hi = static_cast<float>(std::max(line.Start()[cross], line.End()[cross])) + 0.3f * fW;
        const auto t = static_cast<float>(P2[cross]);
        if (lo <= t && t <= hi && static_cast<float>(MathUtils::trunc(line.CalcAbsDistanceToPoint(P2))) <= 0.6f * fL &&
            line.CalcAbsDistanceToPoint(last) > 0.5f * fL) {
          across.emplace_back(index, MathUtils::trunc(line.GetMidPoint().DistanceTo(last)));
        }
      }
    }
    std::ranges::stable_sort(along, {}, &std::pair<int, float>::second);
    std::ranges::stable_sort(across, {}, &std::pair<int, int>::second);
    // The cross coordinate of an along line at a position on the axis, moved toward a point.
    const auto besideAlong = [&](const QV_ContourLine& line, int t, int towards, float share) {
      const float c = axis == 0 ? line.CalcY(static_cast<float>(t)) : line.CalcX(static_cast<float>(t));
      if (!std::isfinite(c) || std::abs(c) >= FLT_MAX) return towards;
      const float moved = c + (static_cast<float>(towards) > c ? share * fW : -share * fW);
      return MathUtils::trunc(moved + 0.5f);
    };

    QVPoint centre = P2;
    if (across.empty()) {
      if (!along.empty()) centre[cross] = besideAlong(lines[along.front().first], P2[axis], P2[cross], 0.3f);
      QVPoint back = centre;
      QVPoint ahead = centre;
      back[axis] -= q;
      ahead[axis] += q;
      if (IsWindowMostlyDark(binary, back, r) != IsWindowMostlyDark(binary, ahead, r)) centres.push_back(centre);
    } else {
      const int crossingIndex = across.front().first;
      const QV_ContourLine& crossing = lines[crossingIndex];
      QV_LineSegmentEnhanced stretched = crossing;
      stretched.StretchLength(Alignment::End, 2.0, StretchMode::ShareOfLength);
      if (stretched.CalcAbsDistanceToPoint(end) < kArrivalSteps * fL) {
        centres.push_back(end);
        break;
      }
      const float length = crossing.GetRealLength();
      centre = crossing.GetMidPoint();
      if (length >= 1.2f * fW || length <= 0.5f * fW) {
        const QVPoint X0 = IntersectLineSegments(crossing, step).value_or(crossing.GetMidPoint());
        if (along.empty() || length < fW) {
          centre = X0;
          if (length > fW) {
            const float lo = static_cast<float>(std::min(crossing.Start()[cross], crossing.End()[cross])) + 0.5f * fW;
            const float hi = static_cast<float>(std::max(crossing.Start()[cross], crossing.End()[cross])) - 0.5f * fW;
            if (lo <= hi) centre[cross] = MathUtils::trunc(std::clamp(static_cast<float>(centre[cross]), lo, hi));
          }
        } else {
          // On the crossing line, just inside the along line toward the walk. The side of the along line's middle
          // from the crossing line agrees with that only half the time and miscounts turned, wrinkled and logo symbols.
          const int c = besideAlong(lines[along.front().first], X0[axis], P2[cross], 0.35f);
          const float t = axis == 0 ? crossing.CalcX(static_cast<float>(c)) : crossing.CalcY(static_cast<float>(c));
          if (std::isfinite(t) && std::abs(t) < FLT_MAX) {
            centre[axis] = MathUtils::trunc(t + 0.5f);
            centre[cross] = c;
          } else {
            centre = X0;
          }
        }
      }
      centres.push_back(centre);
      m_timingGroups[axis].push_back(m_lineInfos[crossingIndex].groupIndex);
    }

    // The next direction: the field's, or the along lines' blended with it.
    int strength = -1;
    const int field = m_orientationField.GetOrientationAt(centre, axis, &strength);
    float weights = 0;
    float sum = 0;
    for (const auto& [index, distance] : along) {
      const int lineAngle = SignedAngle(lines[index].GetAngle());
      if (lineAngle == 45) continue;
      const float weight = (axis == 0 ? fW : fL) - distance;
      weights += weight;
      sum += weight * static_cast<float>(lineAngle);
    }
    // Where the field knows no direction (-1) it is left out, and with neither along lines nor a field the walk keeps
    // its direction: -1 taken as an angle would turn the walk off the timing pattern. Along lines whose weights cancel
    // give no mean.
    if (!along.empty() && weights != 0) {
      const int mean = MathUtils::round(sum / weights);
      angle = field == -1 ? mean : (mean + 4 * SignedAngle(field)) / 5;
    } else if (field != -1) {
      angle = ((axis == 1 ? 90 : 0) + 2 * SignedAngle(field)) / 3;
    }
    if (angle < 0) angle += 360;
    step = QV_LineSegmentEnhanced(centre, angle, axis == 0 ? L : W);
  }
}

void ResistDeformationQRCode::JoinFinderLines() {
  struct Pair {
    int a;
    int b;
    int family;
    bool descending;
  };
  constexpr std::array<Pair, 4> kPairs{{{0, 1, 0, true}, {0, 3, 1, true}, {3, 2, 0, false}, {1, 2, 1, false}}};
  const float ms = m_context.moduleSize;
  const int stepLength = MathUtils::trunc(ms);
  const int half = MathUtils::round(ms);
  // The walk stops at the image border or after as many steps as cross it.
  const int maxSteps = (m_context.Width() + m_context.Height()) / std::max(1, stepLength) + 2;
  const std::vector<QV_ContourLine>& lines = GetLines();
  for (const Pair& pair : kPairs) {
    if (!m_finderFound[pair.a] || !m_finderFound[pair.b]) continue;
    const int family = pair.family;
    int J = -1;
    for (int n = 0; n < 8; ++n) {
      const int k = pair.descending ? 7 - n : n;
      const int gA = RootOf(m_finderGroups[pair.a][family][k]);
      const int gB = RootOf(m_finderGroups[pair.b][family][k]);
      // A boundary without a group has nothing to join.
      if (gA < 0 || gB < 0) continue;
      if (gA == gB) {
        J = gA;
        continue;
      }
      const bool hasNext = pair.descending ? k > 0 : k < 7;
      const int nextSlot = pair.descending ? k - 1 : k + 1;
      const int nA = hasNext ? RootOf(m_finderGroups[pair.a][family][nextSlot]) : -1;
      const int nB = hasNext ? RootOf(m_finderGroups[pair.b][family][nextSlot]) : -1;

      QVPoint S = m_groups[gA].Back();
      const QVPoint T = m_groups[gB].Front();
      bool passed = false;
      bool joined = false;
      for (int steps = 0; steps < maxSteps; ++steps) {
        int strength = -1;
        const int angle = m_orientationField.GetOrientationAt(S, family, &strength);
        // Where the field knows no direction the walk has none either; taken as an angle it would run across the
        // boundary and never reach the far finder.
        if (angle == -1) break;
        const QVPoint P = QV_LineSegmentEnhanced(S, angle, stepLength).End();
        if (Main(P, family) > Main(T, family)) {
          passed = true;
          break;
        }
        if (P.x < 0 || P.y < 0 || P.x >= m_context.Width() || P.y >= m_context.Height()) break;
        const QV_Quad box = BoxAbout(P, half);
        std::vector<int> qualifying;
        for (const int line : QueryLinesInBox(m_context, box)) {
          if (lines[line].GetLineDirectionStatus() != family) continue;
          const int G = RootOf(m_lineInfos[line].groupIndex);
          if (G < 0 || G == gA || G == nB) continue;
          const QVPoint start = m_groups[G].Front();
          if (box.CalcPointPositionRelation(start) == QuadRelation::Outside) continue;
          if (J >= 0) {
            const int c = m_groups[J].CalcCrossCoordinateExtended(Main(start, family));
            if (c < 0 || (pair.descending ? Cross(start, family) >= c : Cross(start, family) <= c)) continue;
          }
          qualifying.push_back(G);
        }
        SortAndUnique(qualifying);
        if (std::ranges::find(qualifying, gB) != qualifying.end()) {
          m_groups[gA].MergeGroup(gB, false);
          J = gA;
          joined = true;
          break;
        }
        std::vector<std::pair<int, int>> scored;  // (group, score)
        for (const int G : qualifying) {
          const QVPoint start = m_groups[G].Front();
          int score = 0;
          if (J < 0) {
            const std::vector<QVPoint>& centres = m_timingCentres[family];
            for (size_t c = 0; c + 1 < centres.size(); ++c) {
              const int m0 = Main(centres[c], family);
              const int m1 = Main(centres[c + 1], family);
              if (Main(start, family) < m0 || Main(start, family) > m1) continue;
              const QVPoint C = Main(start, family) < (m0 + m1) / 2 ? centres[c] : centres[c + 1];
              const bool beyond =
                  pair.descending ? Cross(start, family) > Cross(C, family) : Cross(start, family) < Cross(C, family);
              if (beyond) {
                const double d = start.DistanceTo(C);
                score = std::max(0, kFullJoinScore - MathUtils::round(kFullJoinScore * std::abs(2 * d / ms - 1)));
              }
              break;
            }
          } else {
            const GroupLineSegment& joinedGroup = m_groups[J];
            const float dA = joinedGroup.CalcMeanDistanceToGroup(m_groups[gA]);
            const float dB = joinedGroup.CalcMeanDistanceToGroup(m_groups[gB]);
            const float dG = joinedGroup.CalcMeanDistanceToGroup(m_groups[G]);
            if (nA >= 0 && nB >= 0) {
              const float dnA = joinedGroup.CalcMeanDistanceToGroup(m_groups[nA]);
              const float dnB = joinedGroup.CalcMeanDistanceToGroup(m_groups[nB]);
              if (dnA > 0 && dnB > 0 && dA > 0 && dB > 0 && dG >= 0) {
                score = std::max(
                    0, kFullJoinScore -
                           MathUtils::round(kFullJoinScore * std::abs((4 * dG - (dA + dB)) / (dnA + dnB) - 0.5f)));
              }
            } else if (dA > 0 && dB > 0 && dG >= 0) {
              score = std::max(0, kFullJoinScore - MathUtils::round(kFullJoinScore * std::abs(2 * dG / (dA + dB) - 1)));
            }
          }
          scored.emplace_back(G, score);
        }
        std::ranges::stable_sort(scored, std::greater<>(), &std::pair<int, int>::second);
        if (!scored.empty() &&
            (scored.front().second > kJoinScore || (scored.front().second > kFirstJoinScore && J < 0))) {
          const int best = scored.front().first;
          const QVPoint next = m_groups[best].Back();
          m_groups[gA].MergeGroup(best, false);
          S = next;
        } else {
          S = P;
        }
      }
      if (!joined && passed) {
        m_groups[gA].MergeGroup(gB, false);
        J = gA;
      }
    }
  }
}

}  // namespace quorvex::qcr
