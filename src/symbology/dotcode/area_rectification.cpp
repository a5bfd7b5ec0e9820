#include <algorithm>
#include <climits>

#include "codemodel/code_area.h"
#include "platform/analysis/probe_line.h"
#include "platform/imaging/transform.h"
#include "symbology/dotcode/dotcode_deblurrer.h"
#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

// Runs of about one module: a dot run counts from this share of the module size up to the next.
constexpr float kAreaRectificationMinDotShare = 0.7f;
constexpr float kAreaRectificationMaxDotShare = 1.5f;
// Above this pitch the wider axis shrinks onto the narrower; at or below it the narrower stretches.
constexpr float kShrinkAbovePitch = 16.0f;

enum class AreaRectificationAxis { X, Y };

// How each side is searched: the axis it moves along and its inward step; it moves out by the opposite.
struct SideSearch {
  AreaRectificationAxis axis;
  int inward;
};
constexpr std::array<SideSearch, 4> kSides{{{AreaRectificationAxis::Y, 1},
                                            {AreaRectificationAxis::X, -1},
                                            {AreaRectificationAxis::Y, -1},
                                            {AreaRectificationAxis::X, 1}}};

QVPoint Moved(QVPoint point, AreaRectificationAxis axis, int distance) {
  return axis == AreaRectificationAxis::X ? QVPoint{point.x + distance, point.y} : QVPoint{point.x, point.y + distance};
}

// The mean length of the line's dot runs, 0 without any.
float DotRunScore(const QVMatrix& binary, QVPoint from, QVPoint to) {
  const QV_BinaryImageProbeLine probe(ScanParameters(binary, from, to));
  int sum = 0;
  int count = 0;
  for (const auto& run : probe.GetSegmentInfoVector()) {
    if (run.color != 255) continue;
    sum += run.length;
    ++count;
  }
  return count == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(count);
}

bool IsWithin(int length, float reference) {
  return length >= kAreaRectificationMinDotShare * reference && length <= kAreaRectificationMaxDotShare * reference;
}

// The two pitches of opposite sides as one: their mean when both were measured, else the one measured.
float CombinedPitch(float first, float second) {
  return first > 0 && second > 0 ? (first + second) * 0.5f : std::max(first, second);
}

QVPointF RoundedHalfAway(QVPointF point, AreaRectificationAxis axis, float scale) {
  float& coordinate = axis == AreaRectificationAxis::X ? point.x : point.y;
  coordinate = static_cast<float>(MathUtils::round(coordinate * scale));
  return point;
}

// Two neighbouring sides that run parallel meet nowhere; the first side's start stands in for the crossing, so that
// the map is built from known points rather than from a point never written.
QVPointF EdgeCrossing(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  return a.CalcLineIntersection(b).value_or(ToFloat(a.Start()));
}

}  // namespace

void MeasureEdgePitch(float moduleSize, const QVMatrix& binary, float& pitch, QVPoint from, QVPoint to) {
  const QV_BinaryImageProbeLine probe(ScanParameters(binary, from, to));
  const auto& runs = probe.GetSegmentInfoVector();
  int shortest = INT_MAX;
  for (const auto& run : runs) {
    if (run.color == 255 && IsWithin(run.length, moduleSize)) shortest = std::min(shortest, run.length);
  }
  if (shortest == INT_MAX) return;
  const auto reference = static_cast<float>(shortest);
  double sum = 0;
  int pairs = 0;
  for (size_t i = 1; i < runs.size(); ++i) {
    if (!IsWithin(runs[i - 1].length, reference) || !IsWithin(runs[i].length, reference)) continue;
    sum += (runs[i - 1].length + runs[i].length) * 0.5;
    ++pairs;
  }
  if (pairs > 0) pitch = static_cast<float>(sum / pairs);
}

QV_LineSegmentEnhanced RefineDotCodeEdge(const DotCodeUnitRecord& record, const QVMatrix& binary, int side,
                                         float& pitch) {
  const QVPoint start = record.corners[side];
  const QVPoint end = record.corners[(side + 1) % 4];
  const float ms = record.workingModuleSize;
  const int reach = MathUtils::round(ms);
  const auto [axis, inward] = kSides[side];

  float best = 0;
  std::optional<std::pair<QVPoint, QVPoint>> bestLine;
  for (int i = 0; i < reach; ++i) {
    const QVPoint from = Moved(start, axis, i * inward);
    for (int j = 0; j < reach; ++j) {
      const QVPoint to = Moved(end, axis, j * inward);
      const float score = DotRunScore(binary, from, to);
      if (score <= best) continue;
      best = score;
      bestLine = {from, to};
    }
  }
  if (!bestLine) return {start, end};

  auto [from, to] = *bestLine;
  const bool alongX = side % 2 == 0;
  RefineLineEnds(from, to, binary, alongX ? 0 : 1, ms, record.binaryImage);
  MeasureEdgePitch(ms, binary, pitch, from, to);
  // From the line through the dot centres out to the symbol's edge.
  const int out = -inward * MathUtils::round(ms * 0.5);
  return {Moved(from, axis, out), Moved(to, axis, out)};
}

void RectifyDotCodeArea(DotCodeUnitRecord& record, const QVMatrix& binary) {
  const float ms = record.workingModuleSize;
  DotCodeSmapler sampler(binary, QVMatrix(), record.hints, record.timeout);
  QuadPoints found{};
  found[0].x = -1;
  sampler.LocateDotCorners(record.corners, found, ms);
  const bool isFound = found[0].x >= 0;

  std::array<QV_LineSegmentEnhanced, 4> sides;
  std::array<float, 4> pitches{};
  QuadPointsF targets{};
  for (int k = 0; k < 4; ++k) {
    sides[k] = RefineDotCodeEdge(record, binary, k, pitches[k]);
    targets[k] = ToFloat(isFound ? found[k] : record.corners[k]);
  }
  record.rectifiedCorners = targets;

  const float horizontal = CombinedPitch(pitches[0], pitches[2]);
  const float vertical = CombinedPitch(pitches[1], pitches[3]);
  const bool shrink = std::min(horizontal, vertical) > kShrinkAbovePitch;
  const AreaRectificationAxis scaled =
      (shrink ? vertical > horizontal : vertical <= horizontal) ? AreaRectificationAxis::Y : AreaRectificationAxis::X;
  const float scaledPitch = scaled == AreaRectificationAxis::Y ? vertical : horizontal;
  const float otherPitch = scaled == AreaRectificationAxis::Y ? horizontal : vertical;
  float scale = 1.0f;
  if (scaledPitch != 0 && otherPitch != 0) {
    scale = otherPitch / scaledPitch;
    for (QVPointF& target : targets) target = RoundedHalfAway(target, scaled, scale);
    record.rectifiedCorners = targets;
    record.workingModuleSize = otherPitch;
  } else if (otherPitch > 0) {
    record.workingModuleSize = otherPitch;
  }

  const QuadPointsF refined{EdgeCrossing(sides[0], sides[3]), EdgeCrossing(sides[0], sides[1]),
                            EdgeCrossing(sides[2], sides[1]), EdgeCrossing(sides[2], sides[3])};
  const QVMatrix& grey = *record.image;
  int columns = grey.GetCols();
  int rows = grey.GetRows();
  (scaled == AreaRectificationAxis::X ? columns : rows) =
      MathUtils::trunc((scaled == AreaRectificationAxis::X ? columns : rows) * scale);
  const auto transform = QVTransform::GetPerspectiveTransform(refined, targets);
  // Corners on a line give no map: warping with a singular matrix would fill the image from undefined coordinates,
  // so the image then stays as it is, at its own size.
  record.rectifiedImage = transform ? QVTransform::QVWarpPerspective(grey, *transform, columns, rows) : grey.Clone();
}

}  // namespace quorvex::qcr
