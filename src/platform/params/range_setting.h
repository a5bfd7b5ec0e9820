#pragma once

#include <algorithm>
#include <climits>
#include <span>

namespace quorvex {

class KeyTable;

// An inclusive range of integers whose two ends must lie in 0..allowedMax. A plain value with a free `BindSetter`:
// ranges are held by value in the lists of their specification, so they need no settings base class. There is no
// setter for the maximum (`SetMaxValue`): the "Max" key is read through the int binding, and no code sets a maximum
// otherwise.
class QV_RangeSetting {
 public:
  constexpr QV_RangeSetting(int min = 0, int max = INT_MAX, int allowedMax = INT_MAX)
      : m_min(min), m_max(max), m_allowedMax(allowedMax) {}

  int GetMinValue() const { return m_min; }
  int GetMaxValue() const { return m_max; }
  // Refuses a minimum above the maximum.
  int SetMinValue(int min);
  bool Contains(int value) const { return m_min <= value && value <= m_max; }
  bool operator==(const QV_RangeSetting&) const = default;

  friend void BindSetter(KeyTable& keys, QV_RangeSetting& range);

 private:
  int m_min;
  int m_max;
  int m_allowedMax;
};

// An empty list of ranges accepts every value.
inline bool PassesRanges(std::span<const QV_RangeSetting> ranges, int value) {
  return ranges.empty() || std::ranges::any_of(ranges, [value](const auto& range) { return range.Contains(value); });
}

}  // namespace quorvex
