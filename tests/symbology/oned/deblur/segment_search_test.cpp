#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "element_fixture.h"
#include "support/symbols.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/ean_segments.h"

namespace quorvex::qcr {
namespace {

// Bars of 3 samples 3 apart: between quiet-zone ends, more than 70 bars are no EAN symbol; fewer than ten elements
// are no search at all. (Below some 20 bars the span gives a module so small that the end bars count as far apart,
// the ends walk inward and meet.)
TEST(EanSegmentSearch, CountsTheBarsBetweenTheEnds) {
  struct Case {
    int bars;
    int result;
  };
  for (const Case c : {Case{5, 2}, Case{21, 0}, Case{70, 0}, Case{71, 1}}) {
    std::vector<int> widths;
    for (int b = 0; b < c.bars; ++b) {
      widths.push_back(3);
      if (b + 1 < c.bars) widths.push_back(3);
    }
    OneD_Debluring deblurring(test::BarsImage(widths));
    deblurring.ComputeProjection();
    std::vector<OnedDeblurBar> list;
    deblurring.BuildLatticeBars(list, {});
    ASSERT_EQ(list.size(), static_cast<size_t>(2 * c.bars - 1));
    std::vector<LatticeSegment> segments;
    EXPECT_EQ(deblurring.FindEanSegments(list, segments), c.result) << c.bars;
  }
}

// Printed EAN-13 and EAN-8 symbols of three samples a module: each is found with its own format only, its ends
// on its outer guard bars. For the EAN-8 symbol every EAN-13 pair is refused: the module that its guards imply makes
// it some 56 modules long, under the 67 that an EAN-13 symbol needs.
TEST(EanSegmentSearch, FindsPrintedSymbolsInTheirOwnFormatOnly) {
  struct Case {
    const char* data;
    BarcodeFormat format;
  };
  for (const Case& c : {Case{"501234567890", BF_EAN_13}, Case{"5512345", BF_EAN_8}}) {
    SCOPED_TRACE(c.data);
    std::vector<int> widths = test::WidthsOf(BARCODE_EANX, c.data);
    for (int& w : widths) w *= 3;
    OneD_Debluring deblurring(test::BarsImage(widths));
    deblurring.ComputeProjection();
    std::vector<OnedDeblurBar> list;
    deblurring.BuildLatticeBars(list, {});
    ASSERT_EQ(list.size(), widths.size());
    std::vector<LatticeSegment> segments;
    EXPECT_EQ(deblurring.FindEanSegments(list, segments), 0);
    ASSERT_FALSE(segments.empty());
    for (const LatticeSegment& segment : segments) {
      EXPECT_EQ(segment.format, c.format);
      EXPECT_EQ(segment.firstElement, 0);
      EXPECT_EQ(segment.lastElement, static_cast<int>(list.size()) - 1);
    }
  }
}

// A bar less than 3 levels above a neighbouring space leaves the search with the higher of its spaces; when that is
// the right one, the next bar is measured against the same left space (bar 4 stands 3 above space 1, 2 above 3);
// when it is the left one, against the right one (bar 10 stands 52 above space 9, 2 above space 7).
TEST(EanSegmentSearch, WeakBarsLeaveWithTheirHigherSpace) {
  const std::vector<float> levels = {200, 10, 12, 11, 13, 5, 200, 100, 101, 50, 102};
  std::vector<OnedDeblurBar> list(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) {
    list[i].peakPosition = 10 * static_cast<int>(i) + 5;
    list[i].peakLevel = levels[i];
  }
  OneD_Debluring deblurring(QVMatrix(2, 120, 128));
  deblurring.ComputeProjection();
  std::vector<LatticeSegment> segments;
  deblurring.FindEanSegments(list, segments);
  std::vector<int> eligible;
  for (const OnedDeblurBar& e : list) eligible.push_back(e.latticeEligible ? 1 : 0);
  EXPECT_EQ(eligible, (std::vector<int>{1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1}));
}

TEST(EanSegmentSearch, FlatBesideWithinThreeModules) {
  // After the peak at 10: a slope, then from sample 13 a stretch whose levels differ by `range`.
  const auto flat = [](double range, float moduleSize) {
    std::vector<double> profile(40, 0.0);
    for (int x = 0; x < 40; ++x) profile[x] = x <= 12 ? 200.0 - 20 * x : (x % 2 == 0 ? 40.0 : 40.0 + range);
    OnedDeblurBar record;
    record.peakPosition = 10;
    return IsFlatBeside(record, true, moduleSize, profile);
  };
  EXPECT_TRUE(flat(4.0, 2.0f));
  EXPECT_FALSE(flat(8.0, 2.0f));
  EXPECT_FALSE(flat(0.0, 0.3f));
  // Three modules of 1 sample reach only samples 11 and 12, on the slope.
  EXPECT_FALSE(flat(0.0, 1.0f));
}

// A start guard bar whose left flank is a plateau ending in a step has a slope of 0 there against 20 a sample on its
// right: the flanks differ by more than 1.6 times, the left is not the steeper, so the bar stands for the inner guard
// bar (offset 2) and its peak lies at module 2.5. The end guard's flanks are alike and keep offset 1. The centre is
// predicted at 20 + 261 x 46 / 92 = 150 with a window of 25: a lone element there is the centre unchecked, and one
// more than two modules from the prediction also gives a record without centre before it.
TEST(EanSegmentRecords, GuardOffsetsAndTheCentreWindow) {
  struct Case {
    int centreBar;
    std::vector<int> centres;
  };
  for (const Case& c : {Case{153, {153}}, Case{174, {0, 174}}}) {
    std::vector<double> profile(300, 0.0);
    for (int x = 17; x <= 20; ++x) profile[x] = 200;
    for (int x = 21; x <= 30; ++x) profile[x] = 200 - 20 * (x - 20);
    for (int x = 270; x <= 290; ++x) profile[x] = std::max(0, 200 - 20 * std::abs(x - 280));
    profile[c.centreBar] = 200;
    QVMatrix image(2, static_cast<int>(profile.size()));
    for (int x = 0; x < image.GetCols(); ++x)
      for (int y = 0; y < 2; ++y) image.at(x, y) = static_cast<std::uint8_t>(255 - profile[x]);
    OneD_Debluring deblurring(image);
    deblurring.ComputeProjection();
    std::vector<OnedDeblurBar> list(5);
    const int peaks[] = {20, 40, c.centreBar, 260, 280};
    for (int i = 0; i < 5; ++i) {
      list[i].peakPosition = peaks[i];
      list[i].startPixel = list[i].endPixel = peaks[i];
    }
    std::vector<LatticeSegment> segments;
    deblurring.BuildEanSegment(list, {0, 4}, BF_EAN_13, {0, 4}, segments, 5.0f);
    std::vector<int> centres;
    for (const LatticeSegment& segment : segments) {
      centres.push_back(segment.centrePixel);
      EXPECT_FLOAT_EQ(segment.startModule, 2.5f);
      EXPECT_FLOAT_EQ(segment.endModule, 93.5f);
    }
    EXPECT_EQ(centres, c.centres) << c.centreBar;
  }
}

// Profile levels written at given samples of an otherwise empty profile of 300, for the segment records.
OneD_Debluring ProfileWith(const std::vector<std::pair<int, double>>& levels) {
  std::vector<double> profile(300, 0.0);
  for (const auto& [x, level] : levels) profile[x] = level;
  QVMatrix image(2, static_cast<int>(profile.size()));
  for (int x = 0; x < image.GetCols(); ++x)
    for (int y = 0; y < 2; ++y) image.at(x, y) = static_cast<std::uint8_t>(255 - profile[x]);
  OneD_Debluring deblurring(image);
  deblurring.ComputeProjection();
  return deblurring;
}

// A space guard between two bars whose contrasts differ by no more than five times takes the place of its minimum
// between the bar peaks as its fraction: (26 - 20 + 0.5) / 11 at the start, (276 - 270 + 0.5) / 11 at the end. A
// contrast under a fifth of the other, or bar peaks more than three module estimates (5) apart, keep 0.5.
TEST(EanSegmentRecords, ASpaceGuardTakesItsFractionFromBalancedNeighbours) {
  struct Case {
    int firstBarPeak;
    double secondBarLevel;  // the bar after the start guard; its contrast to the guard's 50 against 150
    float startFraction;
  };
  const float measured = 6.5f / 11;
  const Case kCases[] = {{20, 200, measured}, {20, 80, measured}, {20, 79, 0.5f}, {14, 200, 0.5f}, {15, 200, 0.5f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.firstBarPeak << " " << c.secondBarLevel);
    const int peaks[] = {c.firstBarPeak, 26, 30, 150, 270, 276, 280};
    const double levels[] = {200, 50, c.secondBarLevel, 50, 200, 50, 200};
    std::vector<std::pair<int, double>> profile;
    std::vector<OnedDeblurBar> list(7);
    for (int i = 0; i < 7; ++i) {
      list[i].peakPosition = list[i].startPixel = list[i].endPixel = peaks[i];
      profile.emplace_back(peaks[i], levels[i]);
    }
    OneD_Debluring deblurring = ProfileWith(profile);
    std::vector<LatticeSegment> segments;
    deblurring.BuildEanSegment(list, {1, 5}, BF_EAN_13, {0, 6}, segments, 5.0f);
    ASSERT_FALSE(segments.empty());
    for (const LatticeSegment& segment : segments) {
      EXPECT_FLOAT_EQ(segment.startModule, 1 + c.startFraction);
      EXPECT_FLOAT_EQ(segment.endModule, 94 - (1 - measured));
      EXPECT_EQ(std::pair(segment.startShift, segment.endShift), std::pair(1, 1));
    }
  }
}

// Two neighbours stand alike when the smaller rise is above the limit's share of the larger, or the two differ by
// less than 30; a second stage reads the flattest sample of a gap between a neighbour and the element, at its own
// level, in place of the neighbour's peak.
TEST(EanSegmentRecords, NeighbourLevelsAreAlikeByRatioOrByDifference) {
  struct Case {
    double left, right;  // the neighbours' peak levels
    float limit;
    int stages;
    bool alike;
  };
  const Case kCases[] = {
      {100, 60, 0.5f, 1, true},                             // ratio 0.6
      {100, 60, 0.9f, 1, false},                            // nor within 30
      {100, 71, 0.9f, 1, true},                             // 29 apart
      {100, 70, 0.9f, 1, false}, {100, 20, 0.9f, 2, true},  // the gap's flattest point on the right stands at 90
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.right << " " << c.limit << " " << c.stages);
    // The left neighbour touches the element; a gap of nine samples at 90 lies between it and the right one.
    std::vector<OnedDeblurBar> list(3);
    const int starts[] = {8, 20, 40};
    const int ends[] = {20, 30, 44};
    const int peaks[] = {14, 25, 42};
    for (int i = 0; i < 3; ++i) {
      list[i].startPixel = starts[i];
      list[i].endPixel = ends[i];
      list[i].peakPosition = peaks[i];
    }
    std::vector<std::pair<int, double>> levels{{14, c.left}, {25, 0}, {42, c.right}};
    for (int x = 31; x <= 39; ++x) levels.emplace_back(x, 90);
    OneD_Debluring deblurring = ProfileWith(levels);
    NeighbourLevels out;
    EXPECT_EQ(
        SimilarNeighbourLevels(list, 1, deblurring.Projection(), deblurring.Gradient(), out, 0.0f, c.stages, c.limit),
        c.alike);
  }
}

}  // namespace
}  // namespace quorvex::qcr
