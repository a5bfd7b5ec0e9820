#include "symbology/pdf417/region_standardisation.h"

#include <gtest/gtest.h>

#include "support/matrix_codes.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DrawSymbol;
using quorvex::test::Picture;

constexpr int kRegionStandardisationModule = 2;

Picture Symbol() { return DrawSymbol({BARCODE_PDF417, "Upright and close", 2, 3}, kRegionStandardisationModule); }

QCR_CodeArea AreaWith(const Picture& picture, const QuadPoints& vertices) {
  QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
  area.SetVertices(vertices);
  return area;
}

float Slant(QVPointF from, QVPointF to) {
  const float a = std::abs(to.x - from.x), b = std::abs(to.y - from.y);
  return std::min(a, b) / std::max(a, b);
}

TEST(PDF417RegionStandardisation, CutsAnUprightAreaCloseWithItsPoints) {
  const Picture picture = Symbol();
  const QCR_CodeArea area = AreaWith(picture, picture.corners);
  SidePoints points{{ToFloat(picture.corners[0])}, {}};
  const auto region = GetRotatedRegionImage(picture.gray, area, 1, &points);
  ASSERT_TRUE(region);
  constexpr float kMargin = 16;
  EXPECT_EQ(region->corners[0], (QVPointF{kMargin, kMargin}));
  EXPECT_EQ(points.left[0], region->corners[0]);
  const QVPoint size = picture.corners[2] - picture.corners[0];
  EXPECT_EQ(region->image.GetCols(), size.x + 1 + 2 * kMargin);
  EXPECT_EQ(region->image.GetRows(), size.y + 1 + 2 * kMargin);
}

TEST(PDF417RegionStandardisation, TurnsATiltedAreaUpright) {
  const Picture picture = Symbol();
  const Picture tilted = Turned(picture, 30);
  const auto region = GetRotatedRegionImage(tilted.gray, AreaWith(tilted, tilted.corners), 1, nullptr);
  ASSERT_TRUE(region);
  const QuadPointsF& c = region->corners;
  EXPECT_LT(Slant(c[0], c[1]), 0.01f);
  EXPECT_LT(Slant(c[3], c[0]), 0.01f);
  EXPECT_NEAR(c[1].x - c[0].x, picture.corners[1].x - picture.corners[0].x, 2);
  EXPECT_LT(c[0].x, c[1].x);  // the top left stays the top left
  EXPECT_LT(c[0].y, c[3].y);
}

TEST(PDF417RegionStandardisation, StraightensASlantedSideAndStopsAtTheBorder) {
  const Picture picture = Symbol();
  QuadPoints slanted = picture.corners;
  slanted[0].x += 12;  // a trapezoid: the left side leans
  const auto region = GetRotatedRegionImage(picture.gray, AreaWith(picture, slanted), 1, nullptr);
  ASSERT_TRUE(region);
  EXPECT_LT(Slant(region->corners[3], region->corners[0]), 0.01f);

  const QuadPoints atBorder{QVPoint{0, 2}, {40, 2}, {40, 20}, {0, 20}};
  const StandardRegion crop = CropRotatedRegion(picture.gray, AreaWith(picture, atBorder), 1, nullptr);
  EXPECT_EQ(crop.corners[0], (QVPointF{0, 2}));  // no room left of or above it
  EXPECT_EQ(crop.image.GetCols(), 40 + 32 + 1);
}

}  // namespace
}  // namespace quorvex::qcr
