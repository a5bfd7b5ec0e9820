#include <gtest/gtest.h>

#include "blurred_pictures.h"
#include "symbology/twod/deblur/boundary_segment.h"

namespace quorvex::qcr {
namespace {

using test::Blur;

struct LevelsCase {
  const char* name;
  Blur blur;
  int quietModules;  // on the outer side of the strip
  int codeModules;   // on the inner side
};

// The threshold of a strip across a blurred code's edge parts ink from paper near the middle of the two, however
// much of the strip is quiet zone, however soft and low in contrast the picture is.
TEST(CriticalGreyLevels, ThresholdLiesMidwayOnBlurredEdges) {
  constexpr int kModule = 4;
  const LevelsCase kCases[] = {
      {"sharp", {}, 3, 3},
      {"blurred", {.sigma = 2.5f}, 3, 3},
      {"mostly quiet zone", {.sigma = 2.5f}, 6, 1},
      {"dim and noisy", {.sigma = 2.5f, .ink = 70, .paper = 170, .noise = 10}, 3, 3},
      {"soft, 0.7 modules", {.sigma = 2.8f, .ink = 40, .paper = 220}, 3, 3},
  };
  const test::Picture sharp = test::DrawSymbol({.symbology = BARCODE_QRCODE, .data = "grey levels"}, kModule, 8);
  const QVPoint topLeft = sharp.corners[0], topRight = sharp.corners[1];
  for (const LevelsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const test::Picture picture = test::Blurred(sharp, c.blur);
    DeblurRect strip{topLeft.y - c.quietModules * kModule, topLeft.y + c.codeModules * kModule, topLeft.x, topRight.x};
    const auto levels = CalcCriticalGreyLevelsInRect(picture.gray, strip);
    ASSERT_TRUE(levels);
    const double share = static_cast<double>(levels->threshold - c.blur.ink) / (c.blur.paper - c.blur.ink);
    EXPECT_GT(share, 0.3) << levels->threshold;
    EXPECT_LT(share, 0.7) << levels->threshold;
    EXPECT_LT(levels->dark, levels->threshold);
  }
}

TEST(CriticalGreyLevels, AreClippedToTheImageAndRefuseEmptyWindows) {
  const QVMatrix flat(20, 30, 90);
  DeblurRect outside{-5, 40, -3, 50};
  const auto levels = CalcCriticalGreyLevelsInRect(flat, outside);
  ASSERT_TRUE(levels);
  EXPECT_EQ(outside, (DeblurRect{0, 19, 0, 29}));
  EXPECT_EQ(levels->threshold, 90);
  DeblurRect line{5, 5, 0, 29};
  EXPECT_FALSE(CalcCriticalGreyLevelsInRect(flat, line));
  DeblurRect beside{-10, -2, 0, 29};
  EXPECT_FALSE(CalcCriticalGreyLevelsInRect(flat, beside));
}

}  // namespace
}  // namespace quorvex::qcr
