#include "locators/scan/pdf417_scan_locator.h"

#include <algorithm>

#include "bounds/quad_measures.h"
#include "locators/scan/bar_probe.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr int kPatternRuns = 8;

// The wide bar as a share of the other seven runs: 8 of 9 modules, or 7 of 10.
double WideBarShare(PDF417PatternKind kind) { return kind.isStop ? 0.7 : 0.89; }

// Also `ScorePattern` of the PDF417 locator: the eight widths in window order stand for its ring and first slot.
float ScorePatternWindow(std::array<int, kPatternRuns> widths, PDF417PatternKind kind) {
  if (kind.mirrored) std::ranges::reverse(widths);
  return kind.isStop ? ScoreRunRatios(widths, {7, 1, 1, 3, 1, 1, 1, 2})
                     : ScoreRunRatios(widths, {8, 1, 1, 1, 1, 1, 1, 3});
}

struct PatternColumn {
  RowCrossing top;
  RowCrossing bottom;
};

// Follows one pattern over the rows above and below.
class ColumnTracer {
 public:
  ColumnTracer(const QVMatrix& image, const PDF417RowPattern& seed)
      : m_image(image), m_seed(seed), m_steps(PDF417SearchStepsFor(seed.crossing.columns.Width())) {}

  // The pattern on two rows that are some way apart.
  std::optional<PatternColumn> Confirm() {
    const RowCrossing& seed = m_seed.crossing;
    const ColumnRange wide = WidenRangeOnBarSide(seed.columns.Widened(m_steps.firstSpread));
    if (const auto above = FindSameKind(seed.row - m_steps.rowDistance, wide)) {
      if (const auto below =
              FindSameKind(seed.row + m_steps.rowDistance, SearchRange(seed.columns.Extrapolated(above->columns, 1))))
        return PatternColumn{*above, *below};
      const auto top = ConfirmOnOneSide(*above);
      return top ? std::optional(PatternColumn{*top, seed}) : std::nullopt;
    }
    const auto below = FindSameKind(seed.row + m_steps.rowDistance, wide);
    const auto bottom = below ? ConfirmOnOneSide(*below) : std::nullopt;
    return bottom ? std::optional(PatternColumn{seed, *bottom}) : std::nullopt;
  }

  // Goes on from `end`, in steps as long as its way from `origin`, while any pattern is there.
  RowCrossing Follow(RowCrossing end, const RowCrossing& origin) {
    const int rows = end.row - origin.row;
    const int firstShift = end.columns.first - origin.columns.first;
    const int lastShift = end.columns.last - origin.columns.last;
    while (const auto next = FindPatternOnRow(
               end.row + rows, SearchRange({end.columns.first + firstShift, end.columns.last + lastShift}))) {
      end = next->crossing;
    }
    return end;
  }

 private:
  ColumnRange WidenRangeOnBarSide(ColumnRange range) const { return qcr::WidenRangeOnBarSide(range, m_seed.kind); }

  ColumnRange SearchRange(ColumnRange expected) const { return WidenRangeOnBarSide(expected).Widened(m_steps.margin); }

  std::optional<PDF417RowPattern> FindPatternOnRow(int row, ColumnRange range) {
    m_runs.Read(m_image, row, WithoutCutRuns(m_image, row, range, true), !m_seed.kind.mirrored);
    // The window that ends with the range's last run is tried too, though no run follows it: a mirrored pattern has
    // its wide bar last, so with its quiet zone cut off at the range's end it would otherwise never be found.
    for (int first = 0; first + kPatternRuns <= m_runs.size(); ++first) {
      const auto pattern = ClassifyPDF417Window(m_runs, first, row);
      if (pattern && pattern->wideBar >= 0.8f * m_seed.wideBar && pattern->wideBar <= 1.2f * m_seed.wideBar)
        return pattern;
    }
    return std::nullopt;
  }

  std::optional<RowCrossing> FindSameKind(int row, ColumnRange range) {
    const auto pattern = FindPatternOnRow(row, range);
    return pattern && pattern->kind == m_seed.kind ? std::optional(pattern->crossing) : std::nullopt;
  }

  // Half as far again as the neighbour, or else half-way to it. The first row is searched where the column will be,
  // the range carried on as far as the row, on either side of the seed alike.
  std::optional<RowCrossing> ConfirmOnOneSide(const RowCrossing& neighbour) {
    const RowCrossing& seed = m_seed.crossing;
    for (const double beyond : {0.5, -0.5}) {
      const int row = MathUtils::trunc(neighbour.row + beyond * (neighbour.row - seed.row));
      if (const auto found = FindSameKind(row, SearchRange(neighbour.columns.Extrapolated(seed.columns, beyond))))
        return found;
    }
    return std::nullopt;
  }

  const QVMatrix& m_image;
  const PDF417RowPattern& m_seed;
  PDF417SearchSteps m_steps;
  RowRuns m_runs;
};

struct BarProbe {
  bool crossesRun = false;
  std::optional<QVPoint> barEnd;  // when the bar is about as wide as expected
};

BarProbe ProbeBar(const QVMatrix& image, const Line& line, int length, float expectedWidth) {
  ScanParameters parameters(image, line);
  parameters.firstRunColor = kInk;
  if (length > kMaxUnbridgedWidth) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  const QV_BinaryImageProbeLine probe(parameters);
  if (probe.RunCount() < 2) return {};
  const SegmentInfo& bar = probe.GetSegmentInfoVector().front();
  const double width = bar.startPoint.DistanceTo(bar.endPoint) + 1;
  return {true, width > 0.5 * expectedWidth && width < 2 * expectedWidth ? std::optional(bar.endPoint) : std::nullopt};
}

// Moves an edge to the far side of the bar beside it, probing a quarter of the way in from each end.
bool MoveEdgeToRunEnd(const QVMatrix& image, QCR_CodeArea& area, int edgeIndex, int length, int angle,
                      float expectedWidth) {
  const Line edge = area.GetEdge(edgeIndex);
  const int quarter = MathUtils::round(0.25 * edge.GetRealLength());
  const auto probeAt = [&](int end, int inset) {
    const QVPoint start =
        edge.CalcTranslatedPoint(edge.GetVertex(end), end == 0 ? Direction::Forward : Direction::Back, inset);
    return ProbeBar(image, Line(start, angle, length), length, expectedWidth);
  };
  std::array<BarProbe, 2> probes{probeAt(0, quarter), probeAt(1, quarter)};
  if (!probes[0].crossesRun || !probes[1].crossesRun) return false;
  if (probes[0].barEnd.has_value() != probes[1].barEnd.has_value()) {
    const int failed = probes[0].barEnd ? 1 : 0;
    probes[failed] = probeAt(failed, quarter * 3 / 2);
  }
  if (!probes[0].barEnd || !probes[1].barEnd) return false;
  // The edge's direction is not read: the vertices are rebuilt from where the four lines cross, so no edge needs its
  // ends swapped.
  area.SetEdge(edgeIndex, {*probes[0].barEnd, *probes[1].barEnd});
  area.InitQuad();
  return true;
}

// Takes in the wide bar and, of a stop pattern, the closing thin one.
bool ExtendOverBars(const QVMatrix& image, QCR_CodeArea& area, PDF417PatternKind kind) {
  const float width = MeanEdgePairLength(area, 0);
  const int wideEdge = kind.mirrored ? 1 : 3;
  const int toWideBar = Line(area.GetEdge(wideEdge + 2).GetMidPoint(), area.GetEdge(wideEdge).GetMidPoint()).GetAngle();
  if (!MoveEdgeToRunEnd(image, area, wideEdge, MathUtils::round(kind.isStop ? 0.8 * width : width), toWideBar,
                        static_cast<float>(WideBarShare(kind) * width)))
    return false;
  return !kind.isStop || MoveEdgeToRunEnd(image, area, wideEdge + 2, MathUtils::round(0.25 * width), toWideBar - 180,
                                          static_cast<float>(0.1 * width));
}

bool AreRowsAlike(const QV_BinaryImageProbeLine& a, const QV_BinaryImageProbeLine& b) {
  if (a.RunCount() <= 10 || std::abs(a.RunCount() - b.RunCount()) >= 5) return false;
  const std::size_t count = std::min(a.RunCount(), b.RunCount()) - 1;
  const auto widths = [&](const QV_BinaryImageProbeLine& line) {
    return WidthsOf(std::span(line.GetSegmentInfoVector()).first(count));
  };
  return CalcRunWidthSimilarity(widths(a), widths(b)) > 0.85f;
}

// Rows of a PDF417 symbol differ. Where the runs beside the column are the same at three heights, it is part of a
// linear code. This is `CheckRowsBeside` (`QCRPDF417DirectScanLocator::CheckRowsBeside`) as a free function: true
// when two of the three rows are alike, and then the area is not kept.
bool HasLinearCodeBeside(const QVMatrix& image, const QCR_CodeArea& area) {
  const int distance = MathUtils::trunc(EdgePairLength(area, 1) * 0.125);
  for (const int edge : {1, 3}) {
    const QVPoint start = area.GetEdge(edge).GetMidPoint();
    const Line line(start, start + (start - area.GetEdge(edge + 2).GetMidPoint()) * 2);
    if (line.IsOutOfBounds(image.GetCols(), image.GetRows())) continue;
    const QV_BinaryImageProbeLine middle(image, line);
    if (middle.RunCount() <= 5) continue;
    const QV_BinaryImageProbeLine left(image, line.Translated(Direction::Left, distance));
    const QV_BinaryImageProbeLine right(image, line.Translated(Direction::Right, distance));
    if (AreRowsAlike(middle, left) || AreRowsAlike(middle, right) || AreRowsAlike(left, right)) return true;
  }
  return false;
}

}  // namespace

PDF417SearchSteps PDF417SearchStepsFor(int width) {
  return {MathUtils::trunc(0.4 * width), std::max(2, MathUtils::trunc(0.2 * width)),
          std::max(6, MathUtils::trunc(0.15 * width))};
}

ColumnRange WidenRangeOnBarSide(ColumnRange range, PDF417PatternKind kind) {
  const double bar = WideBarShare(kind) * range.Width();
  if (kind.mirrored) return {range.first, MathUtils::trunc(range.last + bar)};
  return {MathUtils::trunc(range.first - bar), range.last};
}

// The row's runs are all at hand, so a window is read from them by its first run, with no ring of recent runs.
std::optional<PDF417RowPattern> ClassifyPDF417Window(const RowRuns& runs, int firstRun, int row) {
  constexpr float kStartShare = 8.0f / 17;
  constexpr float kStopShare = 7.0f / 17;
  constexpr float kShareTolerance = 0.055f;  // the widest run's share lies strictly in 0.3567647 .. 0.5255882
  constexpr float kMinScore = 0.65f;
  constexpr float kSureScore = 0.9f;
  const int lastRun = firstRun + kPatternRuns - 1;
  const bool mirrored = runs.Width(lastRun) >= runs.Width(firstRun);
  const int wideRun = mirrored ? lastRun : firstRun;
  const float share = static_cast<float>(runs.Width(wideRun)) / runs.Sum(firstRun, kPatternRuns);
  if (!(share > kStopShare - kShareTolerance && share < kStartShare + kShareTolerance) ||
      runs.WidestRun(firstRun, kPatternRuns) != wideRun)
    return std::nullopt;

  const auto widths = runs.Window<kPatternRuns>(firstRun);
  PDF417PatternKind kind{std::abs(share - kStartShare) >= std::abs(share - kStopShare), mirrored};
  float score = ScorePatternWindow(widths, kind);
  if (score < kSureScore && std::abs(share - (kind.isStop ? kStartShare : kStopShare)) < kShareTolerance) {
    const float otherScore = ScorePatternWindow(widths, {!kind.isStop, mirrored});
    if (kind.isStop ? otherScore > score : otherScore >= score) kind.isStop = !kind.isStop;
    score = std::max(score, otherScore);
  }
  if (score < kMinScore) return std::nullopt;
  return PDF417RowPattern{
      kind, {row, runs.Columns(mirrored ? firstRun : firstRun + 1, kPatternRuns - 1)}, runs.Width(wideRun)};
}

bool QCRPDF417DirectScanLocator::ScanRuns(const PDF417RowPattern& pattern) {
  constexpr float kPatternModules = 17;
  ColumnTracer tracer(Image(), pattern);
  const std::optional<PatternColumn> seed = tracer.Confirm();
  if (!seed) return false;
  const RowCrossing top = tracer.Follow(seed->top, seed->bottom);
  const RowCrossing bottom = tracer.Follow(seed->bottom, seed->top);

  QCR_CodeArea& area = StartArea(family::kPdf417);
  const QVPoint onePixel(1, 0);
  area.SetVertices(
      {top.First() - onePixel, top.Last() + onePixel, bottom.Last() + onePixel, bottom.First() - onePixel});
  area.barDirection = BarDirection::AlongEdges1And3;
  // The squaring probes move by one step, which is also their first distance: a quarter of the rows between the two
  // confirming rows, at least 4. The squaring takes a single step, as the linear locator's does; a first distance
  // of a quarter alone would differ from it only for columns confirmed less than 16 rows apart.
  AlignProbeAcrossBars(Image(), area, nullptr, std::max(4, (seed->bottom.row - seed->top.row) / 4));
  if (!ExtendOverBars(Image(), area, pattern.kind)) return false;
  area.moduleSize = EdgePairLength(area, 0) / (2 * kPatternModules);
  area.UpdateAngle();
  // Beside a PDF417 column the rows differ; were alike rows taken as the proof instead, no PDF417 symbol would read
  // by this road.
  return !HasLinearCodeBeside(Image(), area) && AddCodeAreaIfNew();
}

}  // namespace quorvex::qcr
