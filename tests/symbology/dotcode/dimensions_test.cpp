#include <gtest/gtest.h>

#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

TEST(DotCodeDimensions, TakesTheCountedOrTheMeasuredSizeOfAnOddSum) {
  struct Case {
    DotGridSize counted, measured;
    std::optional<std::pair<int, int>> expected;
  };
  const Case kCases[] = {
      {{15, 10}, {21, 14}, std::pair{15, 10}},  // counted, odd sum
      {{16, 10}, {21, 14}, std::pair{21, 14}},  // even sum: measured
      {{16, 10}, {20, 14}, std::nullopt},       // neither odd
      {{4, 11}, {21, 14}, std::pair{21, 14}},   // a side below 5 does not count
      {{21, 14}, {4, 11}, std::pair{21, 14}},
      {{-1, -1}, {5, 4}, std::nullopt},  // no corners, measured side below 5
      {{-1, -1}, {5, 6}, std::pair{5, 6}},
      {{6850, 5}, {21, 14}, std::nullopt},  // too large: no fallback to the measured size
      {{500, 401}, {21, 14}, std::nullopt},
      {{6848, 29}, {21, 14}, std::pair{6848, 29}},
  };
  for (const auto& [counted, measured, expected] : kCases) {
    const auto dimensions = SettleDotCodeDimensions(counted, measured);
    ASSERT_EQ(dimensions.has_value(), expected.has_value()) << counted.columns << "x" << counted.rows;
    if (dimensions) {
      EXPECT_EQ(std::pair(dimensions->columns, dimensions->rows), *expected);
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
