#pragma once

#include <array>

namespace quorvex::qcr {

// +1 when the first half of a line carries clearly more bars than the second, -1 the other way round, else 0.
inline int HeavierHalf(const std::array<float, 2>& ratios, float margin = 0.0f) {
  constexpr float kClearFactor = 1.5f;
  if (ratios[0] > kClearFactor * ratios[1] + margin) return 1;
  return ratios[1] > kClearFactor * ratios[0] + margin ? -1 : 0;
}

// The same for any difference.
inline int FullerHalf(const std::array<float, 2>& ratios) { return (ratios[0] > ratios[1]) - (ratios[1] > ratios[0]); }

// Margins for the outside of a line: while looking for the bound, and once a search has closed in on it.
constexpr float kCoarseBiasMargin = 0.08f;
constexpr float kFineBiasMargin = 0.02f;

// The two half ratios of a line that runs through solid bar colour add up to more than this.
constexpr float kSolidRatioSum = 1.6f;

}  // namespace quorvex::qcr
