#include "locators/scan/bar_probe.h"

#include <algorithm>
#include <array>

#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {
namespace {
using Line = QV_LineSegmentEnhanced;
}  // namespace

// The line is read once and its pixels split at the middle, the middle one to the second half of an odd count.
PlainHalves ClassifyLineHalves(const QVMatrix& image, const Line& line) {
  if (line.IsOutOfBounds(image.GetCols(), image.GetRows())) return PlainHalves::OutsideImage;
  const QV_BinaryImageProbeLine probe(image, line);
  const int half = probe.PixelCount() / 2;
  std::array<int, 2> ink{};
  for (const SegmentInfo& run : probe.GetSegmentInfoVector()) {
    if (run.color != kInk) continue;
    const int inFirst = std::clamp(half - run.startOffset, 0, run.length);
    ink[0] += inFirst;
    ink[1] += run.length - inFirst;
  }
  const auto isPlain = [](int dark, int count) {
    const float share = count > 0 ? static_cast<float>(dark) / count : 0;
    return share < 0.05f || share > 0.95f;
  };
  const bool firstPlain = isPlain(ink[0], half);
  const bool secondPlain = isPlain(ink[1], probe.PixelCount() - half);
  if (firstPlain) return secondPlain ? PlainHalves::Both : PlainHalves::First;
  return secondPlain ? PlainHalves::Second : PlainHalves::Neither;
}

// Brackets the ends of the bars with an edge of a clockwise quadrilateral, moving it along the angle.
std::optional<Line> AlignLineToEdge(const QVMatrix& image, const Line& edge, int step, int angle) {
  constexpr int kTurn = 4;
  constexpr int kMaxTurn = 47;
  constexpr int kMaxMovesOverBars = 5;
  // Both callers pass a step of at least one, so the zero step that would end the walk at once never arrives.
  int distance = step;
  int turn = 0;
  Line line;
  const auto place = [&] {
    line = edge;
    line.Rotate(Alignment::Middle, turn);
    line.TranslateBasedOnAngle(angle, distance);
    return ClassifyLineHalves(image, line);
  };

  int movesOverBars = 0;
  for (PlainHalves halves = place(); halves != PlainHalves::OutsideImage;) {
    const PlainHalves before = halves;
    movesOverBars = before == PlainHalves::Neither ? movesOverBars + 1 : 0;
    if (before == PlainHalves::Neither) distance += step;
    if (before == PlainHalves::Both) distance -= step;
    if (before == PlainHalves::First) turn -= kTurn;  // the plain half swings back towards the bars
    if (before == PlainHalves::Second) turn += kTurn;
    if (movesOverBars > kMaxMovesOverBars || std::abs(turn) > kMaxTurn) break;
    halves = place();
    if (halves == before || halves == PlainHalves::OutsideImage || before == PlainHalves::Neither) continue;
    step /= 2;
    if (step == 0 || before != PlainHalves::Both) return line;
  }
  return std::nullopt;
}

namespace {

// The share of the edge's length is how far inside the probe lies; a probe of four pixels' length could hold no eight
// runs.
float ScoreJustInside(const QVMatrix& image, const Line& edge, bool reversed, const ScanWindowContext& window) {
  Line probe = StretchedAtBothEnds(edge.Translated(Direction::Right, std::max(4.0, 0.025 * edge.GetRealLength())), 0.1);
  if (reversed) probe.SwapVertices();
  return MatchRunPatternAlongProbe(image, probe, window, true).score;
}

}  // namespace

int QuietZoneLimit(const SixRuns& runs) { return 2 * (std::ranges::min(runs) + std::ranges::max(runs)); }

RunPatternMatch MatchRunPatternAlongProbe(const QVMatrix& image, const Line& line, const ScanWindowContext& window,
                                          bool bridgeLongLines) {
  constexpr int kMaxRuns = 12;
  ScanParameters parameters(image, line);
  if (bridgeLongLines && line.GetPixelLength() > kMaxUnbridgedWidth)
    parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  const QV_BinaryImageProbeLine probe(parameters);
  const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
  RunPatternMatch best;
  if (probe.RunCount() > kMaxRuns) return best;
  // The first and the last run are cut by the ends of the line. Only windows that begin with a run of the colour the
  // window's own runs begin with are compared, two runs a step, so that bars are never measured against spaces.
  for (int first = (probe.StartColor() == kInk) == window.startsWithInk ? 2 : 1; first + 6 < probe.RunCount();
       first += 2) {
    // Both ends lie outside the window, so that the runs read outwards from them begin with the runs beside it: an
    // end on the window's last pixel would give its last run twice to the runs collected from there.
    RunPatternMatch match{{runs[first - 1].endPoint, runs[first + 6].startPoint}};
    std::transform(runs.begin() + first, runs.begin() + first + 6, match.runs.begin(),
                   [](const SegmentInfo& run) { return run.length; });
    match.score = CalcRunWidthSimilarity(match.runs, window.runs);
    if (match.score > best.score) best = match;
  }
  return best;
}

void AlignProbeAcrossBars(const QVMatrix& image, QV_Quad& quad, const ScanWindowContext* window, int step) {
  constexpr int kMaxSkew = 5;
  constexpr float kMinEdgeScore = 0.85f;
  const std::array<int, 4> angles = quad.GetInteriorAngles();
  // Kept: the edges across the bars are squared, each to the side at its first corner, not the sides to them. The
  // sides follow the bars as they were traced, and the edges across are the ones then walked onto the bars' ends, so
  // each walk starts square to the bars; sides squared to the rows instead would stand off slanted bars. Measured on
  // 5200 drawn pictures of the linear and stacked kinds (clean, turned, in perspective, photographed, blurred; two
  // encoders), the sides squared to the rows read 5060 where this reads 5059, a difference of single blurred or
  // photographed DataBar symbols either way, but they lose a Code 128 and an EAN-13 symbol turned by 230 degrees when
  // only scanned directly, and a Code 128 symbol at 12 degrees keeps 65 of its 85 runs.
  quad.MutableEdge(0).Rotate(Alignment::Middle, angles[0] - 90);
  quad.MutableEdge(2).Rotate(Alignment::Middle, angles[2] - 90);
  quad.InitQuad();

  const int down = Line(quad.GetEdge(0).GetMidPoint(), quad.GetEdge(2).GetMidPoint()).GetAngle();
  std::optional<Line> top = AlignLineToEdge(image, quad.GetEdge(0), step, down - 180);
  std::optional<Line> bottom = AlignLineToEdge(image, quad.GetEdge(2), step, down);
  if (top && bottom && window && top->CalcAngleBetweenLines(*bottom, AngleDomain::Acute) > kMaxSkew) {
    const float topScore = ScoreJustInside(image, *top, false, *window);
    const float bottomScore = ScoreJustInside(image, *bottom, true, *window);
    if (std::min(topScore, bottomScore) < kMinEdgeScore) (topScore < bottomScore ? top : bottom).reset();
  }
  if (top) quad.SetEdge(0, *top);
  if (bottom) quad.SetEdge(2, *bottom);
  // The loose edge is turned about its middle, whichever edge is longer: its middle is where the squaring put it,
  // between the bars' sides, and an end as pivot would swing that middle off the bars.
  if (top.has_value() != bottom.has_value()) {
    Line& loose = quad.MutableEdge(top ? 2 : 0);
    loose.Rotate(Alignment::Middle, loose.CalcAngleBetweenLines(top ? *top : *bottom, AngleDomain::Full) - 180);
  }
  quad.InitQuad();
}

}  // namespace quorvex::qcr
