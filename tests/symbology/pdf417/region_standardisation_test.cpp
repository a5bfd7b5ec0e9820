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

// The turn is the angle from the middle of the left side to the middle of the right one, 0 to 360 degrees: any tilt
// upwards is turned, a tilt downwards only from a degree on. A turned area whose edges then lie along the axes is cut
// as it lies, its top as slanted as it was against that middle line.
TEST(PDF417RegionStandardisation, TurnsByTheLineBetweenTheMiddlesOfTheSides) {
  const QVMatrix blank(300, 800, 255);
  struct Case {
    const char* what;
    QuadPoints vertices;
    float topRise;  // of the upright corners, from the top left to the top right
  };
  const Case kCases[] = {
      {"up by 0.4 degrees", {QVPoint{50, 50}, {350, 48}, {350, 148}, {50, 150}}, 0},
      {"down by 0.4 degrees", {QVPoint{50, 50}, {350, 52}, {350, 152}, {50, 150}}, 2},
      {"down by 1.1 degrees", {QVPoint{50, 50}, {350, 56}, {350, 156}, {50, 150}}, 0},
      {"top down by 0.9 degrees, the middle line by 1.2", {QVPoint{50, 50}, {650, 59}, {648, 166}, {48, 150}}, -3.5f},
  };
  for (const Case& c : kCases) {
    QCR_CodeArea area(blank.GetCols(), blank.GetRows());
    area.SetVertices(c.vertices);
    const auto region = GetRotatedRegionImage(blank, area, 1, nullptr);
    ASSERT_TRUE(region) << c.what;
    EXPECT_NEAR(region->corners[1].y - region->corners[0].y, c.topRise, 0.5f) << c.what;
  }
}

// The first crop's margin is 32 pixels of the image the area was found in: the scale's, or at the scale of 1 those of
// the area's own smaller image, rounded. The upright cut keeps 16 pixels of the scale around the corners.
TEST(PDF417RegionStandardisation, CropsWithMarginsOfTheAreasOwnPixels) {
  const QVMatrix source(300, 800, 255);
  struct Case {
    int scale;
    int ownImageWidth;  // 0: none
    float margin;
  };
  const Case kCases[] = {{1, 0, 32}, {2, 0, 64}, {1, 400, 64}, {1, 300, 96}, {2, 200, 64}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.ownImageWidth);
    QCR_CodeArea area(source.GetCols(), source.GetRows());
    area.SetVertices({QVPoint{100, 100}, {150, 100}, {150, 140}, {100, 140}});
    if (c.ownImageWidth > 0) area.codeImage = QVMatrix(150, c.ownImageWidth);
    const StandardRegion crop = CropRotatedRegion(source, area, c.scale, nullptr);
    EXPECT_EQ(crop.corners[0], (QVPointF{c.margin, c.margin}));
    const auto upright = GetRotatedRegionImage(source, area, c.scale, nullptr);
    ASSERT_TRUE(upright);
    const auto kept = static_cast<float>(16 * c.scale);
    EXPECT_EQ(upright->corners[0], (QVPointF{kept, kept}));
  }
}
}  // namespace
}  // namespace quorvex::qcr
