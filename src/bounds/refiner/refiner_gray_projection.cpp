// Correcting an edge whose direction disagrees with the mark rows: the edge is turned by small angles, the band of the
// code beside it is rectified and projected, and the turn with the most regular rows of modules wins.
#include <algorithm>
#include <cmath>
#include <optional>

#include "bounds/refiner/quad_refiner.h"
#include "bounds/refiner/refiner_profiles.h"
#include "codemodel/geometry.h"
#include "platform/core/log.h"
#include "platform/core/math_utils.h"
#include "platform/core/quad.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

constexpr int kTurnRange = 10;  // degrees either way
constexpr int kTurnRangeOnMarks = 18;
constexpr int kTurnStep = 2;
constexpr int kRefinerGrayProjectionMaxWarpSize = 5000;
constexpr float kBetterScore = 10.0f;
constexpr int kBorderMargin = 3;
constexpr int kTargetMargin = 5;
constexpr float kMaxMeanTilt = 6.0f;
constexpr int kMaxCheckedMarks = 10;
constexpr int kRefinerGrayProjectionMinEdgePixels = 3;

bool IsRightWinding(const std::array<QVPoint, 4>& t) {
  if (std::abs(t[1].x - t[0].x) > std::abs(t[1].y - t[0].y))
    return (t[2].y > t[1].y && t[1].x > t[0].x) || (t[2].y <= t[1].y && t[1].x < t[0].x);
  return (t[2].x > t[1].x && t[1].y > t[0].y) || (t[2].x <= t[1].x && t[1].y < t[0].y);
}

bool RefinerGrayProjectionNearBorder(QVPoint p, int width, int height) {
  return p.x < kBorderMargin || p.x >= width - kBorderMargin || p.y < kBorderMargin || p.y >= height - kBorderMargin;
}

}  // namespace

std::optional<Matrix3> BuildEdgeRectifyTransform(const std::array<QVPoint, 4>& v, int a, int b) {
  const int i = std::min(a, b);
  const int j = std::max(a, b);
  QVPoint anchor = v[0];
  QVPoint toA = v[1];
  QVPoint toB = v[3];
  QVPoint opposite = v[2];
  if (j - i == 1) {
    anchor = v[j];
    toA = v[j - 1];
    toB = v[(j + 1) % 4];
    opposite = v[(j + 2) % 4];
  }
  std::array<QVPoint, 4> source{anchor, toA, opposite, toB};
  QV_LineSegmentEnhanced lineA(anchor, toA);
  QV_LineSegmentEnhanced lineB(anchor, toB);
  SquareUp(lineA, lineB);
  std::array<QVPoint, 4> target{anchor, lineA.End(), lineA.End() + lineB.End() - anchor, lineB.End()};
  if (!IsRightWinding(target)) {
    std::swap(source[1], source[3]);
    std::swap(target[1], target[3]);
  }
  int left = 0;
  int above = 0;
  for (int k = 1; k < 4; ++k) {
    left += target[k].x < target[0].x ? 1 : 0;
    above += target[k].y < target[0].y ? 1 : 0;
  }
  const int turn = left >= 2 && above < 2 ? 90 : left >= 2 ? 180 : above >= 2 ? 270 : 0;
  if (turn != 0) {
    const QVPointF centre(static_cast<float>((target[0].x + target[2].x) / 2),
                          static_cast<float>((target[0].y + target[2].y) / 2));
    const Matrix3 rotation = QVTransform::GetRotationMatrix(centre, turn, 1.0);
    for (QVPoint& t : target) t = TransformPoint(t, rotation);
  }
  const std::array<int, 4> box = CodeAreaQuadRefiner::GetCornersBoundingBox(target);
  const QVPoint shift(std::max(0, -box[0]) + kTargetMargin, std::max(0, -box[2]) + kTargetMargin);
  for (QVPoint& t : target) t += shift;
  return QVTransform::GetPerspectiveTransform(
      {ToFloat(source[0]), ToFloat(source[1]), ToFloat(source[2]), ToFloat(source[3])},
      {ToFloat(target[0]), ToFloat(target[1]), ToFloat(target[2]), ToFloat(target[3])});
}

std::optional<TurnedEdge> CodeAreaQuadRefiner::TurnEdgeByGrayProjection(const RefinerEdges& edges, int k,
                                                                        const QV_LineSegmentEnhanced& entry,
                                                                        float contrast, const QVRect& roi) {
  const int range = GrayProjectionTurnRange();
  const QVMatrix roiImage = m_profileImage.View(roi);
  const QVPoint roiOrigin(roi.x, roi.y);
  const int step = m_edgeSteps[2 * (k % 2)];
  std::vector<int> angles;
  for (int angle = 0; angle <= range; angle += kTurnStep) angles.push_back(angle);
  for (int angle = -kTurnStep; angle >= -range; angle -= kTurnStep) angles.push_back(angle);

  struct Turn {
    RowRegularity trial;
    QV_LineSegmentEnhanced edge;  // in the image's coordinates
  };
  // The profile beside edge k turned by the angle; none when the turned quadrilateral leaves no band to profile.
  const auto tryTurn = [&](int angle) -> std::optional<Turn> {
    QuadEdges local;
    for (int e = 0; e < 4; ++e) {
      local[e] = edges[e];
      local[e].Translate(QVPoint(-roiOrigin.x, -roiOrigin.y));
    }
    local[k].Rotate(Alignment::Middle, angle);
    const QV_Quad turned(local);
    // The builder has no third setting: the one value it would get here changes nothing in the transform.
    const std::optional<Matrix3> transform = BuildEdgeRectifyTransform(turned.GetVertices(), (k + 1) % 4, (k + 2) % 4);
    // A turn that folds the quadrilateral onto a line has no perspective transform, and so no band to profile.
    if (!transform) return std::nullopt;
    const std::array<int, 4> box = GetCornersBoundingBox(transform->Map(std::array<QVPoint, 4>{
        QVPoint(0, 0), QVPoint(roi.width, 0), QVPoint(roi.width, roi.height), QVPoint(0, roi.height)}));
    const int width = std::clamp(box[1], 1, kRefinerGrayProjectionMaxWarpSize);
    const int height = std::clamp(box[3], 1, kRefinerGrayProjectionMaxWarpSize);
    const QV_Quad rectified(transform->Map(turned.GetVertices()));
    const std::array<int, 4> q = GetCornersBoundingBox(rectified.GetVertices());
    const QV_LineSegmentEnhanced& side = rectified.GetEdge(k);
    const int xa = std::max(0, q[0]);
    const int xb = std::min(width - 1, q[1]);
    int ya = std::max(0, q[2]);
    int yb = std::min(height - 1, std::min(side.Start().y, side.End().y));
    if (!(xa < xb && ya < yb)) return std::nullopt;
    const float half = static_cast<float>(yb - ya) * 0.5f;
    if (rectified.CalcCentralPoint().y <= side.Start().y)
      ya = static_cast<int>(static_cast<float>(yb) - half);
    else
      yb = static_cast<int>(static_cast<float>(ya) + half);
    // Only these rows and columns of the rectified image are read: that part alone is warped.
    const QVMatrix warped = QVTransform::QVWarpPerspectivePart(
        roiImage, *transform, width, height, {xa, ya, xb - xa + 1, yb - ya + 1}, Interpolation::Linear, 0);
    // A band the warp could not fill is no profile; the whole warp would have read nothing there either.
    if (warped.empty()) return std::nullopt;
    std::vector<double> profile;
    for (int y = ya; y <= yb; ++y) {
      float sum = 0.0f;
      for (int x = xa; x <= xb; ++x) sum += warped.at(x - xa, y - ya);
      const float mean = sum / static_cast<float>(xb - xa + 1);
      profile.push_back(m_isMarkCode ? 255.0f - mean : mean);
    }
    QV_LineSegmentEnhanced candidate = local[k];
    candidate.Translate(roiOrigin);
    return Turn{ScoreRowRegularity(profile, step, contrast), candidate};
  };

  float baseScore = 0.0f;
  float bestScore = 0.0f;
  int bestCount = 0;
  int bestAngle = 0;
  QV_LineSegmentEnhanced bestEdge = entry;
  for (const int angle : angles) {
    const std::optional<Turn> turn = tryTurn(angle);
    bool accepted = false;
    if (turn) {
      if (angle == 0) baseScore = turn->trial.score;
      accepted = turn->trial.early;
      if (accepted) {
        bestEdge = turn->edge;
        bestAngle = angle;
      } else if (turn->trial.score > bestScore || turn->trial.count > bestCount) {
        bestScore = turn->trial.score;
        bestCount = turn->trial.count;
        bestEdge = turn->edge;
        bestAngle = angle;
      }
    }
    // Asked after every trial, one without a band as well, rather than once when the turns are done: each trial is a
    // warp, and a run of them is the longest stretch here between two questions. The turn that ends the trials early
    // is asked about too.
    if (Stopped()) return std::nullopt;
    if (accepted) break;
  }
  return TurnedEdge{bestScore >= baseScore + kBetterScore ? bestEdge : entry, bestAngle};
}

int CodeAreaQuadRefiner::GrayProjectionTurnRange() const { return m_isMarkCode ? kTurnRangeOnMarks : kTurnRange; }

bool CodeAreaQuadRefiner::AdjustEdgeByGrayProjection(RefinerEdges& edges, int k, const QV_LineSegmentEnhanced& entry,
                                                     const std::array<int, 2>& counts, float contrast,
                                                     const QVRect& roi) {
  const std::optional<TurnedEdge> turned = TurnEdgeByGrayProjection(edges, k, entry, contrast, roi);
  if (!turned) return false;
  edges[k] = turned->edge;
  if (turned->angle == 0) return true;

  const int width = m_profileImage.GetCols();
  const int height = m_profileImage.GetRows();
  QV_LineSegmentEnhanced current = edges[k];
  QV_LineSegmentEnhanced previous = current;
  for (int i = 1; RefinerGrayProjectionNearBorder(current.Start(), width, height) ||
                  RefinerGrayProjectionNearBorder(current.End(), width, height);
       ++i) {
    const bool startNear = RefinerGrayProjectionNearBorder(current.Start(), width, height);
    QV_LineSegmentEnhanced candidate = current;
    const int angle = candidate.GetAngle(AngleDomain::Undirected);
    if (angle % 90 <= 2 || angle % 90 >= 88) candidate.StretchLength(Alignment::Middle, -2.0 * i, StretchMode::Pixels);
    candidate.TranslateBasedOnDirection(Direction::Right, i);
    const QVPoint otherEnd = startNear ? candidate.End() : candidate.Start();
    double nearest = 10000.0;
    std::optional<QVPoint> crossing;
    for (int e = 0; e < 4; ++e) {
      QVPoint point;
      if (GetLineSegmentsIntersection(candidate, edges[e], point) != SegmentCrossing::OnBoth) continue;
      const double length = otherEnd.DistanceTo(point);
      if (length < nearest) {
        nearest = length;
        crossing = point;
      }
    }
    if (crossing) candidate.SetVertex(startNear ? 0 : 1, *crossing);
    if (i >= 2 && candidate.GetRealLength() > previous.GetRealLength()) {
      current = previous;
      break;
    }
    if (i > std::min(width, height)) return false;
    previous = current = candidate;
  }
  edges[k] = current;
  if (Stopped()) return false;

  const QV_Quad before(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  EdgeFlags only{};
  only[k] = true;
  // The search has no further argument: every caller searches the same way, so the constant it would take is gone.
  SearchCandidateEdges(edges, before.CalcCentralPoint(), contrast, counts, only);
  const QV_Quad after(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  for (int e = 0; e < 2; ++e) {
    const auto sideOf = [&](const QV_Quad& quad) {
      return quad.GetEdge(e).CalcPointPositionStatus(quad.GetEdge(e + 2).GetMidPoint(), 1);
    };
    if (sideOf(before) != sideOf(after)) return false;
  }
  for (const DpmLineSegment& edge : edges)
    if (edge.GetPixelLength() < kRefinerGrayProjectionMinEdgePixels) return false;
  FitEdges(edges, contrast, only);
  if (!m_profileImage.isValidPoint(edges[k].Start()) || !m_profileImage.isValidPoint(edges[k].End())) return false;

  const std::vector<QVPoint>& marks = Record().markPoints;
  // Without marks there are no pairs to measure, and the edge stays.
  if (!marks.empty()) {
    const std::vector<QVPoint> nearest =
        NearestMarks(marks, edges[k], std::min(static_cast<int>(marks.size()) - 1, kMaxCheckedMarks));
    const float pairDistance = 2.0f * static_cast<float>(m_edgeSteps[2 * ((k + 1) % 2)]);
    if (MarkRowTilt(nearest, edges[k], pairDistance) > kMaxMeanTilt) edges[k] = entry;
  }
  return !Stopped();
}

bool CodeAreaQuadRefiner::AdjustWrongEdgeByGrayProjection(RefinerEdges& edges, const std::array<int, 2>& counts,
                                                          const EdgeFlags& wrong, float contrast) {
  const QV_Quad quad(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  if (QVLog::AllowLogging(9, kLogText))
    for (int i = 0; i < 4; ++i)
      QVLog::WriteTextLog(9, "AdjustWrongEdgeByGrayProjection vertices %d, (%d, %d)", i, quad.GetVertex(i).x,
                          quad.GetVertex(i).y);
  // Without a flagged edge there is nothing to correct; the region is then not worked out, as nothing would read it.
  if (std::none_of(wrong.begin(), wrong.end(), [](bool flag) { return flag; })) return true;
  const int range = GrayProjectionTurnRange();
  double reach = 0.0;
  for (const DpmLineSegment& edge : edges)
    for (const int sign : {1, -1}) {
      QV_LineSegmentEnhanced turned = edge;
      turned.Rotate(Alignment::Middle, sign * range);
      reach = std::max({reach, turned.Start().DistanceTo(edge.Start()), turned.End().DistanceTo(edge.End())});
    }
  const int margin = static_cast<int>(1.2 * reach);
  const std::array<int, 4> box = GetCornersBoundingBox(quad.GetVertices());
  const int x0 = std::max(0, box[0] - margin);
  const int y0 = std::max(0, box[2] - margin);
  const int x1 = std::min(m_profileImage.GetCols() - 1, box[1] + 2 * margin);
  const int y1 = std::min(m_profileImage.GetRows() - 1, box[3] + 2 * margin);
  // A quadrilateral wholly outside the image leaves no region to profile.
  if (x1 < x0 || y1 < y0) return false;
  const QVRect roi{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  // An edge given up returns to the line it had when the correction began, before any other edge was refitted.
  const RefinerEdges entry = edges;
  for (int k = 0; k < 4; ++k)
    if (wrong[k] && !AdjustEdgeByGrayProjection(edges, k, entry[k], counts, contrast, roi)) return false;
  return true;
}

}  // namespace quorvex::qcr
