/*
 * Weighs what the blurred profile shows about single elements of a linear symbol and steps their
 * module counts by it. The index gives the colour, even for bars and odd for spaces, and the last
 * record closes the list without being an element. Isolation, peak level and edge spread are
 * judged without changing the records. TryStepElementCount guards a count change and passes it to
 * StepElementCount, which can keep two rival counts in one record. An inner edge pair found in the
 * gradient blocks a shrink there and a boundary move in TrimElementBoundary.
 */
#include "symbology/oned/deblur/element_evidence.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {

namespace {

// Neighbours closer than this many modules leave no room for the element to be wider than it looks.
constexpr double kIsolationDistance = 1.3;
// A level window shorter than this many elements tells nothing about the contrast and counts as weak.
constexpr int kShortWindowSpan = 5;
// The window starts this many elements before k. With the length below, it holds 20 records, both
// ends counted, or fewer in a short list.
constexpr int kWeakWindowReach = 9;
constexpr int kWeakWindowLength = 19;
constexpr int kClassWindowReach = 15;
constexpr int kClassWindowLength = 30;
// Elements tried on either side beyond the window while a class is still short of levels.
constexpr int kClassGrowSteps = 15;
constexpr size_t kClassMinimum = 3;
// Levels that close together do not tell the classes apart.
constexpr float kClassLevelMargin = 5.0f;
// Inner edge pairs: steps of the gradient that count as an edge inside an element.
constexpr double kInnerEdgeStep = 30.0;

// The closing record is left out, so loops up to this bound visit elements alone.
int ElementsOf(const std::vector<OnedDeblurBar>& records) { return static_cast<int>(records.size()) - 1; }

struct MeanAndDeviation {
  float mean = 0;
  float deviation = 0;
};

// The deviation is the mean absolute one, not the standard deviation. The list must not be empty,
// because both sums are divided by its size.
MeanAndDeviation Describe(const std::vector<float>& levels) {
  MeanAndDeviation result;
  for (float v : levels) result.mean += v;
  result.mean /= static_cast<float>(levels.size());
  for (float v : levels) result.deviation += std::fabs(v - result.mean);
  result.deviation /= static_cast<float>(levels.size());
  return result;
}

}  // namespace

int CountOf(const OnedDeblurBar& record) { return record.count != 0 ? record.count : record.assignedCount; }

// A bias of 2 turns a width of 10 into 11 for a bar and 9 for a space.
float BiasedWidth(const OnedDeblurBar& record, bool bar, float widthBias) {
  return static_cast<float>(record.Width()) + (bar ? 0.5f : -0.5f) * widthBias;
}

// A neighbour outside the list does not crowd, so an end element is judged by its one neighbour.
bool IsElementIsolated(const std::vector<OnedDeblurBar>& records, int k, int extraSpread) {
  const int n = ElementsOf(records);
  const OnedDeblurBar& e = records[k];
  for (int j : {k - 1, k + 1}) {
    if (j < 0 || j >= n) continue;
    const OnedDeblurBar& other = records[j];
    const float d = static_cast<float>(std::fabs(other.centre - e.centre) + extraSpread);
    if (d < kIsolationDistance * e.localModuleSize) return false;
    // For a fixed neighbour, its half width is known and comes off the distance. With modules of 4
    // and centres 7 apart, the first test passes (7 against 5.2), but a fixed neighbour of three
    // modules leaves 7 - 6 = 1, less than half a module, so k is crowded.
    if (other.fixed && d - CountOf(other) * other.localModuleSize * 0.5 < 0.5 * e.localModuleSize) return false;
  }
  return true;
}

bool IsElementLevelWeak(const std::vector<OnedDeblurBar>& records, int k, float fraction) {
  const int n = ElementsOf(records);
  int start = std::max(0, k - kWeakWindowReach);
  const int end = std::min(start + kWeakWindowLength, n - 1);
  // Near the right end the window slides back to keep its length: of 60 elements, k = 55 is judged
  // by 40 to 59.
  start = std::max(0, end - kWeakWindowLength);
  if (end - start <= kShortWindowSpan) return true;
  float highestBar = 0;
  float lowestSpace = 255.0f;
  for (int i = start; i <= end; ++i) {
    if (i % 2 == 0) {
      highestBar = std::max(highestBar, records[i].peakLevel);
    } else {
      lowestSpace = std::min(lowestSpace, records[i].peakLevel);
    }
  }
  const float t = (highestBar - lowestSpace) * fraction;
  const float level = records[k].peakLevel;
  // Bars peak high and spaces low. With a highest bar of 200, a lowest space of 40 and a fraction
  // of 0.5, the limit is 80: a bar at 110 is weak, being 70 above the space, while a space at 110
  // is not, being 90 below the bar.
  return k % 2 == 1 ? highestBar - level <= t : !(level - lowestSpace > t);
}

// Compares the peak level of k with those of one-module and wider elements of its colour nearby.
// Returns 1 for one module, 2 for wider and 0 when the levels do not decide.
int OneD_Debluring::ClassifyElementByLevel(const std::vector<OnedDeblurBar>& records, int k, float tolerance) const {
  const bool bar = k % 2 == 0;
  if (!bar && !m_classifySpaces) return 0;
  const int n = ElementsOf(records);
  int start = std::max(0, k - kClassWindowReach);
  int end = std::min(start + kClassWindowLength, n - 1);
  start = std::max(0, end - kClassWindowLength);
  std::vector<float> ones;  // one-module elements, the fixed ones first
  std::vector<float> loose;
  std::vector<float> wide;
  // Element k must not vote on itself, and preset counts, such as those of split parts, are no
  // evidence of width.
  const auto sameKind = [&](int j) { return j != k && j % 2 == k % 2 && !records[j].countPreset; };
  for (int j = start; j <= end; ++j) {
    if (!sameKind(j)) continue;
    // During the run repair the primary counts are still cleared, so the assigned counts stand in for them.
    const int c = CountOf(records[j]);
    if (c == 1) (records[j].fixed ? ones : loose).push_back(records[j].peakLevel);
    if (c > 1) wide.push_back(records[j].peakLevel);
  }
  // Counts that are not fixed join the one-module class just when the fixed ones are too few to
  // describe it.
  if (ones.size() < kClassMinimum) ones.insert(ones.end(), loose.begin(), loose.end());
  // Moves outwards one element on both sides per step and feeds only a class that is still short.
  for (int step = 0; step < kClassGrowSteps && (ones.size() < kClassMinimum || wide.size() < kClassMinimum); ++step) {
    for (int j : {start - 1 - step, end + 1 + step}) {
      if (j < 0 || j >= n || !sameKind(j)) continue;
      const int c = CountOf(records[j]);
      if (ones.size() < kClassMinimum && c == 1) {
        ones.push_back(records[j].peakLevel);
      } else if (wide.size() < kClassMinimum && c > 1) {
        wide.push_back(records[j].peakLevel);
      }
    }
  }
  if (ones.size() < kClassMinimum || wide.size() < kClassMinimum) return 0;
  const MeanAndDeviation a = Describe(ones);
  const MeanAndDeviation b = Describe(wide);
  const float g = records[k].peakLevel;
  const float d = std::fabs(a.mean - b.mean);
  // Near the top of the level range both classes run together, so a level above the narrow mean
  // proves nothing.
  if (b.mean >= 250.0f && a.mean >= 210.0f && g > a.mean) return 0;
  // Blur keeps narrow spaces from reaching down as far as wide ones. Means in the opposite order
  // cannot serve as a scale.
  if (!bar && b.mean > a.mean) return 0;
  if (bar && a.mean > 100.0f && b.mean > 100.0f && d < 15.0f &&
      ((a.mean < 150.0f && b.mean < 150.0f) || (a.mean > 190.0f && b.mean > 190.0f))) {
    return 0;
  }
  if (d <= kClassLevelMargin) return 0;
  // A level on the far side of the narrow mean, away from the wide class, needs no further test.
  if (bar ? g < a.mean : g > a.mean) return 1;
  if (bar ? g > b.mean + b.deviation / 2 : g < b.mean - b.deviation / 2) return 2;
  // Between the means, the classes must stand clear of their own scatter: means 80 apart allow
  // deviations that add up to less than 48.
  if (!(0.6f * d > a.deviation + b.deviation)) return 0;
  int answer;
  float distance;
  // The nearer mean wins, and a tie goes to the wide class. For a bar at 180 between means of 120
  // and 200, the distance to the wide mean is 20 of 80, or 0.25, so the answer is 2 if the
  // tolerance is at least that and 0 otherwise.
  if (bar) {
    answer = b.mean - g <= g - a.mean ? 2 : 1;
    distance = answer == 2 ? b.mean - g : g - a.mean;
  } else {
    answer = g - b.mean > a.mean - g ? 1 : 2;
    distance = answer == 1 ? a.mean - g : g - b.mean;
  }
  return std::fabs(distance) / d <= tolerance ? answer : 0;
}

// Follows the gradient from both edges of k outwards into the neighbours and adds half the run
// length, rounded down, where it turns back or flattens out. A walk that meets the opposite sign
// or the end of its range adds nothing.
int OneD_Debluring::MeasureEdgeSpread(const std::vector<OnedDeblurBar>& records, int k) const {
  const std::span<const double> g = Gradient();
  const int size = static_cast<int>(g.size());
  const int n = ElementsOf(records);
  const bool bar = k % 2 == 0;
  const auto inside = [size](int i) { return i >= 0 && i < size; };
  int total = 0;
  if (k > 0) {
    const OnedDeblurBar& left = records[k - 1];
    const int s = left.savedStartPixel;
    const int e = left.savedEndPixel;
    if (inside(e) && inside(e - 1)) {
      int run = 1;
      double previous = g[e - 1] - g[e];
      for (int i = e - 1; i >= s + 2 && inside(i + 1) && inside(i); --i) {
        if (bar ? g[i] < 0 : g[i] > 0) break;
        const double step = g[i] - g[i + 1];
        const bool turns = bar ? step > 0 : step < 0;
        if ((turns || std::fabs(step) < 0.2 * std::fabs(previous)) && std::fabs(previous) > 1.0) {
          total += run / 2;
          break;
        }
        ++run;
        previous = step;
      }
    }
  }
  if (k + 1 < n) {
    const OnedDeblurBar& right = records[k + 1];
    const int s = right.savedStartPixel;
    const int e = right.savedEndPixel;
    if (inside(s) && inside(s + 1)) {
      int run = 1;
      double previous = g[s + 1] - g[s];
      for (int i = s + 1; i <= e - 2 && inside(i); ++i) {
        if (bar ? g[i] > 0 : g[i] < 0) break;
        const double step = g[i] - g[i - 1];
        const bool turns = bar ? step < 0 : step > 0;
        // Flat means a step below a fifth of the one before. Right of a bar, gradients of -10, -6,
        // -3 and -2.9 give steps of 4, 3 and 0.1; the walk stops with a run of 3 and adds 1.
        if (turns || std::fabs(step) < 0.2 * std::fabs(previous)) {
          total += run / 2;
          break;
        }
        ++run;
        previous = step;
      }
    }
  }
  return total;
}

// Looks for the first two prominent extremes of the gradient strictly inside the record. Both
// outputs stay -1 on failure.
bool OneD_Debluring::FindInnerEdgePair(const OnedDeblurBar& record, float levelLimit, float minProminence, int& a,
                                       int& b) const {
  a = b = -1;
  const std::span<const double> g = Gradient();
  const int size = static_cast<int>(g.size());
  // A steepness of 80 asks for a prominence of 10; at 60 the formula gives 0 and minProminence
  // takes over.
  const double p = std::max(m_edgeSteepness * 0.5 - 30.0, static_cast<double>(minProminence));
  const int first = record.startPixel + 1;
  const int last = std::min(record.endPixel - 1, size - 2);
  if (first < 1 || first > last) return false;
  std::vector<int> accepted;
  int anchor = first - 1;
  int candidate = first;
  int follower = candidate + 1;
  while (candidate <= last && follower < size) {
    const double toAnchor = g[candidate] - g[anchor];
    const double toFollower = g[candidate] - g[follower];
    const bool extremum = (toAnchor > 0 && toFollower > 0) || (toAnchor < 0 && toFollower < 0);
    const bool steep = std::max(std::fabs(toAnchor), std::fabs(toFollower)) >= kInnerEdgeStep;
    // A candidate that does not stand out from the anchor gives way to the follower. One that does
    // waits while the follower moves on, until the drop behind it is large enough too.
    if (!extremum || std::fabs(toAnchor) < p) {
      candidate = follower;
      follower = candidate + 1;
    } else if (std::fabs(toFollower) < p || !steep) {
      ++follower;
    } else {
      accepted.push_back(candidate);
      anchor = candidate;
      candidate = follower;
      follower = candidate + 1;
    }
  }
  if (accepted.size() < 2) return false;
  const double va = g[accepted[0]];
  const double vb = g[accepted[1]];
  // Two extremes of one sign pass only if the weaker is almost flat: with a limit of 4, values of
  // 40 and 3 pass, 40 and 10 do not.
  if ((va > 0) == (vb > 0)) {
    const double weaker = va > 0 ? std::min(va, vb) : std::max(va, vb);
    if (std::fabs(weaker) > levelLimit) return false;
  }
  a = accepted[0];
  b = accepted[1];
  return true;
}

void OneD_Debluring::TrimElementBoundary(std::vector<OnedDeblurBar>& records, int k) const {
  OnedDeblurBar& e = records[k];
  int a = -1;
  int b = -1;
  if (FindInnerEdgePair(e, 4.0f, 0.2f, a, b) && a > 0 && b > 0) return;
  const std::span<const double> g = Gradient();
  const int size = static_cast<int>(g.size());
  const auto inside = [size](int i) { return i >= 0 && i < size; };
  if (!inside(e.startPixel) || !inside(e.endPixel) || !inside(e.savedStartPixel) || !inside(e.savedEndPixel)) return;
  const int margin = e.assignedCount >= 4 ? 3 : 2;
  // An element too narrow to have samples between the margins keeps -1 here and is left unchanged.
  double strongest = -1.0;
  for (int i = e.startPixel + margin; i < e.endPixel - margin; ++i) strongest = std::max(strongest, std::fabs(g[i]));
  if (strongest < std::min(0.28 * std::fabs(g[e.startPixel] - g[e.endPixel]), 12.0)) return;
  const double gs = g[e.savedStartPixel];
  const double ge = g[e.savedEndPixel];
  if ((gs > 0) == (ge > 0)) return;
  std::vector<int> fromStart;
  std::vector<int> fromEnd;
  bool otherSign = false;
  // Gathers samples about as steep as the start edge within its run of equal sign. Only if there
  // are none does the next run supply matches for the end edge.
  for (int i = e.savedStartPixel + 1; i < e.savedEndPixel; ++i) {
    const bool startSign = (g[i] > 0) == (gs > 0);
    if (!otherSign && startSign) {
      if (std::fabs(std::fabs(g[i]) - std::fabs(gs)) <= 1.0) fromStart.push_back(i);
      continue;
    }
    if (!otherSign) {
      if (!fromStart.empty()) break;
      otherSign = true;
    }
    if (startSign) break;
    if (std::fabs(std::fabs(g[i]) - std::fabs(ge)) <= 1.0) fromEnd.push_back(i);
  }
  const bool movesStart = !fromStart.empty();
  const std::vector<int>& samples = movesStart ? fromStart : fromEnd;
  const int anchor = movesStart ? e.savedEndPixel : e.savedStartPixel;
  int chosen = 0;
  double best = 100.0;
  for (int s : samples) {
    // Prefers the width nearest the assigned count. For two modules of 4 and an end at 50, sample
    // 43 (1.75 modules) beats 40 (2.5).
    const double difference = std::fabs(std::abs(anchor - s) / e.localModuleSize - e.assignedCount);
    if (difference < best) {
      best = difference;
      chosen = s;
    }
  }
  if (chosen == 0) return;
  const int n = ElementsOf(records);
  if (movesStart) {
    // Shifts of up to one module are ignored. The neighbour's boundary moves along, so the two
    // records neither overlap nor leave a gap.
    if (k > 0 && std::abs(chosen - e.startPixel + 1) > e.localModuleSize) {
      e.startPixel = chosen + 1;
      records[k - 1].endPixel = chosen;
    }
  } else if (k < n - 1 && std::abs(e.endPixel - chosen) > e.localModuleSize) {
    e.endPixel = chosen;
    records[k + 1].startPixel = chosen + 1;
  }
}

// Steps the count picked by pairIndex; the other pair is its rival, with 0 for none. Without
// commit, a target that does not fit the measured width is refused.
bool OneD_Debluring::StepElementCount(std::vector<OnedDeblurBar>& records, int k, int pairIndex, bool binary, bool grow,
                                      bool shrink, bool commit) const {
  OnedDeblurBar& e = records[k];
  int& chosenCount = pairIndex == 0 ? e.count : e.altCount;
  float& chosenWidth = pairIndex == 0 ? e.countWidth : e.altWidth;
  int& otherCount = pairIndex == 0 ? e.altCount : e.count;
  float& otherWidth = pairIndex == 0 ? e.altWidth : e.countWidth;
  const int c = chosenCount;
  // In binary mode the target is 3 or 1, with nothing between.
  const int target = grow ? (binary ? 3 : c + 1) : shrink ? (binary ? 1 : c - 1) : c;
  if (target == 0) return false;
  const double ratio = (e.endPos - e.startPos) / e.localModuleSize;
  const double tolerance = binary ? 1.2 : m_readingMode == 3 ? 0.8 : 0.85;
  bool fits = std::fabs(ratio - target) <= tolerance;
  for (int j : {k - 1, k + 1}) {
    // A neighbour with two rival counts leaves the shared edge in doubt, so the measured width
    // cannot speak against the step.
    if (j >= 0 && j < static_cast<int>(records.size()) && records[j].count > 0 && records[j].altCount > 0) fits = true;
  }
  if (!commit && !fits) return false;
  if (otherCount == 0) {
    if (!fits) {
      // A forced step keeps the old count as the rival. With a width of 2.1 modules and a
      // tolerance of 0.85, growing from 2 to 3 misses by 0.9, so 2 and 3 both remain.
      otherCount = chosenCount;
      otherWidth = chosenWidth;
    }
    chosenCount = target;
  } else if (otherCount == target) {
    // The step lands on the rival, so both pairs agree and one is enough.
    e.count = otherCount;
    e.countWidth = otherWidth;
    e.altCount = 0;
    e.altWidth = 0;
  } else if (c == 2 && shrink && commit && fits) {
    e.count = target;
    e.countWidth = static_cast<float>(e.endPos - e.startPos);
    e.altCount = 0;
    e.altWidth = 0;
  } else {
    chosenCount = target;
  }
  if (grow) e.lastStep = 1;
  if (shrink) e.lastStep = -1;
  return true;
}

bool OneD_Debluring::TryStepElementCount(bool grow, bool shrink, std::vector<OnedDeblurBar>& records, int k, int count,
                                         bool binary, bool skipInnerTest, bool commit) const {
  if (!grow && !shrink) return false;
  OnedDeblurBar& e = records[k];
  // Two-width symbols hold 1 or 3 here, so a 2 stands for the wide count.
  if (binary && count == 2) count = 3;
  const int pairIndex = e.altCount == count ? 1 : 0;
  const int c = pairIndex == 0 ? e.count : e.altCount;
  if (!binary) {
    const int stepped = grow ? c + 1 : c - 1;
    if (stepped == 0 || (stepped == 1 && e.keepWide)) return false;
  } else if (shrink && e.keepWide) {
    return false;
  }
  if (shrink && !skipInnerTest) {
    int a = -1;
    int b = -1;
    if (FindInnerEdgePair(e, 3.0f, 2.0f, a, b) && a >= 0 && b >= 0) {
      // The pair stays in the record for SplitAtInnerEdges, and its flag also blocks later
      // shrinks, unless the caller skips this test.
      e.innerEdgeA = a;
      e.innerEdgeB = b;
      e.hasInnerPair = true;
    }
    if (e.hasInnerPair) return false;
  }
  return StepElementCount(records, k, pairIndex, binary, grow, shrink, commit);
}

}  // namespace quorvex::qcr
