#pragma once

#include <optional>
#include <span>
#include <vector>

#include "symbology/oned/oned_unit.h"
#include "symbology/postal/bar_state.h"

// Measures on the runs of probe lines laid along a postal symbol. All starts and lengths are the normalised ones, so
// that lines of different lengths can be compared.

namespace quorvex::qcr {

using RunList = std::vector<SegmentInfo>;

// Four rows through an upright symbol, from top to bottom.
struct ProbeRunLists {
  RunList upper;
  RunList upperMiddle;
  RunList lowerMiddle;
  RunList lower;
};

// Both are 0 when there is no such bar.
int MeanBarLength(std::span<const SegmentInfo> runs);
int CentralBarLength(std::span<const SegmentInfo> runs);

// 100 for a bar of the expected length, 0 for one that is off by all of it.
int BarWidthScore(int length, int expected);

// Tells, for windows taken from left to right, whether one probe line has a bar there.
class BarFinder {
 public:
  explicit BarFinder(std::span<const SegmentInfo> runs) : m_runs(runs) {}

  // How well the bar fits the window, 0 to 100; nothing without a bar.
  std::optional<int> MeasureBarInWindow(int low, int high);
  std::optional<int> MeasureBarUnder(const SegmentInfo& bar) {
    return MeasureBarInWindow(bar.normalizedStart, NormalizedEnd(bar));
  }
  // The run of the bar that the last window found; null when it found none.
  const SegmentInfo* FoundBar() const { return m_found; }

 private:
  std::span<const SegmentInfo> m_runs;  // those not yet left behind
  const SegmentInfo* m_found = nullptr;
};

// Counts, at each end of the middle line, the bars that stand far apart from the others.
struct IsolatedEndBars {
  size_t atFront = 0, atBack = 0;
};
IsolatedEndBars CountIsolatedEndBars(std::span<const SegmentInfo> middleLine, int barLength);

// Drops at most one record at each end where bars stand far apart: the one that the count of such bars points at.
template <typename Record>
void TrimIsolatedEndBars(const IsolatedEndBars& isolated, std::vector<Record>& records) {
  // A count beyond the records, from a middle line with more bars than they, points at no record: nothing is dropped.
  if (isolated.atFront > 0 && isolated.atFront <= records.size()) {
    records.erase(records.begin() + (isolated.atFront - 1));
  }
  if (isolated.atBack > 0 && isolated.atBack <= records.size()) records.erase(records.end() - isolated.atBack);
}

// Drops at most one bar at each end when it stands far apart from the others. `bars` are those of `middleLine`.
void TrimIsolatedEndBars(std::span<const SegmentInfo> middleLine, BarStateList& bars, int barLength);

}  // namespace quorvex::qcr
