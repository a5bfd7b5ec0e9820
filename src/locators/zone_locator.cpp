#include "locators/zone_locator.h"

#include <algorithm>
#include <functional>
#include <optional>
#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

std::vector<MemberRange> SplitAtGaps(std::span<const ZoneMemberRecord> records, float gapThreshold) {
  std::vector<MemberRange> pieces;
  const int count = static_cast<int>(records.size());
  for (int i = 0, first = 0; i < count; ++i) {
    if (records[i].offset < gapThreshold && i + 1 < count) continue;
    pieces.push_back({first, i});
    first = i + 1;
  }
  return pieces;
}

// Directions that differ by less than 91 degrees, or by more than 270, on the scale of 0 to 359: a line at 270 and one
// at 0 run different ways, one at 90 and one at 0 the same.
bool RunSameWay(const Line& a, const Line& b) {
  const int difference = std::abs(a.GetAngle() - b.GetAngle());
  return difference <= 90 || difference > 270;
}

bool IsAlikeInLength(float a, float b) { return std::abs(a - b) < 0.1f * std::min(a, b); }

// The members of a zone, by their position in the record list.
struct ZoneBars {
  std::function<float(int)> length;
  std::function<Line(int)> side;
  int endCandidates;  // how many members next to an end may stand in for it
};

std::optional<Line> AxisThroughMedianBars(const ZoneBars& bars, MemberRange range) {
  constexpr float kTypicalShare = 0.66f;
  std::vector<float> lengths;
  for (int i = range.first; i <= range.last; ++i) lengths.push_back(bars.length(i));
  const float median = UpperMedian(std::move(lengths));

  std::vector<int> typical;
  for (int i = range.first; i <= range.last; ++i) {
    if (IsAlikeInLength(bars.length(i), median)) typical.push_back(i);
  }
  // One count stands for both the window of lengths within 10 % of the median and the span from the first to the
  // last typical member: the span holds every typical member, so it passes whenever the count does.
  if (typical.size() <= kTypicalShare * range.size()) return std::nullopt;
  return Line(bars.side(typical.front()).GetMidPoint(), bars.side(typical.back()).GetMidPoint());
}

// The middle of the first member next to an end that is as long as the other end's line.
std::optional<QVPoint> FindStandInForEnd(const ZoneBars& bars, MemberRange range, bool atFirst, float otherLength) {
  const int middle = (range.first + range.last) / 2;
  for (int step = 1; step <= bars.endCandidates; ++step) {
    const int position = atFirst ? range.first + step : range.last - step;
    if (atFirst ? position >= middle : position <= middle) break;
    const Line side = bars.side(position);
    // Kept: a line's length is truncated like a block side's, so that both kinds of member are measured alike; the
    // truncation takes less than a pixel off the line's length.
    if (IsAlikeInLength(std::trunc(side.GetRealLength()), otherLength)) return side.GetMidPoint();
  }
  return std::nullopt;
}

Line FitAxis(const Line& endLine1, const Line& endLine2, const ZoneBars& bars, MemberRange range) {
  Line axis(endLine1.GetMidPoint(), endLine2.GetMidPoint());
  const float length1 = endLine1.GetRealLength();
  const float length2 = endLine2.GetRealLength();
  if (IsAlikeInLength(length1, length2) || range.size() <= 2) return axis;
  if (const auto typical = AxisThroughMedianBars(bars, range)) return *typical;
  if (range.size() <= 4) return axis;
  for (const bool atFirst : {length1 >= length2, length1 < length2}) {
    if (const auto middle = FindStandInForEnd(bars, range, atFirst, atFirst ? length2 : length1)) {
      axis.SetVertex(atFirst ? 0 : 1, *middle);
      break;
    }
  }
  return axis;
}

struct StackedPatterns {
  FormatFamily family;
  int startBars;
  int stopBars;
  float startModules;  // from the outer side to the far side of the innermost bar
  float stopModules;
};
constexpr StackedPatterns kPdf417Patterns{family::kPdf417, 4, 5, 14, 18};
constexpr StackedPatterns kMicroPdf417Patterns{family::kMicroPdf417, 3, 4, 9, 11};

std::optional<float> EstimateModule(const StackedZoneEnd& end, float modules) {
  if (!end.innerBar) return std::nullopt;
  float farthest = 0;
  for (const QVPoint corner : end.innerBar->vertices)
    farthest = std::max(farthest, end.sideLine.CalcAbsDistanceToPoint(corner));
  return farthest / modules;
}

void RecordPatterns(QCR_CodeArea& area, const StackedPatterns& patterns, const StackedZoneEnd& start,
                    const StackedZoneEnd& stop) {
  area.format.Add(patterns.family);
  const int surplusAtStart = start.barCount - patterns.startBars;
  const int surplusAtStop = stop.barCount - patterns.stopBars;
  const bool both = surplusAtStart + surplusAtStop >= 0 && (surplusAtStart == 0 || surplusAtStop == 0);
  const bool startFound = both || surplusAtStart >= 0;
  const bool stopFound = both || (!startFound && surplusAtStop >= 0);
  if (!startFound && !stopFound) return;

  const bool exact = (!startFound || surplusAtStart == 0) && (!stopFound || surplusAtStop == 0);
  area.format.SetConfidence(patterns.family, (both ? 90 : 70) + (exact ? 10 : 0));
  area.pdf417.startPatternFound |= startFound;
  area.pdf417.stopPatternFound |= stopFound;
  const auto fromStart = startFound ? EstimateModule(start, patterns.startModules) : std::nullopt;
  const auto fromStop = stopFound ? EstimateModule(stop, patterns.stopModules) : std::nullopt;
  if (!fromStart && !fromStop) return;
  // Kept: when both ends are found but only one has its inner bar, that one estimate fills both widths. Left unknown
  // (-1), the missing width would about halve the codeword width that the bounds take as the mean of the two.
  const float first = fromStart ? *fromStart : *fromStop;
  const float second = fromStop.value_or(first);
  area.pdf417.minCodewordWidth = std::min(first, second);
  area.pdf417.maxCodewordWidth = std::max(first, second);
}

}  // namespace

MemberGroups GroupZoneRecordsByGap(std::span<const ZoneMemberRecord> records, int memberIndex, float gapThreshold,
                                   bool smallGroups) {
  MemberGroups result;
  const std::vector<MemberRange> pieces = SplitAtGaps(records, gapThreshold);
  if (pieces.empty()) return result;  // no records, so no group holds the member
  const int minSize = smallGroups ? 3 : 6;
  const auto exists = [&](int piece) { return piece >= 0 && piece < static_cast<int>(pieces.size()); };
  // The outermost piece that joins this one on one side.
  const auto reach = [&](int piece, int step) {
    while (exists(piece + step) && pieces[piece + step].size() >= minSize &&
           records[pieces[std::min(piece, piece + step)].last].offset <= 2 * gapThreshold) {
      piece += step;
    }
    return piece;
  };
  const auto addGroup = [&](int a, int b) {
    result.groups.push_back({pieces[std::min(a, b)].first, pieces[std::max(a, b)].last});
  };

  const int largest = static_cast<int>(std::ranges::max_element(pieces, {}, &MemberRange::size) - pieces.begin());
  addGroup(reach(largest, -1), reach(largest, 1));
  for (const int step : {-1, 1}) {
    for (int piece = reach(largest, step) + step; exists(piece); piece += step) {
      if (pieces[piece].size() < minSize) continue;
      const int outermost = reach(piece, step);
      addGroup(piece, outermost);
      piece = outermost;
    }
  }

  const auto position = std::ranges::find(records, memberIndex, &ZoneMemberRecord::index) - records.begin();
  const auto group = std::ranges::find_if(
      result.groups, [&](MemberRange range) { return range.first <= position && position <= range.last; });
  if (group != result.groups.end()) result.groupOfMember = static_cast<int>(group - result.groups.begin());
  return result;
}

void AlignZoneSideLines(const Line& mainLine, Line& crossA, Line& crossB, const Line& endLine1, const Line& endLine2,
                        const Line& axis) {
  constexpr float kMaxExcess = 0.05f;
  Line anchors = endLine1.GetRealLength() < endLine2.GetRealLength() ? endLine1 : endLine2;
  if (mainLine.GetRealLength() - anchors.GetRealLength() > kMaxExcess * anchors.GetRealLength()) {
    if (!RunSameWay(anchors, mainLine)) anchors.SwapVertices();
    crossA.TranslateToPoint(anchors.Start(), Alignment::Middle);
    crossB.TranslateToPoint(anchors.End(), Alignment::Middle);
  } else {
    anchors = mainLine;
  }
  // The cross lines turn by the unrounded difference of angles: turned by whole degrees, drawn linear symbols of seed
  // 5154 read 3 fewer of 436 (Industrial 2 of 5, MSI, EAN-13 add-ons, DataBar Expanded).
  if (std::abs(axis.GetAngle(AngleDomain::Undirected) - mainLine.GetAngle(AngleDomain::Undirected)) != 90) {
    crossA.Rotate(anchors.Start(), axis.GetExactAngle() - crossA.GetExactAngle());
    crossB.Rotate(anchors.End(), axis.GetExactAngle() - crossB.GetExactAngle());
  }
  if (RunSameWay(crossA, crossB)) crossA.SwapVertices();
}

Line FitZoneAxisThroughTypicalBars(const Line& endLine1, const Line& endLine2,
                                   std::span<const ZoneMemberRecord> records, MemberRange range,
                                   std::span<const QV_ContourLine> lines) {
  const auto side = [&](int position) -> Line { return lines[records[position].index]; };
  return FitAxis(endLine1, endLine2, {[&](int position) { return side(position).GetRealLength(); }, side, 6}, range);
}

Line FitZoneAxisThroughTypicalBars(const Line& endLine1, const Line& endLine2,
                                   std::span<const ZoneMemberRecord> records, MemberRange range,
                                   std::span<const CodeConnBlock> blocks, QVPoint reference) {
  const auto length = [&](int position) { return static_cast<float>(blocks[records[position].index].length); };
  const auto side = [&](int position) { return SelectZoneSideSegment(blocks[records[position].index], reference); };
  return FitAxis(endLine1, endLine2, {length, side, 3}, range);
}

void JudgePdf417StartStopPatterns(QCR_CodeArea& area, const StackedZoneEnd& start, const StackedZoneEnd& stop) {
  constexpr int kUndecidedConfidence = 65;
  const int ragged = start.raggedCount + stop.raggedCount;
  if ((start.barCount >= kPdf417Patterns.startBars || stop.barCount >= kPdf417Patterns.stopBars) && ragged < 2) {
    RecordPatterns(area, kPdf417Patterns, start, stop);
  } else if (ragged > 2 && start.barCount - start.raggedCount < kMicroPdf417Patterns.startBars &&
             stop.barCount - stop.raggedCount < kMicroPdf417Patterns.stopBars) {
    RecordPatterns(area, kMicroPdf417Patterns, start, stop);
  } else {
    area.format.Add(family::kPdf417 | family::kMicroPdf417);
    area.format.SetConfidence(family::kMicroPdf417, kUndecidedConfidence);
  }
}

QuadPoints BuildRectAroundLineSegment(const Line& line, float halfWidth) {
  if (halfWidth < 0) halfWidth = 10 * line.GetRealLength();
  // The normal at the unrounded angle: at whole degrees the far corners of a long bar's box swing a pixel or more,
  // and the cross lines then catch strokes of printed text beside a pharmacode, which read as a second code.
  // Degrees turn into radians with the full-precision pi; a nine-digit pi moves no corner of any box in an image.
  const double normal = MathUtils::ToRadians(std::fmod(line.GetExactAngle() + 270, 180));
  const QVPointF reach = QVPointF(std::cos(normal), std::sin(normal)) * halfWidth;
  const QVPoint first = TruncPoint(ToFloat(line.Start()) - reach);
  const QVPoint second = TruncPoint(ToFloat(line.Start()) + reach);
  // Reflected through the integer middle point: the exact middle moved the far corners and changed two reads.
  const QVPoint twiceMiddle = line.GetMidPoint() * 2;
  return {first, second, twiceMiddle - first, twiceMiddle - second};
}

Line SelectZoneSideSegment(const CodeConnBlock& block, QVPoint point) {
  const auto& vertices = block.vertices;
  if (block.IsComposite()) return {vertices[block.sideIndex & 3], vertices[(block.sideIndex + 1) & 3]};
  // Our blocks come with their long sides at V1-V2 and V3-V0 whatever the contour's start, so the pair of candidate
  // sides needs no flag of its own.
  const Line first(vertices[1], vertices[2]);
  const Line second(vertices[0], vertices[3]);
  const bool firstIsNearer = first.CalcAbsDistanceToPoint(point) <= second.CalcAbsDistanceToPoint(point);
  return firstIsNearer == block.isDark ? second : first;
}

QuadPoints GetRotatedRectCorners(const QVRotatedRect& rect) {
  const QuadPointsF corners = rect.Corners();
  const QVPoint first = TruncPoint(corners[0]);
  const QVPoint second = TruncPoint(corners[1]);
  return {first, second, TruncPoint(rect.center * 2 - ToFloat(first)), TruncPoint(rect.center * 2 - ToFloat(second))};
}

}  // namespace quorvex::qcr
