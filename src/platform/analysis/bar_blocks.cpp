#include "platform/analysis/bar_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <opencv2/core/hal/intrin.hpp>
#include <utility>

#include "platform/analysis/contour_edges.h"

namespace quorvex {
namespace {

constexpr float kBarBlocksMinBarLength = 3;
// The direction of a squarer blob cannot be told.
constexpr float kMinSolidAspect = 1.25f;
constexpr float kMinSlenderAspect = 4;
// Shorter crooked strips are letters.
constexpr float kMinCrookedLength = 26;
// Contour steps for each pixel of length: 2 for straight edges, and one more for each step sideways.
constexpr float kMaxStepsPerLength = 3.4f;

constexpr float kMinSpineLength = 14;
// A strip with one straight side may be shorter and stouter, if it is well filled.
constexpr float kMinSteppedAspect = 1.5f;
constexpr float kMinSteppedFill = 0.58f;

constexpr int kMinColumnPoints = 60;
// The comb's side takes this many times the steps of the straight edge.
constexpr float kMinCombSteps = 1.6f;
// An "E" is a comb too, but has only twelve edges and is seldom tall.
constexpr size_t kMinColumnEdges = 15;
constexpr size_t kMinTallColumnEdges = 8;
constexpr float kTallColumnHeight = 44;

// Where some points, 64 at most, lie along an axis and across it, as Axis::Along and Axis::Across give them. Gives a
// bit for each point that lies no farther than the tolerance to either side, or nothing when a point lies farther than
// twice that to the left.
std::optional<uint64_t> PlaceOnAxis(const Axis& axis, std::span<const QVPoint> points, float tolerance, float* alongs,
                                    float* acrosses) {
  const float farLeft = -2 * tolerance;
  uint64_t near = 0;
  std::size_t next = 0;
#if CV_SIMD128
  constexpr std::size_t kLanes = cv::v_float32x4::nlanes;
  const cv::v_float32x4 originX = cv::v_setall_f32(axis.origin.x), originY = cv::v_setall_f32(axis.origin.y);
  const cv::v_float32x4 directionX = cv::v_setall_f32(axis.direction.x);
  const cv::v_float32x4 directionY = cv::v_setall_f32(axis.direction.y);
  const cv::v_float32x4 wide = cv::v_setall_f32(tolerance), left = cv::v_setall_f32(farLeft);
  for (; next + kLanes <= points.size(); next += kLanes) {
    cv::v_int32x4 xs, ys;
    cv::v_load_deinterleave(&points[next].x, xs, ys);
    const cv::v_float32x4 x = cv::v_cvt_f32(xs) - originX, y = cv::v_cvt_f32(ys) - originY;
    const cv::v_float32x4 across = y * directionX - x * directionY;
    if (cv::v_check_any(across < left)) return std::nullopt;
    cv::v_store(alongs + next, x * directionX + y * directionY);
    cv::v_store(acrosses + next, across);
    near |= static_cast<uint64_t>(~cv::v_signmask(cv::v_abs(across) > wide) & 0xf) << next;
  }
#endif
  for (; next < points.size(); ++next) {
    alongs[next] = axis.Along(ToFloat(points[next]));
    acrosses[next] = axis.Across(ToFloat(points[next]));
    if (acrosses[next] < farLeft) return std::nullopt;
    if (!(std::abs(acrosses[next]) > tolerance)) near |= uint64_t{1} << next;
  }
  return near;
}

// The box along a line that nearly coincides with one whole side of the contour, if it does.
std::optional<AxisBox> BoxAlongSide(std::span<const QVPoint> points, const Axis& guess, float tolerance) {
  constexpr float kMinCoveredShare = 0.86f;
  // A slanted line across a step stays near the contour too, but seldom on it.
  constexpr float kMaxStrayShare = 0.33f;
  constexpr std::size_t kBatch = 64;
  AxisFit fit;
  float covered = 0;
  float stray = 0;
  // Of the point before the batch.
  float previousAlong = guess.Along(ToFloat(points.back()));
  std::array<float, kBatch> alongs, acrosses;
  for (std::size_t first = 0; first < points.size(); first += kBatch) {
    const std::span<const QVPoint> batch = points.subspan(first, std::min(kBatch, points.size() - first));
    const std::optional<uint64_t> near = PlaceOnAxis(guess, batch, tolerance, alongs.data(), acrosses.data());
    if (!near) return std::nullopt;
    // The near points in order: a point counts where the contour advances along the line towards it.
    for (uint64_t rest = *near; rest != 0; rest &= rest - 1) {
      const int i = std::countr_zero(rest);
      const float advance = alongs[i] - (i == 0 ? previousAlong : alongs[i - 1]);
      if (advance <= 0) continue;
      covered += advance;
      stray += advance * std::abs(acrosses[i]);
      fit.Add(batch[i]);
    }
    previousAlong = alongs[batch.size() - 1];
  }
  if (covered < kMinSpineLength - 1 || stray > kMaxStrayShare * tolerance * covered) return std::nullopt;
  const AxisBox box(fit.Result(RoundPoint(guess.direction * covered)), points);
  return covered >= kMinCoveredShare * box.Length() - 1 ? std::optional(box) : std::nullopt;
}

// The box along the longest straight side. A contour's edges pass over teeth as small as one module, so that only a
// part of an edge may follow that side.
std::optional<AxisBox> FindSpine(std::span<const QVPoint> points, std::span<const ContourEdge> edges) {
  constexpr float kPixelNoise = 1.1f, kBendShare = 0.008f;
  const float longest = std::ranges::max(edges, {}, &ContourEdge::length).length;
  std::optional<AxisBox> spine;
  for (const ContourEdge& edge : edges) {
    if (edge.length < std::max(kMinSpineLength, longest / 2)) continue;
    const int third = edge.Steps() / 3;
    for (const ContourEdge& part :
         {edge, ContourEdge{edge.first, edge.last - third}, ContourEdge{edge.first + third, edge.last}}) {
      const auto box = BoxAlongSide(points, FitEdge(points, part), kPixelNoise + kBendShare * edge.length);
      if (!box) continue;
      if (!spine || box->Length() > spine->Length()) spine = box;
      break;
    }
  }
  return spine;
}

// Steps that all lead one way tilt a strip's axis, while its longer edges keep the direction of the bars around it.
Axis AlignedWithEdges(Axis axis, std::span<const QVPoint> points, std::span<const ContourEdge> edges) {
  constexpr float kMinCosine = 0.9f;
  QVPointF sum;
  for (const ContourEdge& edge : edges) {
    const QVPointF direction = FitEdge(points, edge).direction;
    const float cosine = direction.x * axis.direction.x + direction.y * axis.direction.y;
    if (std::abs(cosine) >= kMinCosine) sum = sum + direction * (cosine * edge.length * edge.length * edge.length);
  }
  if (const float norm = std::hypot(sum.x, sum.y); norm > 0) axis.direction = sum * (1 / norm);
  return axis;
}

// The bars of MicroPDF417 row addresses shift or change their width by one module from row to row.
std::optional<CodeConnBlock> FindSteppedBar(const ContourptsAndHierarchySet& contours, int contour,
                                            const AxisBox& principal) {
  const ContourInfo& info = contours.Info(contour);
  const float length = principal.Length() + 1;
  const float width = principal.Width() + 1;
  const float meanWidth = static_cast<float>(info.filledArea) / length;
  if (static_cast<float>(info.pointCount) > kMaxStepsPerLength * length + 2 * meanWidth) return std::nullopt;
  const bool isSlender = length >= kMinCrookedLength && length >= kMinSlenderAspect * width;
  const bool isStout = !info.IsHole() && length >= std::max(kMinSpineLength, kMinSteppedAspect * width) &&
                       meanWidth >= kMinSteppedFill * width;
  if (!isSlender && !isStout) return std::nullopt;

  const std::span<const QVPoint> points = contours.Points(contour);
  const std::vector<ContourEdge>& edges = contours.Edges(contour);
  if (!isSlender && !FindSpine(points, edges)) return std::nullopt;
  return MakeBlock(info, contour, AxisBox(AlignedWithEdges(principal.axis, points, edges), points));
}

}  // namespace

CodeConnBlock MakeBlock(const ContourInfo& info, int contour, const AxisBox& box) {
  CodeConnBlock block;
  block.contourIndex = contour;
  block.isDark = !info.IsHole();
  const QuadPointsF corners = box.Corners();
  std::ranges::transform(corners, block.vertices.begin(), [](QVPointF corner) { return RoundPoint(corner); });
  block.center = RoundPoint(MidPoint(corners[0], corners[2]));
  // The contour of a hole runs through the ink around it.
  const float margin = info.IsHole() ? -1 : 1;
  block.length = std::max(MathUtils::round(box.Length() + margin), 1);
  block.width = std::max(MathUtils::round(box.Width() + margin), 1);
  const QVPointF across = box.axis.Normal();
  block.angle = MathUtils::Wrap(MathUtils::round(MathUtils::ToDegrees(std::atan2(across.y, across.x))), 180);
  return block;
}

std::optional<CodeConnBlock> FindBarBlock(const ContourptsAndHierarchySet& contours, int contour) {
  const ContourInfo& info = contours.Info(contour);
  if (5 * info.area < 4 * info.filledArea) return std::nullopt;
  const std::span<const QVPoint> points = contours.Points(contour);
  AxisFit fit;
  fit.Add(points);
  const AxisBox box(fit.Result({1, 1}), points);

  const float margin = info.IsHole() ? -1 : 1;
  const float length = box.Length() + margin;
  const float width = box.Width() + margin;
  if (length < kBarBlocksMinBarLength) return std::nullopt;
  // The box of a tilted bar also takes in the steps of the pixel grid.
  const float meanWidth = static_cast<float>(info.filledArea) / length;
  const bool isSolid = width <= 1.2f * meanWidth + 1.2f + 0.015f * length && length >= kMinSolidAspect * width;
  if (!isSolid) return FindSteppedBar(contours, contour, box);

  CodeConnBlock block = MakeBlock(info, contour, box);
  block.width = std::max(MathUtils::round(meanWidth), 1);
  return block;
}

std::optional<CodeConnBlock> FindColumnBlock(const ContourptsAndHierarchySet& contours, int contour) {
  const ContourInfo& info = contours.Info(contour);
  if (info.IsHole() || info.pointCount < kMinColumnPoints) return std::nullopt;
  const std::span<const QVPoint> points = contours.Points(contour);
  const std::vector<ContourEdge>& edges = contours.Edges(contour);
  if (edges.size() < kMinTallColumnEdges) return std::nullopt;
  auto spine = FindSpine(points, edges);
  if (!spine || spine->Width() > 2 * spine->Length()) return std::nullopt;
  if (spine->Length() < kTallColumnHeight && edges.size() < kMinColumnEdges) return std::nullopt;
  const QVPointF direction = spine->axis.direction;
  const float steps = spine->Length() * std::max(std::abs(direction.x), std::abs(direction.y));
  if (static_cast<float>(info.pointCount) - steps < kMinCombSteps * steps) return std::nullopt;

  spine->minAcross = 0;
  CodeConnBlock block = MakeBlock(info, contour, *spine);
  block.sideIndex = 1;
  return block;
}

}  // namespace quorvex
