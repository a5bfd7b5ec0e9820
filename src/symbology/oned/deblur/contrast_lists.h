#pragma once

#include <vector>

#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {

// The levels or level sums of one kind of element within one module class, sorted ascending, with the gap from each
// entry to the next (0 for the last), the mean gap without the two largest and the mean of the middle entries.
struct ContrastList {
  std::vector<IndexedLevel> entries;
  std::vector<float> gaps;
  float typicalGap = -1.0f;
  float typicalValue = -1.0f;

  int Size() const { return static_cast<int>(entries.size()); }
  float Value(int t) const { return entries[t].second; }
};

ContrastList MakeContrastList(std::vector<IndexedLevel> entries);

// The typical bar and space levels of the one-module class.
struct ClassLevels {
  float bar = -1.0f;
  float space = -1.0f;
};

// The index of the largest gap above `threshold` in first..last, the first of equals; -1 when none.
int FindLargestGapInRange(const std::vector<float>& gaps, int first, int last, float threshold);

// The mean of the values from entry trunc(n x low) to trunc(n x high) of a sorted list; -1 when none lies there.
float QuantileMeanOfPairs(const std::vector<IndexedLevel>& sorted, float low, float high);

bool CompareLevelPairsAscending(const IndexedLevel& a, const IndexedLevel& b);

}  // namespace quorvex::qcr
