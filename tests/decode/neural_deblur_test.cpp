#include <gtest/gtest.h>

#include <cmath>

#include "decode/dnn_model.h"
#include "platform/params/parameter_object.h"
#include "quorvex/barcode_format.h"
#include "support/deblur_models.h"
#include "support/function_log.h"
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
  // Long edges 3 degrees or more apart: the one nearer to horizontal, here the third at 2 degrees, gives the angle.
  {
    QCR_CodeArea skewed(gray.GetCols(), gray.GetRows());
    skewed.SetVertices({QVPoint{100, 120}, QVPoint{300, 102}, QVPoint{300, 173}, QVPoint{100, 180}});
    skewed.format = BarcodeFormatContainer(family::kOneD);
    Matrix3 transform;
    run->holder->BarcodeAreaDeblur(gray, skewed, transform);
    EXPECT_EQ(transform(1, 0), 0);
  }
  // Upright, the crop starts 12 and 7 hundredths of the 201 columns (24.12 and 14.07 pixels) before the area's first
  // column and row, truncated: at column 75 and row 105.
  Matrix3 transform;
  run->holder->BarcodeAreaDeblur(gray, turnedArea(0), transform);
  EXPECT_NEAR(transform(0, 2) / transform(0, 0), -75, 0.01);
  EXPECT_NEAR(transform(1, 2) / transform(1, 1), -105, 0.01);
}

// The restoring is logged as one function, and the network's time in between at the finest level.
TEST(NeuralDeblur, TheRestoringAndTheNetworksTimeAreLogged) {
  const auto run = LoadDeblurModel();
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 2, 10);
  const QCR_CodeArea area = LinearArea(picture);
  const auto restore = [&] {
    Matrix3 transform;
    run->holder->BarcodeAreaDeblur(picture.gray, area, transform);
  };
  EXPECT_EQ(
      test::FunctionLogLines("QV_DeblurModel::BarcodeAreaDeblur", restore, 1),
      (std::vector<std::string>{"QV_DeblurModel::BarcodeAreaDeblur start", "QV_DeblurModel::BarcodeAreaDeblur end"}));
  // A restoring that gives up on the way, here for want of a model, writes no end line.
  const auto restoreUnserved = [&] {
    QCR_CodeArea unserved = area;
    unserved.format = BarcodeFormatContainer(family::kQr);
    Matrix3 transform;
    run->holder->BarcodeAreaDeblur(picture.gray, unserved, transform);
  };
  EXPECT_EQ(test::FunctionLogLines("QV_DeblurModel::BarcodeAreaDeblur", restoreUnserved, 1),
            (std::vector<std::string>{"QV_DeblurModel::BarcodeAreaDeblur start"}));
  EXPECT_TRUE(test::FunctionLogLines("RunDeblur cost", restore, 8).empty());
  const std::vector<std::string> cost = test::FunctionLogLines("RunDeblur cost", restore, 9);
  ASSERT_EQ(cost.size(), 1u);
  EXPECT_TRUE(cost[0].starts_with("RunDeblur cost \t")) << cost[0];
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

// A model for PDF417 and QR Code of the wide model's size, without a network: the crop and its map are made, and
// the restoring gives nothing.
QVRef<QCR_DnnModel> MatrixCodeHolder() {
  QV_ModelConfig config{.barcodeFormats = BF_PDF417 | BF_QR_CODE,
                        .inputWidth = 160,
                        .inputHeight = 64,
                        .channels = 3,
                        .upsamplingFactor = 2};
  const QVRef<QV_ModelObject> models[] = {MakeRef<QV_DeblurModel>(config)};
  return MakeRef<QCR_DnnModel>(std::vector<QVRef<QCR_LocalizationModelWrapper>>{},
                               WrapModels<QCR_DeblurModelWrapper>(models), nullptr);
}

// An area of the given size turned about its centre; corners from the top left, clockwise.
QCR_CodeArea TurnedArea(QVPointF centre, double width, double height, double degrees, FormatFamily family,
                        float moduleSize) {
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  const QVPointF offsets[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  QuadPoints corners;
  for (int k = 0; k < 4; ++k) {
    const double x = offsets[k].x * width / 2, y = offsets[k].y * height / 2;
    corners[k] = RoundPoint(
        QVPointF{static_cast<float>(centre.x + x * c + y * s), static_cast<float>(centre.y - x * s + y * c)});
  }
  QCR_CodeArea area(400, 300);
  area.SetVertices(corners);
  area.format = BarcodeFormatContainer(family);
  area.moduleSize = moduleSize;
  return area;
}

// The crop shows through the map it appends: its scale is the network's 160 columns (or 64 rows) over the crop's,
// doubled, and the point of the image where the crop starts is the map's inverse at the origin.
TEST(NeuralDeblur, TheCropOfAMatrixCodeFollowsItsFamilyAndModuleSize) {
  const QVRef<QCR_DnnModel> holder = MatrixCodeHolder();
  const QVMatrix gray(300, 400, 255);
  struct Case {
    const char* what;
    QCR_CodeArea area;
    double scale;  // 0: nothing is cut out and the map stays as it was
  };
  const Case kCases[] = {
      // A PDF417 area without a module size is left alone; with one, the turned crop has 4 and 3 modules about it.
      {"PDF417 without module", TurnedArea({200, 150}, 200, 60, 10, family::kPdf417, 0), 0},
      {"PDF417 turned", TurnedArea({200, 150}, 200, 60, 10, family::kPdf417, 3), 2 * 160.0 / (201 + 2 * 4 * 3)},
      // A square one fills the network's rows: 3 modules above and below it.
      {"PDF417 square", TurnedArea({200, 150}, 100, 100, 10, family::kPdf417, 3), 2 * 64.0 / (101 + 2 * 3 * 3)},
      // Below half scale a two-dimensional area is not cut out, unless the network is the only deblur mode.
      {"QR too large", TurnedArea({200, 150}, 120, 120, 0, family::kQr, 3), 0},
      {"QR", TurnedArea({200, 150}, 100, 100, 0, family::kQr, 3), 2 * 64.0 / (101 + 2 * 7 * 1.01)},
  };
  for (const Case& test : kCases) {
    Matrix3 transform;
    EXPECT_TRUE(holder->BarcodeAreaDeblur(gray, test.area, transform).image.empty()) << test.what;
    if (test.scale == 0) {
      EXPECT_TRUE(transform.IsIdentity()) << test.what;
    } else {
      EXPECT_NEAR(std::hypot(transform(0, 0), transform(1, 0)), test.scale, 0.02) << test.what;
    }
  }
  // A turned crop is not held inside the image: moved 50 columns to the left, with its margin over the image's edge,
  // it starts 50 columns further left. An upright one is clamped to column 0.
  const auto cropStart = [&](double x, double degrees) {
    Matrix3 transform;
    holder->BarcodeAreaDeblur(gray, TurnedArea({static_cast<float>(x), 150}, 200, 60, degrees, family::kPdf417, 3),
                              transform);
    return transform.Inverted().Map(QVPointF{0, 0});
  };
  EXPECT_NEAR(cropStart(160, 10).x - cropStart(110, 10).x, 50, 1.5);
  EXPECT_NEAR(cropStart(160, 10).y - cropStart(110, 10).y, 0, 1.5);
  EXPECT_NEAR(cropStart(110, 0).x, 0, 0.5);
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
      // A vertex on the last row is inside: the bottom is brought up by the one below it.
      {{{{20, 10}, {180, 10}, {180, 99}, {20, 110}}}, true, {{{20, 10}, {180, 10}, {180, 88}, {20, 99}}}},
      // Both ends moved on their own cross; the flatter one is kept and the steeper laid parallel to it, be it the
      // bottom or the top.
      {{{{20, -40}, {180, 60}, {180, 108}, {20, 60}}}, true, {{{20, 0}, {180, 48}, {180, 99}, {20, 51}}}},
      {{{{20, -40}, {180, 8}, {180, 140}, {20, 40}}}, true, {{{20, 0}, {180, 48}, {180, 99}, {20, 51}}}},
      // The side edge meets row 0 at x = 14.6: the top is moved through column 14, not 15.
      {{{{10, -20}, {170, 60}, {193, 90}, {33, 80}}}, true, {{{15, 0}, {192, 89}, {193, 90}, {33, 80}}}},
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
