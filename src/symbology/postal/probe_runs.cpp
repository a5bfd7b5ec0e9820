/*
 * Scores how well bars on one probe line match positions or lengths taken from another, and drops
 * stray bars at its ends. A finder walks its line once: runs that end before a window's low edge
 * are gone for good, so windows must come with low edges that never go back. It views the caller's
 * runs without owning them, so they must outlive it and the found bar it points to.
 */
#include "symbology/postal/probe_runs.h"

#include <algorithm>
#include <cstdlib>

namespace quorvex::qcr {
namespace {

int Percent(int part, int whole) { return static_cast<int>(static_cast<float>(part) / whole * 100); }

// For a bar that covers only one end of the window.
std::optional<int> ScoreOverlap(int overlap, int barLength, int window) {
  if (std::min(barLength, overlap) <= window / 6) return std::nullopt;
  const float likeness = static_cast<float>(std::min(barLength, window)) / std::max(barLength, window);
  // The mean of the window's covered share and the likeness of the lengths: overlap 6, bar 10 and
  // window 12 give (0.50 + 0.83) * 100 = 133, halved to 66.
  return static_cast<int>((static_cast<float>(overlap) / window + likeness) * 100) / 2;
}

}  // namespace

int MeanBarLength(std::span<const SegmentInfo> runs) {
  int sum = 0, count = 0;
  for (const SegmentInfo& run : runs) {
    if (!IsBarRun(run)) continue;
    sum += run.normalizedLength;
    ++count;
  }
  return count > 0 ? sum / count : 0;
}

int CentralBarLength(std::span<const SegmentInfo> runs) {
  // Searches rightwards from the middle and leaves out the last run.
  for (size_t i = runs.size() / 2; i + 1 < runs.size(); ++i) {
    if (IsBarRun(runs[i])) return runs[i].normalizedLength;
  }
  return 0;
}

int BarWidthScore(int length, int expected) {
  // Negative beyond twice the expected length: with 8 expected, 10 gives 75 and 20 gives -50.
  return expected > 0 ? Percent(expected - std::abs(length - expected), expected) : 0;
}

std::optional<int> BarFinder::MeasureBarInWindow(int low, int high) {
  m_found = nullptr;
  while (!m_runs.empty() && NormalizedEnd(m_runs.front()) < low) m_runs = m_runs.subspan(1);
  if (m_runs.empty()) return std::nullopt;

  const SegmentInfo& run = m_runs.front();
  const auto found = [this](const SegmentInfo& bar, std::optional<int> score) {
    if (score) m_found = &bar;
    return score;
  };
  const int window = high - low;
  if (run.normalizedStart > low) return std::nullopt;
  if (NormalizedEnd(run) > high) {
    // A run of no scaled length cannot hold the window; the score would divide by it.
    if (!IsBarRun(run) || run.normalizedLength <= 0) return std::nullopt;
    // An empty window inside a bar scores 0 but still counts as found, so callers must tell 0 from
    // nothing.
    return found(run, Percent(window, run.normalizedLength));
  }

  if (window <= 0) return std::nullopt;  // an empty window fits no bar, and the scores below divide by it
  if (IsBarRun(run)) return found(run, ScoreOverlap(NormalizedEnd(run) - low, run.normalizedLength, window));
  if (m_runs.size() < 2) return std::nullopt;

  // Taken as a bar untested, which relies on bars and spaces alternating.
  const SegmentInfo& bar = m_runs[1];
  if (NormalizedEnd(bar) > high) {
    return found(bar, ScoreOverlap(high - bar.normalizedStart, bar.normalizedLength, window));
  }
  if (bar.normalizedLength <= window / 6) return std::nullopt;
  return found(bar, Percent(bar.normalizedLength, window));
}

IsolatedEndBars CountIsolatedEndBars(std::span<const SegmentInfo> middleLine, int barLength) {
  constexpr double kIsolatingGapInBars = 2.5;
  const auto isolates = [&](size_t bar, size_t gap) {
    return IsBarRun(middleLine[bar]) && middleLine[gap].normalizedLength > kIsolatingGapInBars * barLength;
  };
  const size_t half = middleLine.size() / 2;
  IsolatedEndBars isolated;
  // Each half looks at the gap on its inner side; the run at `half` serves only as a gap.
  for (size_t i = 0; i < half; ++i) isolated.atFront += isolates(i, i + 1);
  for (size_t i = half + 1; i < middleLine.size(); ++i) isolated.atBack += isolates(i, i - 1);
  return isolated;
}

void TrimIsolatedEndBars(std::span<const SegmentInfo> middleLine, BarStateList& bars, int barLength) {
  TrimIsolatedEndBars(CountIsolatedEndBars(middleLine, barLength), bars);
}

}  // namespace quorvex::qcr
