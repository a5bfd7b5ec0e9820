#include "locators/scan/oned_scan_locator.h"

#include <algorithm>
#include <numeric>

#include "bounds/quad_measures.h"
#include "locators/scan/stacked_zone.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr float kMinWindowScore = 0.64f;
constexpr float kSureWindowScore = 0.85f;

struct RowMatch {
  RowCrossing crossing;
  SixRuns runs;
};

// The six runs from the last to the first, and those to the left of them up to a quiet zone.
std::vector<int> RunsLeftwards(const QVMatrix& image, const RowMatch& match) {
  constexpr std::size_t kMaxRuns = 18;
  std::vector<int> widths(match.runs.rbegin(), match.runs.rend());
  const std::uint8_t* pixels = image.ptr(match.crossing.row);
  // Kept: the run that reaches the image's left border is cut there, so it is never taken; a row that ends so ends
  // its sequence, as a quiet zone would.
  for (int x = match.crossing.columns.first - 1, runEnd = x; x > 0 && widths.size() < kMaxRuns; --x) {
    if (pixels[x - 1] == pixels[x]) continue;
    const int width = runEnd - x + 1;
    if (width > 9 && width > 0.6f * match.crossing.columns.Width()) break;
    widths.push_back(width);
    runEnd = x - 1;
  }
  return widths;
}

// The widths are compared over the shorter sequence, scaled by the totals of the whole sequences: a quiet zone that
// ends one of them a run early counts against the match.
bool MatchRunContext(const QVMatrix& image, const RowMatch& a, const RowMatch& b) {
  constexpr std::size_t kMinRuns = 17;
  const std::vector<int> widthsA = RunsLeftwards(image, a);
  const std::vector<int> widthsB = RunsLeftwards(image, b);
  const std::size_t count = std::min(widthsA.size(), widthsB.size());
  if (count < kMinRuns) return false;
  const float totalA = std::accumulate(widthsA.begin(), widthsA.end(), 0);
  const float totalB = std::accumulate(widthsB.begin(), widthsB.end(), 0);
  float likeness = 0;
  for (std::size_t i = 0; i < count; ++i) likeness += MathUtils::SizeLikeness(widthsA[i] * totalB, widthsB[i] * totalA);
  return likeness / count >= kMinWindowScore;
}

Line LineAcross(const QV_Quad& quad, int eighthsDown) {
  const auto between = [&](int top, int bottom) {
    return (quad.GetVertex(top) * (8 - eighthsDown) + quad.GetVertex(bottom) * eighthsDown) / 8;
  };
  // Kept: a quarter of the length is added at each end, so the probe is half as long again, not a quarter longer in
  // all. The longer probe still holds the window where the squared quadrilateral falls short of the bars' ends; on the
  // tilted symbols tried, both lengths read the same.
  return StretchedAtBothEnds({between(0, 3), between(1, 2)}, 0.25);
}

// The probes across tilted bars take one-pixel gaps along a long line for noise: read without that, blurred symbols
// lose their window on a probe now and then, and no drawn symbol was found that reads only so.
constexpr bool kBridgeTiltedProbes = true;

std::vector<RunPatternMatch> CollectShiftedMatches(const QVMatrix& image, const Line& line, int angle, int step,
                                                   const ScanWindowContext& window) {
  std::vector<RunPatternMatch> matches;
  for (int distance = step;; distance += step) {
    Line moved = line;
    moved.TranslateBasedOnAngle(angle, distance);
    if (moved.IsOutOfBounds(image.GetCols(), image.GetRows())) return matches;
    const RunPatternMatch match = MatchRunPatternAlongProbe(image, moved, window, kBridgeTiltedProbes);
    if (match.score <= kMinWindowScore) return matches;
    matches.push_back(match);
  }
}

// The window on two lines across tilted bars. When only one line has it, the area moves to where the bars go on.
std::optional<std::array<RunPatternMatch, 2>> FindTiltedWindows(const QVMatrix& image, QCR_CodeArea& area,
                                                                const ScanWindowContext& window, int step) {
  std::array<Line, 2> lines{LineAcross(area, 3), LineAcross(area, 5)};
  lines[1].Rotate(Alignment::Start, lines[1].CalcAngleBetweenLines(lines[0], AngleDomain::Full));
  const std::array<RunPatternMatch, 2> matches{MatchRunPatternAlongProbe(image, lines[0], window, kBridgeTiltedProbes),
                                               MatchRunPatternAlongProbe(image, lines[1], window, kBridgeTiltedProbes)};
  const bool upperFound = matches[0].score > kMinWindowScore;
  const bool lowerFound = matches[1].score > kMinWindowScore;
  if (upperFound == lowerFound) return upperFound ? std::optional(matches) : std::nullopt;

  const int down = Line(area.GetEdge(0).GetMidPoint(), area.GetEdge(2).GetMidPoint()).GetAngle();
  std::vector<RunPatternMatch> shifted =
      CollectShiftedMatches(image, lines[upperFound ? 0 : 1], upperFound ? down + 180 : down, step, window);
  if (shifted.size() < 2) return std::nullopt;
  const auto [upper, lower] = PickShiftedProbes(shifted.size(), upperFound);
  const std::array probes{shifted[upper], shifted[lower]};
  if (upperFound) std::ranges::reverse(shifted);
  area.SetVertices({shifted.front().beside.Start(), shifted.front().beside.End(), shifted.back().beside.End(),
                    shifted.back().beside.Start()});
  return probes;
}

}  // namespace

std::array<std::size_t, 2> PickShiftedProbes(std::size_t count, bool upwards) {
  const std::size_t near = count * 3 / 8;
  const std::size_t far = std::max(count - near - 1, near + 1);
  return upwards ? std::array{far, near} : std::array{near, far};
}

// The rows between which the window keeps reappearing.
struct QCR1DDirectScanLocator::Zone {
  RowCrossing top;
  RowCrossing bottom;
  int growthSteps = 0;

  int Height() const { return bottom.row - top.row + 1; }
  int Drift() const { return (top.columns.first - bottom.columns.first + top.columns.last - bottom.columns.last) / 2; }
  QuadPoints Corners() const { return {top.First(), top.Last(), bottom.Last(), bottom.First()}; }
  RowCrossing At(int eighthsDown) const {
    const auto mix = [&](int upper, int lower) { return (upper * (8 - eighthsDown) + lower * eighthsDown) / 8; };
    return {mix(top.row, bottom.row),
            {mix(top.columns.first, bottom.columns.first), mix(top.columns.last, bottom.columns.last)}};
  }
};

// Finds the window again on other rows.
class QCR1DDirectScanLocator::Tracer {
 public:
  Tracer(const QVMatrix& image, const ScanWindowContext& window)
      : m_image(image),
        m_window(window),
        m_tolerance(std::max(3, ShareOfWidth(0.2))),
        m_distance(std::max(6, ShareOfWidth(0.2))) {}

  int RowDistance() const { return m_distance; }

  std::optional<Zone> Confirm() {
    const RowCrossing& seed = m_window.crossing;
    const ColumnRange wide = seed.columns.Widened(ShareOfWidth(0.4));
    const auto above = FindRunWindowInRow(seed.row - m_distance, wide, Mode::Strict);
    const auto neighbour = above ? above : FindRunWindowInRow(seed.row + m_distance, wide, Mode::Strict);
    if (!neighbour) return std::nullopt;
    const ColumnRange columns = neighbour->crossing.columns;
    if (above) {
      const auto below = FindRunWindowInRow(seed.row + m_distance,
                                            seed.columns.Extrapolated(columns, 1).Widened(m_tolerance), Mode::Strict);
      if (below) return Zone{above->crossing, below->crossing};
    }
    // Half a row distance beyond the neighbour; the row and the moved columns are truncated towards zero.
    const int fartherRow = seed.row + (neighbour->crossing.row - seed.row) * 3 / 2;
    const auto farther =
        FindRunWindowInRow(fartherRow, columns.Extrapolated(seed.columns, 0.5).Widened(m_tolerance), Mode::Strict);
    if (!farther) return std::nullopt;
    return above ? Zone{farther->crossing, seed} : Zone{seed, farther->crossing};
  }

  void Grow(Zone& zone) {
    const int firstDrift = zone.top.columns.first - zone.bottom.columns.first;
    const int lastDrift = zone.top.columns.last - zone.bottom.columns.last;
    for (const int upward : {1, -1}) {
      RowCrossing& end = upward > 0 ? zone.top : zone.bottom;
      for (;; ++zone.growthSteps) {
        const ColumnRange expected{end.columns.first + upward * firstDrift, end.columns.last + upward * lastDrift};
        const auto next =
            FindRunWindowInRow(end.row - upward * (m_distance / 2), expected.Widened(m_tolerance), Mode::Loose);
        if (!next) break;
        end = next->crossing;
      }
    }
  }

  // The window on two rows, so many eighths of the zone's height from its top and its bottom.
  std::optional<std::array<RowMatch, 2>> FindProbeRows(const Zone& zone, int eighths) {
    const auto find = [&](RowCrossing expected) {
      return FindRunWindowInRow(expected.row, expected.columns.Widened(m_tolerance), Mode::StrictAnywhere);
    };
    const auto upper = find(zone.At(eighths));
    const auto lower = upper ? find(zone.At(8 - eighths)) : std::nullopt;
    return lower ? std::optional(std::array{*upper, *lower}) : std::nullopt;
  }

 private:
  // All but StrictAnywhere favour a match in the window's own columns.
  enum class Mode { Strict, StrictAnywhere, Loose };

  int ShareOfWidth(double share) const { return MathUtils::round(share * m_window.crossing.columns.Width()); }

  float ScoreCandidate(int firstRun, Mode mode) const {
    const ColumnRange own = m_window.crossing.columns;
    const ColumnRange columns = m_runs.Columns(firstRun, 6);
    if (std::abs(columns.Width() - own.Width()) > std::max(2, own.Width() / 16)) return 0;
    if (m_runs.Width(m_runs.WidestRun(firstRun, 8)) >= 0.6f * m_runs.Sum(firstRun, 8)) return 0;
    const float score = CalcRunWidthSimilarity(m_runs.Window<6>(firstRun), m_window.runs);
    if (mode == Mode::StrictAnywhere || score < kSureWindowScore) return score;
    const float displacement =
        static_cast<float>(std::abs(columns.first - own.first) + std::abs(columns.last - own.last)) / own.Width();
    return score * (1 + std::max(0.0f, 0.1f - displacement));
  }

  std::optional<RowMatch> FindRunWindowInRow(int row, ColumnRange range, Mode mode) {
    m_runs.Read(m_image, row, WithoutCutRuns(m_image, row, range, false), m_window.startsWithInk);
    int bestRun = 0;
    float bestScore = 0;
    // Every window of six read runs at even offsets, so each starts with a bar; the best is taken first and held to
    // the limit after, which picks the same window as testing each against the limit.
    for (int first = 0; first + 6 <= m_runs.size(); first += 2) {
      const float score = ScoreCandidate(first, mode);
      if (score > bestScore) bestRun = first;
      bestScore = std::max(bestScore, score);
    }
    if (bestScore < (mode == Mode::Loose ? 0.54f : kMinWindowScore)) return std::nullopt;
    // The runs are kept in every mode; loose callers do not read them.
    const RowMatch match{{row, m_runs.Columns(bestRun, 6)}, m_runs.Window<6>(bestRun)};
    const bool accepted = mode == Mode::Loose || bestScore >= kSureWindowScore ||
                          MatchRunContext(m_image, {m_window.crossing, m_window.runs}, match);
    return accepted ? std::optional(match) : std::nullopt;
  }

  const QVMatrix& m_image;
  const ScanWindowContext& m_window;
  int m_tolerance;
  int m_distance;
  RowRuns m_runs;
};

bool QCR1DDirectScanLocator::ScanRuns(const ScanWindowContext& window) {
  constexpr int kLocatorConfidence = 85;
  const RowCrossing& seed = window.crossing;
  const auto excludes = [&](const ScanBox& box) {
    return box.Covers(seed.columns.first, seed.row) || box.Covers(seed.columns.last, seed.row);
  };
  // The boxes are only ever filled while the PDF417 locator runs beside this one (for linear areas it may still read),
  // so the test needs no check of the formats of its own: without PDF417 the list stays empty.
  if (std::ranges::any_of(excludedBoxes, excludes)) return false;

  Tracer tracer(Image(), window);
  std::optional<Zone> zone = tracer.Confirm();
  if (!zone) return false;
  if (!m_stacked) tracer.Grow(*zone);
  if (zone->Height() < (m_stacked ? 8 : 10)) return false;

  const bool dataBarWanted = m_source.GetOptionBarcodeFormat() & (BF_GS1_DATABAR | BF_GS1_COMPOSITE);
  QCR_CodeArea& area = StartArea(dataBarWanted ? family::kOneD | family::kDataBar : family::kOneD);
  area.locatorConfidence = kLocatorConfidence;
  // Kept: the area is never marked inverted. The bars' colour travels with the runs (`startsWithInk`) into the
  // extension and the decoder, while an inverted area is read from an inverted image; marking it by the bars' colour,
  // either way round, loses scan-only reads of linear symbols (EAN-13 turned by 230 degrees, and more).
  area.moduleSize = seed.columns.Width() / 6.0f;
  area.SetVertices(zone->Corners());
  bool upright = m_stacked || std::abs(zone->Drift()) <= std::max(1, zone->Height() / 12);
  if (!upright) {
    AlignProbeAcrossBars(Image(), area, &window, std::max(1, tracer.RowDistance() / 4));
    upright = area.GetEdge(0).GetAngle(AngleDomain::Undirected) < 2;
  }
  return (upright ? ExtendUprightZone(tracer, *zone, window) : ExtendTiltedZone(window, tracer.RowDistance())) &&
         AddCodeAreaIfNew();
}

bool QCR1DDirectScanLocator::ExtendUprightZone(Tracer& tracer, const Zone& zone, const ScanWindowContext& window) {
  auto rows = tracer.FindProbeRows(zone, 3);
  if (!rows && zone.growthSteps >= 2) rows = tracer.FindProbeRows(zone, 1);
  if (!rows) return false;
  const int limit = QuietZoneLimit(window.runs);
  if (m_stacked) return ExtendStackedZone(zone, limit);

  const auto& [upper, lower] = *rows;
  ExtendedRuns runs = RunExtender(Image(), window, {upper.runs, lower.runs}, limit, m_uniformZones)
                          .ExtendRunsOnRows({upper.crossing, lower.crossing});
  if (runs.outcome == ExtendedRuns::Outcome::Rejected) return false;
  const auto& [a, b] = runs.probes;
  m_currentArea->SetVertices({{{a.Start().x, zone.top.row},
                               {a.End().x, zone.top.row},
                               {b.End().x, zone.bottom.row},
                               {b.Start().x, zone.bottom.row}}});
  RecordRuns(std::move(runs), limit);
  return true;
}

bool QCR1DDirectScanLocator::ExtendStackedZone(const Zone& zone, int quietZoneLimit) {
  const int tilt =
      Line(MidPoint(zone.top.First(), zone.top.Last()), MidPoint(zone.bottom.First(), zone.bottom.Last())).GetAngle() -
      90;
  const int runLimit = std::max(6, quietZoneLimit - std::abs(tilt) / 6);
  const std::optional<QuadPoints> corners = TraceStackedZone(Image(), zone.Corners(), runLimit, tilt);
  if (!corners) return false;
  m_currentArea->SetVertices(*corners);
  // The trace gives corners only; the two run sequences are read here along its top and bottom edges, which always
  // gives two of them, so a traced zone always counts as found (with no score, so confidence 0).
  ExtendedRuns runs{ExtendedRuns::Outcome::Confirmed,
                    {Line((*corners)[0], (*corners)[1]), Line((*corners)[3], (*corners)[2])}};
  for (const Line& line : runs.probes) {
    ScanParameters parameters(Image(), line);
    if (runLimit > kMaxUnbridgedWidth) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
    runs.sequences.push_back(WidthsOf(QV_BinaryImageProbeLine(parameters).GetSegmentInfoVector()));
  }
  RecordRuns(std::move(runs), quietZoneLimit);
  return true;
}

bool QCR1DDirectScanLocator::ExtendTiltedZone(const ScanWindowContext& window, int step) {
  constexpr float kMinEndLength = 6;  // shorter ends are too coarse to give the direction of the bars
  QCR_CodeArea& area = *m_currentArea;
  const auto windows = FindTiltedWindows(Image(), area, window, step);
  if (!windows) return false;
  const auto& [upper, lower] = *windows;
  area.moduleSize = (upper.beside.GetPixelLength() - 2) / 6.0f;
  const int limit = std::max(QuietZoneLimit(upper.runs), QuietZoneLimit(lower.runs));
  ExtendedRuns runs = RunExtender(Image(), window, {upper.runs, lower.runs}, limit, m_uniformZones)
                          .ExtendRunsOnLines({upper.beside, lower.beside});
  if (runs.outcome == ExtendedRuns::Outcome::Rejected) return false;

  const QV_Quad between(runs.probes[0].Start(), runs.probes[0].End(), runs.probes[1].End(), runs.probes[1].Start());
  const bool endsShowDirection = EdgePairLength(between, 1) >= 2 * kMinEndLength;
  if (runs.misaligned && endsShowDirection) {
    area.SetVertices(between.GetVertices());
  } else {
    for (const int edge : {1, 3}) {
      const Line& end = between.GetEdge(edge);
      // A short end is replaced by a long segment from its middle at the old edge's angle: the quad is rebuilt from
      // the edges' lines, so starting it there rather than centring it changes no more than a rounding.
      area.SetEdge(edge, endsShowDirection ? end : Line(end.GetMidPoint(), area.GetEdge(edge).GetAngle(), 100));
    }
    area.InitQuad();
  }
  RecordRuns(std::move(runs), limit);
  if (!area.scanRuns.empty()) area.angle = between.GetEdge(0).GetAngle();
  return true;
}

void QCR1DDirectScanLocator::RecordRuns(ExtendedRuns runs, int quietZoneLimit) {
  if (runs.outcome != ExtendedRuns::Outcome::Confirmed) return;
  QCR_CodeArea& area = *m_currentArea;
  area.scanRuns = std::move(runs.sequences);
  // The two scan segments are kept on the area, where the decoder reads them, not on the locator.
  area.scanLineEnds = {runs.probes[0].GetVertices(), runs.probes[1].GetVertices()};
  for (const FormatFamily scored : {family::kOneD, family::kDataBar})
    area.format.SetConfidence(scored, MathUtils::round(100 * runs.score));
  area.longPattern = quietZoneLimit > kMaxUnbridgedWidth;
  area.UpdateAngle();
}

}  // namespace quorvex::qcr
