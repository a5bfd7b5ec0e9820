#pragma once

// Numeric routines on grey profiles: a band of the image summed across gives a profile, whose smoothed peaks and
// valleys are the module boundaries and centres, and whose spacing gives the module size. They keep no state.

#include <span>
#include <vector>

namespace quorvex::qcr {

// A peak (positive value) or valley (negative value) of a profile, with the signed height of the extremum. A value of
// 0 marks a transition that was filled into a gap rather than found.
struct Transition {
  bool operator==(const Transition&) const = default;

  int position = 0;
  int value = 0;
};
// By increasing position.
using TransitionList = std::vector<Transition>;

// Of the entries from `from` up to `to` (exclusive); 0 for an empty range.
float MeanOfRange(std::span<const int> values, int from, int to);
// Around the range's own mean when `reference` is positive, else around `reference`.
float StdDevOfRange(std::span<const int> values, int from, int to, float reference);
float MeanOfRangeF(std::span<const float> values, int from, int to);
// Around the range's own mean.
float StdDevOfRangeF(std::span<const float> values, int from, int to);

// Each entry summed with its two neighbours; the two ends count three times their own value.
std::vector<int> SmoothProfile3(std::span<const int> profile);

// Appends the extrema that stand out by at least `threshold` (1 or more) from the profile on both sides. A positive
// module size also keeps extrema at least 0.7 modules apart.
void FindPeaksAndValleys(std::span<const int> profile, int threshold, TransitionList& peaks, TransitionList& valleys,
                         float moduleSize);

// The mean width of the valleys between positions `first` and `last` that are narrower than a module on both sides;
// 0 when none is.
float MeanValleyWidth(std::span<const int> profile, const TransitionList& valleys, int first, int last,
                      float moduleSize);

// The mean spacing of transitions after the widest gaps that stand out are dropped; -1 with no transitions.
float EstimateSpacingTrimLarge(const TransitionList& transitions);
// The same, dropping outliers at both ends.
float EstimateSpacingTrimBoth(const TransitionList& transitions);

// Fills the gaps of two to four modules in `transitions` with evenly spaced ones of value 0, unless a found
// transition of `reference` (the opposite kind) lies too near; also one before the first and one after the last,
// where the space to the ends of the extent `end - start` calls for it.
void FillTransitionGaps(TransitionList& transitions, const TransitionList& reference, int start, int end,
                        float moduleSize);

// The mean of the values once the largest ones that stand out have been dropped; 0 for none.
float TrimmedMean(std::span<const float> values);
// The mean of gaps once the large ones that stand out have been dropped; -1 for fewer than two.
float TrimmedGapMean(std::span<const int> gaps);
// The mean of the positive values once outliers at both ends have been dropped; -1 when none is positive.
float RobustMeanOfPositives(std::span<const float> values);

}  // namespace quorvex::qcr
