#include "locators/scan/postal_scan_locator.h"

#include <algorithm>
#include <utility>

#include "locators/postal_area.h"
#include "platform/analysis/uniform_bars.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using ProbeLine = QV_BinaryImageProbeLine;
using GapMode = ProbeLine::GapMode;

constexpr int kPostalScanLocatorMinBars = 20;
constexpr int kMinCentreBars = 30;
constexpr int kPostalScanLocatorMaxBars = 80;

// The runs begin with the first bar. Each probe gets parameters of its own rather than one record rewritten; the
// probe line has no settings for the two flags it would also set, and they change no run.
ProbeLine PostalScanLocatorProbe(const QVMatrix& image, const Line& line, GapMode gapMode = GapMode::Bridge) {
  ScanParameters parameters(image, line);
  parameters.firstRunColor = kInk;
  parameters.gapMode = gapMode;
  return ProbeLine(parameters);
}

UniformBarRuns PostalScanLocatorJudge(const ProbeLine& probe, bool allowFewBars = false) {
  return JudgeUniformBarRuns(probe.GetSegmentInfoVector(), allowFewBars, UniformityMode::ScoreBoth);
}

Line Lengthened(Line line) {
  line.StretchLength(Alignment::Middle, 4, StretchMode::Pixels);
  return line;
}

// A line over evenly spaced bars.
struct BarLine {
  Line line;
  int barCount = 0;
  float pitch = 0;
};

// The further bars and spaces of the measured widths past the end of a probe line, up to the last bar of them.
std::span<const SegmentInfo> FurtherRuns(ProbeLine& probe, const UniformBarRuns& bars) {
  constexpr int kLookAhead = 200;
  const auto fits = [&](const SegmentInfo& run) {
    const bool isBar = run.color == kInk;
    const float mean = isBar ? bars.meanBarWidth : bars.meanSpaceWidth;
    return run.length >= MathUtils::trunc(std::max(1.0, (isBar ? 0.8 : 0.5) * mean)) &&
           run.length <= MathUtils::trunc(1.2 * mean + 1);
  };
  const int known = probe.RunCount();
  if (known == 0) return {};
  probe.ExtendProbeLine(kLookAhead);
  // A last run of one pixel may have turned out to be a speck.
  if (probe.RunCount() < known) return {};
  const auto runs = std::span<const SegmentInfo>(probe.GetSegmentInfoVector()).subspan(known);
  auto end = std::ranges::find_if_not(runs, fits);
  if (end != runs.begin() && (end - 1)->color != kInk) --end;
  return {runs.begin(), end};
}

// Lengthens a judged probe line at both ends; the bar count is negative when it has hardly any runs. The spaces are
// not counted: after a lengthening only the bars, the pitch and the ends are read. The backward probe stays local
// rather than replacing the caller's, as no caller reads a probe again once it is lengthened.
BarLine ExtendBarRuns(const QVMatrix& image, ProbeLine probe, const UniformBarRuns& bars) {
  BarLine extended{probe, bars.barCount};
  if (probe.RunCount() < 2) return {probe, -1};
  const auto addBars = [&](std::span<const SegmentInfo> runs, int vertex) {
    extended.barCount += static_cast<int>(std::ranges::count(runs, kInk, &SegmentInfo::color));
    if (!runs.empty()) extended.line.SetVertex(vertex, runs.back().endPoint);
  };

  QVPoint lastSpaceEnd = probe.GetSegmentInfoVector()[probe.RunCount() / 2 * 2 - 1].endPoint;
  const auto ahead = FurtherRuns(probe, bars);
  if (!ahead.empty()) lastSpaceEnd = (&ahead.back() - 1)->endPoint;
  addBars(ahead, 1);
  ProbeLine backwards = PostalScanLocatorProbe(image, {extended.line.End(), extended.line.Start()});
  addBars(FurtherRuns(backwards, bars), 0);

  // The floor of one bar only guards the division: a judged line holds at least one bar, so no pitch changes.
  extended.pitch = extended.line.Start().DistanceTo(lastSpaceEnd) / std::max(1, extended.barCount);
  return extended;
}

// Moves and turns a line for as long as it comes to cross more bars, or as many at a smaller pitch.
class BarLineSearch {
 public:
  BarLineSearch(const QVMatrix& image, const ProbeLine& window) : m_image(image), m_best{window} {
    const auto& runs = window.GetSegmentInfoVector();
    const int wholePairs = window.RunCount() / 2;
    m_best.barCount = (window.RunCount() + 1) / 2;
    m_best.pitch = runs.front().startPoint.DistanceTo(runs[2 * wholePairs - 1].endPoint) / wholePairs;
    m_line = Lengthened(window);
  }

  void Run() {
    // The bar count only grows, and a line over more bars than a postal code has is refused afterwards, so the search
    // ends as soon as it passes that many.
    for (int step = MathUtils::trunc(m_best.pitch); m_best.barCount <= kPostalScanLocatorMaxBars;) {
      bool improved = Translate(step);
      const int angle = 40 / m_best.barCount + 1;
      for (const int turn : {angle, -angle}) {
        while (m_best.barCount <= kPostalScanLocatorMaxBars && Turn(turn)) improved = true;
      }
      if (!improved) return;
      step = MathUtils::round(2 * m_best.pitch / m_best.barCount);
    }
  }

  const BarLine& Best() const { return m_best; }
  const Line& SearchLine() const { return m_line; }

 private:
  bool TakeIfLonger(const ProbeLine& probe, const UniformBarRuns& bars) {
    const BarLine extended = ExtendBarRuns(m_image, probe, bars);
    if (extended.barCount <= m_best.barCount) return false;
    m_best = extended;
    m_line = m_best.line = Lengthened(extended.line);
    return true;
  }

  bool Translate(int step) {
    for (const int distance : {0, step, -step}) {
      const ProbeLine probe = PostalScanLocatorProbe(m_image, m_line.Translated(Direction::Left, distance));
      if (const UniformBarRuns bars = PostalScanLocatorJudge(probe); bars.uniform && TakeIfLonger(probe, bars))
        return true;
      if (step == 0) break;  // the moved lines would be the one just probed
    }
    return false;
  }

  bool Turn(int angle) {
    Line turned = m_line;
    turned.Rotate(Alignment::Middle, angle);
    turned.MakeLineInBounds(m_image.GetCols(), m_image.GetRows());
    const ProbeLine probe = PostalScanLocatorProbe(m_image, turned);
    const UniformBarRuns bars = PostalScanLocatorJudge(probe);
    if (!bars.uniform || bars.spaceCount == 0) return false;  // no pitch to measure

    // The runs begin with a bar, so run 2s - 1 is there; the bound only guards the index.
    const auto& runs = probe.GetSegmentInfoVector();
    const SegmentInfo& lastSpace = runs[std::min(2 * bars.spaceCount, probe.RunCount()) - 1];
    const float pitch = runs.front().startPoint.DistanceTo(lastSpace.endPoint) / bars.spaceCount;
    if (pitch >= m_best.pitch || bars.barCount < m_best.barCount) return TakeIfLonger(probe, bars);
    m_best.pitch = pitch;
    m_best.barCount = bars.barCount;
    m_line = Lengthened({runs.front().startPoint, runs.back().endPoint});
    return true;
  }

  const QVMatrix& m_image;
  BarLine m_best;
  Line m_line;  // where the search stands
};

bool CrossesBars(const QVMatrix& image, const Line& line, double leastBars) {
  const UniformBarRuns bars = PostalScanLocatorJudge(PostalScanLocatorProbe(image, line, GapMode::Keep));
  return bars.uniform && bars.barCount >= leastBars;
}

// One step towards an edge of the band. Where only one half of the line stays on the bars, it turns back to them.
std::optional<Line> StepTowardsBandEdge(const QVMatrix& image, const Line& line, Direction side, int step,
                                        int barCount) {
  constexpr int kMinRuns = 20;
  Line moved = line.Translated(side, step);
  if (PostalScanLocatorProbe(image, moved, GapMode::Keep).RunCount() < kMinRuns) return std::nullopt;
  const int barsPerHalf = MathUtils::trunc(0.45 * barCount);
  const bool startHolds = CrossesBars(image, {moved.Start(), moved.GetMidPoint()}, barsPerHalf);
  const bool endHolds = CrossesBars(image, {moved.End(), moved.GetMidPoint()}, barsPerHalf);
  if (startHolds == endHolds) return startHolds ? std::optional(moved) : std::nullopt;

  // Our segment turns clockwise by moving its end towards Direction::Right. The half that left the bars is turned back
  // towards the band, which lies on the other side of the move; turned the other way, the edge tilts away from the
  // bars and the boxes of upright codes come out skewed.
  moved.RotateBasedOnDistance(step, endHolds == (side == Direction::Right), Alignment::Middle);
  return CrossesBars(image, moved, 0.7 * barCount) ? std::optional(moved) : std::nullopt;
}

// The right and the left edge of the band that all bars cross; nothing when they are not parallel.
std::optional<std::array<Line, 2>> FindBarBandEdges(const QVMatrix& image, Line line, int barCount) {
  constexpr int kFirstStep = 8, kAngleTolerance = 9;
  std::array<Line, 2> edges;
  for (const Direction side : {Direction::Right, Direction::Left}) {
    // A turned line may keep moving without ever leaving the image; no band edge lies further than the image is
    // wide and high.
    int movesLeft = image.GetRows() + image.GetCols();
    for (int step = kFirstStep; step > 0 && movesLeft > 0; --movesLeft) {
      if (const auto moved = StepTowardsBandEdge(image, line, side, step, barCount)) {
        line = *moved;
      } else {
        step /= 2;
      }
    }
    edges[side == Direction::Left] = line;
  }
  if (MathUtils::AngleDistance(edges[0].GetAngle(), edges[1].GetAngle(), 360) > kAngleTolerance) return std::nullopt;
  return edges;
}

// Walks outward from the edge of the band until two lines in a row cross the same bars. `lastStart` is where the line
// probed last began; a step that rounds to that same place is passed over.
std::optional<Line> PostalScanLocatorFindOuterLine(const QVMatrix& image, const BarLine& centre, Direction side,
                                                   int halfBand, float barWidth, QVPoint& lastStart) {
  const Line edge = centre.line.Translated(side, halfBand);
  // A third of the half band, rounded: the half-pixel added before the cut is meant to round, which a quotient of
  // whole numbers would waste.
  const int step = std::max(1, MathUtils::round(halfBand / 3.0));
  ProbeLine inner = PostalScanLocatorProbe(image, edge);
  for (int offset = step; offset <= 3 * halfBand; offset += step) {
    const auto& runs = inner.GetSegmentInfoVector();
    if (inner.RunCount() < 0.2 * centre.barCount ||
        runs.front().startPoint.DistanceTo(runs.back().endPoint) < MathUtils::trunc(centre.line.GetRealLength() / 2)) {
      return std::nullopt;
    }
    const Line line = edge.Translated(side, offset);
    if (std::exchange(lastStart, line.Start()) == line.Start()) continue;
    ProbeLine outer = PostalScanLocatorProbe(image, line);
    if (outer.RunCount() > 1.8 * centre.barCount) continue;  // still within the band

    // The change of ink is taken per run in whole pixels.
    const int inkChangePerRun =
        std::abs(inner.CountWhitePixelNumber() - outer.CountWhitePixelNumber()) / inner.RunCount();
    if (std::abs(outer.RunCount() - inner.RunCount()) <= 1 && inkChangePerRun <= 0.1 * barWidth) return line;
    inner = std::move(outer);
  }
  return std::nullopt;
}

}  // namespace

bool QCRPostCodeDirectScanLocator::ScanRuns(int row, int firstColumn, int lastColumn) {
  constexpr int kMinWindowRuns = 7;
  const ProbeLine window = PostalScanLocatorProbe(Image(), {{firstColumn, row}, {lastColumn, row}});
  if (window.RunCount() < kMinWindowRuns) return false;
  BarLineSearch search(Image(), window);
  search.Run();
  if (search.Best().barCount < kPostalScanLocatorMinBars || search.Best().barCount > kPostalScanLocatorMaxBars)
    return false;
  const auto edges = FindBarBandEdges(Image(), search.Best().line, search.Best().barCount);
  if (!edges) return false;

  const auto& [right, left] = *edges;
  // Halved by a shift, towards the smaller value: band edges may lie partly outside the image.
  const auto middle = [](QVPoint a, QVPoint b) { return QVPoint((a.x + b.x) >> 1, (a.y + b.y) >> 1); };
  const ProbeLine probe =
      PostalScanLocatorProbe(Image(), {middle(right.Start(), left.Start()), middle(right.End(), left.End())});
  const UniformBarRuns bars = PostalScanLocatorJudge(probe, AllowsFewBars(m_source));
  if (!bars.uniform) return false;
  const BarLine centre = ExtendBarRuns(Image(), probe, bars);
  if (centre.barCount < kMinCentreBars) return false;

  // The area is current from here on, also when neither side carries bars and the scan is refused.
  QCR_CodeArea& area = StartArea(family::kPostal);
  area.moduleSize = bars.meanBarWidth;
  area.format.SetConfidence(family::kPostal, MathUtils::trunc(bars.score * 100));
  area.postal.probePoints = {centre.line.Start(), centre.line.End()};

  const int halfBand =
      MathUtils::trunc((right.Start().DistanceTo(left.Start()) + right.End().DistanceTo(left.End())) / 4 + 1.5);
  QVPoint lastStart = search.SearchLine().Start();
  const auto below =
      PostalScanLocatorFindOuterLine(Image(), centre, Direction::Right, halfBand, bars.meanBarWidth, lastStart);
  const auto above =
      PostalScanLocatorFindOuterLine(Image(), centre, Direction::Left, halfBand, bars.meanBarWidth, lastStart);
  if (!below && !above) return false;

  area.postal.kind = below && above ? PostalKind::FourState : PostalKind::TwoState;
  for (const std::optional<Line>& line : {below, above}) {
    if (line) area.postal.probePoints.insert(area.postal.probePoints.end(), {line->Start(), line->End()});
  }
  // A two-state area starts at its tall side when that lies below, and at its base line otherwise.
  const Line first = below ? above.value_or(*below) : centre.line;
  const Line second = below ? (above ? *below : centre.line) : *above;
  area.SetVertices({first.Start(), first.End(), second.End(), second.Start()});
  area.UpdateAngle();
  return true;
}

}  // namespace quorvex::qcr
