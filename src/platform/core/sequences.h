#pragma once

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

// The platform layer's containers are the standard ones: a `QVVector` or a `QVArray` is a std::vector here, and one
// that is shared is held through a QVRef or kept by value in its owner.
namespace quorvex {

// The platform's array types are std::vector: a `QVArray` (and a `QVArrayRef` or `QVRef` to one) is a vector held by
// value, `QVVector` is a vector too (held by a QVRef where a list is shared), and ByteArray is a vector of bytes. A new
// zero-filled array is a vector of n zeros. The fixed-width words `uint32` and `uint64` are std::uint32_t and
// std::uint64_t.

inline int Sum(std::span<const int> values) { return std::accumulate(values.begin(), values.end(), 0); }

// Orders (position, count) peaks of a histogram by count, largest first.
inline bool ComparePeaksByCount(const std::pair<int, int>& a, const std::pair<int, int>& b) {
  return a.second > b.second;
}

// Of an even count, the larger of the two middle values; 0 for no values.
template <class T>
T UpperMedian(std::vector<T> values) {
  if (values.empty()) return 0;
  const auto median = values.begin() + std::ssize(values) / 2;
  std::ranges::nth_element(values, median);
  return *median;
}

}  // namespace quorvex
