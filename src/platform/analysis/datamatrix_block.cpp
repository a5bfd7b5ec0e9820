#include "platform/analysis/datamatrix_block.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/analysis/contour_edges.h"
#include "platform/analysis/probe_line.h"

namespace quorvex {
namespace {

constexpr float kMinArmLength = 11;
// The arms meet at 55 to 125 degrees.
constexpr double kMinCornerSine = 0.82;
// A slant makes a symbol look this much slimmer than it is.
constexpr float kSlantAllowance = 0.7f;
constexpr float kMinContourShareInside = 0.7f;
constexpr float kMaxLetterSize = 36;
constexpr int kDatamatrixBlockMinTimingRuns = 7;
constexpr int kProbesPerArm = 5;
// Random modules change colour every second step, so the smallest symbols show four or five runs on a line.
constexpr int kMinRunsAlongArm = 3 * kProbesPerArm;
constexpr int kMinRunsInAll = 17 * kProbesPerArm / 2;

// The corner and the two arms: in an upright symbol arm 0 points to the right and arm 1 up.
struct LShape {
  QVPointF corner;
  std::array<QVPointF, 2> arms;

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

std::optional<LShape> MakeLShape(std::span<const QVPoint> points, const ContourEdge& in, const ContourEdge& out,
                                 bool isHole) {
  const Axis first = FitEdge(points, in);
  const Axis second = FitEdge(points, out);
  if (Cross(first.direction, second.direction) * (isHole ? -1 : 1) < kMinCornerSine) return std::nullopt;
  const QVPointF corner = first.Intersection(second).value_or(first.origin);
  LShape shape{corner, {ArmEnd(points, first, in.first, -1) - corner, ArmEnd(points, second, out.last, 1) - corner}};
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
    const auto shape = MakeLShape(points, in, out, isHole);
    if (shape && (!best || shape->Area() > best->Area())) best = shape;
  }
  return best;
}

bool SpansContour(const LShape& shape, std::span<const QVPoint> points) {
  const double determinant = Cross(shape.arms[0], shape.arms[1]);
  const auto inside = std::ranges::count_if(points, [&](QVPoint point) {
    const QVPointF p = ToFloat(point) - shape.corner;
    return std::abs(Cross(p, shape.arms[1]) / determinant - 0.5) < 0.65 &&
           std::abs(Cross(shape.arms[0], p) / determinant - 0.5) < 0.65;
  });
  return static_cast<float>(inside) >= kMinContourShareInside * static_cast<float>(points.size());
}

// The module size, if the area between the arms is a mix of modules.
std::optional<float> MeasureModules(const QVMatrix& image, const LShape& shape) {
  std::vector<float> lengths;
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
// must show them there.
bool HasDataMatrixBorder(const QVMatrix& image, const LShape& shape, float module, bool isHole) {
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
    const auto outside = LineWRatio(image, shape.LineAlong(arm, -1.7f * moduleStep));
    quietSides += !outside || moduleShare(*outside) < 0.2f;
  }
  const float shorterArm = std::min(shape.ArmLength(0), shape.ArmLength(1));
  if (solidSides == 2) return false;
  if (shorterArm < kMaxLetterSize) return timingSides == 2 || (timingSides == 1 && quietSides == 2 && solidSides == 0);
  return quietSides == 2 || timingSides == 2 || quietSides + timingSides == 3 || shorterArm > 14 * module;
}

// Whether a module of the symbol's colour lies within a module and a half of a point.
bool HasModuleNear(const QVMatrix& image, QVPointF point, float module, bool isHole) {
  const int reach = std::max(1, MathUtils::round(1.5f * module));
  const QVPoint centre = RoundPoint(point);
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const QVPoint p = centre + QVPoint(dx, dy);
      if (image.isValidPoint(p) && image.IsInk(p) != isHole) return true;
    }
  }
  return false;
}

// Whether ink near a point is cut off from a point of the symbol by a quiet zone, a gap wider than those inside a
// symbol, which its modules break every few modules. Where the way from the point meets ink at once, the gap after
// that ink tells; otherwise the ink lies off the way, and the gap that follows the symbol's own ink tells.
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
  if (lead <= kMaxModulesToInk) return gap > kMinQuietModules;
  const auto [symbolLead, symbolGap] = inkAndGap(symbol, near);
  return symbolLead == 0 && symbolGap > kMinQuietModules;
}

// A contour's points near the outline of its convex hull, and the hull's corners. A line that touches the contour from
// outside has its farthest point among the corners, and every point within a distance of it among those near the
// outline.
struct HullBand {
  std::vector<QVPointF> corners;
  std::vector<QVPointF> near;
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
  for (const cv::Point& point : contour) {
    if (hull.size() < 3 || cv::pointPolygonTest(hull, cv::Point2f(point), true) <= distance + kSlack) {
      band.near.push_back(ToFloat(QVPoint(point.x, point.y)));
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
    for (const QVPointF point : band.near) {
      if (outward * axis.Across(point) < edge - tolerance) continue;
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

// The corner across from the L. Seen at a slant the symbol is no parallelogram, and its far corner lies away from
// where the arms point. Where the contour reaches out beyond that point, or where no module of the symbol lies there,
// the contour's point farthest out along both arms is taken. Otherwise the timing patterns may merely not join the rest
// at that corner, and the contour tells nothing. Short of that point, the rest of the symbol may also leave the timing
// modules by the corner alone, and where the outer sides meet well beyond the contour, that is the corner.
QVPointF FarCorner(const QVMatrix& image, const LShape& shape, std::span<const QVPoint> points, float module,
                   bool isHole) {
  constexpr float kMinModulesOff = 2;
  const QVPointF parallelogram = shape.corner + shape.arms[0] + shape.arms[1];
  const double determinant = Cross(shape.arms[0], shape.arms[1]);
  const auto reach = [&](QVPointF point) {
    const QVPointF p = point - shape.corner;
    return (Cross(p, shape.arms[1]) + Cross(shape.arms[0], p)) / determinant;
  };
  const QVPointF farthest = ToFloat(std::ranges::max(points, {}, [&](QVPoint point) { return reach(ToFloat(point)); }));
  if (!(farthest.DistanceTo(parallelogram) > kMinModulesOff * module)) return parallelogram;
  if (reach(farthest) > 2) return farthest;
  if (HasModuleNear(image, parallelogram, module, isHole) &&
      !IsCutOffByQuietZone(image, parallelogram, RoundPoint(farthest), module, isHole)) {
    return parallelogram;
  }
  const auto meeting = MeetingOfFarSides(shape, points, module, [&](QVPointF point) { return reach(point); });
  return meeting && reach(*meeting) >= reach(farthest) && meeting->DistanceTo(farthest) > kMinModulesOff * module
             ? *meeting
             : farthest;
}

}  // namespace

std::optional<CodeConnBlock> FindDataMatrixBlock(const QVContourImg& source, int contour, float minArmRatio) {
  const std::span<const QVPoint> points = source.GetContourSet().Points(contour);
  const bool isHole = source.GetContourSet().Info(contour).IsHole();
  const auto shape = FindLargestL(points, source.GetContourSet().Edges(contour), isHole, minArmRatio);
  if (!shape || shape->Area() < 1 || !SpansContour(*shape, points)) return std::nullopt;
  const auto module = MeasureModules(source.GetBinImg(), *shape);
  if (!module || !HasDataMatrixBorder(source.GetBinImg(), *shape, *module, isHole)) return std::nullopt;

  const auto& [corner, arms] = *shape;
  CodeConnBlock block;
  block.contourIndex = contour;
  block.isDark = !isHole;
  block.vertices = {RoundPoint(corner + arms[1]),
                    RoundPoint(FarCorner(source.GetBinImg(), *shape, points, *module, isHole)),
                    RoundPoint(corner + arms[0]), RoundPoint(corner)};
  block.center = MidPoint(block.vertices[0], block.vertices[2]);
  block.score = MathUtils::round(shape->Area());
  return block;
}

}  // namespace quorvex
