#include <gtest/gtest.h>

#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/ean_segments.h"

namespace quorvex::qcr {
namespace {

// Sharp bars of 3 samples with equal gaps: without a symbol the pass takes the bars' span as 94 modules, and a size
// outside 5 to 15 samples rescales the image once (by ceil(5 / m), lowered by one above 3, or by a half).
TEST(SecondPass, NeedsElevenRecordsAndRescalesOnceFromTheSpan) {
  struct Case {
    int bars;
    int gap;
    int result;
    float scale;
    int factor;
  };
  const Case kCases[] = {{5, 20, 2, 1.0f, 1}, {6, 20, 0, 4.0f, 4}, {6, 89, 0, 2.0f, 2}, {6, 300, 0, 0.5f, 0}};
  for (const Case& c : kCases) {
    std::vector<int> widths;
    for (int b = 0; b < c.bars; ++b) {
      widths.push_back(3);
      if (b + 1 < c.bars) widths.push_back(c.gap);
    }
    OneD_Debluring first(test::BarsImage(widths));
    first.ComputeProjection();
    std::vector<LatticeSegment> segments;
    double moduleSize = -7;
    EXPECT_EQ(first.FitSecondPass(moduleSize, segments), c.result) << c.bars << " " << c.gap;
    EXPECT_FLOAT_EQ(first.m_minModuleSize, c.result == 0 ? 5.0f : 4.0f);
    if (c.result == 0) {
      EXPECT_NEAR(moduleSize, ((c.bars - 1) * (3 + c.gap) + 1) / 94.0, 1e-4) << c.gap;
    }
    OneD_Debluring pass(test::BarsImage(widths));
    pass.ExtractEdgeSegments(segments);
    EXPECT_FLOAT_EQ(pass.m_scale, c.scale) << c.bars << " " << c.gap;
    EXPECT_EQ(pass.m_resampleFactor, c.factor) << c.bars << " " << c.gap;
  }
}

TEST(SecondPass, TriesTheEndPairsInTurn) {
  std::vector<LatticeSegment> segments;
  for (const int group : {0, 0, 1, 2, 1}) {
    segments.emplace_back(static_cast<int>(segments.size()), 0);
    segments.back().group = group;
  }
  InterleaveByGroup(segments);
  std::vector<int> order;
  for (const LatticeSegment& s : segments) order.push_back(s.firstElement);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 3, 1, 4}));
}

// A dip of 4 inside the first bar, beside a space 200 deep, is no space: it goes with the lower half of the bar.
TEST(SecondPass, LatticeBarsLoseShallowDipsWithTheLowerNeighbour) {
  std::vector<int> darkness(6, 0);
  for (const auto& [level, run] :
       std::vector<std::pair<int, int>>{{200, 4}, {196, 4}, {199, 4}, {0, 6}, {200, 4}, {0, 6}, {200, 4}, {0, 6}}) {
    darkness.insert(darkness.end(), run, level);
  }
  QVMatrix image(2, static_cast<int>(darkness.size()));
  for (int x = 0; x < image.GetCols(); ++x)
    for (int y = 0; y < 2; ++y) image.at(x, y) = static_cast<std::uint8_t>(255 - darkness[x]);
  OneD_Debluring deblurring(image);
  deblurring.ComputeProjection();
  std::vector<OnedDeblurBar> bars;
  deblurring.BuildLatticeBars(bars, {});
  ASSERT_EQ(bars.size(), 5u);
  EXPECT_GE(bars[0].peakPosition, 6);
  EXPECT_LE(bars[0].peakPosition, 9);
  EXPECT_FLOAT_EQ(bars[0].peakLevel, 200);
  EXPECT_FLOAT_EQ(bars[1].peakLevel, 0);
}

}  // namespace
}  // namespace quorvex::qcr
