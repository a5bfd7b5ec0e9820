#include "bounds/edge_search/bound_line_judge.h"

#include <algorithm>

#include "bounds/edge_search/half_bias.h"

namespace quorvex::qcr {
namespace {

// A stretch of a line with a smaller share of bars is empty.
constexpr float kEmptyRatio = 0.1f;

int ColourChanges(const NeighbourLineStats& stats) { return stats.changes[0] + stats.changes[1]; }

// The end of a line on the code at which the outside is already clean, or -1.
int SettledEnd(const BdProbeLineWithNeighbour& line) {
  constexpr float kDenseRatio = 0.25f;
  const NeighbourLineStats inner = line.Inner();
  const NeighbourLineStats outer = line.Outer();
  for (const int end : {0, 1}) {
    if (outer.thirdRatios[2 * end] < kEmptyRatio && inner.thirdRatios[2 * end] > kDenseRatio) return end;
  }
  return -1;
}

// Whether most of three lines just inside are solid. The more modules, the less solid they have to be.
bool HasSolidSideInside(const BdProbeLineWithNeighbour& line, float moduleSize) {
  constexpr float kMinSpacedModule = 3.0f;
  const int modules = MathUtils::trunc(line.Line().GetRealLength() / std::max(1.0f, moduleSize));
  const float solidRatio = std::clamp(0.8f - (modules - 15) / 150.0f, 0.65f, 0.8f);
  const float spacing = moduleSize > kMinSpacedModule ? moduleSize : 1.0f;
  int solidLines = 0;
  for (int depth = 1; depth <= 3; ++depth) {
    solidLines += line.Neighbour(-MathUtils::trunc(depth * spacing)).HalfRatioSum() > 2 * solidRatio;
  }
  return solidLines >= 2;
}

// 100 for a line of background; bars cost more when they gather in one half. Kept: the blend of the balance into the
// base is worked in whole numbers, which give the tenth of the balanced share exactly; in binary fractions a share
// such as 29 / 100 of 100 comes just short of 29 and would be cut to 28.
int Cleanness(const NeighbourLineStats& stats) {
  constexpr float kBalancedDifference = 0.08f;
  const auto [low, high] = std::minmax(stats.halfRatios[0], stats.halfRatios[1]);
  const int base = MathUtils::trunc(100 - stats.HalfRatioSum() * 50);
  const int balance = high - low < kBalancedDifference ? 100 : MathUtils::trunc(100 - (high - low) / high * 100);
  return (balance * base / 100 + 9 * base) / 10;
}

}  // namespace

// What lies just inside a line.
struct BoundLineJudge::Inside {
  std::array<bool, 2> halfEmpty{};
  bool empty = true;
  int score = 0;
  int heavierHalf = 0;
};

bool IsCleanBound(const LineJudgement& judgement) {
  constexpr int kMinScore = 171;
  return judgement.status == LineStatus::TimingBorder ||
         (judgement.status == LineStatus::Bound && judgement.halfBias == 0 && judgement.score >= kMinScore);
}

BdProbeLineWithNeighbour BoundLineJudge::MakeProbe(int edge, const QV_LineSegmentEnhanced& line, int step) const {
  BdProbeLineWithNeighbour probe(m_image, m_colors.bar, m_input.Side(edge));
  probe.SetProbeLine(line.Start(), line.End(), step);
  return probe;
}

bool IsDataMatrixBound(const LineJudgement& judgement) {
  constexpr int kMinTimingScore = 66;
  constexpr int kMinScoreWithTiming = 51;
  return (judgement.timingScore >= kMinTimingScore && judgement.score >= kMinScoreWithTiming) ||
         judgement.status == LineStatus::TimingBorder ||
         (judgement.status == LineStatus::Bound && judgement.halfBias == 0);
}

bool BoundLineJudge::CheckBoundLine(BdProbeLineWithNeighbour& line, int edge) {
  JudgeBoundLine(line, edge);
  if (!Area().format.Is(family::kDataMatrix)) return IsCleanBound(line.judgement);
  ScoreDataMatrixTiming(line, edge, Area().moduleSize);
  return IsDataMatrixBound(line.judgement);
}

void BoundLineJudge::JudgeBoundLine(BdProbeLineWithNeighbour& line, int edge) {
  LineJudgement& judgement = line.judgement;
  // The neighbours are measured as they are first read, so none is asked for in advance.
  const Inside inside = MeasureCodeInsideLine(line);
  const BarsBeyond beyond = MeasureBeyond(line, inside);
  const bool sticksOut = (inside.halfEmpty[0] && !beyond.inHalf[0]) || (inside.halfEmpty[1] && !beyond.inHalf[1]);
  int insideScore = inside.score;
  judgement.halfBias = 0;
  judgement.settledEnd = -1;

  if (beyond.found && !sticksOut) {
    judgement.settledEnd = SettledEnd(line);
    judgement.status = JudgeLineOnCode(line, edge);
  } else {
    const std::optional<int> solidScore = sticksOut ? SolidBarScore(line) : std::nullopt;
    const bool isBound = sticksOut ? solidScore.has_value() : !inside.empty;
    insideScore = solidScore.value_or(insideScore);
    judgement.status = isBound ? LineStatus::Bound : LineStatus::Empty;
    if (isBound) judgement.halfBias = HalfBias(line, edge, inside.heavierHalf);
  }

  judgement.outsideScore = OutsideScore(line);
  // The inside part of the score is not kept apart: nothing reads it.
  judgement.score = insideScore + judgement.outsideScore;
  // A timing border always carries the score that made it one, so only a bound can lack one here.
  if (judgement.status != LineStatus::Bound || judgement.timingScore >= 0) return;
  if (Area().format.Is(family::kDataMatrix)) {
    ScoreDataMatrixTiming(line, edge, Area().moduleSize);
  } else {
    judgement.timingScore = 0;
  }
}

BoundLineJudge::Inside BoundLineJudge::MeasureCodeInsideLine(const BdProbeLineWithNeighbour& line) const {
  constexpr float kMinBarShare = 0.2f;
  const BarcodeFormatContainer& format = Area().format;
  Inside inside;
  std::array<float, 2> ratios{};
  const auto include = [&](const NeighbourLineStats& stats) {
    for (const int half : {0, 1}) ratios[half] = std::max(ratios[half], stats.halfRatios[half]);
    inside.empty &= stats.halfBars[0] + stats.halfBars[1] < kMinBarShare * line.PixelCount();
  };
  include(line.Inner());
  if (format.Is(family::kMaxiCode)) {
    include(line.Neighbour(-std::max(3, MathUtils::trunc(1.5f * Area().moduleSize))));
  } else if (format.Is(family::kPdf417) || format.Is(family::kDataBar)) {
    if (const int depth = MathUtils::trunc(0.5f * Area().moduleSize); depth > 1) include(line.Neighbour(-depth));
  }

  const auto [low, high] = std::minmax(ratios[0], ratios[1]);
  const float fullRatio = format.Is(family::kOneD) ? 0.6f : 0.4f;
  inside.halfEmpty = {ratios[0] < kEmptyRatio, ratios[1] < kEmptyRatio};
  inside.score = std::min(100, MathUtils::trunc(MathUtils::Square((low + high) * 0.5f / fullRatio) * 100));
  inside.heavierHalf = low > kMinBarShare && high <= 2 * low ? 0 : HeavierHalf(ratios);
  return inside;
}

BarsBeyond BoundLineJudge::MeasureBeyond(const BdProbeLineWithNeighbour& line, const Inside& inside) const {
  const bool halvesWanted = inside.halfEmpty[0] || inside.halfEmpty[1];
  if (!Area().format.Is(family::kMaxiCode)) {
    return HasBarsBeyondLine(line, halvesWanted, Area().format.Is(family::kDataMatrix));
  }
  // Hexagons cover less of a line than squares do.
  constexpr float kMinHalfRatio = 0.15f;
  constexpr float kMinRatioSum = 0.25f;
  const NeighbourLineStats outer = line.Outer();
  return {.found = std::ranges::max(outer.halfRatios) > kMinHalfRatio || outer.HalfRatioSum() > kMinRatioSum ||
                   HasBarsBeyondLine(line, false, false).found};
}

// The percentage of bar pixels on a line that runs along a bar.
std::optional<int> BoundLineJudge::SolidBarScore(const BdProbeLineWithNeighbour& line) const {
  constexpr float kMinThickModule = 3.0f;
  const float minShare = Area().moduleSize >= kMinThickModule ? 0.8f : 0.4f;
  const int bars = line.Neighbour(0).barPixelCount;
  if (bars <= minShare * line.PixelCount()) return std::nullopt;
  return 100 * bars / line.PixelCount();
}

LineStatus BoundLineJudge::JudgeDataMatrixLine(BdProbeLineWithNeighbour& line, int edge) const {
  constexpr int kMinTimingScore = 71;
  constexpr float kMinWidthOverHeight = 0.8f;
  ScoreDataMatrixTiming(line, edge, Area().moduleSize);
  if (line.judgement.timingScore >= kMinTimingScore) {
    // No symbol is taller than wide: a timing pattern that near to the solid side divides two data regions.
    const QV_LineSegmentEnhanced& solidSide = Area().GetEdge(3);
    const double width = line.Line().GetMidPoint().DistanceTo(solidSide.GetMidPoint());
    if (edge != 1 || width > kMinWidthOverHeight * MathUtils::trunc(solidSide.GetRealLength())) {
      return LineStatus::TimingBorder;
    }
  }
  return m_lineMoved && edge < 2 && HasSolidSideInside(line, Area().moduleSize) ? LineStatus::Empty
                                                                                : LineStatus::OnCode;
}

// For a line with bars beyond it, which may yet belong to something else than the code.
LineStatus BoundLineJudge::JudgeLineOnCode(BdProbeLineWithNeighbour& line, int edge) {
  constexpr int kManyChanges = 40;
  constexpr float kClearIncrease = 1.2f;
  if (Area().format.Is(family::kDataMatrix)) {
    if (const LineStatus status = JudgeDataMatrixLine(line, edge); status != LineStatus::OnCode) return status;
  }
  const int changes = ColourChanges(line.Outer());
  if (changes > (m_refChangeCount < 0 ? kManyChanges : kClearIncrease * m_refChangeCount)) {
    if (IsBusierBeyondLine(line)) return LineStatus::Bound;
    m_refChangeCount = changes;
  }
  return LineStatus::OnCode;
}

int BoundLineJudge::HalfBias(const BdProbeLineWithNeighbour& line, int edge, int insideHint) const {
  const NeighbourLineStats outer = line.Outer();
  const int bias = HeavierHalf(outer.halfRatios, kCoarseBiasMargin);
  if (bias == 0) return insideHint;
  if (insideHint != -bias || !Area().format.IsBarred() || edge % 2 != 0) return bias;
  // Ink beyond the ends of the bars that changes colour far less often than they do is something else.
  const int outerChanges = outer.changes[bias > 0 ? 0 : 1];
  return 2 * outerChanges < std::ranges::max(line.Inner().changes) ? insideHint : bias;
}

int BoundLineJudge::OutsideScore(const BdProbeLineWithNeighbour& line) const {
  const int farOffset = Area().moduleSize > 0 ? MathUtils::trunc(0.5f * Area().moduleSize) : 2;
  const int nearScore = Cleanness(line.Outer());
  // The blend is taken in doubles and truncated: 0.4 x 16 + 0.6 x 96 comes to just under 64 and gives 63.
  return farOffset > 1 ? MathUtils::trunc(0.4 * nearScore + 0.6 * Cleanness(line.Neighbour(farOffset))) : nearScore;
}

}  // namespace quorvex::qcr
