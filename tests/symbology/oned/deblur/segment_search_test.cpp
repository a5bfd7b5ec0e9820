#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvex::qcr
