#include "decode/dotcode_relocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/dot_codes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DotPicture;
using quorvex::test::DrawDots;
using quorvex::test::EncodeModules;

constexpr int kPitch = 8;

struct DotScene {
  QVMatrix grey;
  QuadPoints corners;
  size_t dots = 0;
};

// Black dots of 0.8 modules on white, in a quiet zone of four modules, as an enlarged image shows them.
DotScene DrawScene(double degrees = 0) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Relocated 2026"});
  const DotPicture dots = DrawDots(modules, kPitch, kPitch * 2 / 5, 4 * kPitch, degrees);
  DotScene scene{QVMatrix(dots.binary.GetRows(), dots.binary.GetCols(), 255), dots.corners, dots.centres.size()};
  for (int y = 0; y < scene.grey.GetRows(); ++y) {
    for (int x = 0; x < scene.grey.GetCols(); ++x) {
      if (dots.binary.at(x, y) == kInk) scene.grey.at(x, y) = 0;
    }
  }
  return scene;
}

// The area as the smaller image gave it, enlarged: its corners a few pixels off, its dot centres stale.
QCR_CodeArea LocatedArea(const DotScene& scene, QuadPoints corners) {
  QCR_CodeArea area(scene.grey.GetCols(), scene.grey.GetRows());
  area.SetVertices(corners);
  area.format.families = family::kDotCode;
  area.moduleSize = kPitch;
  area.refine.markWidth = area.refine.markHeight = kPitch / 2;
  area.refine.markPoints = {QVPoint{1, 1}};
  return area;
}

QuadPoints Shifted(QuadPoints corners, int dx, int dy) {
  for (QVPoint& corner : corners) corner = {corner.x + dx, corner.y + dy};
  return corners;
}

double Distance(const QuadPoints& a, const QuadPoints& b) {
  double sum = 0;
  for (int k = 0; k < 4; ++k) sum += a[k].DistanceTo(b[k]);
  return sum;
}

TEST(DotCodeRelocation, FindsTheAreaAgainWithItsDotsInTheEnlargedImage) {
  const DotScene scene = DrawScene();
  const QCR_CodeArea area = LocatedArea(scene, Shifted(scene.corners, 3, -2));
  const auto relocated = RelocateDotCodeArea(scene.grey, area, 2.0, nullptr, nullptr);
  ASSERT_TRUE(relocated);
  const QCR_CodeArea& found = *relocated->area;
  EXPECT_FALSE(relocated->image);
  EXPECT_EQ(found.format.families, family::kDotCode);
  EXPECT_LT(Distance(found.GetVertices(), scene.corners), Distance(area.GetVertices(), scene.corners));
  EXPECT_NEAR(found.moduleSize, kPitch, 1.0f);
  EXPECT_GE(found.refine.markPoints.size(), scene.dots * 9 / 10);
  EXPECT_LE(found.refine.markPoints.size(), scene.dots);
}

// A candidate that runs another way, or is far smaller or larger than the area, is not the area.
TEST(DotCodeRelocation, KeepsNoCandidateOfAnotherAngleOrSize) {
  const DotScene scene = DrawScene();
  const QuadPoints& c = scene.corners;
  const QuadPoints turned{c[3], c[0], c[1], c[2]};  // read from the left side: 90 degrees off
  const QVPoint centre{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  QuadPoints small;
  for (int k = 0; k < 4; ++k) small[k] = {centre.x + (c[k].x - centre.x) / 3, centre.y + (c[k].y - centre.y) / 3};
  for (const QuadPoints& corners : {turned, small}) {
    EXPECT_FALSE(RelocateDotCodeArea(scene.grey, LocatedArea(scene, corners), 2.0, nullptr, nullptr));
  }
}

// The area found again may differ from the located one in width by at most half the larger of the two.
TEST(DotCodeRelocation, KeepsACandidateOfUpToTwiceTheAreasWidth) {
  const DotScene scene = DrawScene();
  const QuadPoints& c = scene.corners;
  const QVPoint centre{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
  for (const auto& [shrink, kept] : {std::pair{1.6, true}, std::pair{2.2, false}}) {
    QuadPoints shrunk;
    for (int k = 0; k < 4; ++k) {
      shrunk[k] = {centre.x + MathUtils::round((c[k].x - centre.x) / shrink),
                   centre.y + MathUtils::round((c[k].y - centre.y) / shrink)};
    }
    EXPECT_EQ(RelocateDotCodeArea(scene.grey, LocatedArea(scene, shrunk), 2.0, nullptr, nullptr).has_value(), kept)
        << shrink;
  }
}

// The area found again may run at most 15 degrees from the located one.
TEST(DotCodeRelocation, KeepsACandidateWithinFifteenDegrees) {
  const DotScene scene = DrawScene();
  const QuadPoints& c = scene.corners;
  const double centreX = (c[0].x + c[2].x) / 2.0;
  const double centreY = (c[0].y + c[2].y) / 2.0;
  for (const auto& [degrees, kept] : {std::pair{12.0, true}, std::pair{20.0, false}}) {
    const double turn = degrees * std::numbers::pi / 180;
    QuadPoints turned;
    for (int k = 0; k < 4; ++k) {
      const double dx = c[k].x - centreX;
      const double dy = c[k].y - centreY;
      turned[k] = QVPoint{MathUtils::round(centreX + dx * std::cos(turn) - dy * std::sin(turn)),
                          MathUtils::round(centreY + dx * std::sin(turn) + dy * std::cos(turn))};
    }
    EXPECT_EQ(RelocateDotCodeArea(scene.grey, LocatedArea(scene, turned), 2.0, nullptr, nullptr).has_value(), kept)
        << degrees;
  }
}

// A turned symbol is cut out upright; the area then lies in the cut-out.
TEST(DotCodeRelocation, CutsATurnedSymbolOutUpright) {
  const DotScene scene = DrawScene(12);
  const auto relocated = RelocateDotCodeArea(scene.grey, LocatedArea(scene, scene.corners), 2.0, nullptr, nullptr);
  ASSERT_TRUE(relocated);
  ASSERT_TRUE(relocated->image);
  const QCR_CodeArea& found = *relocated->area;
  EXPECT_EQ(found.imageWidth, relocated->image->GetCols());
  const QuadPoints& v = found.GetVertices();
  EXPECT_NEAR(v[0].y, v[1].y, 3);
  EXPECT_NEAR(v[0].x, v[3].x, 3);
  for (const QVPoint& mark : found.refine.markPoints) EXPECT_TRUE(relocated->image->isValidPoint(mark));
}

// A symbol of tiny dots, found in the image before it was enlarged four times, is found again in the enlarged one:
// the blocks of its binarisation stay small next to the dots as they were measured, not as they were enlarged.
TEST(DotCodeRelocation, FindsATinySymbolAgainInTheEnlargedImage) {
  constexpr int kSmallPitch = 2, kEnlargement = 4;
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Relocated 2026"});
  const DotPicture dots = DrawDots(modules, kSmallPitch, 1, 4 * kSmallPitch);
  QVMatrix small(dots.binary.GetRows(), dots.binary.GetCols(), 255);
  for (int y = 0; y < small.GetRows(); ++y) {
    for (int x = 0; x < small.GetCols(); ++x) {
      if (dots.binary.at(x, y) == kInk) small.at(x, y) = 0;
    }
  }
  const QVMatrix enlarged = QVTransform::Scale(small, kEnlargement, kEnlargement);
  QuadPoints corners = dots.corners;
  for (QVPoint& corner : corners) corner = {corner.x * kEnlargement, corner.y * kEnlargement};
  QCR_CodeArea area(enlarged.GetCols(), enlarged.GetRows());
  area.SetVertices(Shifted(corners, 3, -2));
  area.format.families = family::kDotCode;
  area.moduleSize = kSmallPitch * kEnlargement;
  CodeAreaRefineInfo& marks = area.refine;
  marks.zoneId = 0;
  marks.markWidth = marks.markHeight = kSmallPitch / 2;
  marks.pitchA = marks.pitchB = kSmallPitch;
  marks.markPoints = dots.centres;
  TransformMarkRecord(marks, Matrix3::Scaling(kEnlargement, kEnlargement), kEnlargement);
  const auto relocated = RelocateDotCodeArea(enlarged, area, kEnlargement, nullptr, nullptr);
  ASSERT_TRUE(relocated);
  EXPECT_LT(Distance(relocated->area->GetVertices(), corners), Distance(area.GetVertices(), corners));
}

}  // namespace
}  // namespace quorvex::qcr
