#include <gtest/gtest.h>

#include <cmath>

#include "decode/dnn_model.h"
#include "platform/params/parameter_object.h"
#include "support/deblur_models.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using test::LoadDeblurModel;

QCR_CodeArea LinearArea(const test::Picture& picture) {
  QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
  area.SetVertices(picture.corners);
  area.format = BarcodeFormatContainer(family::kOneD);
  return area;
}

// Upright and turned symbols: the crop is scaled to the model's input and doubled, and the area follows it there.
TEST(NeuralDeblur, TheRestoredAreaLiesOnTheSymbolInTheRestoredImage) {
  const auto run = LoadDeblurModel();
  const test::Picture upright = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 2, 10);
  for (double degrees : {0.0, 1.0, 10.0}) {
    const test::Picture picture = degrees == 0 ? upright : test::Turned(upright, degrees);
    const QCR_CodeArea area = LinearArea(picture);
    Matrix3 transform;
    const DeblurredArea restored = run->holder->BarcodeAreaDeblur(picture.gray, area, transform);
    ASSERT_FALSE(restored.image.empty()) << degrees;
    // The crop fills the network's 64 rows, not its 160 columns; the restored image is the doubled part it fills.
    EXPECT_EQ(restored.image.GetRows(), 128);
    EXPECT_LT(restored.image.GetCols(), 320);
    EXPECT_EQ(restored.image.GetCols(), restored.area->imageWidth);
    EXPECT_EQ(restored.image.GetRows(), restored.area->imageHeight);
    // The bars come out of the restored image at the corners that the map gives.
    const QuadPoints expected = transform.Map(picture.corners);
    for (int k = 0; k < 4; ++k) {
      const QVPoint found = restored.area->GetVertex(k);
      EXPECT_NEAR(found.x, expected[k].x, 4) << degrees << " corner " << k;
      EXPECT_NEAR(found.y, expected[k].y, 4) << degrees << " corner " << k;
    }
    // A module of two pixels is scaled down to fit 160 columns, then doubled.
    const double scale = std::hypot(transform(0, 0), transform(1, 0));
    EXPECT_NEAR(restored.area->moduleSize, 2 * scale, 1.0) << degrees;
  }
}

// An area within 2 degrees of the axes is cut out upright, with 12 and 7 hundredths of its width about it; from 3
// degrees on the crop is turned.
TEST(NeuralDeblur, AreasNearlyAlongTheAxesAreCutOutUpright) {
  const auto run = LoadDeblurModel();
  const QVMatrix gray(300, 400, 255);
  const auto turnedArea = [&](double degrees) {
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    QuadPoints corners;
    const QVPointF offsets[] = {{-100, -30}, {100, -30}, {100, 30}, {-100, 30}};
    for (int k = 0; k < 4; ++k) {
      corners[k] = RoundPoint(QVPointF{static_cast<float>(200 + offsets[k].x * c + offsets[k].y * s),
                                       static_cast<float>(150 - offsets[k].x * s + offsets[k].y * c)});
    }
    QCR_CodeArea area(gray.GetCols(), gray.GetRows());
    area.SetVertices(corners);
    area.format = BarcodeFormatContainer(family::kOneD);
    return area;
  };
  for (const auto& [degrees, upright] : {std::pair{0.0, true}, std::pair{2.0, true}, std::pair{-2.0, true},
                                         std::pair{178.0, true}, std::pair{3.0, false}, std::pair{-3.0, false}}) {
    Matrix3 transform;
    run->holder->BarcodeAreaDeblur(gray, turnedArea(degrees), transform);
    EXPECT_EQ(transform(1, 0) == 0, upright) << degrees;
  }
  // Upright, the crop starts 12 and 7 hundredths of the 201 columns before the area's first column and row.
  Matrix3 transform;
  run->holder->BarcodeAreaDeblur(gray, turnedArea(0), transform);
  EXPECT_NEAR(transform(0, 2) / transform(0, 0), -(100 - 24), 1);
  EXPECT_NEAR(transform(1, 2) / transform(1, 1), -(120 - 14), 1);
}

TEST(NeuralDeblur, AnAreaThatNoModelServesIsLeftAlone) {
  const auto run = LoadDeblurModel();
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 2, 10);
  QCR_CodeArea area = LinearArea(picture);
  area.format = BarcodeFormatContainer(family::kQr);
  Matrix3 transform;
  EXPECT_TRUE(run->holder->BarcodeAreaDeblur(picture.gray, area, transform).image.empty());
  EXPECT_TRUE(transform.IsIdentity());
  EXPECT_FALSE(run->holder->GetDeblurModel(area.format));
  EXPECT_FALSE(run->holder->GetLocalizationModel(BarcodeFormatContainer(family::kOneD)));
}

TEST(NeuralDeblur, AnAreaOverTheTopOrBottomIsCutBackAlongItsSides) {
  const QVMatrix image(100, 200);
  struct Case {
    QuadPoints vertices;
    bool fits;
    QuadPoints fitted;
  };
  const Case kCases[] = {
      {{{{20, -10}, {180, -10}, {180, 80}, {20, 80}}}, true, {{{20, 0}, {180, 0}, {180, 80}, {20, 80}}}},
      {{{{20, 10}, {180, 10}, {180, 110}, {20, 110}}}, true, {{{20, 10}, {180, 10}, {180, 99}, {20, 99}}}},
      // Slanted sides: the top comes down along them.
      {{{{10, -20}, {170, -20}, {190, 80}, {30, 80}}}, true, {{{14, 0}, {174, 0}, {190, 80}, {30, 80}}}},
      {{{{-20, -10}, {180, -10}, {180, 80}, {-20, 80}}}, false, {{{-20, 0}, {180, 0}, {180, 80}, {-20, 80}}}},
      {{{{20, 10}, {180, 10}, {180, 80}, {20, 80}}}, true, {{{20, 10}, {180, 10}, {180, 80}, {20, 80}}}},
  };
  for (const Case& test : kCases) {
    QCR_CodeArea area(200, 100);
    area.SetVertices(test.vertices);
    EXPECT_EQ(FitDeblurredAreaToImage(area, image), test.fits) << area.ToString();
    EXPECT_EQ(area.GetVertices(), test.fitted) << area.ToString();
  }
}

TEST(NeuralDeblur, TheBinarizerBlockCoversAModule) {
  const std::pair<float, int> kCases[] = {{1.0f, 1}, {2.0f, 1}, {2.5f, 2}, {4.0f, 2}, {8.0f, 3}, {8.5f, 4}};
  for (const auto& [moduleSize, shift] : kCases) EXPECT_EQ(DeblurBinarizerShift(moduleSize), shift) << moduleSize;
}

}  // namespace
}  // namespace quorvex::qcr
