/*
 * Checks the measurements taken before deblurring on plain numbers and hand-built attempts: the
 * enlargement factor, the median x of point pairs, the gathered guard corners and the clamping to
 * the image.
 */
#include "symbology/pdf417/deblur_measures.h"

#include <gtest/gtest.h>

namespace quorvex::qcr {
namespace {

TEST(PDF417DeblurMeasures, EnlargesOnlySmallSymbolsAndByAtMostThree) {
  struct Case {
    float narrowest, widest, width;
    int factor;
  };
  // The width limit is inclusive: 1000 still gives 3, while 1001 gives 1. A narrowest width of -1
  // also leaves the factor at 1.
  const Case kCases[] = {{50, 60, 500, 3}, {70, 80, 500, 2},  {120, 130, 500, 1},
                         {-1, 60, 500, 1}, {50, 60, 1001, 1}, {50, 60, 1000, 3}};
  for (const Case& c : kCases) EXPECT_EQ(UpscaleFactor(c.narrowest, c.widest, c.width), c.factor) << c.narrowest;
}

TEST(PDF417DeblurMeasures, TakesTheMedianOfThePairMiddles) {
  EXPECT_EQ(MedianPairX({}), -1);
  // Consecutive points pair up, giving middles 11, 30 and 20, whose median is 20; with two
  // middles, 11 and 30, the result is their mean, 20.5.
  EXPECT_EQ(MedianPairX({{10, 0}, {12, 50}, {30, 0}, {30, 50}, {20, 0}, {20, 9}}), 20);
  EXPECT_EQ(MedianPairX({{10, 0}, {12, 50}, {30, 0}, {30, 50}, {7, 7}}), 20.5f);  // a lone last point is no pair
}

TEST(PDF417DeblurMeasures, TakesTheInnerGuardCornersOfEachSideThatWasFound) {
  auto both = MakeRef<codec::PDF417DecodeInfo>();
  both->start = {{0, 0}, {0, 90}, {17, 1}, {17, 89}};
  both->stop = {{200, 0}, {200, 90}, {182, 2}, {182, 88}};
  auto startOnly = MakeRef<codec::PDF417DecodeInfo>();
  startOnly->start = {{0, 0}, {0, 90}, {19, 1}, {19, 89}};
  // The last two points of each quad are the inner ones; an attempt without a stop guard adds
  // nothing on the right.
  const SidePoints points = SidePointsOf({both, startOnly});
  EXPECT_EQ(points.left, (std::vector<QVPointF>{{17, 1}, {17, 89}, {19, 1}, {19, 89}}));
  EXPECT_EQ(points.right, (std::vector<QVPointF>{{182, 2}, {182, 88}}));
}

// Only a corner past the image is pulled in: one within the last pixel keeps its fraction.
TEST(PDF417DeblurMeasures, ClampsOnlyCornersOutsideTheImage) {
  // Rows come first, so x must stay below 100 and y below 40.
  const QVMatrix image(40, 100);
  QuadPointsF corners{QVPointF{-0.5f, -3}, QVPointF{99.5f, 0}, QVPointF{100, 39.5f}, QVPointF{130, 40}};
  ClampCorners(corners, image);
  EXPECT_EQ(corners, (QuadPointsF{QVPointF{0, 0}, QVPointF{99.5f, 0}, QVPointF{99, 39.5f}, QVPointF{99, 39}}));
}

}  // namespace
}  // namespace quorvex::qcr
