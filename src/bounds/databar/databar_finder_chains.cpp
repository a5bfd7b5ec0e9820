#include "bounds/databar/databar_finder_chains.h"

#include <algorithm>
#include <numeric>

namespace quorvex::qcr {
namespace {

using DatabarFinderChainsCandidates = std::vector<DataBarFinderCandidate>;

// A finder's widest element is among the longest runs of a line, and is never its first or last.
std::vector<int> ProposeWindowStarts(const QV_BinaryImageProbeLine& line, float moduleSize) {
  constexpr int kMinLongRuns = 5;
  constexpr float kLongRunModules = 4.5f;
  const int runCount = line.RunCount();
  const std::vector<SegmentInfo> byLength = line.GetSortedSegmentInfoVector();
  int longRuns = 0;
  while (moduleSize > 0 && longRuns < runCount && byLength[longRuns].length > kLongRunModules * moduleSize) ++longRuns;
  // A line of fewer than five runs proposes no window.
  longRuns = std::min(std::max(longRuns, kMinLongRuns), runCount / kDataBarFinderElements);

  std::vector<int> starts;
  for (const SegmentInfo& run : std::span(byLength).first(longRuns)) {
    for (int start = std::max(0, run.index - 3); start < run.index; ++start) {
      if (start + kDataBarFinderElements > runCount) break;
      if (std::ranges::find(starts, start) == starts.end()) starts.push_back(start);
    }
  }
  return starts;
}

// A line of about 25 runs is one half of a stacked symbol, whose finder has a whole character on either side.
bool CanHoldOmniFinder(int runCount, int firstRun) {
  constexpr int kCharacterRuns = 8;
  const bool isHalfSymbol = runCount >= 21 && runCount <= 29;
  return !isHalfSymbol ||
         (firstRun >= kCharacterRuns && firstRun + kDataBarFinderElements - 1 <= runCount - kCharacterRuns);
}

void FindFinderCandidates(const DataBarProbeLineSet& set, const QV_BinaryImageProbeLine& line, int firstRun,
                          DatabarFinderChainsCandidates& found) {
  constexpr double kMinShareOfLine = 0.025;
  constexpr int kMinScore = 60;
  const auto runs = std::span(line.GetSegmentInfoVector()).subspan(firstRun, kDataBarFinderElements);
  const double pixels = runs.front().startPoint.DistanceTo(runs.back().endPoint) + 1;
  if (pixels < kDataBarFinderModules || pixels < kMinShareOfLine * line.GetRealLength()) return;

  FinderWidths widths;
  std::ranges::transform(runs, widths.begin(), &SegmentInfo::normalizedLength);
  const int unit = MathUtils::round(std::accumulate(widths.begin(), widths.end(), 0.0) / kDataBarFinderModules);
  const int widestIndex = static_cast<int>(std::ranges::max_element(widths) - widths.begin());
  for (const DataBarKind kind : {DataBarKind::Omnidirectional, DataBarKind::Expanded}) {
    if (kind == DataBarKind::Omnidirectional && !CanHoldOmniFinder(line.RunCount(), firstRun)) continue;
    const auto match = MatchDataBarFinderPattern(kind, unit, widths, runs.front().color == kPaper);
    if (match && match->score > kMinScore) found.push_back({&set, runs, kind, *match, unit, widestIndex});
  }
}

bool IsSameFinder(const DataBarFinderCandidate& a, const DataBarFinderCandidate& b) {
  constexpr int kMaxDisplacementModules = 4;
  if (a.kind != b.kind || a.match.value != b.match.value || a.StartsWithSpace() != b.StartsWithSpace()) return false;
  const int displacement = std::abs(a.runs.front().normalizedStart - b.runs.front().normalizedStart);
  if (displacement >= kMaxDisplacementModules * ((a.unit + b.unit) / 2)) return false;
  // The colour of the widest element is not compared on its own: with the same first colour and the same widest
  // place it is the same, as the runs of a line alternate in colour. Omnidirectional finder 1 has two widest elements.
  return a.widestIndex == b.widestIndex || (a.kind == DataBarKind::Omnidirectional && a.match.value == 1);
}

// Every later line is matched against the chain's first member, not against the member taken last.
DataBarFinderChain FollowFinder(const DataBarFinderCandidate& first,
                                std::span<DatabarFinderChainsCandidates> laterLines) {
  DataBarFinderChain chain = {first};
  for (DatabarFinderChainsCandidates& line : laterLines) {
    const auto next =
        std::ranges::find_if(line, [&](const auto& other) { return !other.used && IsSameFinder(first, other); });
    if (next == line.end()) continue;
    next->used = true;
    chain.push_back(*next);
  }
  return chain;
}

}  // namespace

std::vector<DataBarFinderChain> ChainFinderCandidates(std::span<const DataBarProbeLineSet> sets, ProbeLineKind kind,
                                                      float moduleSize) {
  std::vector<DatabarFinderChainsCandidates> byLine;
  for (const DataBarProbeLineSet& set : sets) {
    const auto& line = set.Get(kind);
    if (!line) continue;
    DatabarFinderChainsCandidates& found = byLine.emplace_back();
    for (const int start : ProposeWindowStarts(line->probe, moduleSize)) {
      FindFinderCandidates(set, line->probe, start, found);
    }
  }

  std::vector<DataBarFinderChain> chains;
  for (size_t line = 0; line + 1 < byLine.size(); ++line) {
    for (const DataBarFinderCandidate& candidate : byLine[line]) {
      if (candidate.used) continue;
      DataBarFinderChain chain = FollowFinder(candidate, std::span(byLine).subspan(line + 1));
      if (chain.size() > 1) chains.push_back(std::move(chain));
    }
  }
  return chains;
}

ChainSimilarity CheckChainSimilarity(const DataBarFinderChain& chain) {
  constexpr int kMinSimilarity = 75;
  int counted = 0, score = 0;
  float module = 0, runModule = 0;
  bool likePrevious = false;
  // The members' runs are compared as they lie on their lines, unnumbered anew: the comparison reads only their
  // colours and lengths.
  for (size_t i = 0; i < chain.size(); ++i) {
    const bool likeNext = i + 1 < chain.size() && QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(
                                                      chain[i].runs, chain[i + 1].runs) > kMinSimilarity;
    if (likePrevious || likeNext) {
      ++counted;
      score += chain[i].match.score;
      module += chain[i].ModuleSize();
      runModule += chain[i].RunModuleSize();
    }
    likePrevious = likeNext;
  }
  if (counted == 0) return {};
  return {counted, score / counted, module / counted, runModule / counted};
}

}  // namespace quorvex::qcr
