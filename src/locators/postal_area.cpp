/*
 * Decides whether a quadrilateral holds the bars of a postal code, using probe lines laid along
 * it, and fits an accepted area to the whole row of bars. Two checks start from loose evidence,
 * blocks or paired edges: they compare the widths first, then judge a minimal rectangle around the
 * points. The verification starts from a finished area instead, and takes the measured bar width
 * as the module size in which all further steps are scaled. Edge 0 has to run along the code in
 * every judgement, as the lines go from edge 3 to edge 1.
 */
#include "locators/postal_area.h"

#include <algorithm>
#include <numeric>

#include "platform/analysis/uniform_bars.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

struct JudgedLine {
  UniformBarRuns bars;
  int runCount = 0;
};

// `share` runs from edge 2 (0) to edge 0 (1).
JudgedLine JudgeLineAlong(const QVContourImg& source, const QV_Quad& quad, double share) {
  constexpr int kMaxLengthInBarWidths = 20;
  const auto between = [share](QVPoint a, QVPoint b) {
    return QVPoint(MathUtils::trunc(a.x * share + b.x * (1 - share)),
                   MathUtils::trunc(a.y * share + b.y * (1 - share)));
  };
  const auto& [v0, v1, v2, v3] = quad.GetVertices();
  const QV_BinaryImageProbeLine line(source.GetBinImg(), between(v0, v3), between(v1, v2));
  UniformBarRuns bars =
      JudgeUniformBarRuns(line.GetSegmentInfoVector(), AllowsFewBars(source), UniformityMode::IgnoreSpaces);
  // A few bars on a very long line are no code: 10 bars of mean width 3 allow a line of at most
  // 600 pixels.
  if (MathUtils::trunc(line.GetRealLength()) > bars.barCount * bars.meanBarWidth * kMaxLengthInBarWidths)
    bars.uniform = false;
  return {bars, line.RunCount()};
}

// A line near one long edge, tried again nearer to that edge.
std::optional<JudgedLine> JudgeSide(const QVContourImg& source, const QV_Quad& quad, double share, double retryShare) {
  constexpr int kMaxBars = 80;
  JudgedLine line = JudgeLineAlong(source, quad, share);
  // Only the bars come from the retry. The run count stays that of the first line, so the two
  // sides are later compared at shares 0.2 and 0.8.
  if (!line.bars.uniform) line.bars = JudgeLineAlong(source, quad, retryShare).bars;
  if (!line.bars.uniform || line.bars.barCount > kMaxBars) return std::nullopt;
  return line;
}

// A line along a bar or a gap meets few runs; one across text meets many.
bool HasPlainCrossSections(const QVMatrix& image, const QV_Quad& quad) {
  constexpr int kMaxRuns = 7, kMaxTotalRuns = 11;
  int total = 0;
  for (const float x : {0.2f, 0.4f, 0.6f}) {
    const int runs =
        QV_BinaryImageProbeLine(image, quad.CalcPointFromRelativeCoord(x, 0), quad.CalcPointFromRelativeCoord(x, 1))
            .RunCount();
    if (runs > kMaxRuns) return false;
    total += runs;
  }
  // The total is stricter than the limit for one line: 3, 3 and 5 runs pass, while 5, 5 and 3 fail
  // although none exceeds 7.
  return total <= kMaxTotalRuns;
}

// The bars on the fuller side of a postal area; nothing for any other area.
std::optional<UniformBarRuns> JudgePostalCodeArea(const QVContourImg& source, const QV_Quad& quad) {
  constexpr float kSureScore = 0.82f;
  constexpr int kLowArea = 20;
  // The first lines lie at shares in double, the retries at shares in single precision; a truncated point may differ.
  const auto lower = JudgeSide(source, quad, 0.2, 0.1f);
  const auto upper = lower ? JudgeSide(source, quad, 0.8, 0.9f) : std::nullopt;
  if (!upper) return std::nullopt;
  const bool doubtful = std::min(lower->bars.score, upper->bars.score) < kSureScore;
  // The cross sections are a second opinion for a weak score only, and an area no more than 20
  // pixels high goes without it.
  if (doubtful && quad.GetEdge(1).GetRealLength() > kLowArea && !HasPlainCrossSections(source.GetBinImg(), quad)) {
    return std::nullopt;
  }
  // Half bars may reach only one of the lines, so the one with more runs describes the code
  // better; a tie goes to the lower.
  return upper->runCount > lower->runCount ? upper->bars : lower->bars;
}

bool IsPostalRectangleAround(const QVContourImg& source, std::span<const QVPoint> points, int barAngle) {
  const QVRotatedRect rect = QVContour::QVMinRect(points);
  QV_Quad quad(GetRotatedRectCorners(rect));
  // The judge probes along edge 0 only, so the numbering must fit the expected direction first.
  // Angles repeat after 180 degrees: 170 and 10 are 20 apart.
  if (MathUtils::AngleDistance(barAngle, MathUtils::trunc(rect.angle + 180), 180) > 45) quad.ReorderVertices(1);
  return JudgePostalCodeArea(source, quad).has_value();
}

// The end of the last bar that continues the line at the pitch of the module size; its own end when there is none.
QVPoint ExtendProbeLineOverBars(const QVMatrix& image, QVPoint start, QVPoint end, float module) {
  constexpr int kLookAhead = 200;
  const bool small = module < 6;
  const auto within = [module](int length, double least, double most) {
    return length >= MathUtils::round(module * least) && length <= MathUtils::round(module * most);
  };
  QV_BinaryImageProbeLine line(image, start, end);
  // This is a reference, so it shows the longer list once the line is extended; the old count and
  // last length must be taken before that.
  const auto& runs = line.GetSegmentInfoVector();
  if (runs.empty()) return end;
  size_t next = runs.size();
  const int lastLength = runs.back().length;
  line.ExtendProbeLine(kLookAhead);
  // A changed length means that the old end cut through this run, so it is judged again at its
  // full length; otherwise judging starts with the first new run.
  if (runs[next - 1].length != lastLength) --next;

  // Small modules get wider limits because a pixel weighs more there. Module 4 takes bars of 2 to
  // 6 pixels, module 8 bars of 6 to 10.
  for (const SegmentInfo& run : std::span(runs).subspan(next)) {
    if (run.color == kPaper) {
      if (!within(run.length, small ? 0.4 : 0.5, 2.5)) break;
    } else {
      if (!within(run.length, small ? 0.4 : 0.7, small ? 1.5 : 1.3)) break;
      // Only a bar moves the end, so a gap that no fitting bar follows stays outside.
      end = run.endPoint;
    }
  }
  return end;
}

void ExtendPostalCodeArea(const QVMatrix& image, QCR_CodeArea& area) {
  constexpr int kMaxRounds = 20, kMinGrowth = 10;
  for (int round = 0; round < kMaxRounds; ++round) {
    const Line middle(area.CalcPointFromRelativeCoord(0, 0.5f), area.CalcPointFromRelativeCoord(1, 0.5f));
    const QVPoint end = ExtendProbeLineOverBars(image, middle.Start(), middle.End(), area.moduleSize);
    // The same search run backwards: from the new end towards the old start, and on past it.
    const QVPoint start = ExtendProbeLineOverBars(image, end, middle.Start(), area.moduleSize);
    const int length = MathUtils::trunc(middle.GetRealLength());
    const int growth = MathUtils::trunc(start.DistanceTo(end)) - length;
    if (growth > 0) {
      // The edges are moved on a copy, and the area receives the vertices only after the copy has
      // been rebuilt.
      QV_Quad grown(area.GetVertices());
      grown.MutableEdge(1).TranslateToPoint(end, Alignment::Middle);
      grown.MutableEdge(3).TranslateToPoint(start, Alignment::Middle);
      grown.InitQuad();
      area.SetVertices(grown.GetVertices());
    }
    // One search looks ahead a limited distance, so only large growth earns another round. At
    // length 100, growth of 30 goes on, while growth of 20 is kept but ends the search.
    if (growth < 0.25 * length || growth < kMinGrowth) return;
  }
}

// How far beyond an end edge the next bar ends, in either half of the area's height; nothing at a quiet zone.
std::optional<int> DistanceOverNextBar(const QVMatrix& image, const QCR_CodeArea& area, int edge) {
  constexpr double kMaxGap = 2, kMinBar = 0.6, kMaxBar = 1.5, kReach = 7;  // bar widths
  // The lower limit is cut and the upper one rounded, which favours acceptance: at module size 4 a
  // bar may have 2 to 6 pixels.
  const auto within = [&](const SegmentInfo& run, double least, double most) {
    return run.length >= MathUtils::trunc(area.moduleSize * least) &&
           run.length <= MathUtils::round(area.moduleSize * most);
  };
  const float end = edge == 1 ? 1 : 0;
  for (const float track : {0.2f, 0.8f}) {
    const QVPoint from = area.CalcPointFromRelativeCoord(end, track);
    Line line(area.CalcPointFromRelativeCoord(1 - end, track), from);
    // The reach covers the widest gap and bar with room to spare. The test below wants a third
    // run, which shows that the bar ended before the probe did.
    line.StretchLength(Alignment::End, kReach * area.moduleSize, StretchMode::Pixels);
    const QV_BinaryImageProbeLine probe(image, from, line.End());
    std::span<const SegmentInfo> runs = probe.GetSegmentInfoVector();
    if (!runs.empty() && runs.front().color == kInk) runs = runs.subspan(1);  // the rest of the area's last bar
    // The edge may lie anywhere in the gap after the area's last bar, up to the next bar.
    if (runs.size() > 2 && within(runs[0], 0, kMaxGap) && within(runs[1], kMinBar, kMaxBar)) {
      return MathUtils::round(from.DistanceTo(runs[1].endPoint));
    }
  }
  return std::nullopt;
}

std::optional<float> RecordPostalVerdict(const QVContourImg& source, QCR_CodeArea& area) {
  const auto bars = JudgePostalCodeArea(source, area);
  area.postal.kind = bars ? PostalKind::Undetermined : PostalKind::NotPostal;
  if (!bars) return std::nullopt;
  area.format.SetConfidence(family::kPostal, MathUtils::trunc(bars->score * 100));
  return bars->meanBarWidth;
}

}  // namespace

bool AllowsFewBars(const QVContourImg& source) { return source.GetOptionBarcodeFormat() & BF_PHARMACODE_TWO_TRACK; }

bool IsUniformIntervalList(std::span<const int> values) {
  const float sum = std::accumulate(values.begin(), values.end(), 0.0f);
  // An empty list or one of zeros is not uniform, and leaving here keeps the divisions below from
  // a zero divisor.
  if (sum <= 0) return false;
  const float mean = sum / values.size();
  float deviation = 0;
  for (const int value : values) deviation += std::abs(value - mean);
  // This is the mean deviation as a share of the mean. For 3, 4 and 5 it is 2 / 12, about 0.17,
  // below the 0.285 that applies to a mean of 4.
  return deviation / sum < (mean < 2 ? 0.4f : mean < 5 ? 0.285f : 0.21f);
}

bool CheckPostalCodeBlocks(const QVContourImg& source, std::span<const int> blocks) {
  constexpr size_t kMinBlocks = 3;
  if (blocks.size() < kMinBlocks) return false;
  std::vector<int> widths;
  std::vector<QVPoint> points;
  for (const int index : blocks) {
    const CodeConnBlock& block = source.BarBlock(index);
    widths.push_back(block.width);
    points.insert(points.end(), block.vertices.begin(), block.vertices.end());
  }
  return IsUniformIntervalList(widths) &&
         IsPostalRectangleAround(source, points, source.BarBlock(blocks[0]).angle + 90);
}

bool CheckPostalCodeLines(const QVContourImg& source, const QVImgLineSet& lineSet,
                          std::span<const ZoneMemberRecord> edges) {
  constexpr int kMinPairedEdges = 6;
  constexpr double kMinPairedShare = 0.4;
  const auto& lines = lineSet.GetLinesVec();
  std::vector<int> widths;
  std::vector<QVPoint> points;
  int paired = 0;
  for (const ZoneMemberRecord& edge : edges) {
    // Counts every paired edge but takes the width at the first, third, fifth and so on, so
    // partners must follow each other for each bar to be measured once.
    if (edge.paired && paired++ % 2 == 0) widths.push_back(MathUtils::round(edge.pairWidth) + 1);
    points.insert(points.end(), {lines[edge.index].Start(), lines[edge.index].End()});
  }
  // The minimum count comes first and so guarantees that the first edge exists. With 16 edges, 6
  // paired ones are too few, as the share asks for 6.4.
  return paired >= kMinPairedEdges && paired >= kMinPairedShare * edges.size() && IsUniformIntervalList(widths) &&
         IsPostalRectangleAround(source, points, lines[edges[0].index].GetAngle());
}

void OrientPostalArea(QCR_CodeArea& area, int axis, bool mayBeTall) {
  constexpr int kRightAngleTolerance = 9;
  if (!mayBeTall && area.GetEdge(1).GetRealLength() > area.GetEdge(0).GetRealLength()) area.ReorderVertices(1);
  // The axis overrules the choice by length. Orientation 100 with axis 5 differs by 95, within 9
  // of a right angle, so the edges are renumbered and the angle becomes exactly 5.
  if (std::abs(std::abs(area.GetOrientationAngle() % 180 - axis) - 90) <= kRightAngleTolerance) {
    area.ReorderVertices(1);
    area.angle = axis;
  } else {
    area.UpdateAngle();
  }
}

void ExtendOverHalfBars(const QVMatrix& image, QCR_CodeArea& area) {
  constexpr int kMaxBars = 72;
  for (const int edge : {1, 3}) {
    for (int bar = 0; bar < kMaxBars; ++bar) {
      const std::optional<int> distance = DistanceOverNextBar(image, area, edge);
      if (!distance) break;
      // The next distance is measured from the moved edge, so the bars are taken in one by one
      // until none fits.
      area.TranslateEdge(edge, EdgeMove::Outward, *distance);
      area.InitQuad();
    }
  }
}

bool VerifyPostalCodeArea(const QVContourImg& source, QCR_CodeArea& area) {
  const std::optional<float> moduleSize = RecordPostalVerdict(source, area);
  if (!moduleSize) return false;
  // Both extensions scale their limits by this size, so it must be set before them.
  area.moduleSize = *moduleSize;
  ExtendPostalCodeArea(source.GetBinImg(), area);
  // The middle line stops short of half bars; lines near both long edges take in those that follow in step.
  ExtendOverHalfBars(source.GetBinImg(), area);
  // The second verdict replaces kind and confidence, while the module size stays that of the
  // first. A failure here leaves the area in its extended shape.
  return RecordPostalVerdict(source, area).has_value();
}

}  // namespace quorvex::qcr
