/*
 * Sorts values into a histogram and finds the peaks that stand out from their surroundings.
 * BuildValueHistogramPeaks chooses the bin width, pads the counts with an empty bin at each end,
 * and lets FindHistogramPeaksAndValleys scan them, a second time with another step if a single
 * peak holds much of the data. The padding is then removed and the peak positions shifted back to
 * match.
 */
#include "symbology/dpm/histogram_peaks.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr double kCloseExtremumStep = 30;
constexpr int kMinBins = 2;
constexpr int kMaxBins = 20;
constexpr float kMinPeakStep = 2.0f;
constexpr double kPeakWindowShare = 0.1;
constexpr double kDominantPeakShare = 0.43;
constexpr float kRetryStepShare = 0.03f;

// Searches from `from` up to but not including `to`; of equal values the first wins.
int ExtremeIndex(const std::vector<double>& h, int from, int to, bool peak) {
  int best = from;
  double value = peak ? 0.0 : 256.0;
  for (int k = from; k < to; ++k) {
    if (peak ? h[k] > value : h[k] < value) {
      value = h[k];
      best = k;
    }
  }
  return best;
}

// Needs sorted, non-empty values and a width above zero, since a zero width would never advance.
// One index runs through the values across all bins.
std::vector<double> Bin(const std::vector<float>& values, int width) {
  std::vector<double> counts;
  const int end = static_cast<int>(values.back() + 1.0f);
  size_t next = 0;
  for (int start = static_cast<int>(values.front()); start < end;) {
    int stop = start + width;
    if (stop == end) ++stop;
    int count = 0;
    while (next < values.size() && values[next] < static_cast<float>(stop)) {
      if (values[next] >= static_cast<float>(start)) ++count;
      ++next;
    }
    counts.push_back(count);
    start = stop;
  }
  return counts;
}

}  // namespace

void FindHistogramPeaksAndValleys(const std::vector<double>& h, std::vector<int>& peaks, std::vector<int>& valleys,
                                  const HistogramExtremaOptions& options) {
  const int n = static_cast<int>(h.size());
  // The anchor is the start bin until an extremum is recorded, then that extremum. The candidate
  // is compared with it and with the next bin.
  int anchor = 0;
  int candidate = 0;
  bool moveAnchor = true;
  bool moveCandidate = true;
  for (int i = options.start + 1; i < n - 1;) {
    if (moveAnchor) anchor = i - 1;
    if (moveCandidate) candidate = i;
    const int next = i + 1;
    const auto skip = [&](bool keepCandidate) {
      i = next;
      moveAnchor = false;
      moveCandidate = !keepCandidate;
    };
    if (std::abs(h[candidate]) < options.floor) {
      skip(false);
      continue;
    }
    const double left = h[candidate] - h[anchor];
    const double right = h[candidate] - h[next];
    if (std::abs(left) < options.minStep ||
        (candidate - anchor < options.minGap && std::abs(left) < kCloseExtremumStep)) {
      skip(false);
      continue;
    }
    // On a slope or an exactly level step the candidate moves on.
    if (left * right <= 0) {
      skip(false);
      continue;
    }
    if (std::abs(right) < options.minStep ||
        (next - candidate < options.minGap && std::abs(right) < kCloseExtremumStep)) {
      // The fall or rise is still too small, so the candidate waits for a later bin. With a step
      // of 2, counts 0, 10, 9, 2 keep the 10 past the 9 and record it at the 2.
      skip(true);
      continue;
    }
    int recorded = 0;
    if (left > 0) {
      recorded = ExtremeIndex(h, candidate, next, true);
      // Once both kinds exist, a second peak with no valley between replaces the earlier, lower
      // one, which keeps them alternating.
      if (!peaks.empty() && !valleys.empty() && peaks.back() > valleys.back()) peaks.pop_back();
      peaks.push_back(recorded);
    } else {
      recorded = ExtremeIndex(h, candidate, next, false);
      if (!peaks.empty() && !valleys.empty() && valleys.back() > peaks.back()) valleys.pop_back();
      valleys.push_back(recorded);
    }
    anchor = recorded;
    candidate = next;
    i = next;
    moveAnchor = false;
    moveCandidate = false;
  }
}

ValueHistogram BuildValueHistogramPeaks(std::vector<float>& values, float share) {
  ValueHistogram result;
  const int n = static_cast<int>(values.size());
  if (n <= 2) return result;
  std::ranges::sort(values);
  const int bins = std::clamp(n / 10, kMinBins, kMaxBins);
  // Rounding can yield more bins than planned: 75 values from 0 to 100 ask for 7, get width 14 and
  // fill 8.
  const int width = MathUtils::round((values.back() - values.front()) / bins);
  result.binWidth = static_cast<float>(width);
  if (width == 0) return result;
  result.counts = Bin(values, width);
  // The scan never records the first or last bin, so without padding a peak there would be lost.
  result.counts.insert(result.counts.begin(), 0);
  result.counts.push_back(0);
  std::vector<int> valleys;
  const auto search = [&](float stepShare) {
    result.peaks.clear();
    valleys.clear();
    FindHistogramPeaksAndValleys(
        result.counts, result.peaks, valleys,
        {.minGap = 1, .start = 0, .floor = -1, .minStep = std::max(kMinPeakStep, n * stepShare)});
  };
  search(share);
  if (result.peaks.size() == 1) {
    const int m = static_cast<int>(result.counts.size());
    const int reach = MathUtils::round((m - 2) * kPeakWindowShare);
    const int p = result.peaks.front();
    int mass = 0;
    for (int k = std::max(0, p - reach); k <= std::min(m - 1, p + reach); ++k)
      mass += static_cast<int>(result.counts[k]);
    // Replaces the first result entirely. For 200 values the new step is 6.
    if (static_cast<double>(mass) / n > kDominantPeakShare) search(kRetryStepShare);
  }
  for (int& peak : result.peaks) --peak;
  result.counts.erase(result.counts.begin());
  result.counts.pop_back();
  return result;
}

}  // namespace quorvex::qcr::dpm
