#include "platform/analysis/contour_edges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvex {
namespace {

// An edge may stray from its chord by the pixel grid's noise and by the slight bend of a lens or a label.
constexpr float kPixelTolerance = 1.25f;
constexpr float kBendTolerance = 0.015f;
// A flaw in an edge takes at most this many short edges, and this share of the steps on both sides of it.
constexpr int kMaxFlawEdges = 4;
constexpr float kMaxFlawShare = 0.25f;
constexpr float kMinLengthBesideFlaw = 8;
// The largest quadrilateral in an ellipse covers 64 % of it.
constexpr double kMaxRoundShare = 0.76;

ContourEdge MakeEdge(std::span<const QVPoint> contour, int first, int last) {
  return {first, last, static_cast<float>(PointAt(contour, first).DistanceTo(PointAt(contour, last)))};
}

#if CV_SIMD128
// Each lane holds its first farthest point and that point's position: of the farthest of the lanes, the first.
std::pair<int, int> FirstFarthest(const cv::v_int32x4& best, const cv::v_int32x4& bestIndex) {
  const int farthest = cv::v_reduce_max(best);
  const cv::v_int32x4 tied =
      cv::v_select(best == cv::v_setall_s32(farthest), bestIndex, cv::v_setall_s32(std::numeric_limits<int>::max()));
  return {farthest, cv::v_reduce_min(tied)};
}

// The walk below four points at a time while every coordinate so far lies in [0, 32767]: then the offsets from the
// origin, itself such a point, fit in 16 bits and their squared lengths in 31. Gives the first position left for the
// caller, or 0 when a coordinate lies outside, for the caller to walk every point.
int FarthestFromFourAtATime(std::span<const QVPoint> contour, QVPoint origin, int64_t& farthest, int& position) {
  constexpr int kLanes = cv::v_int32x4::nlanes;
  const int count = static_cast<int>(contour.size());
  if (count < kLanes || ((origin.x | origin.y) & ~0x7fff) != 0) return 0;
  const cv::v_int32x4 centre(origin.x, origin.y, origin.x, origin.y);
  const cv::v_int32x4 step = cv::v_setall_s32(kLanes);
  cv::v_int32x4 index(0, 1, 2, 3), best = cv::v_setall_s32(-1), bestIndex = cv::v_setzero_s32();
  cv::v_int32x4 coordinates = cv::v_setzero_s32();
  int i = 0;
  for (; i + kLanes <= count; i += kLanes, index += step) {
    const int* const points = &contour[i].x;
    const cv::v_int32x4 low = cv::v_load(points), high = cv::v_load(points + 4);
    coordinates = coordinates | low | high;
    const cv::v_int16x8 offsets = cv::v_pack(low - centre, high - centre);
    const cv::v_int32x4 distance = cv::v_dotprod(offsets, offsets);
    const cv::v_int32x4 farther = distance > best;
    best = cv::v_select(farther, distance, best);
    bestIndex = cv::v_select(farther, index, bestIndex);
  }
  std::array<int, kLanes> seen;
  cv::v_store(seen.data(), coordinates);
  if (((seen[0] | seen[1] | seen[2] | seen[3]) & ~0x7fff) != 0) return 0;
  std::tie(farthest, position) = FirstFarthest(best, bestIndex);
  return i;
}
#endif

int FarthestFrom(std::span<const QVPoint> contour, QVPoint origin) {
  int64_t farthest = -1;
  int position = 0;
  int i = 0;
#if CV_SIMD128
  i = FarthestFromFourAtATime(contour, origin, farthest, position);
#endif
  for (; i < std::ssize(contour); ++i) {
    const int64_t dx = contour[i].x - origin.x, dy = contour[i].y - origin.y;
    if (dx * dx + dy * dy <= farthest) continue;
    farthest = dx * dx + dy * dy;
    position = i;
  }
  return position;
}

#if CV_SIMD128
// The walk below four points at a time, for a contour whose coordinates from the chord's start and the chord itself
// fit in 15 bits: then the products and their sums fit in 32 bits. Positions from `from` on, `points[i - wrap]` the
// point at position i; gives the first position left for the caller, `to` unless there are fewer than four.
int FarthestStrayFourAtATime(const QVPoint* points, int wrap, int from, int to, QVPoint start, QVPoint chord,
                             int64_t squaredLength, int64_t& farthest, int& position) {
  if (to - from < cv::v_int32x4::nlanes) return from;
  const auto dx = static_cast<short>(chord.x), dy = static_cast<short>(chord.y);
  const cv::v_int32x4 origin(start.x, start.y, start.x, start.y);
  const cv::v_int16x8 alongFactors(dx, dy, dx, dy, dx, dy, dx, dy);
  const cv::v_int16x8 acrossFactors(dy, static_cast<short>(-dx), dy, static_cast<short>(-dx), dy,
                                    static_cast<short>(-dx), dy, static_cast<short>(-dx));
  const cv::v_int32x4 zero = cv::v_setzero_s32(), squared = cv::v_setall_s32(static_cast<int>(squaredLength));
  const cv::v_int32x4 step = cv::v_setall_s32(cv::v_int32x4::nlanes);
  cv::v_int32x4 index(from, from + 1, from + 2, from + 3), best = cv::v_setall_s32(-1), bestIndex = zero;
  const auto take = [&](int i) {
    const int* const coordinates = &points[i - wrap].x;
    // x and y of four points, each from the chord's start, side by side.
    const cv::v_int16x8 offsets = cv::v_pack(cv::v_load(coordinates) - origin, cv::v_load(coordinates + 4) - origin);
    const cv::v_int32x4 along = cv::v_dotprod(offsets, alongFactors);
    const cv::v_int32x4 across = cv::v_reinterpret_as_s32(cv::v_abs(cv::v_dotprod(offsets, acrossFactors)));
    // How far beyond the nearer end of the chord, zero between its ends: the larger overshoot, if not negative.
    const cv::v_int32x4 overshoot = cv::v_max(zero - along, along - squared);
    const cv::v_int32x4 distance = across + (overshoot & ~(overshoot >> 31));
    const cv::v_int32x4 farther = distance > best;
    best = cv::v_select(farther, distance, best);
    bestIndex = cv::v_select(farther, index, bestIndex);
  };
  int i = from;
  for (; i + cv::v_int32x4::nlanes <= to; i += cv::v_int32x4::nlanes, index += step) take(i);
  // The last four points once more, some of them seen already: a lane keeps its first farthest point, and of equal
  // lanes the first position wins, so a point seen twice changes nothing.
  if (i < to) {
    index = cv::v_int32x4(to - 4, to - 3, to - 2, to - 1);
    take(to - cv::v_int32x4::nlanes);
  }
  const auto [distance, at] = FirstFarthest(best, bestIndex);
  if (distance > farthest) {
    farthest = distance;
    position = at;
  }
  return to;
}
#endif

// FarthestFromChord, taken into the splitting below, which calls it for every piece.
[[gnu::always_inline]] inline ChordStray StrayFromChord(std::span<const QVPoint> contour, const ContourEdge& edge,
                                                        [[maybe_unused]] bool narrow) {
  const QVPoint start = PointAt(contour, edge.first);
  const QVPoint chord = PointAt(contour, edge.last) - start;
  if (chord == QVPoint()) return {(edge.first + edge.last) / 2, static_cast<float>(edge.Steps()) / 2};
  const int64_t dx = chord.x, dy = chord.y, squaredLength = dx * dx + dy * dy;
  int64_t farthest = -1;
  int position = edge.first;
  // The positions run past the contour's end at most once: walk the two runs without wrapping each position.
  const auto walk = [&](int from, int to, int wrap) {
    const QVPoint* points = contour.data();
    int i = from;
#if CV_SIMD128
    if (narrow) i = FarthestStrayFourAtATime(points, wrap, from, to, start, chord, squaredLength, farthest, position);
#endif
    for (; i < to; ++i) {
      const QVPoint point = points[i - wrap];
      const int64_t px = point.x - start.x, py = point.y - start.y;
      const int64_t along = px * dx + py * dy;
      const int64_t distance = std::abs(px * dy - py * dx) + std::max({int64_t{0}, -along, along - squaredLength});
      if (distance > farthest) {
        farthest = distance;
        position = i;
      }
    }
  };
  const int count = static_cast<int>(contour.size());
  walk(edge.first + 1, std::min(edge.last, count), 0);
  walk(std::max(edge.first + 1, count), edge.last, count);
  return {position, static_cast<float>(farthest) / edge.length};
}

// Splits at the farthest point until every piece is straight (Douglas and Peucker).
std::vector<ContourEdge> SplitAtCorners(std::span<const QVPoint> contour) {
  const int one = FarthestFrom(contour, contour.front());
  const int other = FarthestFrom(contour, contour[one]);
  const auto [first, second] = std::minmax(one, other);
  const QVPoint reach = contour[one] - contour.front();
  const bool narrow = int64_t{reach.x} * reach.x + int64_t{reach.y} * reach.y <= int64_t{kNarrowReach} * kNarrowReach;
  std::vector<ContourEdge> edges;
  std::vector<ContourEdge> pending;
  edges.reserve(contour.size() / 4);
  pending.reserve(16);
  pending.push_back(MakeEdge(contour, second, first + static_cast<int>(contour.size())));
  pending.push_back(MakeEdge(contour, first, second));
  while (!pending.empty()) {
    const ContourEdge edge = pending.back();
    pending.pop_back();
    const ChordStray stray = StrayFromChord(contour, edge, narrow);
    if (stray.distance <= EdgeTolerance(edge.length)) {
      edges.push_back(edge);
    } else {
      pending.push_back(MakeEdge(contour, stray.position, edge.last));
      pending.push_back(MakeEdge(contour, edge.first, stray.position));
    }
  }
  return edges;
}

// Whether two edges are in line; then `joined` is the one edge that they form with whatever lies between them.
bool Joined(std::span<const QVPoint> contour, const ContourEdge& a, const ContourEdge& b, ContourEdge& joined) {
  const int flawSteps = b.first - a.last;
  if (flawSteps > 0 && (std::min(a.length, b.length) < kMinLengthBesideFlaw ||
                        static_cast<float>(flawSteps) > kMaxFlawShare * static_cast<float>(a.Steps() + b.Steps()))) {
    return false;
  }
  joined = MakeEdge(contour, a.first, b.last);
  if (joined.length < 0.9f * (a.length + b.length)) return false;
  const QVPoint start = PointAt(contour, a.first);
  const QVPoint chord = PointAt(contour, b.last) - start;
  for (int position : {a.last, b.first}) {
    const double stray = std::abs(Cross(chord, PointAt(contour, position) - start));
    if (stray > EdgeTolerance(joined.length) * joined.length) return false;
  }
  return true;
}

// A split can fall in the middle of a straight edge, and a speck breaks one into several.
void JoinEdgesInLine(std::span<const QVPoint> contour, std::vector<ContourEdge>& edges) {
  int kept = 0;
  for (ContourEdge edge : edges) {
    for (int i = kept - 1; i >= 0 && i >= kept - 1 - kMaxFlawEdges; --i) {
      if (ContourEdge joined; Joined(contour, edges[i], edge, joined)) {
        edge = joined;
        kept = i;
      } else if (edge.length < kMinLengthBesideFlaw) {
        break;
      }
    }
    edges[kept++] = edge;
  }
  edges.resize(kept);
}

double ContourEdgesSignedArea(std::span<const QVPoint> polygon) {
  double twice = Cross(polygon.back(), polygon.front());
  for (size_t i = 1; i < polygon.size(); ++i) twice += Cross(polygon[i - 1], polygon[i]);
  return twice / 2;
}

// The positions of the corners of a contour's convex hull, in order around it.
std::vector<int> HullPositions(std::span<const QVPoint> contour) {
  std::vector<cv::Point> points;
  points.reserve(contour.size());
  for (const QVPoint p : contour) points.emplace_back(p.x, p.y);
  std::vector<int> hull;
  cv::convexHull(points, hull, false, false);
  return hull;
}

// The corners of the largest quadrilateral on a contour's hull: for each diagonal, the farthest corner on either side,
// which moves on with the diagonal's second end.
std::array<int, 4> LargestQuad(std::span<const QVPoint> contour) {
  const std::vector<int> hull = HullPositions(contour);
  const int count = static_cast<int>(hull.size());
  const auto at = [&](int i) { return contour[hull[i % count]]; };
  const auto twiceArea = [&](int a, int b, int c) { return Cross(at(b) - at(a), at(c) - at(a)); };
  std::array<int, 4> best{0, 0, 0, 0};
  double largest = -1;
  for (int first = 0; first < count; ++first) {
    int left = first + 1, right = first + 2;
    for (int second = first + 2; second < first + count - 1; ++second) {
      while (left + 1 < second && twiceArea(first, left + 1, second) >= twiceArea(first, left, second)) ++left;
      right = std::max(right, second + 1);
      while (right + 1 < first + count && twiceArea(second, right + 1, first) >= twiceArea(second, right, first))
        ++right;
      const double area = twiceArea(first, left, second) + twiceArea(second, right, first);
      if (area > largest) {
        largest = area;
        best = {hull[first], hull[left % count], hull[second % count], hull[right % count]};
      }
    }
  }
  std::ranges::sort(best);
  return best;
}

// The ends of the longest chord and the farthest point on either side of it, in the contour's order. Seen at a slant,
// a square's longest chord may be one of its sides, with next to nothing beyond it: then the corners are those of the
// largest quadrilateral on the contour.
std::array<int, 4> ExtremePoints(std::span<const QVPoint> contour) {
  constexpr double kMinReachShare = 0.5;
  const int one = FarthestFrom(contour, contour[FarthestFrom(contour, contour.front())]);
  const int other = FarthestFrom(contour, contour[one]);
  const auto cross = [&](QVPoint p) { return Cross(contour[other] - contour[one], p - contour[one]); };
  const auto [left, right] = std::ranges::minmax_element(contour, {}, cross);
  const double leftReach = -cross(*left), rightReach = cross(*right);
  if (contour.size() >= 4 && std::min(leftReach, rightReach) < kMinReachShare * std::max(leftReach, rightReach)) {
    return LargestQuad(contour);
  }
  std::array positions{one, other, static_cast<int>(left - contour.begin()), static_cast<int>(right - contour.begin())};
  std::ranges::sort(positions);
  return positions;
}

}  // namespace

ChordStray FarthestFromChord(std::span<const QVPoint> contour, const ContourEdge& edge, bool narrow) {
  return StrayFromChord(contour, edge, narrow);
}

float EdgeTolerance(float length) { return kPixelTolerance + kBendTolerance * length; }

std::vector<ContourEdge> SplitIntoEdges(std::span<const QVPoint> contour) {
  if (contour.size() < 2) return {};
  std::vector<ContourEdge> edges = SplitAtCorners(contour);
  JoinEdgesInLine(contour, edges);
  return edges;
}

ContourEdge WithoutCorners(const ContourEdge& edge) {
  const int corner = (edge.Steps() + 2) / 8;
  return {edge.first + corner, edge.last - corner, edge.length};
}

Axis FitEdge(std::span<const QVPoint> contour, const ContourEdge& edge) {
  const ContourEdge inner = WithoutCorners(edge);
  AxisFit fit;
  // The edge's points in at most two runs, the second from the contour's start where the edge passes over it.
  const int count = static_cast<int>(contour.size());
  if (inner.first <= inner.last) {
    const int first = inner.first < count ? inner.first : inner.first - count;
    const int end = std::min(first + inner.Steps() + 1, count);
    fit.Add(contour.subspan(first, end - first));
    fit.Add(contour.first(first + inner.Steps() + 1 - end));
  }
  return fit.Result(PointAt(contour, edge.last) - PointAt(contour, edge.first));
}

std::optional<ContourQuad> FitQuad(std::span<const QVPoint> contour) {
  if (contour.size() < 4) return std::nullopt;
  const std::array<int, 4> positions = ExtremePoints(contour);
  QuadPoints extremes;
  std::array<Axis, 4> sides;
  for (int i = 0; i < 4; ++i) {
    const int next = i < 3 ? positions[i + 1] : positions[0] + static_cast<int>(contour.size());
    if (next == positions[i]) return std::nullopt;
    extremes[i] = contour[positions[i]];
    sides[i] = FitEdge(contour, {positions[i], next});
  }
  const double area = ContourEdgesSignedArea(extremes);
  if (area == 0) return std::nullopt;

  ContourQuad quad{ToFloat(extremes), std::abs(area) < kMaxRoundShare * std::abs(ContourEdgesSignedArea(contour))};
  const double maxRestoration = 1 + 0.25 * std::sqrt(std::abs(area));
  for (int i = 0; i < 4; ++i) {
    const auto corner = sides[i].Intersection(sides[(i + 3) % 4]);
    if (corner && corner->DistanceTo(quad.corners[i]) <= maxRestoration) quad.corners[i] = *corner;
  }
  if (area < 0) std::swap(quad.corners[1], quad.corners[3]);
  return quad;
}

}  // namespace quorvex
