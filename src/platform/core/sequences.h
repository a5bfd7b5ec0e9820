#pragma once

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

namespace quorvex {

inline int Sum(std::span<const int> values) { return std::accumulate(values.begin(), values.end(), 0); }

// Of an even count, the larger of the two middle values; 0 for no values.
template <class T>
T UpperMedian(std::vector<T> values) {
  if (values.empty()) return 0;
  const auto median = values.begin() + std::ssize(values) / 2;
  std::ranges::nth_element(values, median);
  return *median;
}

}  // namespace quorvex
