/*
 * Finds the peaks and valleys of a grey profile and reduces their spacing to a mean that outliers
 * hardly move. Extremum search appends to the peak and valley lists, and the gap filler then adds
 * transitions of value 0 where the spacing says some were missed. The spacing estimators sort a
 * copy of the gaps or values and shrink an index window over it, so the next outlier to drop sits
 * at an end of the window. Mean and deviation answer 0 for an empty window.
 */
#include "symbology/twod/deblur/profile_statistics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace quorvex::qcr {
namespace {

// Drop an outlier when the spread falls by this share of itself, or when the spread is this share of the mean.
constexpr double kSpreadGain = 0.05;

// Integers are added as int and only the total becomes a float, so no rounding builds up term by
// term. The total must fit an int.
template <class T>
float MeanOf(std::span<const T> values, int from, int to) {
  if (to <= from) return 0.0f;
  using Sum = std::conditional_t<std::is_integral_v<T>, int, float>;
  const Sum sum = std::accumulate(values.begin() + from, values.begin() + to, Sum{0});
  return static_cast<float>(sum) / static_cast<float>(to - from);
}

// Divides by the number of entries, not by one less, so a single entry around its own value has a
// spread of 0. The trimming loops meet that case when they shorten a window of two.
template <class T>
float DeviationAround(std::span<const T> values, int from, int to, float mean) {
  if (to <= from) return 0.0f;
  float sum = 0.0f;
  for (int i = from; i < to; ++i)
    sum += (static_cast<float>(values[i]) - mean) * (static_cast<float>(values[i]) - mean);
  return std::sqrt(sum / static_cast<float>(to - from));
}

// The gaps between consecutive positions, ascending.
std::vector<int> SortedGaps(const TransitionList& transitions) {
  std::vector<int> gaps;
  // Starting at 1 gives no gaps for a single transition and avoids a size() - 1 that would wrap
  // around for an empty list.
  for (size_t i = 1; i < transitions.size(); ++i) gaps.push_back(transitions[i].position - transitions[i - 1].position);
  std::ranges::sort(gaps);
  return gaps;
}

// Whether the spread has fallen enough by dropping an end to be worth it.
bool IsWorthDropping(double fall, double spread, double mean) {
  // Either condition is enough. With a mean of 10, a spread of 1 is above 0.5, so even a tiny fall
  // counts; a spread of 0.4 is not, so the fall must exceed 0.02.
  return fall > kSpreadGain * spread || spread > kSpreadGain * mean;
}

int FirstExtremum(std::span<const int> profile, int from, int to, bool largest) {
  const auto first = profile.begin() + from, last = profile.begin() + to;
  // Both searches return the first of equal values, so a plateau is reported at its lowest index.
  return static_cast<int>((largest ? std::max_element(first, last) : std::min_element(first, last)) - profile.begin());
}

// Edits the caller's list in place and holds both lists by reference, so they must outlive it.
// Inserted transitions carry the value 0, which keeps them from blocking others when the lists
// later swap roles.
class GapFiller {
 public:
  GapFiller(TransitionList& transitions, const TransitionList& reference, float moduleSize)
      : m_transitions(transitions), m_reference(reference), m_moduleSize(moduleSize) {}

  void FillWideGaps() {
    for (size_t i = 0; i + 1 < m_transitions.size();) {
      const int a = m_transitions[i].position, b = m_transitions[i + 1].position;
      const double gap = b - a;
      std::vector<int> inserted;
      // With a module size of 10, a gap from 100 to 120 lies between 18 and 23 and gets one
      // transition at 110.
      if (gap > Modules(1.8) && gap < Modules(2.3)) {
        inserted = {(a + b) / 2};
      } else if (gap >= Modules(2.3) && gap < Modules(3.5)) {
        // With a module size of 10, a gap from 100 to 130 gets 110 and 120.
        inserted = {(2 * a + b) / 3, (a + 2 * b) / 3};
      } else if (gap >= Modules(3.5) && gap < Modules(4.5)) {
        // Three modules apart the neighbours are too far to block anything.
        i += 1 + Insert(i + 1, {(3 * a + b) / 4, (a + b) / 2, (a + 3 * b) / 4});
        continue;
      }
      // One blocked candidate cancels the fill of the whole gap. The step also skips what was
      // inserted, so the next gap starts at the old right neighbour and the new, smaller gaps are
      // not examined again.
      i += 1 + (std::ranges::any_of(inserted, [this](int c) { return IsBlocked(c); }) ? 0 : Insert(i + 1, inserted));
    }
  }

  // A gap of one and a half modules between two wide ones hides a transition.
  void FillNarrowGaps() {
    for (size_t i = 0; i + 1 < m_transitions.size();) {
      const int a = m_transitions[i].position, b = m_transitions[i + 1].position;
      const double gap = b - a;
      int wider = INT_MAX;
      if (i > 0) wider = m_transitions[i + 1].position - m_transitions[i - 1].position;
      // The smaller of the two spans decides, so both neighbours must leave room. At either end of
      // the list the one existing neighbour decides alone, and a list of two has none and stays as
      // it is.
      if (i + 2 < m_transitions.size()) wider = std::min(wider, m_transitions[i + 2].position - a);
      // With a module size of 10 and positions 0, 10, 25 and 35, the middle gap is 15 and both
      // spans are 25, above 23, so a transition goes in at 17.
      const bool hides = gap > Modules(1.3) && gap <= Modules(1.8) && wider != INT_MAX && wider > Modules(2.3);
      i += 1 + (hides && !IsBlocked((a + b) / 2) ? Insert(i + 1, {(a + b) / 2}) : 0);
    }
  }

  void FillEnds(int extent) {
    const int first = m_transitions.front().position;
    // With a module size of 10, a first transition at 15 gets another before it at 5. From 17 on
    // nothing is added.
    if (first > m_moduleSize && Modules(1.7) > first) m_transitions.insert(m_transitions.begin(), {first / 3, 0});
    const int last = m_transitions.back().position;
    const int tail = extent - last;
    // With a module size of 10, an extent of 100 and a last transition at 85, the new one lands at
    // (85 + 200) / 3 = 95.
    if (tail > m_moduleSize && Modules(1.7) > tail) m_transitions.push_back({(last + 2 * extent) / 3, 0});
  }

 private:
  double Modules(double count) const { return count * m_moduleSize; }

  bool IsBlocked(int candidate) const {
    return std::ranges::any_of(m_reference, [&](const Transition& found) {
      // Filled transitions are guesses and do not block. With a module size of 10, a found one
      // blocks at a distance of 2 but not at 3.
      return found.value != 0 && std::abs(found.position - candidate) < Modules(0.25);
    });
  }

  // The positions must be ascending and lie inside the gap, or the list loses its order. The count
  // returned lets the caller step past them.
  int Insert(size_t at, const std::vector<int>& positions) {
    for (size_t k = 0; k < positions.size(); ++k)
      m_transitions.insert(m_transitions.begin() + at + k, {positions[k], 0});
    return static_cast<int>(positions.size());
  }

  TransitionList& m_transitions;
  const TransitionList& m_reference;
  float m_moduleSize;
};

}  // namespace

float MeanOfRange(std::span<const int> values, int from, int to) { return MeanOf(values, from, to); }

float StdDevOfRange(std::span<const int> values, int from, int to, float reference) {
  // The reference acts only as a switch when positive. The trimming loops pass the mean of the
  // full window, yet the shortened window is still measured around its own mean.
  return DeviationAround(values, from, to, reference > 0 ? MeanOfRange(values, from, to) : reference);
}

float MeanOfRangeF(std::span<const float> values, int from, int to) { return MeanOf(values, from, to); }

float StdDevOfRangeF(std::span<const float> values, int from, int to) {
  return DeviationAround(values, from, to, MeanOfRangeF(values, from, to));
}

std::vector<int> SmoothProfile3(std::span<const int> profile) {
  const int length = static_cast<int>(profile.size());
  std::vector<int> smoothed;
  // An empty profile has no ends to repeat. Every sum saturates, the ends' too, where a 32-bit one would overflow.
  if (length == 0) return smoothed;
  smoothed.reserve(length);
  const auto saturated = [](int64_t sum) { return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX)); };
  smoothed.push_back(saturated(3 * int64_t{profile[0]}));
  for (int i = 1; i + 1 < length; ++i) {
    // The sum is not divided by three, so {1, 2, 6} becomes {3, 9, 18} and heights are on a
    // tripled scale.
    smoothed.push_back(saturated(int64_t{profile[i - 1]} + profile[i] + profile[i + 1]));
  }
  smoothed.push_back(saturated(3 * int64_t{profile[length - 1]}));
  return smoothed;
}

void FindPeaksAndValleys(std::span<const int> profile, int threshold, TransitionList& peaks, TransitionList& valleys,
                         float moduleSize) {
  constexpr double kMinExtremumSpacing = 0.7;
  const int length = static_cast<int>(profile.size());
  // The anchor is the last settled extremum, the candidate the next one and the probe the sample
  // that confirms it. With {0, 5, 9, 4, 0, 0} and a threshold of 3, the candidate climbs to 9, the
  // probe at 4 confirms it, and the peak is {2, 9}. The descent after it is never confirmed and
  // gives no valley.
  for (int anchor = 0, candidate = 1, probe = 2; probe <= length - 2; ++probe) {
    const int rise = profile[candidate] - profile[anchor];
    const int fall = profile[candidate] - profile[probe];
    const bool stillMoving = (rise > 0 && fall < 0) || (rise < 0 && fall > 0);
    if (std::abs(rise) < threshold || stillMoving) {
      candidate = probe;
      continue;
    }
    // The candidate stays put while the probe moves on, until the turn is deep enough and the
    // probe far enough from the anchor.
    if (std::abs(fall) < threshold || (moduleSize > 0 && kMinExtremumSpacing * moduleSize > probe - anchor)) continue;
    // Rise and fall have the same sign here. A threshold of at least 1 rules out a rise of 0,
    // which would otherwise count as a valley.
    if (rise > 0) {
      const int top = FirstExtremum(profile, anchor, probe, true);
      peaks.push_back({profile[top] > 0 ? top : candidate, std::max(rise, fall)});
    } else {
      valleys.push_back({FirstExtremum(profile, anchor, probe, false), std::min(rise, fall)});
    }
    anchor = candidate;
    candidate = probe;
  }
}

float MeanValleyWidth(std::span<const int> profile, const TransitionList& valleys, int first, int last,
                      float moduleSize) {
  constexpr float kShoulderShare = 0.2f;
  const int length = static_cast<int>(profile.size());
  int sum = 0, count = 0;
  for (const Transition& valley : valleys) {
    const int v = valley.position;
    // A valley outside the profile has nothing to measure.
    if (v < first || v > last || v < 0 || v >= length) continue;
    const float shoulder = kShoulderShare * static_cast<float>(-valley.value);
    const auto widthTowards = [&](int step) {
      int width = 1;
      // Each side counts the steps to the first sample that reaches the shoulder. For {100, 10, 0,
      // 15, 100} and a valley of -100 at index 2, the shoulder is 20 and both sides are 2, a width
      // of 4.
      for (int p = v + step; p >= 0 && p < length && static_cast<float>(profile[p] - profile[v]) < shoulder; p += step)
        ++width;
      return width;
    };
    const int left = widthTowards(-1), right = widthTowards(1);
    if (moduleSize > static_cast<float>(left) && moduleSize > static_cast<float>(right)) {
      sum += left + right;
      ++count;
    }
  }
  return count > 0 ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
}

float EstimateSpacingTrimLarge(const TransitionList& transitions) {
  if (transitions.empty()) return -1.0f;
  const std::vector<int> gaps = SortedGaps(transitions);
  int count = static_cast<int>(gaps.size());
  while (count > 1) {
    const float mean = MeanOfRange(gaps, 0, count);
    const float spread = StdDevOfRange(gaps, 0, count, mean);
    const float trimmed = StdDevOfRange(gaps, 0, count - 1, mean);
    // For gaps 10, 10, 10 and 40 the spread falls from about 13 to 0, so 40 goes; the next round
    // has no spread left to reduce and the result is 10.
    if (!(trimmed < spread && IsWorthDropping(spread - trimmed, spread, mean))) break;
    --count;
  }
  return MeanOfRange(gaps, 0, count);
}

float EstimateSpacingTrimBoth(const TransitionList& transitions) {
  if (transitions.empty()) return -1.0f;
  const std::vector<int> gaps = SortedGaps(transitions);
  int low = 0, high = static_cast<int>(gaps.size());
  while (high - low > 1) {
    const float mean = MeanOfRange(gaps, low, high);
    const float spread = StdDevOfRange(gaps, low, high, mean);
    const double lowGain = StdDevOfRange(gaps, low + 1, high, mean) - spread;
    const double highGain = StdDevOfRange(gaps, low, high - 1, mean) - spread;
    // A negative gain is a fall in spread, and only the end with the larger fall is dropped. For
    // 2, 10, 10, 10 and 18 the two falls are equal, so neither goes and the mean stays 10.
    if (lowGain < 0 && std::abs(lowGain) > std::abs(highGain) && IsWorthDropping(std::abs(lowGain), spread, mean)) {
      ++low;
    } else if (highGain < 0 && std::abs(highGain) > std::abs(lowGain) &&
               IsWorthDropping(std::abs(highGain), spread, mean)) {
      --high;
    } else {
      break;
    }
  }
  return MeanOfRange(gaps, low, high);
}

void FillTransitionGaps(TransitionList& transitions, const TransitionList& reference, int start, int end,
                        float moduleSize) {
  // The end filler reads the first and last transition, so an empty list must stop here. With a
  // module size of 0 or less no range matches and nothing is filled.
  if (transitions.empty()) return;
  GapFiller filler(transitions, reference, moduleSize);
  filler.FillWideGaps();
  filler.FillNarrowGaps();
  filler.FillEnds(end - start);
}

float TrimmedMean(std::span<const float> values) {
  constexpr double kLargeSpread = 0.1;
  constexpr double kMeanShift = 0.05;
  std::vector<float> sorted(values.begin(), values.end());
  std::ranges::sort(sorted);
  int count = static_cast<int>(sorted.size());
  if (count == 0) return 0.0f;
  float mean = sorted.front();
  while (count > 1) {
    mean = MeanOfRangeF(sorted, 0, count);
    const float spread = StdDevOfRangeF(sorted, 0, count);
    --count;
    // The count is already lowered, so a large spread drops the largest value without further
    // tests. The mean is taken only at the top of the loop: {1, 2, 9} ends with 1.5, from its two
    // smallest values.
    if (spread > kLargeSpread * mean) continue;
    const float trimmed = StdDevOfRangeF(sorted, 0, count);
    const bool helps = trimmed < spread && spread - trimmed > kSpreadGain * spread &&
                       std::abs(MeanOfRangeF(sorted, 0, count) - mean) > kMeanShift * mean;
    if (!helps) break;
  }
  return mean;
}

float TrimmedGapMean(std::span<const int> gaps) {
  constexpr double kSpreadFall = 0.1;
  constexpr double kMeanShift = 0.15;
  constexpr double kLargeSpread = 3.0;
  constexpr double kMaxShareOfMean = 1.2;
  if (gaps.size() < 2) return -1.0f;
  std::vector<float> sorted(gaps.begin(), gaps.end());
  std::ranges::sort(sorted);
  int count = static_cast<int>(sorted.size());
  float mean = 0.0f;
  while (count > 1) {
    mean = MeanOfRangeF(sorted, 0, count);
    const float spread = StdDevOfRangeF(sorted, 0, count);
    const double highGain = StdDevOfRangeF(sorted, 0, count - 1) - spread;
    const double lowGain = StdDevOfRangeF(sorted, 1, count) - spread;
    // With two gaps left both gains are equal, so the loop stops there and the mean comes from at
    // least two gaps.
    if (!(highGain < 0 && std::abs(highGain) > std::abs(lowGain))) break;
    const bool drops = std::abs(highGain) > kSpreadFall * spread ||
                       std::abs(MeanOfRangeF(sorted, 0, count - 1) - mean) > kMeanShift * spread ||
                       spread > kLargeSpread;
    if (!drops) break;
    --count;
  }
  // The loop only finds a reference mean; the cut is made on the whole list again, so a dropped
  // gap within 1.2 times that mean returns. For 10 and 20 the limit is 18, and the result is 10.
  std::erase_if(sorted, [&](float gap) { return gap > kMaxShareOfMean * mean; });
  return MeanOfRangeF(sorted, 0, static_cast<int>(sorted.size()));
}

float RobustMeanOfPositives(std::span<const float> values) {
  constexpr double kLargeSpread = 0.1;
  std::vector<float> kept;
  std::ranges::copy_if(values, std::back_inserter(kept), [](float value) { return value > 0.0f; });
  if (kept.empty()) return -1.0f;
  if (kept.size() == 1) return kept.front();
  std::ranges::sort(kept);
  int low = 0, high = static_cast<int>(kept.size());
  float mean = 0.0f;
  const std::span<const float> sorted = kept;
  const auto deviation = [&](int from, int to) { return StdDevOfRangeF(sorted, from, to); };
  while (high - low > 1) {
    mean = MeanOfRangeF(sorted, low, high);
    const float spread = deviation(low, high);
    // A large spread costs a value at each end at once. For {5, 10} this empties the window, and
    // the mean of 7.5 from the last measured window stands.
    if (spread > kLargeSpread * mean) {
      ++low;
      --high;
      continue;
    }
    const float lowSpread = deviation(low + 1, high);
    const double lowGain = lowSpread - spread;
    const double highGain = deviation(low, high - 1) - spread;
    const float highTrimmedMean = MeanOfRangeF(sorted, low, high - 1);
    // The low end goes only while the rest still spreads by more than 5% of the mean, the high end
    // only if its loss moves the mean by more than 5%.
    if (lowGain < 0 && std::abs(lowGain) > std::abs(highGain) && std::abs(lowGain) > kSpreadGain * spread &&
        std::abs(lowSpread) > kSpreadGain * mean) {
      ++low;
    } else if (highGain < 0 && std::abs(highGain) > std::abs(lowGain) && std::abs(highGain) > kSpreadGain * spread &&
               std::abs(highTrimmedMean - mean) > kSpreadGain * mean) {
      --high;
    } else {
      break;
    }
  }
  return mean;
}

}  // namespace quorvex::qcr
