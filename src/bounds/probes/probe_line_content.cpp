// What a candidate bound line tells about the image beyond it and about the side it runs along.

#include <algorithm>
#include <array>
#include <span>

#include "bounds/probes/neighbour_probe_line.h"
#include "bounds/probes/pixel_profile.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// A smaller share of bar pixels is noise.
constexpr float kBarShare = 0.2f;

int MiddleThirdCount(const BdProbeLineWithNeighbour& line) { return line.PixelCount() - 2 * (line.PixelCount() / 3); }
int NoisePerThird(const BdProbeLineWithNeighbour& line) { return MathUtils::trunc(MiddleThirdCount(line) * kBarShare); }

// Each call counts its own strong thirds rather than adding to a count of the caller's: only the count of the first
// outer neighbour is ever read, straight after its own call.
struct ThirdsVerdict {
  bool hasBars = false;
  int strongThirds = 0;
};

// Whether bars are spread over a neighbour, rather than gathered in one blot.
ThirdsVerdict HasBarsInThirds(const BdProbeLineWithNeighbour& line, const NeighbourLineStats& neighbour) {
  constexpr int kAlwaysStrongExcess = 10;
  const int third = MiddleThirdCount(line);
  const int noise = NoisePerThird(line);
  std::array<int, 3> excesses = neighbour.thirdBars;
  ThirdsVerdict verdict;
  for (int& excess : excesses) {
    excess -= noise;
    const bool slight = (excess < kAlwaysStrongExcess && excess < 0.25 * third) || excess < 0.05 * third;
    if (excess > 0 && excess >= noise && !slight) ++verdict.strongThirds;
  }
  std::ranges::sort(excesses);
  const auto [least, median, most] = excesses;
  verdict.hasBars =
      (median > 0 && most >= 0.1 * third) || (neighbour.barPixelCount > 0.1 * line.PixelCount() && median > 0.3 * most);
  return verdict;
}

std::array<bool, 2> HalvesWithBars(const NeighbourLineStats& neighbour) {
  return {neighbour.halfRatios[0] > kBarShare, neighbour.halfRatios[1] > kBarShare};
}

bool ExceedsShares(const BdProbeLineWithNeighbour& line, const NeighbourLineStats& neighbour, float ofHalf,
                   float ofWhole) {
  const int count = line.PixelCount();
  const auto [first, second] = neighbour.halfBars;
  return first > ofHalf * (count / 2) || second > ofHalf * (count - count / 2) || first + second > ofWhole * count;
}

// Thin evidence on the first outer neighbour has to be borne out by the second.
bool HasBarsNextToLine(const BdProbeLineWithNeighbour& line) {
  const NeighbourLineStats outer = line.Outer();
  const ThirdsVerdict thirds = HasBarsInThirds(line, outer);
  if (!thirds.hasBars) return false;
  const float plenty = kBarShare * line.PixelCount();
  if (thirds.strongThirds >= 2 || outer.barPixelCount > plenty) return true;

  const NeighbourLineStats second = line.Near(2);
  const auto exceedsNoise = [&](int bars) { return bars > NoisePerThird(line); };
  return second.barPixelCount > plenty || std::ranges::count_if(second.thirdBars, exceedsNoise) >= 2;
}

bool HasBarsAtStep(const BdProbeLineWithNeighbour& line, bool isDataMatrix) {
  constexpr float kBlotShareOfHalf = 0.35f;
  constexpr float kBlotShareOfWhole = 0.4f;
  const NeighbourLineStats neighbour = line.Near(line.Step());
  if (isDataMatrix && !HasBarsInThirds(line, neighbour).hasBars) {
    return ExceedsShares(line, neighbour, kBlotShareOfHalf, kBlotShareOfWhole);
  }
  return ExceedsShares(line, neighbour, kBarShare, kBarShare);
}

// Up to five lines between the line and its step, taken together.
NeighbourLineStats MeasureOuterBand(const BdProbeLineWithNeighbour& line) {
  constexpr int kMaxLines = 5;
  const int spacing = std::max(2, line.Step() / kMaxLines);
  std::array<int, kMaxLines> offsets;
  size_t count = 0;
  for (int offset = 1; offset < line.Step() && count < kMaxLines - 1; offset += spacing) offsets[count++] = offset;
  offsets[count++] = line.Step();
  // Every line of the band is asked for by itself too, and so counts as measured afterwards. Only whether the second
  // outer neighbour was measured is ever asked, so that one alone is measured here: the band holds it only where the
  // near steps are spread (two of them make its offset 4: the step, or the second line of a band of step 15 to 19).
  const auto band = std::span(offsets).first(count);
  if (std::ranges::find(band, line.NearOffset(2)) != band.end()) line.Near(2);
  return line.MeasureNeighbourUnion(band);
}

}  // namespace

BarsBeyond HasBarsBeyondLine(const BdProbeLineWithNeighbour& line, bool halvesWanted, bool isDataMatrix) {
  constexpr int kMinStepForBand = 4;
  constexpr float kBandShare = 0.4f;
  BarsBeyond beyond;
  const auto foundOn = [&](const NeighbourLineStats& neighbour) {
    beyond.found = true;
    if (halvesWanted) beyond.inHalf = HalvesWithBars(neighbour);
  };
  const auto isSettled = [&] { return beyond.found && (!halvesWanted || (beyond.inHalf[0] && beyond.inHalf[1])); };

  if (HasBarsNextToLine(line)) {
    foundOn(line.Outer());
    // The second outer neighbour counts only when it was measured for this line; otherwise its halves are empty.
    if (!isSettled()) foundOn(line.IsNearMeasured(2) ? line.Near(2) : NeighbourLineStats{});
  }
  if (!isSettled() && line.Step() >= 2 && (beyond.found || HasBarsAtStep(line, isDataMatrix))) {
    foundOn(line.Near(line.Step()));
  }
  if (!isSettled() && line.Step() >= kMinStepForBand) {
    const NeighbourLineStats band = MeasureOuterBand(line);
    if (beyond.found || ExceedsShares(line, band, kBandShare, kBandShare)) foundOn(band);
  }
  return beyond;
}

bool IsBusierBeyondLine(const BdProbeLineWithNeighbour& line) {
  constexpr float kBusierFactor = 1.7f;
  constexpr int kSampleLines = 8;
  const NeighbourLineStats inside[] = {line.Near(-2), line.Near(-4), line.Near(-8)};
  const int outside[] = {line.Near(2).runCount, line.Near(4).runCount, line.Near(8).runCount};
  QVLog::WriteTextLog(9, "whiteBlackChangeCount %d,%d,%d,%d,%d,%d", inside[0].runCount, inside[1].runCount,
                      inside[2].runCount, outside[0], outside[1], outside[2]);
  const float busyRunCount = kBusierFactor * ((inside[0].runCount + inside[1].runCount + inside[2].runCount) / 3);
  if ((outside[0] + outside[1] + outside[2]) / 3 <= busyRunCount) return false;

  const float runLength = (inside[0].meanRunLength + inside[1].meanRunLength + inside[2].meanRunLength) / 3;
  int busyLines = 0;
  for (int i = 0; i < kSampleLines; ++i) {
    busyLines += line.Neighbour(MathUtils::trunc((i + 0.5) * runLength)).runCount > busyRunCount;
  }
  return busyLines > kSampleLines / 2;
}

void ScoreDataMatrixTiming(BdProbeLineWithNeighbour& line, int edge, float moduleSize) {
  constexpr ModuleSizeOptions kTimingRuns{.toleranceFactor = 1.5f, .minCount = 5, .shortPenalty = true};
  constexpr float kAssumedModuleSize = 2.0f;
  LineJudgement& judgement = line.judgement;
  if (judgement.timingScore >= 0) return;

  const float module = moduleSize > 0 ? moduleSize : kAssumedModuleSize;
  const auto inward = [&](double modules) { return -MathUtils::round(modules * module); };
  std::array offsets = {1, 0, inward(0.3), inward(0.6), inward(0.9)};
  // The score starts at 0, which is what a line without runs scores. The runs are read afresh for each offset and the
  // estimate keeps its own histogram; no per-neighbour timing flag is kept, as nothing reads it.
  judgement.timingScore = 0;
  for (const int offset : std::span(offsets.begin(), std::unique(offsets.begin(), offsets.end()))) {
    const BdProbeLineWithNeighbour::Runs runs = line.NeighbourRuns(offset);
    if (edge == 2 || edge == 3) {
      const int solidity = CalcColourRunSharePercent(runs.lengths, runs.startsWithBar);
      judgement.timingScore = std::max(judgement.timingScore, solidity);
    } else if (const auto timing = EstimateModuleSizeAlongLine(runs.lengths, kTimingRuns);
               timing.score > judgement.timingScore) {
      judgement.timingScore = timing.score;
      judgement.timingModuleSize = line.PixelStep() * timing.moduleSize;
    }
  }
}

}  // namespace quorvex::qcr
