#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "symbology/twod/deblur/profile_statistics.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<int> PositionsOf(const TransitionList& transitions) {
  std::vector<int> positions;
  for (const Transition& t : transitions) positions.push_back(t.position);
  return positions;
}

TEST(ProfileStatistics, FindPeaksAndValleysByHeightAndSpacing) {
  TransitionList peaks, valleys;
  FindPeaksAndValleys(std::vector{0, 10, 0}, 5, peaks, valleys, 0);
  EXPECT_THAT(peaks, IsEmpty());

  FindPeaksAndValleys(std::vector{0, 10, 0, 10, 0, 0}, 5, peaks, valleys, 0);
  EXPECT_THAT(peaks, ElementsAre(Transition{1, 10}, Transition{3, 10}));
  EXPECT_THAT(valleys, ElementsAre(Transition{2, -10}));

  // With modules of 10 pixels, extrema 2 pixels apart are one blurred extremum; those 10 apart are two.
  const std::vector<int> profile{0, 50, 0, 50, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0};
  peaks.clear();
  valleys.clear();
  FindPeaksAndValleys(profile, 5, peaks, valleys, 10);
  EXPECT_THAT(PositionsOf(peaks), ElementsAre(1, 11, 21));
}

TEST(ProfileStatistics, SmoothProfile3CopesWithShortProfiles) {
  EXPECT_THAT(SmoothProfile3(std::vector<int>{}), IsEmpty());
  EXPECT_THAT(SmoothProfile3(std::vector{4}), ElementsAre(12, 12));
  EXPECT_THAT(SmoothProfile3(std::vector{1, 2, 3, 4}), ElementsAre(3, 6, 9, 12));
  EXPECT_THAT(SmoothProfile3(std::vector{2'000'000'000, 2'000'000'000, 2'000'000'000}),
              ElementsAre(2147483647, 2147483647, 2147483647));
}

TEST(ProfileStatistics, FillTransitionGapsByTheModulesMissing) {
  struct Case {
    int last;
    std::vector<int> positions;
  };
  const Case kCases[] = {
      {20, {0, 10, 20}}, {30, {0, 10, 20, 30}}, {40, {0, 10, 20, 30, 40}}, {50, {0, 50}}, {15, {0, 15}}};
  for (const Case& c : kCases) {
    TransitionList transitions{{0, -5}, {c.last, -5}};
    FillTransitionGaps(transitions, {}, 0, c.last, 10);
    EXPECT_THAT(PositionsOf(transitions), testing::ContainerEq(c.positions)) << c.last;
  }
  // A found transition of the other kind nearby blocks a filling; one that was filled in itself does not.
  TransitionList blocked{{0, -5}, {20, -5}};
  FillTransitionGaps(blocked, {{11, 7}}, 0, 20, 10);
  EXPECT_THAT(PositionsOf(blocked), ElementsAre(0, 20));
  // Two candidates go in together or not at all; three are never blocked.
  TransitionList pair{{0, -5}, {30, -5}};
  FillTransitionGaps(pair, {{19, 7}}, 0, 30, 10);
  EXPECT_THAT(PositionsOf(pair), ElementsAre(0, 30));
  TransitionList three{{0, -5}, {40, -5}};
  FillTransitionGaps(three, {{21, 7}}, 0, 40, 10);
  EXPECT_THAT(PositionsOf(three), ElementsAre(0, 10, 20, 30, 40));
  TransitionList unblocked{{0, -5}, {20, -5}};
  FillTransitionGaps(unblocked, {{11, 0}}, 0, 20, 10);
  EXPECT_THAT(PositionsOf(unblocked), ElementsAre(0, 10, 20));
  // One more before the first and after the last, where the ends leave room for one.
  TransitionList ends{{14, -5}, {24, -5}};
  FillTransitionGaps(ends, {}, 0, 38, 10);
  EXPECT_THAT(PositionsOf(ends), ElementsAre(4, 14, 24, 33));
  TransitionList none;
  FillTransitionGaps(none, {}, 0, 100, 10);
  EXPECT_THAT(none, IsEmpty());
}

TEST(ProfileStatistics, SpacingEstimatesDropGapsThatStandOut) {
  // Modules of 10 with one missing boundary (a gap of 20).
  const TransitionList transitions{{0, 1}, {10, 1}, {20, 1}, {30, 1}, {50, 1}, {60, 1}, {70, 1}};
  EXPECT_FLOAT_EQ(EstimateSpacingTrimLarge(transitions), 10.0f);
  EXPECT_FLOAT_EQ(EstimateSpacingTrimBoth(transitions), 10.0f);
  EXPECT_FLOAT_EQ(EstimateSpacingTrimLarge({}), -1.0f);
  EXPECT_FLOAT_EQ(EstimateSpacingTrimBoth({{5, 1}}), 0.0f);
  // A doubled transition (a gap of 3) is dropped only by the estimate that trims both ends.
  const TransitionList doubled{{0, 1}, {3, 1}, {13, 1}, {23, 1}, {33, 1}, {43, 1}};
  EXPECT_FLOAT_EQ(EstimateSpacingTrimBoth(doubled), 10.0f);
  EXPECT_FLOAT_EQ(EstimateSpacingTrimLarge(doubled), 8.6f);
}

TEST(ProfileStatistics, DeviationIsAroundTheRangesMeanOnlyForAPositiveReference) {
  const std::vector<int> values{1, 2, 3};
  EXPECT_FLOAT_EQ(StdDevOfRange(values, 0, 3, 5.0f), std::sqrt(2.0f / 3.0f));
  EXPECT_FLOAT_EQ(StdDevOfRange(values, 0, 3, -1.0f), std::sqrt(29.0f / 3.0f));
  EXPECT_FLOAT_EQ(StdDevOfRange(values, 1, 3, 0.0f), std::sqrt(13.0f / 2.0f));
}

TEST(ProfileStatistics, RobustMeansOfFewValues) {
  EXPECT_FLOAT_EQ(TrimmedMean(std::vector<float>{}), 0.0f);
  EXPECT_FLOAT_EQ(TrimmedMean(std::vector{7.5f}), 7.5f);
  EXPECT_NEAR(TrimmedMean(std::vector{6.0f, 6.1f, 5.9f, 6.0f, 12.0f}), 6.0f, 0.01f);
  EXPECT_FLOAT_EQ(RobustMeanOfPositives(std::vector{0.0f, -1.0f}), -1.0f);
  EXPECT_FLOAT_EQ(RobustMeanOfPositives(std::vector{3.0f, 0.0f}), 3.0f);
  EXPECT_NEAR(RobustMeanOfPositives(std::vector{5.0f, 5.1f, 4.9f, 5.0f, 5.05f}), 5.01f, 0.01f);
  EXPECT_FLOAT_EQ(TrimmedGapMean(std::vector{9}), -1.0f);
  EXPECT_NEAR(TrimmedGapMean(std::vector{9, 10, 10, 11, 10, 30}), 10.0f, 0.01f);
  // 13 stands out and is dropped in the loop; it is also above 1.2 times the mean of the rest, so the end leaves it
  // out.
  EXPECT_FLOAT_EQ(TrimmedGapMean(std::vector{10, 10, 10, 10, 13}), 10.0f);
}

TEST(ProfileStatistics, MeanValleyWidthCountsOnlyValleysNarrowerThanAModule) {
  const std::vector<int> profile{100, 100, 50, 0, 50, 100, 100, 100, 100, 100, 90, 0, 0, 0, 0, 0, 0, 0, 90, 100};
  const TransitionList valleys{{3, -100}, {14, -100}};
  EXPECT_FLOAT_EQ(MeanValleyWidth(profile, valleys, 0, 19, 4), 2.0f);
  EXPECT_FLOAT_EQ(MeanValleyWidth(profile, valleys, 10, 19, 4), 0.0f);
  // A shoulder a quarter of the depth above the valley is above the fifth that still counts as the valley.
  EXPECT_FLOAT_EQ(MeanValleyWidth(std::vector{100, 100, 25, 0, 25, 100, 100}, {{3, -100}}, 0, 6, 4), 2.0f);
}

}  // namespace
}  // namespace quorvex::qcr
