#include <gmock/gmock.h>

#include <cmath>

#include "rectify/resisting.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(WrinkleRoad, RectifiesAWrinkledDataMatrixFromItsModuleBoundaries) {
  const std::string text = "Wrinkled paper, read module by module";
  const QVMatrix bent =
      Wrinkled(DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = text, .option3 = DM_SQUARE}, 6, 4).gray, 3, 60);
  EXPECT_THAT(Router(MakeTemplate()).Read(bent).Texts(), IsEmpty());
  // The outline alone does not follow the wrinkles.
  EXPECT_THAT(Router(MakeTemplate(Resisting("DRM_BROAD_WARP"))).Read(bent).Texts(), IsEmpty());

  ResistedImages dewrinkled;
  EXPECT_THAT(Router(MakeTemplate(Resisting("DRM_DEWRINKLE")), &dewrinkled).Read(bent).Texts(), ElementsAre(text));
  // An upright image of about six pixels a module, as the picture has, and a module of margin on every side: the
  // 22 modules of this symbol and two more.
  ASSERT_FALSE(dewrinkled.sizes.empty());
  for (const QVPoint size : dewrinkled.sizes) {
    EXPECT_NEAR(size.x, size.y, size.x / 20);
    EXPECT_NEAR(size.x, 24 * 6, 24);
  }
}

}  // namespace
}  // namespace quorvex::test
