#include "platform/analysis/area_rejudge.h"

#include <algorithm>

#include "platform/analysis/line_set.h"
#include "platform/core/quad.h"

namespace quorvex {
namespace {

constexpr int kMaxTilt = 12;
constexpr int kAreaMargin = 2;
constexpr float kMinBarEdgeLength = 6;
// Two bars, as the shortest pharmacode has.
constexpr int kMinBarEdges = 4;
// Of the length of all lines; the stems of upright letters stay below it.
constexpr float kMinParallelShare = 0.55f;
// The left edges of both row address patterns and of one column, and the final bar.
constexpr int kMinFullHeightEdges = 3;
constexpr float kMinFullHeightShare = 0.55f;

}  // namespace

bool RejudgeOneDCodeBlock(const QVContourImg& crop, const std::array<QVPoint, 4>& vertices) {
  // The crop of a slanted area takes in much of what is printed beside it.
  QV_Quad area(vertices);
  area.ExpandQuad(kAreaMargin);
  const QVImgLineSet lineSet(crop);
  std::array<float, 180> lengthByAngle{};
  std::array<int, 180> countByAngle{};
  float totalLength = 0;
  for (const QV_ContourLine& line : lineSet.GetLinesVec()) {
    if (!IsPointInsideQuad(line.GetMidPoint(), area.GetVertices())) continue;
    totalLength += line.length;
    if (line.length < kMinBarEdgeLength) continue;
    for (int tilt = -kMaxTilt; tilt <= kMaxTilt; ++tilt) {
      const int angle = MathUtils::Wrap(line.angle + tilt, 180);
      lengthByAngle[angle] += line.length;
      ++countByAngle[angle];
    }
  }
  const auto best = std::ranges::max_element(lengthByAngle);
  return countByAngle[best - lengthByAngle.begin()] >= kMinBarEdges && *best >= kMinParallelShare * totalLength;
}

bool ReJudgeMicroPdf417Area(const QVContourImg& crop, int angle, const std::array<QVPoint, 4>& vertices) {
  const QV_LineSegmentEnhanced top(vertices[0], vertices[1]);
  const QV_LineSegmentEnhanced side(vertices[1], vertices[2]);
  const bool rowsRunAlongTop = MathUtils::AngleDistance(top.GetAngle(), angle, 180) <= 45;
  const QV_LineSegmentEnhanced& height = rowsRunAlongTop ? side : top;

  const QVImgLineSet lineSet(crop);
  const auto isFullHeight = [&](const QV_ContourLine& line) {
    return line.length >= kMinFullHeightShare * height.GetRealLength() &&
           MathUtils::AngleDistance(line.angle, height.GetAngle(), 180) <= kMaxTilt;
  };
  return std::ranges::count_if(lineSet.GetLinesVec(), isFullHeight) >= kMinFullHeightEdges;
}

}  // namespace quorvex
