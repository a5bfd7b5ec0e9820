#include "symbology/dpm/band_candidates.h"

#include <gtest/gtest.h>

namespace quorvex::qcr::dpm {
namespace {

TEST(DpmBandCandidates, ValleysPairAcrossAWeakPeak) {
  // Peaks at 0, 4 and 8 (200, 120, 200): the valleys at 2 and 6 are the rim of one dot with a lighter centre.
  std::vector<double> profile{200, 120, 50, 90, 120, 90, 50, 120, 200, 120, 50, 60};
  const std::vector<int> peaks{0, 4, 8};
  const std::vector<int> valleys{2, 6, 10};
  ExtremaPairDecision decision;
  ASSERT_TRUE(ClassifyCandidateByExtrema(profile, peaks, valleys, 0, 100, decision));
  EXPECT_EQ(decision.kind, 1);
  EXPECT_EQ(decision.firstPosition, 2);
  EXPECT_EQ(decision.secondPosition, 6);
  EXPECT_EQ(decision.secondNotBrighter, 1);
  ASSERT_TRUE(ClassifyCandidateByExtrema(profile, peaks, valleys, 1, 100, decision));
  EXPECT_EQ(decision.firstIndex, 0);
  EXPECT_EQ(decision.secondIndex, 1);
  EXPECT_FALSE(ClassifyCandidateByExtrema(profile, peaks, valleys, 2, 100, decision));  // no peak after 10
  // The partner would lie outside the candidate list.
  EXPECT_FALSE(ClassifyCandidateByExtrema(profile, peaks, {2}, 0, 100, decision));

  profile[4] = 195;  // peaks of nearly equal height: a single valley
  ASSERT_TRUE(ClassifyCandidateByExtrema(profile, peaks, valleys, 0, 100, decision));
  EXPECT_EQ(decision.kind, 0);
  EXPECT_EQ(decision.firstPosition, 2);
}

TEST(DpmBandCandidates, RegularRunsRestartFromTheLastPosition) {
  const std::vector<int> positions{0, 10, 20, 30, 40, 55, 57, 67, 77, 87, 97};
  EXPECT_EQ(SplitIntoRegularRuns(positions, 0, 100),
            (std::vector<std::vector<int>>{{0, 10, 20, 30, 40}, {57, 67, 77, 87, 97}}));
  EXPECT_EQ(SplitIntoRegularRuns(positions, 0, 45), (std::vector<std::vector<int>>{{0, 10, 20, 30, 40}}));
}

// Dark dots of 6 pixels on a pitch of 10, from 2 to 7 in both directions, on a light surface.
QVMatrix BandCandidatesDots() {
  QVMatrix image(60, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) image.at(x, y) = x % 10 >= 2 && x % 10 <= 7 && y % 10 >= 2 && y % 10 <= 7 ? 30 : 200;
  }
  return image;
}

TEST(DpmBandCandidates, PairBoundsWidenToTheLightRowsAroundTheDot) {
  const QVMatrix image = BandCandidatesDots();
  ExtremaPairDecision decision{.kind = 1, .firstPosition = 3, .secondPosition = 6};
  ExtendBandBoundsByProfile(image, decision, 0, 59, 1, {0, 59, 0, 59}, 10);
  EXPECT_EQ(decision.firstPosition, 1);
  EXPECT_EQ(decision.secondPosition, 8);
  ExtremaPairDecision single{.kind = 0, .firstPosition = 3};
  ExtendBandBoundsByProfile(image, single, 0, 59, 1, {0, 59, 0, 59}, 10);
  EXPECT_EQ(single.firstPosition, 3);
}

TEST(DpmBandCandidates, MidlinesWinWhenThePositionsCrossTheDots) {
  const QVMatrix image = BandCandidatesDots();
  EXPECT_EQ(SelectMidLinesByContrast(image, {5, 15, 25, 35}, 0, 0, 59, 0), (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(SelectMidLinesByContrast(image, {0, 10, 20}, 0, 0, 59, 0).empty());
}

TEST(DpmBandCandidates, MeanPitchLeavesOutAJump) {
  std::vector<DpmGridBand> bands;
  for (int x : {0, 10, 40, 50, 60}) bands.push_back({.first = {{x, 0}, {x, 50}}, .second = {{x + 5, 0}, {x + 5, 50}}});
  std::array<float, 2> pitch{7, 7};
  CalcMeanLinePitch(bands, -1, pitch);
  EXPECT_EQ(pitch, (std::array<float, 2>{10, 10}));
  pitch = {7, 7};
  CalcMeanLinePitch({bands[0]}, 1, pitch);
  EXPECT_EQ(pitch, (std::array<float, 2>{7, 7}));
}

// A valley pairs with its neighbour only when the peaks on both sides of the weak one differ by the tolerance
// max(5, 0.16 x scale) or more; the first value is the peak before the weak peak at 4, the second the weak one.
TEST(DpmBandCandidates, PairingNeedsBothPeaksBesideTheWeakOneToStandOut) {
  const struct {
    double before, weak;
    float scale;
    int kind;
  } kCases[] = {
      {200, 196, 0, 0},    // the weak peak is within 5 of the next one (200)
      {200, 194, 0, 1},    // 6 apart at the least tolerance
      {200, 194, 100, 0},  // within 16
      {130, 120, 100, 0},  // the peak before the weak one is within 16 of it
      {140, 120, 100, 1},
  };
  for (const auto& [before, weak, scale, kind] : kCases) {
    SCOPED_TRACE(testing::Message() << before << " / " << weak << " at " << scale);
    const std::vector<double> profile{before, 120, 50, 90, weak, 90, 50, 120, 200, 120, 50, 60};
    ExtremaPairDecision decision;
    ASSERT_TRUE(ClassifyCandidateByExtrema(profile, {0, 4, 8}, {2, 6, 10}, 1, scale, decision));
    EXPECT_EQ(decision.kind, kind);
    EXPECT_EQ(decision.firstPosition, kind == 1 ? 2 : 6);
  }
}

// A run needs max(4, round(0.4 x all positions)) positions; a gap is regular within 2 pixels or a ratio of 1.28 of
// the run's mean gap.
TEST(DpmBandCandidates, RegularRunsAreLongEnoughAndEvenlySpaced) {
  using Runs = std::vector<std::vector<int>>;
  const auto evenly = [](int from, int count, int gap) {
    std::vector<int> positions;
    for (int i = 0; i < count; ++i) positions.push_back(from + i * gap);
    return positions;
  };
  const auto joined = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    std::vector<int> positions;
    Runs runs;
  } kCases[] = {
      {evenly(0, 10, 10), {evenly(0, 10, 10)}},
      {joined(evenly(0, 10, 10), evenly(200, 10, 10)), {evenly(0, 10, 10), evenly(200, 10, 10)}},
      {joined(evenly(0, 4, 10), evenly(100, 3, 10)), {evenly(0, 4, 10)}},      // 3 is below 4
      {joined(evenly(0, 5, 10), evenly(200, 10, 10)), {evenly(200, 10, 10)}},  // 5 is below 6 of 15
      {{0, 4, 8, 12, 16, 22}, {{0, 4, 8, 12, 16, 22}}},                        // 6 against 4: within 2 pixels
      {{0, 20, 40, 60, 85}, {{0, 20, 40, 60, 85}}},                            // 25 against 20: 1.25
      {{0, 20, 40, 60, 86}, {{0, 20, 40, 60}}},                                // 26 against 20: 1.3
  };
  for (const auto& [positions, runs] : kCases) {
    EXPECT_EQ(SplitIntoRegularRuns(positions, 0, 1000), runs) << testing::PrintToString(positions);
  }
}

// From the first bands or the last, both lines of a pair count; a band more than 1.8 times or 20 pixels off the mean
// so far is left out, and six differences are enough.
TEST(DpmBandCandidates, MeanPitchFromEitherEndOfTheBands) {
  const struct {
    std::vector<int> pitches;
    int start;
    float pitch;
  } kCases[] = {
      {{10, 10, 10, 14, 14, 14, 14}, -1, 10},
      {{10, 10, 10, 14, 14, 14, 14}, 1, 14},
      {{30, 30, 52}, -1, 30},
      {{10, 19}, -1, 10},
      {{10, 12}, -1, 11},
  };
  for (const auto& [pitches, start, expected] : kCases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(pitches) << " from " << start);
    std::vector<DpmGridBand> bands;
    int x = 0;
    bands.push_back({.first = {{x, 0}, {x, 50}}, .second = {{x + 5, 0}, {x + 5, 50}}});
    for (const int pitch : pitches) {
      x += pitch;
      bands.push_back({.first = {{x, 0}, {x, 50}}, .second = {{x + 5, 0}, {x + 5, 50}}});
    }
    std::array<float, 2> pitch{};
    CalcMeanLinePitch(bands, start, pitch);
    EXPECT_FLOAT_EQ(pitch[0], expected);
    EXPECT_FLOAT_EQ(pitch[1], expected);
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
