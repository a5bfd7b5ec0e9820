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

}  // namespace
}  // namespace quorvex::qcr::dpm
