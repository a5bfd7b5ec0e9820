#include "bounds/edge_search/extension_probe.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "bounds/probes/pixel_profile.h"
#include "bounds/quad_measures.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr std::array<float, ExtensionProbeContext::kLineCount> kLinePositions = {0.25f, 0.5f, 0.75f, 0.1f, 0.9f};

// Some locators place their corners a little off, along the edge.
QVPoint LocalizationMargin(LocalizationMode mode, const QV_LineSegmentEnhanced& edge) {
  const int margin = mode == LM_LINES ? 4 : mode == LM_STATISTICS ? 2 : 0;
  const int axis = edge.GetLineDirectionStatus();
  QVPoint offset;
  if (margin < std::abs(edge.Delta()[axis]) / 4) offset[axis] = margin;
  return offset;
}

// Slides a point along the line until it lies within the image, first in x and then in y.
QVPoint SlideIntoImage(QVPoint point, const QV_LineSegmentEnhanced& line, const QVMatrix& image) {
  if (const int x = image.ClampPoint(point).x; x != point.x) point = {x, MathUtils::trunc(line.CalcY(x))};
  if (const int y = image.ClampPoint(point).y; y != point.y) point = {MathUtils::trunc(line.CalcX(y)), y};
  return point;
}

bool HasLargeInterval(const ExtensionLine& line) {
  return line.largeIntervalRun > 0 && line.largeIntervalRun < line.endRun && line.distance != 0;
}

// The runs from the large gap to the end of the code; none when they are too few to compare. The end run is a merged
// run and the large gap lies before it, so the span never runs past the merged runs.
std::span<const SegmentInfo> RunsAfterLargeInterval(const ExtensionLine& line) {
  constexpr int kMinRuns = 3;
  const int count = line.endRun - line.largeIntervalRun;
  if (!HasLargeInterval(line) || count < kMinRuns) return {};
  return std::span(line.mergedRuns).subspan(line.largeIntervalRun, count);
}

// Bars go through all lines alike. What follows a large gap on one line only, such as text, is cut off.
void CutBackUnlikeTails(std::span<ExtensionLine* const> lines) {
  constexpr int kMinSimilarity = 55;
  constexpr int kMinComparableDistance = 11;
  const auto cutBack = [](ExtensionLine& line) { line.EndAt(line.mergedRuns[line.largeIntervalRun]); };
  const int last = static_cast<int>(lines.size()) - 1;
  int bestAgainstLast = -1;
  for (int i = 0; i < last; ++i) {
    const auto tail = RunsAfterLargeInterval(*lines[i]);
    if (tail.empty()) continue;
    const int next = lines[i + 1]->distance;
    if (i + 1 != last && lines[i]->distance > 2 * next && next >= kMinComparableDistance) continue;
    int best = -1;
    for (int j = i + 1; j <= last; ++j) {
      const auto other = RunsAfterLargeInterval(*lines[j]);
      if (other.empty()) continue;
      // The library's own weights serve here: all that is asked of the score is that 55 parts alike from unlike.
      const int score = QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(tail, other);
      best = std::max(best, score);
      if (j == last) bestAgainstLast = std::max(bestAgainstLast, score);
    }
    if (best < kMinSimilarity) cutBack(*lines[i]);
  }
  if (bestAgainstLast >= 0 && bestAgainstLast < kMinSimilarity) cutBack(*lines[last]);
}

// The run before a long one that starts at about `offset`.
const SegmentInfo* RunBeforeBlockAt(const ExtensionLine& line, int offset, double minBlockLength) {
  constexpr int kTolerance = 4;
  const auto& runs = line.outward.GetSegmentInfoVector();
  for (size_t i = 1; i < runs.size(); ++i) {
    if (std::abs(runs[i].startOffset - offset) >= kTolerance) continue;
    return runs[i].length > minBlockLength ? &runs[i - 1] : nullptr;
  }
  return nullptr;
}

}  // namespace

void ExtensionLine::EndAt(const SegmentInfo& run) {
  distance = run.startOffset;
  point = run.startPoint;
  endRun = run.index;
}

void ExtensionLine::DropEnd(int newDistance) {
  distance = newDistance;
  point = {-1, -1};
  endRun = 0;
  largeIntervalRun = 0;
}

std::vector<SegmentInfo> MergeNarrowRuns(std::span<const SegmentInfo> runs, int limit) {
  std::vector<SegmentInfo> merged;
  merged.reserve(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i == 0 || runs[i].length > limit) {
      merged.push_back(runs[i]);
      merged.back().index = static_cast<int>(merged.size()) - 1;
      continue;
    }
    AbsorbRun(merged.back(), runs[i]);
    if (++i < runs.size()) AbsorbRun(merged.back(), runs[i]);
  }
  return merged;
}

QVPoint BorderPointTowardSide(QVPoint from, QVPoint through, ImageSide side, const QVMatrix& image) {
  if (from == through) return {-1, -1};
  const QVPoint lastPixel{image.GetCols() - 1, image.GetRows() - 1};
  const bool towardsZero = OutwardSign(side) < 0;
  const int64_t along = Along(through, side) - Along(from, side);
  const int64_t across = Across(through, side) - Across(from, side);
  QVPoint border = from;
  if (across == 0) {
    Along(border, side) = towardsZero ? 0 : Along(lastPixel, side);
    return border;
  }
  Across(border, side) = towardsZero ? 0 : Across(lastPixel, side);
  const int64_t reached = Along(from, side) - along * (Across(from, side) - Across(border, side)) / across;
  Along(border, side) = static_cast<int>(std::clamp<int64_t>(reached, 0, Along(lastPixel, side)));
  // Kept: a line at right angles to the side reaches it where it starts, so it can leave the image past a corner only
  // when it starts outside; there is then no point on it to work out, and it is not divided by its zero extent.
  if (Along(border, side) != reached && along != 0) {
    Across(border, side) =
        static_cast<int>(Across(from, side) - across * (Along(from, side) - Along(border, side)) / along);
  }
  return border;
}

ExtensionProbeContext::ExtensionProbeContext(const QCR_CodeArea& area, int edge, const QuadEdges& edges,
                                             const QVMatrix& binaryImage, ImageSide side, ExtensionGaps gaps)
    : m_area(area),
      m_image(binaryImage),
      m_colors(area.inverted),
      m_side(side),
      m_gaps(gaps),
      m_edge(edges[edge]),
      m_oppositeEdge(Reversed(edges[OppositeEdge(edge)])),
      m_margin(LocalizationMargin(area.localizationMode, m_edge)) {}

QVPoint ExtensionProbeContext::PointOn(const QV_LineSegmentEnhanced& edge, float position) const {
  return TruncPoint(ToFloat(edge.Start()) + ToFloat(edge.Delta()) * position + ToFloat(m_margin));
}

// Returns the way from the edge to the image border.
QV_LineSegmentEnhanced ExtensionProbeContext::LayLine(int index) {
  ExtensionLine& line = m_lines[index];
  line.laid = true;
  line.position = kLinePositions[index];
  // The lines near the ends stay within a module of them.
  const float length = m_edge.GetRealLength();
  if (index >= kFirstEndLine && m_area.moduleSize > 0 && m_area.moduleSize < kLinePositions[kFirstEndLine] * length) {
    const float share = m_area.moduleSize / length;
    line.position = index == kFirstEndLine ? share : 1 - share;
  }
  const QVPoint start = m_image.ClampPoint(PointOn(m_edge, line.position));
  const QVPoint opposite = m_image.ClampPoint(PointOn(m_oppositeEdge, line.position));
  ScanParameters across(m_image, start, opposite);
  across.collectRuns = false;
  line.inkShareInside = QV_BinaryImageProbeLine(across).CalcWhitePixelRatio();
  return {start, BorderPointTowardSide(start, opposite, m_side, m_image)};
}

// A line between two rows of a stacked symbol misses many of their bars.
void ExtensionProbeContext::PreferBusierParallel(ExtensionLine& line) const {
  constexpr float kShiftsPerEdge = 23;
  const int shift = MathUtils::trunc(std::max(2.0f, m_edge.GetRealLength() / kShiftsPerEdge));
  const QV_LineSegmentEnhanced moved = line.outward.Translated(Direction::Left, shift);
  const QVPoint start = SlideIntoImage(moved.Start(), moved, m_image);
  const QVPoint end = SlideIntoImage(moved.End(), moved, m_image);
  // A shift that takes a line wholly off the image cannot slide it back: along a line upright to the clamped axis the
  // other coordinate is not defined. Such a copy is not tried.
  if (!m_image.isValidPoint(start) || !m_image.isValidPoint(end)) return;
  QV_BinaryImageProbeLine parallel(m_image, start, end);
  if (parallel.RunCount() > line.outward.RunCount()) line.outward = std::move(parallel);
}

bool ExtensionProbeContext::PrepareLines(std::span<const int> wanted) {
  constexpr float kLengthTolerance = 8;
  const int width = m_image.GetCols();
  const int height = m_image.GetRows();
  if (m_edge.IsOutOfBounds(width, height) || m_oppositeEdge.IsOutOfBounds(width, height)) return false;

  // A laid line always holds its outward probe, and whole-pixel ends always give a length: neither is checked.
  const auto isWanted = [&](int index) { return std::ranges::find(wanted, index) != wanted.end(); };
  std::array<QV_LineSegmentEnhanced, kLineCount> ways;
  float shortest = std::numeric_limits<float>::max();
  bool newlyLaid = false;
  for (int i = 0; i < kLineCount; ++i) {
    if (m_lines[i].laid) {
      ways[i] = m_lines[i].outward;
    } else if (isWanted(i)) {
      ways[i] = LayLine(i);
      newlyLaid = true;
    } else {
      continue;
    }
    shortest = std::min(shortest, ways[i].GetRealLength());
  }
  for (int i = 0; i < kLineCount; ++i) {
    const float excess = ways[i].GetRealLength() - shortest;
    if (!m_lines[i].laid || (excess <= kLengthTolerance && !isWanted(i))) continue;
    ways[i].StretchLength(Alignment::End, -excess, StretchMode::Pixels);
    m_lines[i].outward.Reset({m_image, ways[i]});
    if (m_area.format.Is(family::kPdf417) && i < kFirstEndLine) PreferBusierParallel(m_lines[i]);
  }
  return newlyLaid;
}

void ExtensionProbeContext::CalculateExtensionDistance(std::span<const int> lineIndices) {
  std::vector<ExtensionLine*> lines;
  for (const int index : lineIndices) lines.push_back(&m_lines[index]);
  // The one-dimensional check (`checkOneD`) is the ink-share check, asked for on every barred area.
  Measure(lines, m_area.format.IsBarred());
}

void ExtensionProbeContext::Measure(Lines lines, bool checkInkShare) const {
  constexpr float kMaxSpeck = 5;
  constexpr float kSpeckShareOfModule = 0.2f;
  constexpr int kSpecksPerGapShift = 5;  // a 32nd of the gap, by an arithmetic shift
  QVLog::WriteTextLog(9, "CalculateExtensionDistance maxBlackInterval %d", m_gaps.maxBlackInterval);
  const float speck = m_area.moduleSize > 0 ? kSpeckShareOfModule * m_area.moduleSize
                                            : static_cast<float>(m_gaps.maxBlackInterval >> kSpecksPerGapShift);
  const int mergeLimit = MathUtils::trunc(std::min(kMaxSpeck, speck));
  for (ExtensionLine* line : lines) {
    line->mergedRuns = MergeNarrowRuns(line->outward.GetSegmentInfoVector(), mergeLimit);
    if (FindCodeEnd(*line, lines)) return;
    // Also run on a line that starts on a wide bar and found no end: its distance of -1 always passes, so skipping
    // the check there would change nothing.
    if (checkInkShare && !CheckInkShareOfExtension(*line)) line->DropEnd(-1);
  }
  // The runs of a one-dimensional area are not normalised first: the comparison of tails reads only colours and
  // lengths.
  if (m_area.format.Is(family::kOneD)) CutBackUnlikeTails(lines);
}

// Returns true when the end that was found settles the other lines too.
bool ExtensionProbeContext::FindCodeEnd(ExtensionLine& line, Lines lines) const {
  constexpr double kMaxGapAndBar = 2.5;
  constexpr int kMinBlock = 6;
  const int maxGap = m_gaps.maxBlackInterval;
  const int maxPair = MathUtils::trunc(kMaxGapAndBar * maxGap);
  const auto& runs = line.mergedRuns;
  const int count = static_cast<int>(runs.size());
  const bool startsOnBar = count > 0 && runs[0].color == m_colors.bar;
  if (startsOnBar && runs[0].length > maxPair) {
    // The end found by an earlier measure of this line goes too: a line measured anew that finds no end must not
    // keep the point of the old one, which the course through the ends would read.
    line.DropEnd(-1);
    return false;
  }
  line.DropEnd(0);
  for (int gap = startsOnBar ? 1 : 0; gap < count; gap += 2) {
    line.EndAt(runs[gap]);
    if (gap == count - 1 || runs[gap].length > maxGap) break;
    const int bar = runs[gap + 1].length;
    if (runs[gap].length + bar > maxPair) return bar > kMinBlock * maxGap && EndAtCommonBlock(line, gap, lines);
    if (line.largeIntervalRun == 0 && runs[gap].length >= m_gaps.largeInterval) line.largeIntervalRun = gap;
  }
  return false;
}

// A wide dark block that two more of the first three lines meet at the same distance ends the code on all of them.
bool ExtensionProbeContext::EndAtCommonBlock(ExtensionLine& line, int gapRun, Lines lines) const {
  constexpr double kMinBlock = 1.5;
  const int blockStart = line.mergedRuns[gapRun + 1].startOffset;
  std::array<const SegmentInfo*, 3> gaps{};
  const size_t count = std::min(gaps.size(), lines.size());
  for (size_t i = 0; i < count; ++i) {
    if (lines[i] != &line) gaps[i] = RunBeforeBlockAt(*lines[i], blockStart, kMinBlock * m_gaps.maxBlackInterval);
  }
  if (std::ranges::count(gaps, nullptr) != 1) return false;
  // A line beyond the first three that met the block is not one of those the agreement writes: it is left with no end
  // found, as it stood before its runs were read.
  if (std::find(lines.begin(), lines.begin() + count, &line) == lines.begin() + count) line.DropEnd(-1);
  for (size_t i = 0; i < count; ++i) {
    if (gaps[i]) {
      lines[i]->EndAt(*gaps[i]);
    } else if (lines[i] != &line) {
      // Its point goes too, as on any line whose code ends at 0.
      lines[i]->DropEnd(0);
    }
  }
  return true;
}

// Whether the stretch up to the end holds about as much ink as the area does.
bool ExtensionProbeContext::CheckInkShareOfExtension(const ExtensionLine& line) const {
  constexpr int kMinRuns = 7;
  if (line.distance <= 2 * m_gaps.maxBlackInterval) return true;
  const int firstBar = line.mergedRuns[0].color == m_colors.background ? 1 : 2;
  if (line.endRun - firstBar < kMinRuns) return true;
  int total = 0;
  int ink = 0;
  for (int i = firstBar; i < line.endRun; ++i) {
    total += line.mergedRuns[i].length;
    if ((i - firstBar) % 2 == 0) ink += line.mergedRuns[i].length;
  }
  const float share = static_cast<float>(ink) / std::max(total, 1);
  const float inside = line.inkShareInside;
  const float highest = std::max(0.8f, inside + (inside > 0.5f ? 0.26f : 0.21f));
  const float lowest = std::min(0.3f, inside - 0.26f);
  return share >= lowest && share <= highest;
}

bool ExtensionProbeContext::ConfirmExtension(int from, int to, int distance) const {
  constexpr int kLines = 8;
  constexpr int kMinAgreeing = 4;
  constexpr double kOvershoot = 1.05;
  constexpr int kTolerance = 10;
  std::array<ExtensionLine, kLines> between;
  std::array<ExtensionLine*, kLines> lines;
  const float first = m_lines[from].position;
  for (int i = 0; i < kLines; ++i) {
    const float position = first + (i + 1) * (m_lines[to].position - first) / (kLines + 1);
    const QV_LineSegmentEnhanced inward(m_image.ClampPoint(PointOn(m_edge, position)),
                                        PointOn(m_oppositeEdge, position));
    // The end of the segment towards the opposite edge stretched to 1.05 times the distance and turned half round
    // about the edge point, in one step: the point that far from the edge point, away from the opposite edge.
    const QVPoint end = inward.CalcTranslatedPoint(inward.Start(), Direction::Back, kOvershoot * distance);
    between[i].outward.Reset({m_image, inward.Start(), end});
    lines[i] = &between[i];
  }
  // No ink share is measured inside for these lines: they skip the ink check, its only reader.
  Measure(lines, false);
  const auto agrees = [&](const ExtensionLine& line) {
    return line.distance > (distance >> 1) &&
           (std::abs(line.distance - distance) <= kTolerance || CheckRunsBeyond(line, distance));
  };
  return std::ranges::count_if(between, agrees) >= kMinAgreeing;
}

bool ExtensionProbeContext::CheckRunsBeyond(const ExtensionLine& line, int distance) const {
  constexpr int kMinRunsOfTexture = 21;
  constexpr int kMaxBar = 4;
  if (distance < 0) return false;
  const int maxGap = m_gaps.maxBlackInterval;
  const auto& runs = line.outward.GetSegmentInfoVector();
  int runCount = 0;
  int bars = 0;
  int gaps = 0;
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    if (runs[i].endOffset < distance) continue;
    const int length = runs[i].endOffset + 1 - std::max(distance, runs[i].startOffset);
    const bool isBar = runs[i].color == m_colors.bar;
    if (length > (isBar ? kMaxBar * maxGap : maxGap)) break;
    (isBar ? bars : gaps) += length;
    ++runCount;
  }
  const int walked = bars + gaps;
  if (walked <= std::max(3, maxGap / 2)) return true;
  if (runCount < kMinRunsOfTexture) return false;
  return std::max(bars, gaps) > 2 * std::min(bars, gaps) || walked < 2 * m_area.moduleSize * runCount;
}

}  // namespace quorvex::qcr
