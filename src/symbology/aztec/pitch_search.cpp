#include "symbology/aztec/pitch_search.h"

#include <algorithm>

namespace quorvex::codec::aztec {
namespace {

// A run of one pixel is noise: it joins the runs on both sides of it.
std::vector<int> MergeShortRuns(std::span<const SegmentInfo> runs) {
  std::vector<int> lengths;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i == 0 || runs[i].length > 1) {
      lengths.push_back(runs[i].length);
      continue;
    }
    lengths.back() += runs[i].length;
    if (++i < runs.size()) lengths.back() += runs[i].length;
  }
  return lengths;
}

}  // namespace

std::optional<PitchEstimate> EstimatePitch(std::span<const SegmentInfo> runs, RunSelection selection) {
  constexpr size_t kMinRuns = 10;
  if (runs.size() < kMinRuns) return std::nullopt;
  if (selection == RunSelection::All && runs.back().color == kPaper) runs = runs.first(runs.size() - 1);
  const std::vector<int> merged = MergeShortRuns(runs);
  std::span<const int> lengths = merged;
  if (selection == RunSelection::Middle) {
    lengths = lengths.subspan(MathUtils::round(0.1 * merged.size()), MathUtils::round(0.8 * merged.size()));
  }
  // Both colours need a run for their means; one length alone would divide by no runs.
  if (lengths.size() < 2) return std::nullopt;

  std::array<float, 2> means{};
  for (size_t i = 0; i < lengths.size(); ++i) means[i % 2] += lengths[i];
  means[0] /= (lengths.size() + 1) / 2;
  means[1] /= lengths.size() / 2;
  float deviations = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const float deviation = std::abs(lengths[i] - means[i % 2]);
    if (selection == RunSelection::Middle && deviation > means[i % 2]) return std::nullopt;
    deviations += deviation;
  }
  return PitchEstimate{(means[0] + means[1]) / 2, deviations / lengths.size()};
}

namespace {

// Probes 2 x reach + 1 lines, whose ends move by the two steps from one to the next, and returns the middle one of
// those around the best that are nearly as regular.
std::optional<GridLine> ChooseLine(const ScanParameters& middle, QVPoint startStep, QVPoint endStep, int reach,
                                   RunSelection selection) {
  const auto parametersOf = [&](int index) {
    ScanParameters parameters = middle;
    parameters.start += startStep * (index - reach);
    parameters.end += endStep * (index - reach);
    return parameters;
  };
  QV_BinaryImageProbeLine probe;
  std::vector<std::optional<PitchEstimate>> estimates;
  int best = -1;
  for (int i = 0; i <= 2 * reach; ++i) {
    probe.Reset(parametersOf(i));
    estimates.push_back(EstimatePitch(probe.GetSegmentInfoVector(), selection));
    if (estimates[i] && (best < 0 || estimates[i]->deviation < estimates[best]->deviation)) best = i;
  }
  if (best < 0) return std::nullopt;

  const float least = estimates[best]->deviation;
  const float tolerated = std::min(least + 1, std::max(2 * least, 0.5f));
  const auto firstPoorLine = [&](int step) {
    int i = best;
    while (i >= 0 && i <= 2 * reach && estimates[i] && estimates[i]->deviation <= tolerated) i += step;
    return i;
  };
  const int chosen = (firstPoorLine(-1) + firstPoorLine(1)) / 2;
  return GridLine{QV_BinaryImageProbeLine(parametersOf(chosen)), estimates[chosen]->pitch};
}

QVPoint StepAlong(int axis) { return axis == 0 ? QVPoint{1, 0} : QVPoint{0, 1}; }

}  // namespace

std::optional<GridLine> FindBestFanLine(const QVMatrix& binary, const QV_LineSegmentEnhanced& line, float spread,
                                        int axis, RunSelection selection) {
  constexpr float kMaxSpread = 8;
  constexpr float kLargestSpeckSizedModule = 4;
  ScanParameters parameters(binary, line);
  parameters.firstRunColor = kInk;
  if (spread > kLargestSpeckSizedModule) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  const int reach = MathUtils::trunc(std::min(spread, kMaxSpread));
  return ChooseLine(parameters, StepAlong(axis), StepAlong(axis) * -1, reach, selection);
}

std::optional<GridLine> FindGridLine(const QVMatrix& binary, const QV_LineSegmentEnhanced& guess, float pitch) {
  constexpr float kMinReach = 8;
  const int across = 1 - guess.GetLineDirectionStatus();
  const int reach = MathUtils::trunc(std::max(2 * pitch, kMinReach));
  const auto shifted = ChooseLine({binary, guess}, StepAlong(across), StepAlong(across), reach, RunSelection::All);
  if (!shifted) return std::nullopt;
  // A fan without a regular line fails the search: its line would start at (-1, -1) with a pitch of -1, and a grid
  // walk that went on from it would step backwards from a point off the image.
  return FindBestFanLine(binary, shifted->probe, shifted->pitch, across, RunSelection::All);
}

}  // namespace quorvex::codec::aztec
