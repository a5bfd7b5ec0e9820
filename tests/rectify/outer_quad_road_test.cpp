#include <gmock/gmock.h>

#include <cmath>

#include "decode/deformation_image.h"
#include "rectify/qr_resister.h"
#include "rectify/resisting.h"
#include "support/code_areas.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr int kCylinderPad = 20;

// The picture wrapped half round a can whose axis runs down it, and seen a little from above, so that its rows bow.
QVMatrix OnCylinder(const QVMatrix& flat, double halfAngleDegrees, double bowPixels) {
  const double half = halfAngleDegrees * M_PI / 180.0;
  const double radius = flat.GetCols() / 2.0 / half;
  const int width = static_cast<int>(2 * radius * std::sin(half));
  const int pad = kCylinderPad;
  QVMatrix bent(flat.GetRows() + 2 * pad + static_cast<int>(bowPixels), width + 2 * pad, 255);
  for (int y = 0; y < bent.GetRows(); ++y) {
    for (int x = 0; x < bent.GetCols(); ++x) {
      const double across = (x - pad - width / 2.0) / radius;
      if (std::abs(across) > 1) continue;
      const double theta = std::asin(across);
      const double sx = theta * radius + flat.GetCols() / 2.0;
      const double sy = y - pad - bowPixels * (1 - std::cos(theta)) / (1 - std::cos(half));
      uint8_t value = 255;
      if (SampleBilinear(flat, sx, sy, value)) bent.at(x, y) = value;
    }
  }
  return bent;
}

// Where a point of the flat picture lies on the can.
QVPoint OnCylinder(QVPoint flat, int flatWidth, double halfAngleDegrees, double bowPixels) {
  const double half = halfAngleDegrees * M_PI / 180.0;
  const double radius = flatWidth / 2.0 / half;
  const int width = static_cast<int>(2 * radius * std::sin(half));
  const double theta = (flat.x - flatWidth / 2.0) / radius;
  const double x = radius * std::sin(theta) + kCylinderPad + width / 2.0;
  const double y = flat.y + kCylinderPad + bowPixels * (1 - std::cos(theta)) / (1 - std::cos(half));
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

const std::string kOuterQuadRoadText = "Printed round a can, read from its outline";

// The unconfirmed edges of a code on a can are fitted as circular arcs; they cross within a module of the code's
// corners.
TEST(OuterQuadRoad, FitsTheCurvedEdgesOfASymbolOnACanAndCrossesThemAtItsCorners) {
  constexpr int kModule = 4;
  const Picture flat = DrawSymbol({.symbology = BARCODE_QRCODE, .data = kOuterQuadRoadText}, kModule, 4);
  Picture bent{OnCylinder(flat.gray, 55, 14), {}};
  for (int i = 0; i < 4; ++i) bent.corners[i] = OnCylinder(flat.corners[i], flat.gray.GetCols(), 55, 14);
  const Picture turned = Turned(bent, 6);
  qcr::QCR_CodeArea area = UprightArea(turned, qcr::family::kQr, kModule);
  area.edgeConfirmed.fill(false);
  const qcr::ResistDeformationQRCode resister(turned.gray, area, 1, {.mode = DRM_BROAD_WARP}, nullptr, kModule);
  ASSERT_TRUE(resister.OuterQuadReady());
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(resister.GetFittedCorners()[i].x, turned.corners[i].x, kModule) << "corner " << i;
    EXPECT_NEAR(resister.GetFittedCorners()[i].y, turned.corners[i].y, kModule) << "corner " << i;
  }
}

// The broad-warp mode takes the top and bottom of a code for curves, whatever bound detection made of them; the sides
// keep the trust they had. A code on a can, whose rows bow, comes out rectified with only its first edge distrusted.
TEST(OuterQuadRoad, DistrustsTheFirstEdgeOfABroadlyWarpedArea) {
  constexpr int kModule = 4;
  const Picture flat = DrawSymbol({.symbology = BARCODE_QRCODE, .data = kOuterQuadRoadText}, kModule, 4);
  Picture bent{OnCylinder(flat.gray, 55, 14), {}};
  for (int i = 0; i < 4; ++i) bent.corners[i] = OnCylinder(flat.corners[i], flat.gray.GetCols(), 55, 14);
  const Picture turned = Turned(bent, 6);
  const auto area = MakeRef<qcr::QCR_CodeArea>(UprightArea(turned, qcr::family::kQr, kModule));
  qcr::WorkImage work{turned.gray, area, Matrix3()};
  ASSERT_TRUE(CalcResistDeformImgInfo(work, {.mode = DRM_BROAD_WARP}, nullptr, nullptr));
  EXPECT_EQ(work.area->edgeConfirmed, (std::array{false, true, true, true}));
  EXPECT_EQ(area->edgeConfirmed, (std::array{true, true, true, true}));
}

TEST(OuterQuadRoad, RectifiesASymbolOnACanThatTheDefaultRoadCannotRead) {
  // Turned a little: the circle fit refuses an edge that runs straight along an axis.
  const QVMatrix bent =
      Turned({OnCylinder(DrawSymbol({.symbology = BARCODE_QRCODE, .data = kOuterQuadRoadText}, 4, 4).gray, 55, 14), {}},
             6)
          .gray;
  ResistedImages plain;
  EXPECT_THAT(Router(MakeTemplate(), &plain).Read(bent).Texts(), IsEmpty());

  ResistedImages rectified;
  EXPECT_THAT(Router(MakeTemplate(Resisting("DRM_BROAD_WARP")), &rectified).Read(bent).Texts(),
              ElementsAre(kOuterQuadRoadText));
  ASSERT_FALSE(rectified.sizes.empty());
  ASSERT_FALSE(plain.sizes.empty());
  // A QR Code comes out square, and larger than the plain cut-out, as the working image is enlarged.
  const QVPoint size = rectified.sizes.front();
  EXPECT_EQ(size.x, size.y);
  EXPECT_GT(size.x, plain.sizes.front().x);
  // The code's border lies about a module inside the image.
  for (const CPoint corner : rectified.places.front().points) {
    EXPECT_GT(std::min({corner.x, corner.y, size.x - corner.x, size.y - corner.y}), 0);
    EXPECT_LT(std::min(corner.x, size.x - corner.x), size.x / 10);
  }
}

TEST(OuterQuadRoad, ASymbolThatIsNotBentStillReadsInEveryMode) {
  const Picture flat = DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kOuterQuadRoadText}, 4);
  for (const char* mode : {"DRM_AUTO", "DRM_BROAD_WARP", "DRM_DEWRINKLE", "DRM_LOCAL_REFERENCE", "DRM_GENERAL"}) {
    EXPECT_THAT(Router(MakeTemplate(Resisting(mode))).Read(flat.gray).Texts(), ElementsAre(kOuterQuadRoadText)) << mode;
    EXPECT_THAT(Router(MakeTemplate(Resisting(mode))).Read(Turned(flat, 20).gray).Texts(),
                ElementsAre(kOuterQuadRoadText))
        << mode;
  }
}

}  // namespace
}  // namespace quorvex::test
