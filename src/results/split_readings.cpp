#include "results/split_readings.h"

#include <algorithm>
#include <tuple>

#include "bounds/probes/pixel_profile.h"
#include "codemodel/geometry.h"
#include "platform/core/format_groups.h"
#include "results/pair_pass.h"

namespace quorvex::qcr {
namespace {

// Every format of one row of bars. Code 32, Matrix 2 of 5 and Telepen (both its forms) are read in bands like the
// others: two bands that pass the tests below are one symbol, and left apart they would be reported as two, so they are
// merged into one result read twice.
constexpr uint64_t kFormatsReadInBands = kLinearFormats | BF_GS1_DATABAR;

// The edges along the reading direction.
constexpr int kTop = 0;
constexpr int kBottom = 2;

QVPoint Middle(const QV_Quad& quad, int edge) { return quad.GetEdge(edge).GetMidPoint(); }

bool Covers(const QV_Quad& quad, QVPoint point) {
  return quad.CalcPointPositionRelation(point) != QuadRelation::Outside;
}

bool CoversBand(const QV_Quad& outer, const QV_Quad& inner) {
  return Covers(outer, Middle(inner, kTop)) && Covers(outer, Middle(inner, kBottom));
}

bool AreInOneColumn(const QV_Quad& a, const QV_Quad& b, float moduleSize) {
  constexpr float kMaxOffsetInModules = 12;
  const auto isNear = [moduleSize](const QV_Quad& quad, const QV_Quad& other) {
    const QV_LineSegmentEnhanced axis(Middle(quad, kTop), Middle(quad, kBottom));
    return axis.CalcAbsDistanceToPoint(other.CalcCentralPoint()) <= kMaxOffsetInModules * moduleSize ||
           quad.CalcPointPositionRelation(Middle(other, kTop)) == QuadRelation::Inside;
  };
  return isNear(a, b) || isNear(b, a);
}

// How far the ends of the two bands stray from common lines.
int CalcSideDeviation(const QV_Quad& first, const QV_Quad& second) {
  int deviation = 0;
  for (const int side : {1, 3}) {
    const bool isFirstLonger = first.GetEdge(side).GetRealLength() > second.GetEdge(side).GetRealLength();
    const QV_LineSegmentEnhanced& reference = (isFirstLonger ? first : second).GetEdge(side);
    for (const QVPoint end : (isFirstLonger ? second : first).GetEdge(side).GetVertices()) {
      deviation = std::max(deviation, MathUtils::trunc(reference.CalcAbsDistanceToPoint(end)));
    }
  }
  return deviation;
}

bool DoEndsLineUp(const QV_Quad& first, const QV_Quad& second, float moduleSize) {
  constexpr float kMaxDeviationInModules = 15;
  const auto crosses = [](const QV_Quad& upper, const QV_Quad& lower) {
    QVPoint crossing;
    return GetLineSegmentsIntersection(upper.GetEdge(kBottom), lower.GetEdge(kTop), crossing) ==
           SegmentCrossing::OnBoth;
  };
  return CalcSideDeviation(first, second) <= kMaxDeviationInModules * moduleSize || crosses(first, second) ||
         crosses(second, first);
}

bool HasBarsInGap(const QVMatrix& image, const QV_Quad& upper, const QV_Quad& lower, double gapInModules) {
  constexpr float kMinInkShare = 0.15f;
  constexpr float kMaxInkShare = 0.9f;
  constexpr int kMaxBadLines = 1;
  const QV_Quad gap(upper.GetVertex(2), upper.GetVertex(3), lower.GetVertex(0), lower.GetVertex(1));
  // Truncated before it is clamped: with whole bounds the two orders give the same count.
  const int lineCount = std::clamp(MathUtils::trunc(gapInModules / 2), 3, 30);
  int badLines = 0;
  for (int i = 0; i < lineCount; ++i) {
    const float depth = (i + 0.5f) / lineCount;
    const QV_LineSegmentEnhanced line(gap.CalcPointFromRelativeCoord(0, depth),
                                      gap.CalcPointFromRelativeCoord(1, depth));
    const float share = CalcMaxPixelRatioAlongParallelLines(image, line, kInk, 0);
    if (share < kMinInkShare || share > kMaxInkShare) ++badLines;
  }
  return badLines <= kMaxBadLines;
}

// Along each end of the survivor, the outermost corners of the two readings.
QuadPoints UniteSplitReadingQuads(const QV_Quad& survivor, const QV_Quad& other) {
  struct Mark {
    QVPoint point;
    bool isOfOther;
    int vertex;
  };
  const auto order = [](const Mark& m) { return std::tuple(m.point.x + m.point.y, m.point.x, m.isOfOther, m.vertex); };

  QuadPoints united;
  QVPoint crossing;  // Parallel lines leave it where it was.
  for (const auto& [side, top, bottom] : {std::tuple(3, 0, 3), std::tuple(1, 1, 2)}) {
    std::vector<Mark> marks{{survivor.GetVertex(top), false, top}, {survivor.GetVertex(bottom), false, bottom}};
    GetLineSegmentsIntersection(other.GetEdge(kTop), survivor.GetEdge(side), crossing);
    marks.push_back({crossing, true, top});
    GetLineSegmentsIntersection(other.GetEdge(kBottom), survivor.GetEdge(side), crossing);
    marks.push_back({crossing, true, bottom});

    // Each end of the sorted list gives the owner of one corner; the corner keeps its own index. While the bands lie
    // one above the other the ends name corners of those very indexes; a corner of another index would fold the quad.
    auto [topMark, bottomMark] = std::ranges::minmax(marks, {}, order);
    if (topMark.vertex != top) std::swap(topMark, bottomMark);
    united[top] = (topMark.isOfOther ? other : survivor).GetVertex(top);
    united[bottom] = (bottomMark.isOfOther ? other : survivor).GetVertex(bottom);
  }
  return united;
}

// Below 30 degrees: the angles are whole degrees, so at most 29.
constexpr int kMaxAngleDifference = 29;

bool AreSameReading(const DecodeBarcodeObject& a, const DecodeBarcodeObject& b) {
  return (a.GetFormat() & kFormatsReadInBands) && a.GetFormat() == b.GetFormat() && a.data.text == b.data.text &&
         MathUtils::AngleDistance(a.GetAngle(), b.GetAngle(), 360) <= kMaxAngleDifference;
}

// A pharmacode has no start mark, so two bands may be read from opposite ends. Each then has the other's value as its
// alternative.
bool AreOppositeReadings(const DecodeBarcodeObject& a, const DecodeBarcodeObject& b) {
  return a.GetFormat() == BF_PHARMACODE_ONE_TRACK && b.GetFormat() == a.GetFormat() &&
         MathUtils::AngleDistance(a.GetAngle(), b.GetAngle() + 180, 360) <= kMaxAngleDifference &&
         std::ranges::any_of(a.extendedResults, [&b](const auto& reading) {
           return reading->extendedResultType == intermediate_results::EBRT_CANDIDATE_RESULT &&
                  reading->data.text == b.data.text;
         });
}

QuadPoints VerticesOf(const DecodeBarcodeObject& reading, bool turned) {
  QuadPoints vertices = reading.GetVertices();
  if (turned) std::ranges::rotate(vertices, vertices.begin() + 2);
  return vertices;
}

PairOutcome MergePair(DecodeBarcodeObject& first, DecodeBarcodeObject& second, const SectionBinaryImage& section) {
  constexpr float kNarrowGapInModules = 4;
  const bool opposite = AreOppositeReadings(first, second);
  if (!opposite && !AreSameReading(first, second)) return PairOutcome::KeepBoth;
  const QV_Quad a(section.fromSection.Map(first.GetVertices()));
  const QV_Quad b(section.fromSection.Map(VerticesOf(second, opposite)));
  // Readings without a module size still get one of half a pixel, so that the distances below keep a scale.
  const float moduleSize =
      std::max(first.GetModuleSize() + second.GetModuleSize(), 1) * 0.5f * GetTransformUnitLength(section.fromSection);
  if (!AreInOneColumn(a, b, moduleSize)) return PairOutcome::KeepBoth;
  if (CoversBand(a, b)) return PairOutcome::RemoveSecond;
  if (CoversBand(b, a)) return PairOutcome::RemoveFirst;

  const bool isFirstAbove =
      Middle(a, kTop).DistanceTo(Middle(b, kBottom)) > Middle(b, kTop).DistanceTo(Middle(a, kBottom));
  const QV_Quad& upper = isFirstAbove ? a : b;
  const QV_Quad& lower = isFirstAbove ? b : a;
  const double gapInModules = Middle(upper, kBottom).DistanceTo(Middle(lower, kTop)) / moduleSize;
  // With the upper band taken as the first, the two middle tests read the same facing edges whichever came first.
  const bool isOneSymbol = gapInModules < kNarrowGapInModules || Covers(upper, Middle(lower, kTop)) ||
                           Covers(lower, Middle(upper, kBottom)) ||
                           (DoEndsLineUp(a, b, moduleSize) && HasBarsInGap(section.image, upper, lower, gapInModules));
  if (!isOneSymbol) return PairOutcome::KeepBoth;

  DecodeBarcodeObject& survivor = isFirstAbove ? first : second;
  const DecodeBarcodeObject& merged = isFirstAbove ? second : first;
  ++survivor.readCount;
  survivor.SetVertices(UniteSplitReadingQuads(survivor, QV_Quad(VerticesOf(merged, opposite))));
  survivor.SetConfidence(std::max(first.GetConfidence(), second.GetConfidence()));
  return isFirstAbove ? PairOutcome::RemoveSecond : PairOutcome::RemoveFirst;
}

}  // namespace

void MergeSplitReadings(DecodedBarcodeList& results, const SectionBinaryImage& section) {
  if (section.image.empty()) return;
  RemoveByPairs(results, [&section](auto& first, auto& second) { return MergePair(first, second, section); });
}

}  // namespace quorvex::qcr
