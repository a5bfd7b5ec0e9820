/*
 * Divides sorted bar or space levels into classes at unusually large gaps, and tests whether the
 * wide bars have reached a saturated level. MakeContrastList sorts the entries and derives the
 * gaps; FindLevelSplit collects the gaps above a threshold and passes them to one of three
 * strategies, chosen by module class and saturation. The outcome is a pair of borders, low and
 * high, with -1 where none was found. Gap g lies between entries g and g + 1 throughout, and
 * m_barLevels and m_spaceLevels must already be in ascending order.
 */
#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/contrast_lists.h"

namespace quorvex::qcr {

namespace {

// A level gap must be at least this large, and twice the typical one, to split a class.
constexpr float kLeastSplitGap = 5.0f;
constexpr double kSteepnessGapShare = 0.078;
// A split must leave this share of the class on the side it cuts off.
constexpr double kSideShare = 0.45;
constexpr double kKeptGapShare = 0.7;
constexpr int kLeastNormalisedLevel = 5;
constexpr double kWideTypicalShare = 0.6;

float MeanOfRange(const ContrastList& list, int from, int to) {
  float sum = 0;
  int count = 0;
  for (int t = std::max(from, 0); t <= std::min(to, list.Size() - 1); ++t) {
    sum += list.Value(t);
    ++count;
  }
  return count > 0 ? sum / static_cast<float>(count) : -1.0f;
}

}  // namespace

bool CompareLevelPairsAscending(const IndexedLevel& a, const IndexedLevel& b) { return a.second < b.second; }

float QuantileMeanOfPairs(const std::vector<IndexedLevel>& sorted, float low, float high) {
  const int n = static_cast<int>(sorted.size());
  if (n == 0) return -1.0f;
  float sum = 0;
  int count = 0;
  for (int t = static_cast<int>(n * low); t <= static_cast<int>(n * high) && t < n; ++t) {
    sum += sorted[t].second;
    ++count;
  }
  return count > 0 ? sum / static_cast<float>(count) : -1.0f;
}

ContrastList MakeContrastList(std::vector<IndexedLevel> entries) {
  ContrastList list;
  list.entries = std::move(entries);
  std::sort(list.entries.begin(), list.entries.end(), CompareLevelPairsAscending);
  const int n = list.Size();
  // The last entry gets a gap of 0 so that gaps and entries share their indices; a positive
  // threshold never selects it.
  for (int t = 0; t < n; ++t) list.gaps.push_back(t + 1 < n ? list.Value(t + 1) - list.Value(t) : 0.0f);
  // The two largest gaps are left out so that the jumps to be detected do not raise the typical
  // gap themselves. Levels 10, 12, 14, 60, 62 give sorted gaps 0, 2, 2, 2, 46, and the first three
  // average 1.33.
  if (n > 3) {
    std::vector<float> sorted = list.gaps;
    std::sort(sorted.begin(), sorted.end());
    float sum = 0;
    for (int t = 0; t < n - 2; ++t) sum += sorted[t];
    list.typicalGap = sum / static_cast<float>(n - 2);
  }
  list.typicalValue = MeanOfRange(list, static_cast<int>(0.3 * n), static_cast<int>(0.7 * n));
  return list;
}

// Both ends of the range are included and clipped to the list. Without a gap above the threshold
// the result is -1; of equal gaps the first wins.
int FindLargestGapInRange(const std::vector<float>& gaps, int first, int last, float threshold) {
  int best = -1;
  for (int t = std::max(first, 0); t <= last && t < static_cast<int>(gaps.size()); ++t) {
    if (gaps[t] > threshold && (best < 0 || gaps[t] > gaps[best])) best = t;
  }
  return best;
}

// Scales a level from 0 at the middle of the range to 100 at its extreme, which is the lowest
// level for bars and the highest for spaces. With bar levels from 40 to 120 the middle is 80, so
// 50 becomes -2.5 x -30 = 75; levels past the middle clamp to 0.
int OneD_Debluring::NormalisedLevel(bool bars, float value) const {
  const std::vector<IndexedLevel>& sorted = bars ? m_barLevels : m_spaceLevels;
  if (sorted.empty()) return 0;
  const float lowest = sorted.front().second;
  const float highest = sorted.back().second;
  const float extreme = bars ? lowest : highest;
  const float mid = bars ? extreme + 0.5f * (highest - lowest) : extreme - 0.5f * (highest - lowest);
  // A flat profile leaves no span to normalise by.
  if (extreme < 0 || mid < 0 || extreme == mid) return 0;
  return std::clamp(MathUtils::trunc((100.0 / (extreme - mid)) * (value - mid)), 0, 100);
}

int OneD_Debluring::ChooseLevelSplit(bool bars, const std::vector<std::pair<int, float>>& candidates,
                                     const ContrastList& levels, int moduleClass) const {
  // The entry judged is the one next to the gap on the side towards the extreme: the lower
  // neighbour for bars, the upper one for spaces.
  const auto entryOf = [bars](int g) { return bars ? g : g + 1; };
  const auto normalised = [&](int g) {
    const int p = entryOf(g);
    return p < levels.Size() ? NormalisedLevel(bars, levels.Value(p)) : 0;
  };
  std::vector<std::pair<int, float>> remaining;
  for (const auto& c : candidates) {
    if (moduleClass == 2 && normalised(c.first) < kLeastNormalisedLevel) continue;
    remaining.push_back(c);
  }
  float largest = 0;
  for (const auto& c : remaining) largest = std::max(largest, c.second);
  std::vector<int> kept;
  const int size = levels.Size();
  for (const auto& c : remaining) {
    if (!(c.second > kKeptGapShare * largest)) continue;
    // Counts the entries on that same side. Of 10 bars, gap 4 leaves 5 entries, more than 4.5, and
    // passes; gap 3 leaves 4 and fails.
    const int side = bars ? c.first + 1 : size - c.first - 1;
    if (moduleClass == 1 && !(side > kSideShare * size)) continue;
    kept.push_back(c.first);
  }
  if (kept.empty()) return -1;
  if (kept.size() == 1) return kept[0];
  int best = -1;
  int bestScore = 0;
  for (int g : kept) {
    const int p = entryOf(g);
    const int s1 = std::min(100, MathUtils::trunc(levels.gaps[g]));
    int s2 = 0;
    int s3 = 0;
    if (p < size) {
      s2 = normalised(g);
      const OnedDeblurBar& e = m_bars[levels.entries[p].first];
      const double modules = e.Width() / e.localModuleSize;
      s3 = modules <= 1.0 ? 100 : MathUtils::trunc((2 - modules) * 100);
    }
    // Gap size and level weigh 45% each, the width 10%. A gap of 40 at level 80 on an element 1.5
    // modules wide scores 120 x 0.45 + 50 x 0.1 = 59. Beyond two modules s3 turns negative, and if
    // no score exceeds 0 the result is -1.
    const int score = MathUtils::trunc((s1 + s2) * 0.45 + s3 * 0.1);
    if (score > bestScore) {
      bestScore = score;
      best = g;
    }
  }
  return best;
}

void OneD_Debluring::FindLevelSplit(const ContrastList& levels, const ContrastList& sums, int& low, int& high,
                                    const ClassLevels& classOne, int moduleClass, bool bars, bool saturated) const {
  low = high = -1;
  const double steepness = m_edgeSteepness / 100.0;
  // The steepness enters squared: a level range of 200 asks for a gap above 15.6 at steepness 100,
  // but only 3.9 at 50, where the floor of 5 takes over.
  const float threshold = std::max(
      {2 * levels.typicalGap,
       static_cast<float>(kSteepnessGapShare * (m_highLevel - m_lowLevel) * steepness * steepness), kLeastSplitGap});
  std::vector<std::pair<int, float>> candidates;
  int largest = -1;
  for (int t = 0; t < static_cast<int>(levels.gaps.size()); ++t) {
    if (!(levels.gaps[t] > threshold)) continue;
    candidates.emplace_back(t, levels.gaps[t]);
    if (largest < 0 || levels.gaps[t] > levels.gaps[largest]) largest = t;
  }
  if (moduleClass == 1) {
    if (candidates.empty()) return;
    const int g = ChooseLevelSplit(bars, candidates, levels, 1);
    // Class one gets a single border: bars report the first entry above the gap, spaces the last
    // one below it.
    if (g >= 0) (bars ? high : low) = bars ? g + 1 : g;
    return;
  }
  if (saturated) {
    SplitBySums(levels, sums, candidates, low, high, bars);
    return;
  }
  if (candidates.empty()) return;
  SplitAroundLargestGap(levels, largest, threshold, classOne, low, high, bars);
}

void OneD_Debluring::SplitBySums(const ContrastList& levels, const ContrastList& sums,
                                 const std::vector<std::pair<int, float>>& candidates, int& low, int& high,
                                 bool bars) const {
  const int g = ChooseLevelSplit(bars, candidates, levels, 2);
  const int size = levels.Size();
  // Largest level sum among the entries already cut off. The second border is accepted only above
  // it, so it cannot fall among sums that those entries reach.
  float reached = 0;
  const auto largestSum = [&](int from, int to) {
    float s = 0;
    for (int t = from; t <= to && t < size; ++t) s = std::max(s, m_bars[levels.entries[t].first].levelSum);
    return s;
  };
  if (g >= 0) {
    if (bars) {
      low = g;
      reached = largestSum(0, g);
    } else {
      high = g + 1;
      reached = largestSum(g + 1, size - 1);
    }
  }
  float largestSumGap = 0;
  for (float gap : sums.gaps) largestSumGap = std::max(largestSumGap, gap);
  float sumThreshold = std::max(2 * sums.typicalGap, static_cast<float>(kKeptGapShare) * largestSumGap);
  const float mean = bars ? (g < 0 ? MeanOfRange(levels, 0, size - 1) : MeanOfRange(levels, g + 1, size - 1))
                          : (g < 0 ? MeanOfRange(levels, 0, size - 1) : MeanOfRange(levels, 0, g));
  if (mean > 0 && !m_bars.empty()) {
    sumThreshold = std::max(sumThreshold,
                            static_cast<float>(MathUtils::trunc(m_bars[0].localModuleSize * m_levelFraction * mean)));
  }
  for (int t = 0; t < static_cast<int>(sums.gaps.size()); ++t) {
    // The first gap that qualifies wins, not the largest. Here t indexes the list of sums, whereas
    // the border taken from g indexes the list of levels, so the two borders cannot be compared
    // with each other.
    if (sums.gaps[t] > sumThreshold && sums.Value(t) > reached) {
      (bars ? high : low) = t + 1;
      return;
    }
  }
}

void OneD_Debluring::SplitAroundLargestGap(const ContrastList& levels, int largest, float threshold,
                                           const ClassLevels& classOne, int& low, int& high, bool bars) const {
  const int size = levels.Size();
  const int lastEntry = size - 1;
  int side = 0;
  int lo = 0;
  int right = lastEntry;
  for (int attempt = 0; attempt < 2 && side == 0; ++attempt) {
    // The second try helps only if half the largest gap exceeds the first threshold: fewer
    // neighbouring gaps then count, and the groups on either side can grow.
    const float gapThreshold = attempt == 0 ? threshold : levels.gaps[largest] / 2;
    const int left = FindLargestGapInRange(levels.gaps, 0, largest - 1, gapThreshold);
    lo = left >= 0 ? left + 1 : 0;
    const int r = FindLargestGapInRange(levels.gaps, largest + 1, lastEntry, gapThreshold);
    right = r >= 0 ? r : lastEntry;
    const int lower = largest - lo + 1;
    const int upper = right - largest;
    // The larger group must hold 45% of the entries to become the middle class. Take 10 bars with
    // the largest gap after entry 3 and no other: the groups hold 4 and 6, side becomes 1, low is
    // 3 and high stays -1.
    if (std::max(lower, upper) >= kSideShare * size) side = lower <= upper ? 1 : -1;
  }
  const auto beyond = [&](int t) { return bars ? levels.Value(t) > classOne.bar : levels.Value(t) < classOne.space; };
  int a = 0;
  int b = 0;
  // When the larger group is the upper one for spaces or the lower one for bars, size alone does
  // not decide. The group with more entries past the class one level becomes the middle class, and
  // a tie falls back to size.
  const bool counted = (!bars && side == 1) || (bars && side == -1);
  if (counted) {
    for (int t = lo; t <= largest; ++t) a += beyond(t) ? 1 : 0;
    for (int t = largest + 1; t <= right; ++t) b += beyond(t) ? 1 : 0;
  }
  const auto splitLow = [&] {
    low = lo - 1;
    high = largest + 1;
  };
  const auto splitHigh = [&] {
    low = largest;
    high = right + 1 < size ? right + 1 : -1;
  };
  if (counted && b < a) {
    splitLow();
  } else if (counted && b > a) {
    splitHigh();
  } else if (side == -1) {
    splitLow();
  } else if (side == 1) {
    splitHigh();
  }
}

// Gives two answers that must be read separately. Bar levels from 40 to 140 put the limit at 100:
// a wide mean of 110 with one-module peaks up to 90 sets both m_contrastFlag and the result, while
// a one-module peak of 105 leaves only the flag true. Without bar levels or wide bars the result
// is true and the flag false.
bool OneD_Debluring::CheckWideBarSaturation(const std::vector<OnedDeblurBar>& records) {
  m_contrastFlag = false;
  std::vector<float> wideBars;
  float oneModuleHighest = 0;
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    const OnedDeblurBar& e = records[i];
    // A count of 1 in either field keeps a bar out of the wide ones, even if the other field says
    // 2 or more.
    const bool wide = (e.count >= 2 || e.altCount >= 2) && e.count != 1 && e.altCount != 1;
    if (i % 2 == 0 && wide) wideBars.push_back(e.peakLevel);
    if (i % 2 == 0 && (e.count == 1 || e.altCount == 1) && !e.growMark) {
      oneModuleHighest = std::max(oneModuleHighest, e.peakLevel);
    }
  }
  std::sort(wideBars.begin(), wideBars.end());
  const int n = static_cast<int>(wideBars.size());
  float wideMean = n > 0 ? wideBars.front() : 255.0f;
  if (n > 0) {
    float sum = 0;
    int count = 0;
    for (int t = static_cast<int>(0.3 * n); t <= static_cast<int>(0.5 * n) && t < n; ++t) {
      sum += wideBars[t];
      ++count;
    }
    if (count > 0) wideMean = sum / static_cast<float>(count);
  }
  if (m_barLevels.empty() || wideBars.empty()) return true;
  const float lowest = m_barLevels.front().second;
  const float t = lowest + static_cast<float>(kWideTypicalShare) * (m_barLevels.back().second - lowest);
  m_contrastFlag = wideMean >= t;
  return oneModuleHighest <= t && wideMean >= t;
}

}  // namespace quorvex::qcr
