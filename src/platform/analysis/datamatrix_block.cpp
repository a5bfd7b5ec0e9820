#include "platform/analysis/datamatrix_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/analysis/contour_edges.h"
#include "platform/analysis/probe_line.h"
#include "platform/imaging/transform.h"

namespace quorvex {
namespace {

constexpr float kMinArmLength = 11;
// The arms meet at 40 to 140 degrees, and at 55 to 125 degrees unless the symbol is seen steeply.
constexpr double kMinCornerSine = 0.64;
constexpr double kMinSquarishSine = 0.82;
// A slant makes a symbol look this much slimmer than it is.
constexpr float kSlantAllowance = 0.7f;
// Seen at a slant, a symbol's far corner may lie out to twice the arms.
constexpr float kMaxSlantReach = 2;
// A far corner this many modules off the one the arms suggest is another corner.
constexpr float kMinModulesOff = 2;
constexpr float kMinContourShareInside = 0.7f;
constexpr float kMaxLetterSize = 36;
// The quiet zone is looked for this far outside an arm. A DataMatrix needs only one module of it, and a label cut
// close to its symbol shows the surface it lies on not far beyond.
constexpr float kQuietProbeModules = 0.7f;
constexpr int kDatamatrixBlockMinTimingRuns = 7;
constexpr int kProbesPerArm = 5;
// Random modules change colour every second step, so the smallest symbols show four or five runs on a line.
constexpr int kMinRunsAlongArm = 3 * kProbesPerArm;
constexpr int kMinRunsInAll = 17 * kProbesPerArm / 2;

// The corner and the two arms: in an upright symbol arm 0 points to the right and arm 1 up.
struct LShape {
  QVPointF corner;
  std::array<QVPointF, 2> arms;
  // Found only as a steep view allows: with arms far off square, sides fitted to a part of their edges, or a far
  // corner beyond the parallelogram on the arms.
  bool isSteep = false;

  double Area() const { return std::abs(Cross(arms[0], arms[1])); }
  float ArmLength(int arm) const { return static_cast<float>(arms[arm].DistanceTo({})); }

  // The line along one arm, moved by a share of the other.
  QV_LineSegmentEnhanced LineAlong(int arm, float share) const {
    const QVPointF start = corner + arms[1 - arm] * share;
    return {RoundPoint(start), RoundPoint(start + arms[arm])};
  }
};

// How far the contour follows an axis beyond one end of an edge: the rounded tip belongs to the arm.
QVPointF ArmEnd(std::span<const QVPoint> points, const Axis& axis, int position, int direction) {
  constexpr int kMaxTipSteps = 6;
  const int count = static_cast<int>(points.size());
  const auto sign = static_cast<float>(direction);
  float reach = sign * axis.Along(ToFloat(PointAt(points, position)));
  for (int step = 1; step <= kMaxTipSteps; ++step) {
    const QVPointF point = ToFloat(points[MathUtils::Wrap(position + direction * step, count)]);
    if (std::abs(axis.Across(point)) > 3) break;
    reach = std::max(reach, sign * axis.Along(point));
  }
  return axis.At(sign * reach);
}

// The point of an edge farthest beside its chord, if it lies farther than `tolerance`; -1 otherwise.
int FarthestStray(std::span<const QVPoint> points, const ContourEdge& edge, float tolerance) {
  const QVPoint start = PointAt(points, edge.first);
  const QVPointF chord = ToFloat(PointAt(points, edge.last) - start);
  const auto length = static_cast<float>(chord.DistanceTo({}));
  if (length == 0) return -1;
  int farthest = -1;
  for (int i = edge.first + 1; i < edge.last; ++i) {
    const float distance = std::abs(static_cast<float>(Cross(chord, ToFloat(PointAt(points, i) - start)))) / length;
    if (distance <= tolerance) continue;
    tolerance = distance;
    farthest = i;
  }
  return farthest;
}

// The straight part of an edge at its corner end, where the edge strays far from its chord. Passing over a flaw, an
// edge may take in a stretch of contour that leaves the side, such as the way into a symbol between light timing
// modules, and a line fitted to it all tilts. A side that merely bends, as on a curved label, is kept whole.
std::optional<ContourEdge> StraightPartAtCorner(std::span<const QVPoint> points, ContourEdge edge, bool cornerAtLast,
                                                float minLength) {
  constexpr float kMinStrayTolerances = 3;
  constexpr int kMaxCuts = 8;
  if (FarthestStray(points, edge, kMinStrayTolerances * EdgeTolerance(edge.length)) < 0) return std::nullopt;
  for (int cut = 0; cut < kMaxCuts && edge.Steps() > 2; ++cut) {
    const int stray = FarthestStray(points, edge, EdgeTolerance(edge.length));
    if (stray < 0) break;
    (cornerAtLast ? edge.first : edge.last) = stray;
    edge.length = static_cast<float>(PointAt(points, edge.first).DistanceTo(PointAt(points, edge.last)));
  }
  if (edge.length < minLength) return std::nullopt;
  return edge;
}

// The position of the edge's point on the side that lies farthest from the corner.
int FarthestOnSide(std::span<const QVPoint> points, const ContourEdge& edge, const Axis& side, int direction) {
  const float tolerance = EdgeTolerance(edge.length);
  int farthest = direction < 0 ? edge.last : edge.first;
  float reach = std::numeric_limits<float>::lowest();
  for (int i = edge.first; i <= edge.last; ++i) {
    const QVPointF point = ToFloat(PointAt(points, i));
    if (std::abs(side.Across(point)) > tolerance) continue;
    const float along = static_cast<float>(direction) * side.Along(point);
    if (along <= reach) continue;
    reach = along;
    farthest = i;
  }
  return farthest;
}

struct Side {
  Axis axis;
  int end;            // The position of its far end.
  bool isPartFitted;  // To the straight part of its edge.
};

// The edge from the corner to the point that lies farthest from it along the edge. Where the edge runs round the tip
// of a thin solid line and on back, along its inner side or into the symbol, the part that turns back is no part of
// the side's line.
ContourEdge UpToTip(std::span<const QVPoint> points, const ContourEdge& edge, bool cornerAtLast) {
  const QVPoint corner = PointAt(points, cornerAtLast ? edge.last : edge.first);
  const QVPoint chord = PointAt(points, cornerAtLast ? edge.first : edge.last) - corner;
  int tip = cornerAtLast ? edge.first : edge.last;
  long long reach = std::numeric_limits<long long>::lowest();
  for (int i = edge.first; i <= edge.last; ++i) {
    const QVPoint p = PointAt(points, i) - corner;
    const long long along = static_cast<long long>(p.x) * chord.x + static_cast<long long>(p.y) * chord.y;
    if (along > reach) {
      reach = along;
      tip = i;
    }
  }
  ContourEdge part = edge;
  (cornerAtLast ? part.first : part.last) = tip;
  if (part.Steps() < 2) return edge;
  part.length = static_cast<float>(PointAt(points, part.first).DistanceTo(PointAt(points, part.last)));
  return part;
}

// The side along an edge that ends at the corner at its last point or first. It ends where the edge's points on it
// reach farthest: an edge that runs round the tip of a thin solid line may go on a module or two back along its inner
// side, and its own end then lies short of the tip.
Side FitSide(std::span<const QVPoint> points, const ContourEdge& edge, bool cornerAtLast, float minLength) {
  const int direction = cornerAtLast ? -1 : 1;
  const auto straight = StraightPartAtCorner(points, edge, cornerAtLast, minLength);
  const Axis side = FitEdge(points, straight.value_or(UpToTip(points, edge, cornerAtLast)));
  return {side, FarthestOnSide(points, edge, side, direction), straight.has_value()};
}

std::optional<LShape> MakeLShape(std::span<const QVPoint> points, const ContourEdge& in, const ContourEdge& out,
                                 bool isHole, float minLength) {
  const auto [first, firstEnd, firstPart] = FitSide(points, in, true, minLength);
  const auto [second, secondEnd, secondPart] = FitSide(points, out, false, minLength);
  const double sine = Cross(first.direction, second.direction) * (isHole ? -1 : 1);
  if (sine < kMinCornerSine) return std::nullopt;
  const QVPointF corner = first.Intersection(second).value_or(first.origin);
  LShape shape{corner,
               {ArmEnd(points, first, firstEnd, -1) - corner, ArmEnd(points, second, secondEnd, 1) - corner},
               sine < kMinSquarishSine || firstPart || secondPart};
  if (isHole) std::swap(shape.arms[0], shape.arms[1]);
  return shape;
}

// The largest L among the edges; a few short edges may round off its corner.
std::optional<LShape> FindLargestL(std::span<const QVPoint> points, std::vector<ContourEdge> edges, bool isHole,
                                   float minArmRatio) {
  if (edges.size() < 10) return std::nullopt;
  const float longest = std::ranges::max(edges, {}, &ContourEdge::length).length;
  const float minLength = std::max(kMinArmLength, longest * kSlantAllowance * std::max(minArmRatio, 1 / 18.0f));
  std::erase_if(edges, [&](const ContourEdge& edge) { return edge.length < minLength; });

  std::optional<LShape> best;
  for (size_t i = 0; i < edges.size() && edges.size() > 1; ++i) {
    const ContourEdge& in = edges[i];
    const ContourEdge& out = edges[(i + 1) % edges.size()];
    const int cornerSteps = MathUtils::Wrap(out.first - in.last, static_cast<int>(points.size()));
    if (static_cast<float>(cornerSteps) > 3 + 0.25f * std::min(in.length, out.length)) continue;
    if (best && in.length * out.length < 0.5 * best->Area()) continue;
    const auto shape = MakeLShape(points, in, out, isHole, minLength);
    if (shape && (!best || shape->Area() > best->Area())) best = shape;
  }
  return best;
}

// Where a point lies in the frame of the L: along each arm in arm lengths, from the corner.
std::array<double, 2> ArmCoordinates(const LShape& shape, QVPointF point) {
  const double determinant = Cross(shape.arms[0], shape.arms[1]);
  const QVPointF p = point - shape.corner;
  return {Cross(p, shape.arms[1]) / determinant, Cross(shape.arms[0], p) / determinant};
}

QVPointF InArmFrame(const LShape& shape, QVPointF point) {
  const auto [first, second] = ArmCoordinates(shape, point);
  return {static_cast<float>(first), static_cast<float>(second)};
}

// ArmCoordinates of every point in turn, given to `take(i, first, second)`. The two of a point share one division.
template <class Take>
void ForEachInArmFrame(const LShape& shape, std::span<const QVPoint> points, const Take& take) {
#if CV_SIMD128_64F
  const QVPointF corner = shape.corner;
  const std::array<QVPointF, 2> arms = shape.arms;
  // In the lanes: p.x * arm1.y - p.y * arm1.x and p.y * arm0.x - p.x * arm0.y.
  const cv::v_float64x2 straight(arms[1].y, arms[0].x), crossed(arms[1].x, arms[0].y);
  const cv::v_float64x2 divisor = cv::v_setall_f64(Cross(arms[0], arms[1]));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QVPointF p = ToFloat(points[i]) - corner;
    const cv::v_float64x2 frame =
        (cv::v_float64x2(p.x, p.y) * straight - cv::v_float64x2(p.y, p.x) * crossed) / divisor;
    take(i, cv::v_extract_n<0>(frame), cv::v_extract_n<1>(frame));
  }
#else
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto [first, second] = ArmCoordinates(shape, ToFloat(points[i]));
    take(i, first, second);
  }
#endif
}

// Whether most of the contour lies within the symbol that the L outlines. Upright, that is the parallelogram on the
// arms. Seen at a slant, the far corner lies beyond it, out to twice the arms; then the contour's point farthest out
// along both arms is taken for that corner, the symbol is the quadrilateral that the L and that corner span, and the
// L counts as seen steeply.
bool SpansContour(LShape& shape, std::span<const QVPoint> points) {
  constexpr float kMargin = 0.15f;
  std::vector<QVPointF> framed(points.size());
  ForEachInArmFrame(shape, points, [&](std::size_t i, double first, double second) {
    framed[i] = {static_cast<float>(first), static_cast<float>(second)};
  });
  const QVPointF far = std::ranges::max(framed, {}, [](QVPointF p) { return p.x + p.y; });
  std::optional<Matrix3> square;
  if (far.x + far.y > 2 && far.x > 0 && far.y > 0 && far.x <= kMaxSlantReach && far.y <= kMaxSlantReach) {
    square = QVTransform::GetPerspectiveTransform({QVPointF{0, 0}, {1, 0}, far, {0, 1}},
                                                  {QVPointF{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  }
  const auto inside = std::ranges::count_if(framed, [&](QVPointF p) {
    const QVPointF q = square ? square->Map(p) : p;
    return q.x > -kMargin && q.x < 1 + kMargin && q.y > -kMargin && q.y < 1 + kMargin;
  });
  shape.isSteep |= square.has_value();
  return static_cast<float>(inside) >= kMinContourShareInside * static_cast<float>(points.size());
}

// The edge that ends at a rub bends along the rub's ragged border, and its arm stretched beyond the gap points into the
// symbol or out of it. Turned to the line through the corner that the contour touches from inside beyond half the
// arm's length, it lies along the outer side again; it keeps its direction where that line turns more than a little.
QVPointF TurnedToOuterSide(const LShape& shape, int arm, std::span<const QVPoint> points) {
  constexpr double kMaxTurn = MathUtils::ToRadians(10.0);
  const float length = shape.ArmLength(arm);
  const QVPointF along = shape.arms[arm] / length;
  const QVPointF outward = Dot(QVPointF(-along.y, along.x), shape.arms[1 - arm]) > 0 ? QVPointF(along.y, -along.x)
                                                                                     : QVPointF(-along.y, along.x);
  // The point ahead that lies farthest out for how far ahead it lies turns the line most. Its angle is taken, and
  // those of the points whose slope comes within a hair of its slope, in case rounding puts them in the wrong order.
  const auto slope = [&](QVPoint point, double& ahead, double& beside) {
    const QVPointF p = ToFloat(point) - shape.corner;
    ahead = Dot(p, along);
    beside = Dot(p, outward);
    return ahead >= 0.5 * length;
  };
  double steepest = std::numeric_limits<double>::lowest();
  for (const QVPoint point : points) {
    double ahead = 0, beside = 0;
    if (slope(point, ahead, beside)) steepest = std::max(steepest, beside / ahead);
  }
  const double hair = 1e-9 * (1 + steepest * steepest);
  double turn = std::numeric_limits<double>::lowest();
  for (const QVPoint point : points) {
    double ahead = 0, beside = 0;
    if (slope(point, ahead, beside) && beside / ahead >= steepest - hair) {
      turn = std::max(turn, std::atan2(beside, ahead));
    }
  }
  if (!(std::abs(turn) <= kMaxTurn)) return shape.arms[arm];
  return (along * static_cast<float>(std::cos(turn)) + outward * static_cast<float>(std::sin(turn))) * length;
}

// A side of the L rubbed off over part of its length ends its arm early, though the symbol's modules go on beyond the
// gap. Such an arm is too short to pass for a side, or the contour reaches far past the L. Then each arm of the largest
// L of any proportion reaches as far as the contour does along it, within the band of the other arm; nothing when
// neither arm grows by a share worth testing or the arms then have the wrong proportion.
std::optional<LShape> FindRubbedL(std::span<const QVPoint> points, const std::vector<ContourEdge>& edges, bool isHole,
                                  float minArmRatio) {
  constexpr double kBand = 0.15;
  constexpr double kMinGrowth = 1.2;
  const auto found = FindLargestL(points, edges, isHole, 0);
  if (!found || found->Area() < 1) return std::nullopt;
  LShape shape = *found;
  // Each point in units of the two arms.
  std::vector<std::array<double, 2>> spans(points.size());
  ForEachInArmFrame(shape, points, [&](std::size_t i, double first, double second) { spans[i] = {first, second}; });
  std::array<double, 2> reach{1, 1};
  for (int arm = 0; arm < 2; ++arm) {
    for (const auto& span : spans) {
      const double across = span[1 - arm];
      if (across >= -kBand && across <= reach[1 - arm] + kBand) reach[arm] = std::max(reach[arm], span[arm]);
    }
  }
  if (std::max(reach[0], reach[1]) < kMinGrowth) return std::nullopt;
  for (int arm = 0; arm < 2; ++arm) {
    if (reach[arm] > 1) shape.arms[arm] = TurnedToOuterSide(shape, arm, points) * static_cast<float>(reach[arm]);
  }
  const float shorter = std::min(shape.ArmLength(0), shape.ArmLength(1));
  const float longer = std::max(shape.ArmLength(0), shape.ArmLength(1));
  if (shorter < kSlantAllowance * minArmRatio * longer || !SpansContour(shape, points)) return std::nullopt;
  return shape;
}

// The module size, if the area between the arms is a mix of modules.
std::optional<float> MeasureModules(const QVMatrix& image, const LShape& shape) {
  // Room for a few runs a line, which most of these lines do not exceed.
  constexpr int kUsualRunsPerLine = 8;
  std::vector<float> lengths;
  lengths.reserve(2 * kProbesPerArm * kUsualRunsPerLine);
  float inkShare = 0;
  QV_BinaryImageProbeLine probe;
  for (int arm = 0; arm < 2; ++arm) {
    const size_t before = lengths.size();
    for (int i = 1; i <= kProbesPerArm; ++i) {
      probe.Reset({image, shape.LineAlong(arm, (static_cast<float>(i) + 0.2f) / (kProbesPerArm + 1.2f))});
      inkShare += probe.CalcWhitePixelRatio() / (2 * kProbesPerArm);
      for (const SegmentInfo& run : probe.GetSegmentInfoVector()) {
        lengths.push_back(static_cast<float>(run.length) * probe.StepLength());
      }
    }
    if (lengths.size() - before < kMinRunsAlongArm) return std::nullopt;
  }
  if (lengths.size() < kMinRunsInAll || inkShare < 0.22f || inkShare > 0.82f) return std::nullopt;
  const auto narrow = lengths.begin() + std::ssize(lengths) / 3;
  std::ranges::nth_element(lengths, narrow);
  return *narrow;
}

// A frame has four solid sides, and an L among the modules of some symbol has neither quiet zone nor timing patterns.
// Perspective moves the timing patterns away from where the arms suggest, so only a symbol as small as a letter or two
// must show them there. An L stretched over a rubbed-off gap could be any corner of modules: it must show both.
bool HasDataMatrixBorder(const QVMatrix& image, const LShape& shape, float module, bool isHole, bool isRubbed) {
  const auto moduleShare = [&](float inkShare) { return isHole ? 1 - inkShare : inkShare; };
  int solidSides = 0, timingSides = 0, quietSides = 0;
  for (int arm = 0; arm < 2; ++arm) {
    const float moduleStep = module / shape.ArmLength(1 - arm);
    bool isSolid = false, isTiming = false;
    for (const float inset : {0.1f, 0.5f}) {
      const QV_BinaryImageProbeLine opposite(image, shape.LineAlong(arm, 1 - inset * moduleStep));
      isSolid |= moduleShare(opposite.CalcWhitePixelRatio()) > 0.88f;
      isTiming |= opposite.RunCount() >= kDatamatrixBlockMinTimingRuns &&
                  static_cast<float>(opposite.RunCount()) * module > 0.7f * shape.ArmLength(arm);
    }
    solidSides += isSolid;
    timingSides += isTiming;
    const auto outside = LineWRatio(image, shape.LineAlong(arm, -kQuietProbeModules * moduleStep));
    quietSides += !outside || moduleShare(*outside) < 0.2f;
  }
  const float shorterArm = std::min(shape.ArmLength(0), shape.ArmLength(1));
  if (solidSides == 2) return false;
  if (isRubbed) return timingSides == 2;
  if (shorterArm < kMaxLetterSize) return timingSides == 2 || (timingSides == 1 && quietSides == 2 && solidSides == 0);
  return quietSides == 2 || timingSides == 2 || quietSides + timingSides == 3 || shorterArm > 14 * module;
}

// A symbol seen steeply is one that fills more than a letter and shows its quiet zone beside both arms, within the
// picture: the corner of a background that the picture's edges cut off, or a speck, is none.
bool IsSteepSymbol(const QVMatrix& image, const LShape& shape, float module, bool isHole) {
  if (std::min(shape.ArmLength(0), shape.ArmLength(1)) < kMaxLetterSize) return false;
  for (int arm = 0; arm < 2; ++arm) {
    const auto outside =
        LineWRatio(image, shape.LineAlong(arm, -kQuietProbeModules * module / shape.ArmLength(1 - arm)));
    if (!outside || (isHole ? 1 - *outside : *outside) >= 0.2f) return false;
  }
  return true;
}

// Whether a module of the symbol's colour lies within a module and a half of a point: the boundary of the contour, of
// one within the contour or of a patch parted from it passes there. Other ink within the same light area is no
// module of it, however near: where the label lies on a grainy table and is cut close to its symbol, the table's
// blotches share that light area, and so does a whole table round a symbol whose light area is the picture's.
bool HasModuleNear(const ContourptsAndHierarchySet& contours, int contour, std::span<const QVPoint> parted,
                   QVPointF point, float module) {
  const int reach = std::max(1, MathUtils::round(1.5f * module));
  const QVPoint centre = RoundPoint(point);
  const auto isNear = [&](QVPoint p) { return std::abs(p.x - centre.x) <= reach && std::abs(p.y - centre.y) <= reach; };
  if (std::ranges::any_of(parted, isNear)) return true;
  const auto isOfTheSymbol = [&](int other) {
    for (int up = other; up != ContourInfo::kNone; up = contours.Info(up).parent) {
      if (up == contour) return true;
    }
    return false;
  };
  for (int other = 0; other < contours.size(); ++other) {
    const ContourInfo& info = contours.Info(other);
    if (info.max.x < centre.x - reach || info.min.x > centre.x + reach || info.max.y < centre.y - reach ||
        info.min.y > centre.y + reach || !isOfTheSymbol(other)) {
      continue;
    }
    if (std::ranges::any_of(contours.Points(other), isNear)) return true;
  }
  return false;
}

// Whether ink near a point is cut off from a point of the symbol by a quiet zone, a gap wider than those inside a
// symbol, which its modules break every few modules. The gap that follows the symbol's own ink on the way tells, and
// where the way from the point meets ink at once, so does the gap after that ink: the edge of a table or of a label
// may be ragged, with ink beyond a thin light line, before the quiet zone.
bool IsCutOffByQuietZone(const QVMatrix& image, QVPointF point, QVPoint symbol, float module, bool isHole) {
  constexpr float kMinQuietModules = 3;
  constexpr float kMaxModulesToInk = 1.5f;
  const int gapColour = isHole ? kInk : kPaper;
  // The first ink run on the way, and the gap after it, in modules; -1 for a run that is not there.
  const auto inkAndGap = [&](QVPoint from, QVPoint to) {
    const QV_BinaryImageProbeLine probe(image, from, to);
    const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
    const auto modules = [&](size_t i) {
      return i < runs.size() ? static_cast<float>(runs[i].length) * probe.StepLength() / module : -1.0f;
    };
    const bool leadingGap = !runs.empty() && runs[0].color == gapColour;
    return std::pair{leadingGap ? modules(0) : 0.0f, modules(leadingGap ? 2 : 1)};
  };
  const QVPoint near = RoundPoint(point);
  const auto [lead, gap] = inkAndGap(near, symbol);
  const auto [symbolLead, symbolGap] = inkAndGap(symbol, near);
  return (symbolLead == 0 && symbolGap > kMinQuietModules) || (lead <= kMaxModulesToInk && gap > kMinQuietModules);
}

// A contour's points near the outline of its convex hull, and the hull's corners. A line that touches the contour from
// outside has its farthest point among the corners, and every point within a distance of it among those near the
// outline.
struct HullBand {
  std::vector<QVPointF> corners;
  // The points near the outline, their x and their y apart.
  std::vector<float> nearX, nearY;
};

// Whether a point lies within a distance of the outline of a convex polygon, as its exact distance from the outline
// tells. A point inside lies as far from the outline as from the nearest line along a side, and these distances take
// a few products; only a point within a hair of the distance, or beyond a side, is measured exactly.
class ConvexOutlineBand {
 public:
  ConvexOutlineBand(const std::vector<cv::Point>& polygon, double distance) : m_polygon(polygon), m_distance(distance) {
    // Far beyond the rounding of the products below, and far below the gaps between distances of pixels.
    constexpr double kHair = 1e-6;
    // Its sign tells which way round the corners run.
    const double area = polygon.empty() ? 0 : cv::contourArea(polygon, true);
    const double inward = area > 0 ? 1 : -1;
    m_isUsable = area != 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const cv::Point from = polygon[i == 0 ? polygon.size() - 1 : i - 1];
      const double dx = polygon[i].x - from.x, dy = polygon[i].y - from.y, length = std::hypot(dx, dy);
      m_sides.push_back({from, inward * dx, inward * dy, (distance - kHair) * length, (distance + kHair) * length});
    }
  }

  bool Holds(cv::Point point) const {
    if (m_isUsable) {
      bool isFar = true;
      for (const Side& side : m_sides) {
        // The distance from the side's line, times the side's length; negative beyond the side.
        const double across = side.dx * (point.y - side.from.y) - side.dy * (point.x - side.from.x);
        if (across < side.nearLimit) return true;
        isFar = isFar && across > side.farLimit;
      }
      if (isFar) return false;
    }
    return cv::pointPolygonTest(m_polygon, cv::Point2f(point), true) <= m_distance;
  }

 private:
  struct Side {
    cv::Point from;
    double dx, dy;
    double nearLimit, farLimit;
  };
  const std::vector<cv::Point>& m_polygon;
  double m_distance;
  bool m_isUsable = false;
  std::vector<Side> m_sides;
};

HullBand BandAlongHull(std::span<const QVPoint> points, float distance) {
  // Rounding must not drop a point that lies at the distance exactly.
  constexpr double kSlack = 0.01;
  std::vector<cv::Point> contour;
  contour.reserve(points.size());
  for (const QVPoint p : points) contour.emplace_back(p.x, p.y);
  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  HullBand band;
  for (const cv::Point& corner : hull) band.corners.push_back(ToFloat(QVPoint(corner.x, corner.y)));
  const ConvexOutlineBand outline(hull, distance + kSlack);
  for (const cv::Point& point : contour) {
    if (hull.size() < 3 || outline.Holds(point)) {
      band.nearX.push_back(static_cast<float>(point.x));
      band.nearY.push_back(static_cast<float>(point.y));
    }
  }
  return band;
}

// The outer side of the symbol across from the L that runs along one arm: of the lines near that arm's direction that
// touch the contour from outside, the one that most of the contour lies along. The timing modules that join the rest
// of the symbol touch that side along its length, wherever the rest leaves them. Nothing when they spread over too
// little of it.
std::optional<Axis> FarSide(const LShape& shape, const HullBand& band, int arm, float tolerance) {
  constexpr int kMaxTurnSteps = 80;
  constexpr double kTurnStep = MathUtils::ToRadians(0.5);
  constexpr float kMinSpread = 0.3f;
  const QVPointF along = shape.arms[arm] / shape.ArmLength(arm);
  std::optional<Axis> best;
  int mostTouching = 0;
  for (int step = -kMaxTurnSteps; step <= kMaxTurnSteps; ++step) {
    const auto cosine = static_cast<float>(std::cos(step * kTurnStep));
    const auto sine = static_cast<float>(std::sin(step * kTurnStep));
    Axis axis{{}, {along.x * cosine - along.y * sine, along.x * sine + along.y * cosine}};
    // Across counts outward, away from the arm's own side.
    const float outward = Dot(axis.Normal(), shape.arms[1 - arm]) > 0 ? 1.0f : -1.0f;
    float edge = std::numeric_limits<float>::lowest();
    for (const QVPointF corner : band.corners) edge = std::max(edge, outward * axis.Across(corner));
    int touching = 0;
    float first = std::numeric_limits<float>::max(), last = std::numeric_limits<float>::lowest();
    const float limit = edge - tolerance;
    size_t i = 0;
#if CV_SIMD128
    // Four points at a time, as one at a time below: the axis runs through the origin.
    const cv::v_float32x4 dx = cv::v_setall_f32(axis.direction.x), dy = cv::v_setall_f32(axis.direction.y);
    const cv::v_float32x4 sense = cv::v_setall_f32(outward), least = cv::v_setall_f32(limit);
    cv::v_float32x4 lows = cv::v_setall_f32(first), highs = cv::v_setall_f32(last);
    cv::v_int32x4 counts = cv::v_setzero_s32();
    for (; i + cv::v_float32x4::nlanes <= band.nearX.size(); i += cv::v_float32x4::nlanes) {
      const cv::v_float32x4 x = cv::v_load(band.nearX.data() + i), y = cv::v_load(band.nearY.data() + i);
      const cv::v_float32x4 touches = sense * (y * dx - x * dy) >= least;
      const cv::v_float32x4 along = x * dx + y * dy;
      lows = cv::v_select(touches, cv::v_min(lows, along), lows);
      highs = cv::v_select(touches, cv::v_max(highs, along), highs);
      counts -= cv::v_reinterpret_as_s32(touches);
    }
    touching = cv::v_reduce_sum(counts);
    first = cv::v_reduce_min(lows);
    last = cv::v_reduce_max(highs);
#endif
    for (; i < band.nearX.size(); ++i) {
      const QVPointF point{band.nearX[i], band.nearY[i]};
      if (outward * axis.Across(point) < limit) continue;
      ++touching;
      first = std::min(first, axis.Along(point));
      last = std::max(last, axis.Along(point));
    }
    if (touching <= mostTouching || last - first < kMinSpread * shape.ArmLength(arm)) continue;
    mostTouching = touching;
    axis.origin = axis.At(0, outward * edge);
    best = axis;
  }
  return best;
}

// Where the symbol's two outer sides across from the L meet, unless that lies farther out than half the arms again.
std::optional<QVPointF> MeetingOfFarSides(const LShape& shape, std::span<const QVPoint> points, float module,
                                          const std::function<double(QVPointF)>& reach) {
  constexpr double kMaxReach = 3;
  const float tolerance = std::max(1.0f, 0.5f * module);
  const HullBand band = BandAlongHull(points, tolerance);
  const auto first = FarSide(shape, band, 0, tolerance);
  const auto second = FarSide(shape, band, 1, tolerance);
  if (!first || !second) return std::nullopt;
  const auto meeting = first->Intersection(*second);
  if (!meeting || reach(*meeting) > kMaxReach) return std::nullopt;
  return meeting;
}

// The symbol's ink that its contour leaves out: the patches of its colour within the reach of a slanted symbol that a
// gap of at most two modules parts from the contour or from a patch so found, such as timing modules that light
// modules cut off from the rest. A quiet zone parts the symbol from whatever lies beyond it, and nothing of the symbol
// lies outside the L.
std::vector<QVPoint> PartedPatches(const ContourptsAndHierarchySet& contours, int contour, const LShape& shape,
                                   float module) {
  constexpr float kMaxGapModules = 2;
  const float link = std::max(2.0f, kMaxGapModules * module);
  const QVPointF margin{module / shape.ArmLength(0), module / shape.ArmLength(1)};
  const auto isWithinReach = [&](QVPoint point) {
    const QVPointF p = InArmFrame(shape, ToFloat(point));
    return p.x > -margin.x && p.y > -margin.y && p.x <= kMaxSlantReach && p.y <= kMaxSlantReach;
  };
  QVPointF low = shape.corner, high = shape.corner;
  for (const QVPointF span : {shape.arms[0], shape.arms[1], shape.arms[0] + shape.arms[1]}) {
    const QVPointF p = shape.corner + span * kMaxSlantReach;
    low = {std::min(low.x, p.x), std::min(low.y, p.y)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y)};
  }
  // The boundary points of the patches within reach, by cells as wide as the largest gap.
  struct Entry {
    std::int64_t cell;
    QVPoint point;
    int patch;
  };
  const auto cellOf = [&](QVPoint point, int dx = 0, int dy = 0) {
    const auto column = static_cast<std::int64_t>(std::floor(static_cast<float>(point.x) / link)) + dx;
    const auto row = static_cast<std::int64_t>(std::floor(static_cast<float>(point.y) / link)) + dy;
    return row * (std::int64_t{1} << 32) + column;
  };
  const int parent = contours.Info(contour).parent;
  std::vector<int> patches;
  std::vector<Entry> entries;
  for (int other = 0; other < contours.size(); ++other) {
    const ContourInfo& info = contours.Info(other);
    if (other == contour || info.parent != parent || static_cast<float>(info.max.x) < low.x ||
        static_cast<float>(info.min.x) > high.x || static_cast<float>(info.max.y) < low.y ||
        static_cast<float>(info.min.y) > high.y || !std::ranges::all_of(contours.Points(other), isWithinReach)) {
      continue;
    }
    for (const QVPoint point : contours.Points(other)) {
      entries.push_back({cellOf(point), point, static_cast<int>(patches.size())});
    }
    patches.push_back(other);
  }
  std::ranges::sort(entries, {}, &Entry::cell);

  // The cells that hold points, each with its run of entries. A patch once joined has nothing more to join, so a
  // cell drops its entries as it is searched: the others keep their order.
  struct Cell {
    std::int64_t key;
    int begin, end;
  };
  std::vector<Cell> cells;
  for (int i = 0; i < std::ssize(entries); ++i) {
    if (cells.empty() || cells.back().key != entries[i].cell) cells.push_back({entries[i].cell, i, i});
    ++cells.back().end;
  }

  // Spreads from the contour over the patches, searching the cells around each point of ink row by row, from the left.
  std::vector<char> isJoined(patches.size(), 0);
  size_t unjoined = patches.size();
  const std::span<const QVPoint> own = contours.Points(contour);
  std::vector<QVPoint> ink(own.begin(), own.end());
  const float maxSquare = link * link;
  for (size_t i = 0; i < ink.size() && unjoined > 0; ++i) {
    const QVPoint from = ink[i];
    for (int dy = -1; dy <= 1; ++dy) {
      const std::int64_t last = cellOf(from, 1, dy);
      auto cell = std::ranges::lower_bound(cells, cellOf(from, -1, dy), {}, &Cell::key);
      for (; cell != cells.end() && cell->key <= last; ++cell) {
        int kept = cell->begin;
        for (int e = cell->begin; e < cell->end; ++e) {
          const Entry entry = entries[e];
          if (isJoined[entry.patch]) continue;
          const QVPoint d = entry.point - from;
          if (static_cast<float>(d.x * d.x + d.y * d.y) > maxSquare) {
            entries[kept++] = entry;
            continue;
          }
          isJoined[entry.patch] = 1;
          --unjoined;
          const std::span<const QVPoint> joined = contours.Points(patches[entry.patch]);
          ink.insert(ink.end(), joined.begin(), joined.end());
        }
        cell->end = kept;
      }
    }
  }
  ink.erase(ink.begin(), ink.begin() + std::ssize(own));
  return ink;
}

using Reach = std::function<double(QVPointF)>;

QVPointF Farthest(std::span<const QVPoint> points, const Reach& reach) {
  return ToFloat(std::ranges::max(points, {}, [&](QVPoint point) { return reach(ToFloat(point)); }));
}

// Where the symbol's two outer sides across from the L meet, if that lies well beyond the ink's point farthest out
// along both arms; that point otherwise.
QVPointF FarSidesOrFarthest(const LShape& shape, std::span<const QVPoint> ink, QVPointF farthest, float module,
                            const Reach& reach) {
  const auto meeting = MeetingOfFarSides(shape, ink, module, reach);
  return meeting && reach(*meeting) >= reach(farthest) && meeting->DistanceTo(farthest) > kMinModulesOff * module
             ? *meeting
             : farthest;
}

// The corner across from the L as the contour shows it. Seen at a slant the symbol is no parallelogram, and its far
// corner lies away from where the arms point. Where the contour reaches out beyond that point, or where no module of
// the symbol lies there, or a quiet zone parts what lies there from the contour's farthest point or from the farthest
// of the patches parted from the contour, the contour tells: its point farthest out along both arms, or where the
// symbol's two outer sides across from the L meet well beyond that point, for the timing modules by the corner may be
// parted from the rest of the symbol's ink. Otherwise the timing patterns may merely not join the rest at that corner,
// and the contour tells nothing.
QVPointF FarCornerOfContour(const QVContourImg& source, int contour, const LShape& shape,
                            std::span<const QVPoint> parted, float module, bool isHole, const Reach& reach) {
  const QVMatrix& image = source.GetBinImg();
  const std::span<const QVPoint> points = source.GetContourSet().Points(contour);
  const QVPointF parallelogram = shape.corner + shape.arms[0] + shape.arms[1];
  const QVPointF farthest = Farthest(points, reach);
  if (!(farthest.DistanceTo(parallelogram) > kMinModulesOff * module)) return parallelogram;
  const QVPointF inkFarthest =
      parted.empty() ? farthest : std::ranges::max(farthest, Farthest(parted, reach), {}, reach);
  if (reach(farthest) <= 2 && HasModuleNear(source.GetContourSet(), contour, parted, parallelogram, module) &&
      !IsCutOffByQuietZone(image, parallelogram, RoundPoint(farthest), module, isHole) &&
      (inkFarthest == farthest ||
       !IsCutOffByQuietZone(image, parallelogram, RoundPoint(inkFarthest), module, isHole))) {
    return parallelogram;
  }
  return FarSidesOrFarthest(shape, points, farthest, module, reach);
}

// The corner across from the L. Where the whole of the timing patterns is parted from the contour, the contour stops
// short of that corner on both outer sides and tells nothing of it, but the patches parted from it reach there: where
// they reach well beyond the corner that the contour shows, they tell together with the contour.
QVPointF FarCorner(const QVContourImg& source, int contour, const LShape& shape, std::span<const QVPoint> parted,
                   float module, bool isHole) {
  const std::span<const QVPoint> points = source.GetContourSet().Points(contour);
  const double determinant = Cross(shape.arms[0], shape.arms[1]);
  const auto reach = [&](QVPointF point) {
    const QVPointF p = point - shape.corner;
    return (Cross(p, shape.arms[1]) + Cross(shape.arms[0], p)) / determinant;
  };
  const QVPointF shown = FarCornerOfContour(source, contour, shape, parted, module, isHole, reach);
  if (parted.empty()) return shown;
  const QVPointF farthest = Farthest(parted, reach);
  if (!(reach(farthest) > reach(shown) && farthest.DistanceTo(shown) > kMinModulesOff * module)) return shown;
  std::vector<QVPoint> ink(points.begin(), points.end());
  ink.insert(ink.end(), parted.begin(), parted.end());
  const QVPointF found = FarSidesOrFarthest(shape, ink, farthest, module, reach);
  // Where the contour's own outer sides meet on the corner it shows, the contour stopped short of the corner by no more
  // than the parted timing modules when that corner lies at or beyond the parallelogram on the arms, or when the
  // patches take the corner only to where their outer sides meet, out in the open: patches that take the corner much
  // farther lie outside the symbol. Such is the grain of a table seen through a thin margin of paper: its specks line
  // the label's edges, which meet at the label's corner, beyond the symbol's; seen at a slant, the symbol's corner lies
  // short of the parallelogram. The symbol's own corner, though light, has its timing modules beside it, near when set
  // against how far a close view may have left the contour short of it.
  constexpr float kMaxPartedModules = 6;
  constexpr float kMaxOpenShare = 1 / 3.0f;  // of the way from the corner shown to the meeting, free of all ink
  const float moved = static_cast<float>(found.DistanceTo(shown));
  const auto isOutInTheOpen = [&](QVPointF point) {
    const float clear = kMaxOpenShare * moved;
    return std::ranges::none_of(ink, [&](QVPoint p) { return point.DistanceTo(ToFloat(p)) <= clear; });
  };
  const auto meeting = MeetingOfFarSides(shape, points, module, reach);
  if (meeting && meeting->DistanceTo(shown) < kMinModulesOff * module && moved > kMaxPartedModules * module &&
      (reach(shown) >= 2 || (found != farthest && isOutInTheOpen(found)))) {
    return shown;
  }
  return found;
}

}  // namespace

std::optional<CodeConnBlock> FindDataMatrixBlock(const QVContourImg& source, int contour, float minArmRatio) {
  const std::span<const QVPoint> points = source.GetContourSet().Points(contour);
  const bool isHole = source.GetContourSet().Info(contour).IsHole();
  const std::vector<ContourEdge>& edges = source.GetContourSet().Edges(contour);
  auto shape = FindLargestL(points, edges, isHole, minArmRatio);
  const bool isRubbed = !shape || shape->Area() < 1 || !SpansContour(*shape, points);
  if (isRubbed) shape = FindRubbedL(points, edges, isHole, minArmRatio);
  if (!shape) return std::nullopt;
  const auto module = MeasureModules(source.GetBinImg(), *shape);
  if (!module || !HasDataMatrixBorder(source.GetBinImg(), *shape, *module, isHole, isRubbed)) return std::nullopt;
  if (shape->isSteep && !IsSteepSymbol(source.GetBinImg(), *shape, *module, isHole)) return std::nullopt;

  const auto& corner = shape->corner;
  const auto& arms = shape->arms;
  CodeConnBlock block;
  block.contourIndex = contour;
  block.isDark = !isHole;
  block.vertices = {
      RoundPoint(corner + arms[1]),
      RoundPoint(FarCorner(source, contour, *shape, PartedPatches(source.GetContourSet(), contour, *shape, *module),
                           *module, isHole)),
      RoundPoint(corner + arms[0]), RoundPoint(corner)};
  block.center = MidPoint(block.vertices[0], block.vertices[2]);
  block.score = MathUtils::round(shape->Area());
  return block;
}

}  // namespace quorvex
