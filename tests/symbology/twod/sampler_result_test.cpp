/*
 * Checks the sizes that a sampler result derives from its corners, the values it starts with when
 * it is built from a located symbol, and how it takes corner points and dimensions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {
namespace {

using codec::ResultPoint;

TEST(QCRSamplerResult, MeasuresASampledSymbolByTheMeansOfOppositeSidesTruncated) {
  struct Case {
    std::vector<ResultPoint> corners;
    int width;
    int height;
  };
  // The second case tells truncation from rounding: (10.98 + 11.0) / 2 = 10.99 gives 10. In the
  // last, the slanted bottom side is sqrt(104), about 10.2, so the mean width of 10.1 gives 10 and
  // the height is (12 + 10) / 2 = 11.
  const Case kCases[] = {
      {{{0.0f, 0.0f}, {10.9f, 0.0f}, {11.9f, 11.0f}, {0.0f, 11.0f}}, 11, 11},   // top 10.9, bottom 11.9
      {{{0.0f, 0.0f}, {10.98f, 0.0f}, {11.0f, 10.0f}, {0.0f, 10.0f}}, 10, 10},  // a mean of 10.99
      {{{0.0f, 0.0f}, {10.0f, 0.0f}, {12.0f, 8.0f}, {0.0f, 8.0f}}, 11, 8},      // right side sqrt(68), left 8
      {{{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 12.0f}, {0.0f, 10.0f}}, 10, 11},   // right side 12, left 10
  };
  for (const auto& [corners, width, height] : kCases) {
    const QCRSamplerResult sampled({}, corners);
    EXPECT_EQ(sampled.width, width) << corners[1].x;
    EXPECT_EQ(sampled.height, height) << corners[1].x;
  }

  // Three corners have no two pairs of opposite sides, so nothing is measured, but the points are
  // still kept.
  const QCRSamplerResult three({}, {{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 10.0f}});
  EXPECT_EQ(three.width, 0);
  EXPECT_EQ(three.height, 0);
  EXPECT_EQ(three.moduleSize, -1.0f);
  EXPECT_EQ(three.points.size(), 3u);
}

TEST(QCRSamplerResult, StartsUnsizedAndTakesFourCornersOrNone) {
  QCRSamplerResult located({{1.0f, 1.0f}}, Matrix3(), 4.0f, 40, 40);
  EXPECT_EQ(located.dimensionX, -1);
  EXPECT_EQ(located.dimensionY, -1);
  EXPECT_EQ(located.confidence, 100);

  const std::vector<ResultPoint> six = {{1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f},
                                        {4.0f, 0.0f}, {5.0f, 0.0f}, {6.0f, 0.0f}};
  // A refused call must leave the earlier points as they were.
  EXPECT_FALSE(located.SetCornerPoints(std::span(six).first(3)));
  EXPECT_EQ(located.points, std::vector<ResultPoint>{ResultPoint(1.0f, 1.0f)});
  EXPECT_TRUE(located.SetCornerPoints(six));
  EXPECT_EQ(located.points, std::vector<ResultPoint>(six.begin(), six.begin() + 4));

  // The pair's second value becomes dimensionX and its first dimensionY.
  const QCRSamplerResult dots({}, {}, {10, 30}, false, {}, {0, 0});
  EXPECT_EQ(dots.dimensionX, 30);
  EXPECT_EQ(dots.dimensionY, 10);
}

}  // namespace
}  // namespace quorvex::qcr
