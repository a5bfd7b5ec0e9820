#include "platform/analysis/statistical_indicator.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "platform/core/math_utils.h"
#include "platform/core/sequences.h"

namespace quorvex {
namespace {

// A peak between ink and paper matters when it reaches this share of the lower of the two.
constexpr double kMinMiddlePeakShare = 0.3;
// The sure levels lie this share of the contrast inside the two peaks.
constexpr double kLevelInset = 0.3;

// The last bin of the darker class in the split of greatest between-class variance (Otsu's method); the middle one
// of equally good splits. -1 when all values are equal.
int BestSplit(const std::vector<int>& histogram) {
  double total = 0;
  double totalMoment = 0;
  for (size_t i = 0; i < histogram.size(); ++i) {
    total += histogram[i];
    totalMoment += static_cast<double>(i) * histogram[i];
  }
  double below = 0, moment = 0, bestVariance = 0;
  int firstBest = -1, lastBest = -1;
  for (int i = 0; i < static_cast<int>(histogram.size()); ++i) {
    below += histogram[i];
    moment += static_cast<double>(i) * histogram[i];
    if (below <= 0 || below >= total) continue;
    const double variance =
        below * (total - below) * MathUtils::Square(moment / below - (totalMoment - moment) / (total - below));
    if (variance > bestVariance) firstBest = i;
    if (variance >= bestVariance) lastBest = i;
    bestVariance = std::max(bestVariance, variance);
  }
  return (firstBest + lastBest) / 2;
}

// The bin in [first, last) below which the given share of their counts lies.
int Quantile(const std::vector<int>& histogram, int first, int last, double share) {
  double remaining = share * std::accumulate(histogram.begin() + first, histogram.begin() + last, 0.0);
  for (int i = first; i < last; ++i) {
    remaining -= histogram[i];
    if (remaining <= 0 && histogram[i] > 0) return i;
  }
  return first;
}

}  // namespace

QVStatisticalIndicator::QVStatisticalIndicator(std::span<const int> histogram, int window)
    : m_histogram(histogram.begin(), histogram.end()),
      m_windowSums(histogram.size()),
      m_window(std::clamp(window, 0, static_cast<int>(histogram.size()))) {
  const int size = static_cast<int>(histogram.size());
  int64_t sum = std::accumulate(histogram.begin(), histogram.begin() + m_window, int64_t{0});
  for (int i = 0; i < size; ++i) {
    if (i + m_window < size) sum += histogram[i + m_window];
    if (i - m_window > 0) sum -= histogram[i - m_window - 1];
    m_windowSums[i] = MathUtils::trunc(static_cast<double>(sum));
  }
}

std::vector<QVStatisticalIndicator::Peak> QVStatisticalIndicator::CalcPeaks(int minDistance) const {
  std::vector<Peak> peaks;
  const int size = static_cast<int>(m_windowSums.size());
  for (int first = 0, end = 0; first < size; first = end) {
    const int value = m_windowSums[first];
    while (end < size && m_windowSums[end] == value) ++end;
    if (value <= 0 || (first > 0 && m_windowSums[first - 1] > value) || (end < size && m_windowSums[end] > value)) {
      continue;
    }
    // The counts under a plateau, not its middle, say where the peak is; the two differ at the histogram's ends.
    const int middle = (first + end - 1) / 2;
    const int position =
        Quantile(m_histogram, std::max(middle - m_window, 0), std::min(middle + m_window + 1, size), 0.5);
    if (peaks.empty() || position - peaks.back().position >= minDistance) {
      peaks.push_back({position, value});
    } else if (value > peaks.back().value) {
      peaks.back() = {position, value};
    }
  }
  return peaks;
}

std::vector<QVStatisticalIndicator::Peak> QVStatisticalIndicator::CalcPeaksSortedByValue() const {
  std::vector<Peak> peaks = CalcPeaks();
  std::ranges::stable_sort(peaks, std::greater(), &Peak::value);
  return peaks;
}

QVStatisticalIndicator::CriticalGreyScale QVStatisticalIndicator::identifyCriticalGreyScale() const {
  const int size = static_cast<int>(m_histogram.size());
  const int split = BestSplit(m_histogram);
  CriticalGreyScale scale;
  if (split < 0) {
    scale.darkLevel = scale.brightLevel = scale.darkPeak = scale.brightPeak = Quantile(m_histogram, 0, size, 0.5);
    return scale;
  }
  // Blur fills the valley from both sides, so the pure colours are in the outer part of each class.
  scale.darkPeak = Quantile(m_histogram, 0, split + 1, 0.3);
  scale.brightPeak = Quantile(m_histogram, split + 1, size, 0.7);
  const int inset = MathUtils::round(kLevelInset * (scale.brightPeak - scale.darkPeak));
  scale.darkLevel = scale.darkPeak + inset;
  scale.brightLevel = scale.brightPeak - inset;
  scale.thresholds = {(scale.darkPeak + scale.brightPeak) / 2};

  const double leastValue =
      kMinMiddlePeakShare * std::min(m_windowSums[scale.darkPeak], m_windowSums[scale.brightPeak]);
  scale.hasMiddlePeak = std::ranges::any_of(CalcPeaks(), [&](const Peak& peak) {
    return peak.position > scale.darkLevel && peak.position < scale.brightLevel && peak.value >= leastValue;
  });
  if (scale.hasMiddlePeak) scale.thresholds.insert(scale.thresholds.end(), {scale.brightLevel, scale.darkLevel});
  return scale;
}

QVStatisticalIndicator::InkSeparation QVStatisticalIndicator::identifyCriticalGreyScale(InkSeparationRequest) const {
  // The typical levels are taken this far into the outer part of each class, as blur spreads both towards the other.
  constexpr double kInkShare = 0.1;
  constexpr double kGroundShare = 0.9;
  constexpr int kMaxRefinements = 8;
  const int size = static_cast<int>(m_histogram.size());
  int split = BestSplit(m_histogram);
  if (split < 0) {
    const int level = Quantile(m_histogram, 0, size, 0.5);
    return {level, level};
  }
  InkSeparation separation;
  for (int round = 0; round < kMaxRefinements; ++round) {
    separation.inkLevel = Quantile(m_histogram, 0, split + 1, kInkShare);
    const int groundLevel = Quantile(m_histogram, split + 1, size, kGroundShare);
    separation.threshold = (separation.inkLevel + groundLevel) / 2;
    // Both typical levels have pixels, so the new threshold still leaves some on either side.
    if (separation.threshold == split) break;
    split = separation.threshold;
  }
  return separation;
}

QVStatisticalIndicator::TwoPeaks QVStatisticalIndicator::FindTwoPeaksInPixelValueDistribution(int minDistance) const {
  const std::vector<Peak> peaks = CalcPeaksSortedByValue();
  TwoPeaks found;
  if (peaks.empty()) return found;
  found.highest = peaks.front();
  const auto lesser = std::ranges::find_if(
      peaks, [&](const Peak& peak) { return std::abs(peak.position - found.highest.position) >= minDistance; });
  if (lesser != peaks.end()) found.lesser = *lesser;
  return found;
}

int QVStatisticalIndicator::CalcMedianOfLoopVec(std::span<const int> values, int period, int tolerance) {
  if (values.empty() || period <= 0) return 0;
  const auto groupSize = [&](int centre) {
    return std::ranges::count_if(values,
                                 [&](int v) { return MathUtils::AngleDistance(v, centre, period) <= tolerance; });
  };
  const int centre = std::ranges::max(values, {}, groupSize);
  std::vector<int> offsets;
  for (int value : values) {
    const int offset = MathUtils::Wrap(value - centre + period / 2, period) - period / 2;
    if (std::abs(offset) <= std::max(tolerance, 0)) offsets.push_back(offset);
  }
  return MathUtils::Wrap(centre + UpperMedian(std::move(offsets)), period);
}

}  // namespace quorvex
