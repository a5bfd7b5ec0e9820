#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "element_fixture.h"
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

}  // namespace
}  // namespace quorvex::qcr
