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
  // A peak at the candidate itself is passed over: the peaks either side of 6 are still 4 and 8, nearly equal.
  ASSERT_TRUE(ClassifyCandidateByExtrema(profile, {0, 4, 6, 8}, valleys, 1, 100, decision));
  EXPECT_EQ(decision.kind, 0);
  EXPECT_EQ(decision.firstPosition, 6);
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

// Rows of vertical stripes (dark 2..7 of every 10 columns) whose depth is given per row; the other rows are plain.
QVMatrix StripedRows(const std::vector<int>& depths) {
  QVMatrix image(static_cast<int>(depths.size()), 60);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < 60; ++x) image.at(x, y) = x % 10 >= 2 && x % 10 <= 7 ? 200 - depths[y] : 200;
  }
  return image;
}

// The bounds of a pair walk outwards by at most trunc(max(2, min(w, 0.8 (L - w)))) rows and stop on the first row
// whose deviation falls below max(25, 0.6 of the bounds' mean) or whose peak-valley contrast falls below max(30, 0.6
// of theirs).
TEST(DpmBandCandidates, PairBoundsWalkUpToTheirReachOrToTheFirstQuietRow) {
  const auto depths = [](int bounds, int quiet) {
    std::vector<int> rows(20, bounds);
    if (quiet > 0) rows[6] = rows[13] = quiet;
    return rows;
  };
  const struct {
    std::vector<int> depths;
    int length;
    int first, second;
  } kCases[] = {
      {depths(150, 0), 10, 5, 14},    // no row is quieter: the reach, min(3, 5.6)
      {depths(150, 0), 7, 5, 14},     // 0.8 x 4 truncated
      {depths(150, 0), 6, 6, 13},     // 0.8 x 3 truncated
      {depths(150, 0), 3, 6, 13},     // no room: 2
      {depths(75, 48), 10, 6, 13},    // a deviation of 23.5 is below the floor of 25
      {depths(200, 100), 10, 6, 13},  // a row of half the bounds' depth is below 0.6 of them
      {depths(200, 150), 10, 5, 14},
  };
  for (const auto& [rows, length, first, second] : kCases) {
    SCOPED_TRACE(testing::Message() << rows[8] << " / " << rows[6] << " with L " << length);
    ExtremaPairDecision decision{.kind = 1, .firstPosition = 8, .secondPosition = 11};
    ExtendBandBoundsByProfile(StripedRows(rows), decision, 0, 59, 1, {0, 59, 0, 19}, length);
    EXPECT_EQ(decision.firstPosition, first);
    EXPECT_EQ(decision.secondPosition, second);
  }
}

TEST(DpmBandCandidates, MidlinesWinWhenThePositionsCrossTheDots) {
  const QVMatrix image = BandCandidatesDots();
  EXPECT_EQ(SelectMidLinesByContrast(image, {5, 15, 25, 35}, 0, 0, 59, 0), (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(SelectMidLinesByContrast(image, {0, 10, 20}, 0, 0, 59, 0).empty());
}

// The midlines win only when the positions vary more and their peak-valley contrast exceeds the midlines' by more
// than 20. Dots of the given depth lie on the positions' and the midlines' columns; a depth of -1 puts a ramp on the
// midlines instead, which varies more but has no peaks or valleys.
TEST(DpmBandCandidates, MidlinesNeedThePositionsToStandOutByMoreThanTwenty) {
  const struct {
    int atPositions, atMidlines;
    bool midlines;
  } kCases[] = {{100, 70, true}, {100, 85, false}, {100, 100, false}, {70, 100, false}, {100, -1, false}};
  for (const auto& [atPositions, atMidlines, midlines] : kCases) {
    SCOPED_TRACE(testing::Message() << atPositions << " against " << atMidlines);
    QVMatrix image(60, 60);
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        const int depth = x % 10 == 5 ? atPositions : x % 10 == 0 ? atMidlines : 0;
        const int dotted = y % 10 >= 2 && y % 10 <= 7 ? 200 - depth : 200;
        image.at(x, y) = static_cast<uint8_t>(depth < 0 ? 20 + 3 * y : dotted);
      }
    }
    const std::vector<int> expected = midlines ? std::vector<int>{10, 20, 30} : std::vector<int>{};
    EXPECT_EQ(SelectMidLinesByContrast(image, {5, 15, 25, 35}, 0, 0, 59, 0), expected);
  }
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
  // A first line that jumps takes its band's second line out with it, though that one (12) would fit.
  bands.clear();
  for (const auto& [first, second] : {std::pair{0, 5}, {10, 15}, {40, 27}, {50, 37}})
    bands.push_back({.first = {{first, 0}, {first, 50}}, .second = {{second, 0}, {second, 50}}});
  CalcMeanLinePitch(bands, -1, pitch);
  EXPECT_EQ(pitch, (std::array<float, 2>{10, 10}));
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
      {{10, 10, 16}, -1, 12},  // six differences come only after the third pair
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
