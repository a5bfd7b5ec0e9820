#include "symbology/oned/deblur/profile_extrema.h"

#include <gtest/gtest.h>

#include <cmath>

#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

using Samples = std::vector<double>;
using Indices = std::vector<int>;

TEST(ProfileExtrema, AFirstRiseNeedsAThirdLessThanAFirstDrop) {
  // Both first turns are 3 deep against an amplitude of 4: only the rise, helped before the first maximum, counts.
  const Samples rising = {10, 10, 13, 13, 8, 8, 8, 8};
  const Samples falling = {13, 13, 10, 10, 15, 15, 15, 15};
  Indices maxima, minima;
  FindProfileExtrema(rising, maxima, minima, {.minDistance = 1, .amplitude = 4.0f});
  EXPECT_EQ(maxima, Indices{3});
  Indices fallingMaxima, fallingMinima;
  FindProfileExtrema(falling, fallingMaxima, fallingMinima, {.minDistance = 1, .amplitude = 4.0f});
  EXPECT_TRUE(fallingMinima.empty());
}

TEST(ProfileExtrema, BarsAndSpacesAlternateAndEndOnAClosingMinimum) {
  const Samples p = {0, 0, 100, 100, 0, 0, 100, 100, 0, 0, 100, 100, 50, 40};
  Indices maxima, minima;
  FindProfileExtrema(p, maxima, minima, {});
  EXPECT_EQ(maxima, (Indices{3, 7, 11}));
  EXPECT_EQ(minima, (Indices{5, 9, 12}));
}

// With the gradient's level limits (maxima above 0, minima below 0) a refused turn between two of one kind leaves
// them side by side, and only the later stays.
TEST(ProfileExtrema, OfTwoTurnsOfOneKindTheLaterStays) {
  struct Case {
    Samples p;
    Indices maxima;
    Indices minima;
  };
  const Case cases[] = {
      {{5, 20, 5, -10, -2, -20, 5, 20, 5, 5}, {1, 7}, {5, 8}},   // the maximum at -2 lies too low
      {{-5, -20, -5, 10, 2, 20, -5, -20, -5, -5}, {5}, {1, 7}},  // the minimum at 2 lies too high
  };
  for (const Case& c : cases) {
    Indices maxima, minima;
    FindProfileExtrema(c.p, maxima, minima, {.minDistance = 1, .lowLimit = 0, .highLimit = 0, .amplitude = 4.0f});
    EXPECT_EQ(maxima, c.maxima) << c.p[1];
    EXPECT_EQ(minima, c.minima) << c.p[1];
  }
}

// A first minimum at 4 before the first maximum; what lies before it decides whether a maximum is put back.
TEST(ProfileExtrema, LeadingRepairOnlyForASteepRiseInsideTheProfile) {
  const Samples tail = {-30, -30, 20, 20, -30, -30, 20, 20, -30, -30, 20, 20, -30, -30};
  const auto firstMaximum = [&](Samples head) {
    Samples p = head;
    p.insert(p.end(), tail.begin(), tail.end());
    // A very low value stands just before the profile, where the repair must not read.
    p.insert(p.begin(), -1000.0);
    Indices maxima, minima;
    FindProfileExtrema(std::span<const double>(p).subspan(1), maxima, minima,
                       {.minDistance = 2, .repairLeadingMaximum = true, .amplitude = 8.0f});
    return maxima.empty() ? -1 : maxima.front();
  };
  EXPECT_EQ(firstMaximum({0, 3, 1}), 1);  // a rise of 3 against a repair step of 2.4
  EXPECT_EQ(firstMaximum({0, 2.5, 1}), 1);
  EXPECT_EQ(firstMaximum({0, 2.3, 1}), 6);
  EXPECT_EQ(firstMaximum({5, 4, 3}), 6);  // only falling samples: the scan's own first maximum stays first
}

TEST(ProfileExtrema, CleaningDropsTurnsFarWeakerThanTheStrongHalf) {
  // A bump of 10 inside a space is far below a third of the strong contrasts.
  const Samples p = {0, 0, 200, 200, 0, 0, 10, 0, 0, 200, 200, 0, 0, 190, 190, 0, 0, 200, 200, 0, 0};
  Indices maxima, minima, a, b;
  ExtractProjectionExtrema(p, maxima, minima, a, b, false, 1);
  EXPECT_EQ(maxima.size(), 5u);
  ExtractProjectionExtrema(p, maxima, minima, a, b, true, 1);
  EXPECT_EQ(maxima, (Indices{3, 10, 14, 18}));
  for (size_t i = 0; i + 1 < maxima.size(); ++i) {
    ASSERT_LT(i, minima.size());
    EXPECT_GT(minima[i], maxima[i]);
    EXPECT_LT(minima[i], maxima[i + 1]);
  }
}

// The cleaning threshold is 0.3 of the mean strong contrast (here 60 of 200): a bump of 70 inside a space stays, one
// of 50 goes, and of the two equal minima around a bump that goes, the first stays.
TEST(ProfileExtrema, CleaningKeepsTurnsOfThreeTenthsOfTheStrongContrast) {
  struct Case {
    double bump;
    Indices maxima;
    Indices minima;
  };
  const Case cases[] = {{70, {3, 6, 10, 14, 18}, {5, 8, 12, 16, 19}}, {50, {3, 10, 14, 18}, {5, 12, 16, 19}}};
  for (const Case& c : cases) {
    const Samples p = {0, 0, 200, 200, 0, 0, c.bump, 0, 0, 200, 200, 0, 0, 200, 200, 0, 0, 200, 200, 0, 0, 0};
    Indices maxima, minima, a, b;
    ExtractProjectionExtrema(p, maxima, minima, a, b, true, 1);
    EXPECT_EQ(maxima, c.maxima) << c.bump;
    EXPECT_EQ(minima, c.minima) << c.bump;
  }
}

// A first maximum has nothing on its left, so its left contrast is measured down to the lowest sample before it: a
// first bar that rises high but falls little into the next space stays. After the weak space between them goes, of
// the two neighbouring bars the higher stays, and of two equal ones the second.
TEST(ProfileExtrema, CleaningMeasuresTheFirstBarFromTheLowestSampleBeforeIt) {
  struct Case {
    double firstLevel;
    Indices maxima;
  };
  const Case cases[] = {{210, {3, 11, 15}}, {200, {7, 11, 15}}, {190, {7, 11, 15}}};
  for (const Case& c : cases) {
    const Samples p = {0, 0, c.firstLevel, c.firstLevel, 170, 170, 200, 200, 0, 0, 200, 200, 0, 0, 200, 200, 0, 0, 0};
    Indices maxima, minima, a, b;
    ExtractProjectionExtrema(p, maxima, minima, a, b, true, 1);
    EXPECT_EQ(maxima, c.maxima) << c.firstLevel;
  }
}

// The fine scan takes turns of 1.5 at least 3 samples apart, helps the first rise by 0.5 and adds no closing minimum.
TEST(ProfileExtrema, TheFineScanHasItsOwnThresholds) {
  struct Case {
    Samples p;
    Indices maxima;
    Indices minima;
  };
  const Case cases[] = {
      {{0, 0, 1.1, 1.1, 1.1, -0.5, -0.5, -0.5, 1.5, 1.5, 1.5, 1.5}, {4}, {7}},  // a first rise of 1.1, then 1.6
      {{0, 0, 0.9, 0.9, 0.9, -0.7, -0.7, -0.7, 1.5, 1.5, 1.5, 1.5}, {}, {}},    // a first rise of 0.9 is too small
      {{0, 0, 10, 10, 10, 0, 0, 0, 10, 10, 10, 0, 0, 0, 0}, {4, 10}, {7}},      // no minimum after the last bar
      {{0, 0, 10, 10, 0, 0, 10, 10, 0, 0}, {}, {}},                             // turns 2 samples apart
  };
  for (const Case& c : cases) {
    Indices maxima, minima;
    FindProfilePeaksAndValleys(c.p, maxima, minima);
    EXPECT_EQ(maxima, c.maxima) << c.p[2];
    EXPECT_EQ(minima, c.minima) << c.p[2];
  }
}

TEST(ProfileStatistics, TrimmedMeanAndVariance) {
  float mean = 0, deviation = 0;
  TrimmedMeanAndDeviation({1, 2, 3, 10, 20}, mean, deviation, 0.0f, 0.5f);
  EXPECT_FLOAT_EQ(mean, 2.0f);
  EXPECT_FLOAT_EQ(deviation, 2.0f / 3);
  TrimmedMeanAndDeviation({1, 3}, mean, deviation, -1.0f, 0.5f);
  EXPECT_FLOAT_EQ(mean, 2.0f);
  EXPECT_FLOAT_EQ(SampleVariance({1, 2, 3}), 1.0f);
  EXPECT_FALSE(SampleVariance({4}) < 3.0f);
  EXPECT_EQ(SampleVariance({}), 0.0f);
}

QVMatrix ProfileImage(const std::vector<int>& darkness) {
  QVMatrix image(2, static_cast<int>(darkness.size()));
  for (int x = 0; x < image.GetCols(); ++x)
    for (int y = 0; y < 2; ++y) image.at(x, y) = static_cast<std::uint8_t>(255 - darkness[x]);
  return image;
}

OneD_Debluring Extracted(const QVMatrix& image) {
  OneD_Debluring deblurring(image);
  deblurring.ComputeProjection();
  ExtractProjectionExtrema(deblurring.Projection(), deblurring.m_peaks, deblurring.m_valleys, deblurring.m_edgeScratchA,
                           deblurring.m_edgeScratchB, true, 3);
  return deblurring;
}

TEST(EdgeSteepness, SharpStepsAreNotBlurredAndRampsAre) {
  std::vector<int> sharp, ramp;
  for (int bar = 0; bar < 6; ++bar) {
    for (int x = 0; x < 8; ++x) sharp.push_back(x < 4 ? 0 : 200);
    // Two levels a sample is far below the 2.4 of a 75 % steep edge.
    for (int x = 0; x < 200; ++x) ramp.push_back(x < 100 ? 2 * x : 200 - 2 * (x - 100));
  }
  OneD_Debluring clear = Extracted(ProfileImage(sharp));
  EXPECT_FALSE(clear.MeasureEdgeSteepness());
  EXPECT_EQ(clear.m_edgeSteepness, 100);
  EXPECT_FLOAT_EQ(clear.m_highLevel, 200);
  OneD_Debluring blurred = Extracted(ProfileImage(ramp));
  EXPECT_TRUE(blurred.MeasureEdgeSteepness());
  EXPECT_GT(blurred.m_edgeSteepness, 0);
  EXPECT_LT(blurred.m_edgeSteepness, 75);
}

// Ramps of 2 and 3 levels a sample are 70 and 79 % steep; below 75 the profile is blurred (the ramps start at 1, so
// that no sample lies on a band level and counts as a crossing twice).
TEST(EdgeSteepness, BlurredBelowThreeQuartersOfAVerticalStep) {
  struct Case {
    std::vector<int> rise;
    int steepness;
    bool blurred;
  };
  const auto ramp = [](int slope) {
    std::vector<int> rise;
    for (int v = 1; v < 200; v += slope) rise.push_back(v);
    return rise;
  };
  const Case cases[] = {{ramp(2), 70, true}, {ramp(3), 79, false}};
  for (const Case& c : cases) {
    std::vector<int> profile;
    for (int bar = 0; bar < 6; ++bar) {
      profile.insert(profile.end(), 8, 0);
      profile.insert(profile.end(), c.rise.begin(), c.rise.end());
      profile.insert(profile.end(), 8, 200);
      profile.insert(profile.end(), c.rise.rbegin(), c.rise.rend());
    }
    profile.insert(profile.end(), 8, 0);
    OneD_Debluring deblurring = Extracted(ProfileImage(profile));
    EXPECT_EQ(deblurring.MeasureEdgeSteepness(), c.blurred) << c.steepness;
    EXPECT_EQ(deblurring.m_edgeSteepness, c.steepness);
  }
}

// Six sharp bars, the third of which rises otherwise. One that falls on its way scores 0, and the scan goes on from
// its end, where the upper level opens one more edge that the next bar's rise closes with another 0: five sharp edges
// and one wobbling one give 500 / 7. An edge's last step into its end is not compared: a rise that sags just before
// it crosses the upper band level is still one edge, of atan(60 / 3) (96), beside five sharp ones.
TEST(EdgeSteepness, AFallInsideAnEdgeScoresNothingButOneIntoItsEndDoesNot) {
  struct Case {
    std::vector<int> oddRise;
    int steepness;
    bool blurred;
  };
  const Case cases[] = {{{70, 60, 100, 150}, 500 / 7, true}, {{60, 100, 130, 120}, (500 + 96) / 6, false}};
  for (const Case& c : cases) {
    std::vector<int> profile;
    for (int bar = 0; bar < 6; ++bar) {
      profile.insert(profile.end(), 8, 0);
      if (bar == 2) profile.insert(profile.end(), c.oddRise.begin(), c.oddRise.end());
      profile.insert(profile.end(), 8, 200);
    }
    profile.insert(profile.end(), 8, 0);
    OneD_Debluring deblurring = Extracted(ProfileImage(profile));
    EXPECT_EQ(deblurring.MeasureEdgeSteepness(), c.blurred) << c.oddRise[3];
    EXPECT_EQ(deblurring.m_edgeSteepness, c.steepness) << c.oddRise[3];
  }
}

TEST(EdgeSteepness, AFlatProfileHasNoSteepnessAndCountsAsSharp) {
  OneD_Debluring flat = Extracted(ProfileImage(std::vector<int>(50, 120)));
  EXPECT_FALSE(flat.MeasureEdgeSteepness());
  EXPECT_EQ(flat.m_edgeSteepness, -1);
}

TEST(ElementMeasures, PeakAndLevelSumOfABarAndASpace) {
  OneD_Debluring deblurring = Extracted(ProfileImage({0, 0, 0, 100, 200, 150, 50, 20, 30, 0, 0, 0}));
  OnedDeblurBar bar;
  bar.startPixel = 3;
  bar.endPixel = 5;
  OnedDeblurBar space;
  space.startPixel = 6;
  space.endPixel = 8;
  OnedDeblurBar empty;
  empty.startPixel = 5;
  empty.endPixel = 4;
  deblurring.MeasureElement(bar, true);
  deblurring.MeasureElement(space, false);
  deblurring.MeasureElement(empty, true);
  EXPECT_EQ(bar.peakPosition, 4);
  EXPECT_FLOAT_EQ(bar.peakLevel, 200);
  EXPECT_FLOAT_EQ(bar.levelSum, 450);
  EXPECT_EQ(space.peakPosition, 7);
  EXPECT_FLOAT_EQ(space.levelSum, 3 * 255 - 100);
  EXPECT_FLOAT_EQ(empty.peakLevel, -1);
  EXPECT_EQ(empty.peakPosition, -1);
}

}  // namespace
}  // namespace quorvex::qcr
