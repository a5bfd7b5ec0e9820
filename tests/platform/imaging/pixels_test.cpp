#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/box_mean.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/opencv_bridge.h"
#include "platform/imaging/picture_quality.h"
#include "platform/imaging/pixel_buffer.h"
#include "platform/imaging/pixel_memory.h"
#include "quorvex/status.h"

namespace quorvex {
namespace {

int CountInk(const QVMatrix& image) { return QVHistogram::CalcHistogram(image)[kInk]; }

TEST(Transform, RotatesCounterClockwiseAndReportsTheMap) {
  QVMatrix image(20, 30);
  image.Fill({24, 3, 3, 3}, 255);
  for (const double degrees : {90.0, 180.0, -90.0, 33.0}) {
    Matrix3 map;
    const QVMatrix turned = QVTransform::Rotate(image, degrees, Interpolation::Linear, &map);
    EXPECT_EQ(turned.at(map.Map(QVPoint(25, 4))), 255) << degrees;
    if (degrees == 90) {
      EXPECT_EQ(map.Map(QVPoint(25, 4)), QVPoint(4, 30 - 1 - 25));
    }
  }
}

// Quarter turns are made tile by tile and grey ones block by block; sides that are no multiple of a tile or a block,
// colour and a view into a larger image must come out as OpenCV turns them.
TEST(Transform, QuarterTurnsOfLargeImagesMatchOpenCv) {
  for (const auto& [rows, cols, channels] :
       {std::tuple{131, 70, 1}, {64, 200, 3}, {1, 129, 1}, {16, 16, 1}, {15, 47, 1}, {80, 17, 1}, {130, 140, 1}}) {
    QVMatrix whole = QVMatrix::Uninitialized(rows + 3, cols + 5, channels);
    cv::Mat pixels = GetMat(whole);
    cv::randu(pixels, 0, 256);
    const QVMatrix image = whole.View({2, 1, cols, rows});
    for (const auto& [degrees, flag] :
         {std::pair{90, cv::ROTATE_90_COUNTERCLOCKWISE}, {-90, cv::ROTATE_90_CLOCKWISE}, {180, cv::ROTATE_180}}) {
      cv::Mat expected;
      cv::rotate(GetMat(image), expected, flag);
      const QVMatrix turned = QVTransform::Rotate(image, degrees);
      ASSERT_EQ(turned.GetRows(), degrees == 180 ? rows : cols);
      EXPECT_EQ(cv::norm(GetMat(turned), expected, cv::NORM_INF), 0) << rows << "x" << cols << " by " << degrees;
    }
  }
}

TEST(Transform, ASlightTurnKeepsTheMiddleOnWholePixels) {
  for (const double degrees : {2.0, 89.0, 183.0, -1.5}) {
    const QVPointF middle = QVTransform::CalRotateTransformMat(41, 31, degrees).matrix.Map(QVPointF(20, 15));
    EXPECT_LT(middle.DistanceTo(ToFloat(RoundPoint(middle))), 0.01) << degrees;
  }
}

TEST(Transform, OperateMatricesLeadFromSourceToOutput) {
  Matrix3 operate;
  QVTransform::AddShiftToOperateMat(operate, 10, 20);
  QVTransform::AddScaleTimeToOperateMat(operate, 2, 3);
  EXPECT_EQ(operate.Map(QVPoint(11, 21)), QVPoint(2, 3));
  EXPECT_EQ(operate.Inverted().Map(QVPoint(2, 3)), QVPoint(11, 21));
}

TEST(Transform, StraightensAQuadButNotADegenerateOne) {
  QVMatrix image(100, 100);
  const QuadPoints corners{{{70, 20}, {85, 80}, {20, 70}, {30, 25}}};
  image.Fill({corners[1].x - 2, corners[1].y - 2, 5, 5}, 255);
  const auto straight = QV_ImageProcess::BarcodeImgNormalized(image, corners, 60, 40, 8, 5);
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->transform.Map(corners), straight->corners);
  EXPECT_EQ(straight->image.at(68, 5), 255);
  EXPECT_FALSE(QV_ImageProcess::BarcodeImgNormalized(image, {{{0, 0}, {5, 5}, {9, 9}, {0, 9}}}, 60, 40));
}

TEST(Transform, WarpsAnImageLongerThanSixteenBitsReach) {
  QVMatrix image(4, 70000);
  image.Fill({69000, 0, 10, 4}, 255);
  EXPECT_EQ(CountInk(QVTransform::QVWarpPerspective(image, Matrix3::Translation(-68990, 0), 40, 4)), 40);
}

// A part of a warp holds the very pixels of the whole warp there, for perspective and affine maps, grey and binary
// sources; a part that leaves the whole is refused.
TEST(Transform, WarpsAPartAsTheWholeWarpHasIt) {
  std::mt19937 random(7);
  QVMatrix grey(120, 160);
  for (int y = 0; y < grey.GetRows(); ++y)
    for (int x = 0; x < grey.GetCols(); ++x) grey.Fill({x, y, 1, 1}, static_cast<std::uint8_t>(random() % 256));
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(grey);
  const QuadPointsF from{{{10, 12}, {150, 5}, {140, 110}, {20, 100}}};
  const Matrix3 perspective = *QVTransform::GetPerspectiveTransform(from, {{{0, 0}, {300, 0}, {300, 220}, {0, 220}}});
  const Matrix3 affine = QVTransform::GetRotationMatrix({80, 60}, 23.0, 1.7);
  ASSERT_FALSE(perspective.IsAffine());
  ASSERT_TRUE(affine.Inverted().IsAffine());
  for (const Matrix3& map : {perspective, affine})
    for (const QVMatrix& source : {grey, binary})
      for (const Border border : {Border{0}, kReplicateBorder}) {
        const QVMatrix whole = QVTransform::QVWarpPerspective(source, map, 320, 240, Interpolation::Linear, border);
        for (const QVRect part : {QVRect{0, 0, 320, 240}, QVRect{37, 51, 101, 77}, QVRect{0, 200, 9, 40}}) {
          const QVMatrix piece =
              QVTransform::QVWarpPerspectivePart(source, map, 320, 240, part, Interpolation::Linear, border);
          ASSERT_EQ(piece.GetCols(), part.width);
          ASSERT_EQ(piece.GetRows(), part.height);
          EXPECT_EQ(piece.IsBinary(), source.IsBinary());
          for (int y = 0; y < part.height; ++y)
            ASSERT_EQ(std::memcmp(piece.ptr(y), whole.ptr(part.y + y) + part.x, part.width), 0) << part.x << " " << y;
        }
      }
  EXPECT_TRUE(QVTransform::QVWarpPerspectivePart(grey, affine, 320, 240, {300, 0, 21, 10}).empty());
  EXPECT_TRUE(QVTransform::QVWarpPerspectivePart(grey, affine, 320, 240, {-1, 0, 10, 10}).empty());
  EXPECT_TRUE(QVTransform::QVWarpPerspectivePart(grey, affine, 320, 240, {5, 5, 0, 10}).empty());
}

// Shrinking by area gives OpenCV's pixels at every factor, whole or not, for grey and colour views of a wider
// picture: whole factors of 3 and more have their own road, whose rounding of ties and block sums must match.
TEST(Transform, ShrinksByAreaAsOpenCvDoes) {
  std::mt19937 random(11);
  for (const int channels : {1, 3}) {
    for (const auto& [rows, columns, factor] : {std::tuple{24, 36, 2.0},
                                                {24, 36, 1 / 3.0},
                                                {32, 48, 0.25},
                                                {35, 40, 0.2},
                                                {64, 40, 0.125},
                                                {26, 34, 0.25},
                                                {34, 17, 1 / 17.0}}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << rows << " x " << columns << " by " << factor);
      QVMatrix picture = QVMatrix::Uninitialized(rows, columns + 3, channels);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < (columns + 3) * channels; ++x) picture.ptr(y)[x] = static_cast<std::uint8_t>(random());
      }
      const QVMatrix image = picture.View({1, 0, columns, rows});
      const QVMatrix shrunk = QVTransform::Scale(image, factor, factor, Interpolation::Area);
      cv::Mat expected;
      cv::resize(GetMat(image), expected, {shrunk.GetCols(), shrunk.GetRows()}, 0, 0, cv::INTER_AREA);
      ASSERT_EQ(shrunk.GetChannels(), channels);
      EXPECT_EQ(cv::norm(GetMat(shrunk), expected, cv::NORM_INF), 0);
    }
  }
}

TEST(Binarization, MakesDarkPixelsInkUnderUnevenLight) {
  QVMatrix gray(60, 256);
  for (int x = 0; x < gray.GetCols(); ++x) gray.Fill({x, 0, 1, 60}, (100 + x / 2) / (x / 4 % 2 + 1));
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(gray);
  for (int x = 0; x < gray.GetCols(); ++x) EXPECT_EQ(binary.IsInk({x, 30}), x / 4 % 2 == 1) << x;
}

TEST(Binarization, FillsAreasLargerThanTheBlockOnRequest) {
  QVMatrix gray(150, 150, 220);
  gray.Fill({30, 30, 90, 90}, 30);
  EXPECT_EQ(CountInk(QV_ImageProcess::BinImgWithFillInnerSpace(gray, 24, 24, 10, true)), 90 * 90);
  EXPECT_FALSE(QV_ImageProcess::BinImgWithFillInnerSpace(gray, 24, 24, 10, false).IsInk({75, 75}));
  EXPECT_EQ(CountInk(QV_ImageProcess::BinarizeImage(QVMatrix(40, 40, 0))), 0);
  gray.Fill({30, 30, 90, 90}, 170);
  EXPECT_TRUE(QV_ImageProcess::BinImgWithFillInnerSpace(gray, 24, 24, 10, true).IsInk({75, 75})) << "faded ink";
}

// Grey ink beside black is still ink, whether on a bright page or on dim paper beside a lamp's reflection: its level is
// a few times that of the black, but not as many as dim paper's.
TEST(Binarization, FillsGreyInkBesideBlackInk) {
  for (const int paper : {220, 45}) {
    QVMatrix gray(150, 170, paper);
    gray.Fill({130, 0, 40, 150}, 255);
    gray.Fill({60, 30, 60, 90}, 24);
    gray.Fill({40, 60, 12, 12}, 6);
    const QVMatrix binary = QV_ImageProcess::BinImgWithFillInnerSpace(gray, 24, 24, 10, true);
    EXPECT_EQ(CountInk(binary.View({62, 32, 56, 86})), 56 * 86) << paper;
  }
}

TEST(Binarization, LeavesPrintedPaperInAShadowUnfilled) {
  QVMatrix gray(150, 150, 240);
  gray.Fill({0, 0, 150, 90}, 95);
  gray.Fill({60, 20, 12, 12}, 12);
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(gray);
  EXPECT_EQ(CountInk(binary.View({30, 0, 72, 60})), 12 * 12);
}

TEST(Binarization, KeepsADimSymbolAndItsPaperBesideABrightSpotUnfilled) {
  // Black print and the grey of lighter or grainier print, in a room lit to a fifth of daylight or less.
  for (const auto& [paper, ink] : {std::pair{45, 3}, {40, 8}, {34, 6}}) {
    QVMatrix gray(200, 200, paper);
    gray.Fill({130, 0, 70, 200}, 255);
    for (int y = 0; y < 48; y += 4) {
      for (int x = (y / 4 % 2) * 4; x < 48; x += 8) gray.Fill({40 + x, 60 + y, 4, 4}, ink);
    }
    const QVMatrix binary = QV_ImageProcess::BinImgWithFillInnerSpace(gray, 24, 24, 10, true);
    EXPECT_EQ(CountInk(binary.View({40, 60, 48, 48})), 48 * 48 / 2) << paper << " " << ink;
    EXPECT_EQ(CountInk(binary.View({16, 36, 96, 96})), 48 * 48 / 2) << paper << " " << ink << ": the plain paper";
  }
}

// A lamp's reflection on a sheet in a dark room: its slope is the widest edge of the picture, so the picture passes for
// soft, but the print beside it is dim and sharp. Light adds to ink and paper alike.
TEST(Binarization, KeepsDimPaperBesideALampsSpotInAPictureThatPassesForSoft) {
  QVMatrix gray(320, 320, 3);
  gray.Fill({20, 20, 280, 280}, 60);
  for (int y = 40; y < 200; y += 4) {
    for (int x = 40 + (y / 4 % 2) * 4; x < 200; x += 8) gray.Fill({x, y, 4, 4}, 8);
  }
  for (int y = 20; y < 300; ++y) {
    for (int x = 20; x < 300; ++x) {
      const double light = 400 * std::exp(-(std::pow(x - 230, 2) + std::pow(y - 120, 2)) / (25.0 * 25.0));
      gray.at(x, y) = static_cast<std::uint8_t>(std::min(255.0, gray.at(x, y) + light));
    }
  }
  const PictureQuality quality = MeasurePictureQuality(gray);
  ASSERT_GT(quality.edgeWidth, 1.3);
  EXPECT_LT(quality.paper, quality.brightest) << "the spot is no paper";
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(gray);
  // The print nearest the spot, where the brightest of a block lies on its slope.
  EXPECT_NEAR(CountInk(binary.View({160, 40, 40, 160})), 40 * 160 / 2, 40 * 160 / 20);
  EXPECT_NEAR(CountInk(binary.View({40, 40, 160, 160})), 160 * 160 / 2, 160 * 160 / 20);
}

// Most edges of this picture lie in the desk around the label, far darker than the label's paper: that paper, where
// the print reaches up to it, is no highlight.
TEST(Binarization, KeepsTheGreyBarsOfAWhiteLabelOnADarkTexturedDesk) {
  for (const int desk : {90, 140}) {
    QVMatrix gray(900, 1200, desk);
    for (int y = 0; y < gray.GetRows(); y += 10) {
      for (int x = (y / 10 % 2) * 10; x < gray.GetCols(); x += 20) gray.Fill({x, y, 10, 10}, 40);
    }
    gray.Fill({400, 350, 400, 200}, 220);
    std::vector<std::pair<int, int>> barsAndSpaces;  // the middle of each bar and of the space after it
    for (int i = 0, x = 440; i < 27; ++i) {
      const int width = 3 + i * 5 % 7, space = 3 + i * 3 % 7;
      gray.Fill({x, 390, width, 120}, 30);
      barsAndSpaces.emplace_back(x + width / 2, x + width + space / 2);
      x += width + space;
    }
    gray = QVBlur::blur(QVBlur::blur(gray, 5, 5), 5, 5);
    ASSERT_GT(MeasurePictureQuality(gray).edgeWidth, 1.3) << desk;
    const QVMatrix binary = QV_ImageProcess::BinarizeImage(gray);
    int rowsWithEveryBar = 0;
    for (int y = 390; y < 510; ++y) {
      rowsWithEveryBar += std::ranges::all_of(barsAndSpaces, [&](const auto& bar) {
        return binary.IsInk({bar.first, y}) && !binary.IsInk({bar.second, y});
      });
    }
    EXPECT_EQ(rowsWithEveryBar, 120) << desk;
  }
}

// Bars and spaces from the left, starting with a space, between quiet zones.
QVMatrix Stripes(std::initializer_list<int> widths, int ink, int paper) {
  QVMatrix gray(120, 240, paper);
  int x = 0;
  for (bool isBar = false; const int width : widths) {
    if (isBar) gray.Fill({x, 0, width, gray.GetRows()}, ink);
    x += width;
    isBar = !isBar;
  }
  return gray;
}

QVMatrix Defocused(const QVMatrix& gray) { return QVBlur::blur(QVBlur::blur(QVBlur::blur(gray, 5, 5), 5, 5), 5, 5); }

QVMatrix Grainy(QVMatrix gray) {
  std::mt19937 random(1);
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y) += static_cast<int>(random() % 51) - 25;
  }
  return gray;
}

TEST(Binarization, SuitsItselfToThePictureWhenNoBlockIsGiven) {
  const auto bars = [](int ink, int paper) { return Stripes({80, 4, 4, 12, 3, 12, 12, 3, 12, 4, 4, 4}, ink, paper); };
  const auto countRowsWithSixBars = [](const QVMatrix& binary) {
    int rows = 0;
    for (int y = 0; y < binary.GetRows(); ++y) {
      int barCount = 0;
      for (int x = 76; x < 158; ++x) barCount += binary.IsInk({x, y}) && !binary.IsInk({x - 1, y});
      rows += barCount == 6;
    }
    return rows;
  };
  const std::pair<const char*, QVMatrix> kCases[] = {
      {"dim", bars(20, 34)}, {"soft", Defocused(bars(30, 220))}, {"grainy", Grainy(bars(70, 170))}};
  for (const auto& [name, gray] : kCases) {
    EXPECT_LT(countRowsWithSixBars(QV_ImageProcess::BinarizeImage(gray, 25, 25)), 100) << name;
    EXPECT_GT(countRowsWithSixBars(QV_ImageProcess::BinarizeImage(gray)), 115) << name;
  }
}

// A binarisation whose time runs out gives nothing rather than part of an image; one in time gives what one with no
// deadline does. Each way of binarising: by the quality of the picture, with a box of OpenCV's and with one of our own.
TEST(Binarization, GivesNothingOnceTheTimeIsSpent) {
  const QVTimeoutChecker spent(-1), ample(1'000'000);
  const QVMatrix bars = Stripes({80, 4, 4, 12, 3, 12, 12, 3, 12, 4, 4, 4}, 30, 220);
  const std::pair<const char*, QVMatrix> kPictures[] = {
      {"sharp", bars},
      {"soft", Defocused(bars)},
      {"grainy", Grainy(Stripes({80, 4, 4, 12, 3, 12, 12, 3, 12, 4, 4, 4}, 70, 170))}};
  for (const auto& [name, gray] : kPictures) {
    for (const int block : {0, 25, 26}) {
      SCOPED_TRACE(testing::Message() << name << ", block " << block);
      const QVMatrix whole = QV_ImageProcess::BinImgWithFillInnerSpace(gray, block, block, 10, true);
      ASSERT_FALSE(whole.empty());
      EXPECT_TRUE(QV_ImageProcess::BinImgWithFillInnerSpace(gray, block, block, 10, true, &spent).empty());
      const QVMatrix inTime = QV_ImageProcess::BinImgWithFillInnerSpace(gray, block, block, 10, true, &ample);
      EXPECT_EQ(cv::countNonZero(GetMat(inTime) != GetMat(whole)), 0);
    }
  }
  BinarizationParameters parameters;
  parameters.mode = BinarizationMode::LocalBlock;
  parameters.morphOperation = MorphOperation::Close;
  parameters.morphSizeX = parameters.morphSizeY = 3;
  EXPECT_FALSE(QV_ImageProcess::BinarizeImgByMode(parameters, bars).empty());
  EXPECT_TRUE(QV_ImageProcess::BinarizeImgByMode(parameters, bars, &spent).empty());
  int rows = 0;
  EXPECT_FALSE(ForEachBoxMeanRow(
      bars, 26, 26, [&](int, const std::uint8_t*) { ++rows; }, &spent));
  EXPECT_EQ(rows, 0);
}

TEST(PictureQuality, TakesFinePrintNeitherForNoiseNorForOutOfFocus) {
  QVMatrix print(60, 60);
  std::mt19937 random(1);
  for (int i = 0; i < 60 * 60; ++i) print.at(i % 60, i / 60) = random() % 2 ? 30 : 220;
  EXPECT_LT(MeasurePictureQuality(print).noise, 1);

  QVMatrix scene(600, 600, 220);
  for (int x = 10; x < 590; x += 30) scene.Fill({x, 0, 15, 600}, 30);
  scene = Defocused(scene);
  EXPECT_GT(MeasurePictureQuality(scene).edgeWidth, 2.5);
  scene.Paste(print, {300, 300});
  EXPECT_LT(MeasurePictureQuality(scene).edgeWidth, 1);
}

TEST(Morphology, ClosesGapsWithoutShiftingForAnEvenKernel) {
  QVMatrix image(20, 20);
  image.Fill({5, 5, 9, 6}, kInk);
  image.Fill({9, 5, 1, 6}, kPaper);
  const QVMatrix closed = QVBlur::Morphology(image, MorphOperation::Close, MorphShape::Rectangle, 2, 2);
  EXPECT_EQ(CountInk(closed.View({5, 5, 9, 6})), 54);
  EXPECT_EQ(CountInk(closed), 54);
}

// Against OpenCV's filter with its default border: kernels of odd and even sizes, wider and taller than the image,
// on a part of a wider picture (rows not one after the other in memory).
TEST(Morphology, RectanglesTakeTheExtremesOfThePixelsUnderThemOnly) {
  std::mt19937 random(7);
  const struct {
    MorphOperation operation;
    int first, second;
  } kOperations[] = {{MorphOperation::Erode, cv::MORPH_ERODE, -1},
                     {MorphOperation::Dilate, cv::MORPH_DILATE, -1},
                     {MorphOperation::Open, cv::MORPH_ERODE, cv::MORPH_DILATE},
                     {MorphOperation::Close, cv::MORPH_DILATE, cv::MORPH_ERODE}};
  for (const auto& [rows, columns] : {std::pair{1, 1}, {3, 40}, {37, 5}, {19, 23}, {61, 70}}) {
    QVMatrix picture = QVMatrix::Uninitialized(rows, columns + 5);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns + 5; ++x) picture.at(x, y) = static_cast<std::uint8_t>(random());
    }
    const QVMatrix image = picture.View({2, 0, columns, rows});
    for (const auto& [width, height] :
         {std::pair{1, 1}, {1, 4}, {5, 1}, {2, 3}, {6, 7}, {41, 2}, {3, 75}, {12, 12}, {29, 9}, {8, 33}, {1, 21}}) {
      for (const auto& op : kOperations) {
        SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", kernel " << width << " x " << height
                                        << ", operation " << static_cast<int>(op.operation));
        const cv::Size size(std::min(width, 2 * columns + 1), std::min(height, 2 * rows + 1));
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, size);
        cv::Mat expected;
        cv::morphologyEx(GetMat(image), expected, op.first, kernel, {size.width / 2, size.height / 2});
        if (op.second >= 0)
          cv::morphologyEx(expected, expected, op.second, kernel, {(size.width - 1) / 2, (size.height - 1) / 2});
        const QVMatrix result = QVBlur::Morphology(image, op.operation, MorphShape::Rectangle, width, height);
        EXPECT_EQ(cv::countNonZero(GetMat(result) != expected), 0);
      }
    }
  }
}

// Against OpenCV's box filter with a reflecting border, to the last rounding: boxes that OpenCV's sums take and
// smaller ones, of odd and even areas, wider and taller than the image, on a part of a wider picture.
TEST(BoxMean, RoundsAsOpenCvsBoxFilterDoes) {
  std::mt19937 random(11);
  for (const auto& [rows, columns] : {std::pair{1, 1}, {4, 33}, {37, 5}, {40, 17}, {96, 130}}) {
    QVMatrix picture = QVMatrix::Uninitialized(rows, columns + 5);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns + 5; ++x) picture.at(x, y) = static_cast<std::uint8_t>(random());
    }
    const QVMatrix image = picture.View({3, 0, columns, rows});
    for (const auto& [width, height] : {std::pair{25, 25},
                                        {81, 81},
                                        {17, 17},
                                        {3, 101},
                                        {1, 257},
                                        {257, 1},
                                        {91, 89},
                                        {61, 3},
                                        {5, 5},
                                        {26, 26},
                                        {2, 129},
                                        {255, 255}}) {
      SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", box " << width << " x " << height);
      const cv::Size size(std::min(width, 2 * columns + 1), std::min(height, 2 * rows + 1));
      cv::Mat expected;
      cv::blur(GetMat(image), expected, size, {-1, -1}, cv::BORDER_REFLECT);
      EXPECT_EQ(cv::countNonZero(GetMat(QVBlur::blur(image, width, height)) != expected), 0);
    }
  }
}

// The means handed on a row at a time are those of the box filter over the whole image, whichever filter takes them
// and however the rows fall into bands: boxes taller than a band, pictures shorter than their box, a part band.
TEST(BoxMean, HandsOnTheMeansOfTheWholeImageRowByRow) {
  std::mt19937 random(13);
  for (const auto& [rows, columns] : {std::pair{1, 9}, {3, 40}, {255, 7}, {256, 12}, {257, 30}, {700, 21}}) {
    QVMatrix picture = QVMatrix::Uninitialized(rows + 2, columns + 3);
    for (int y = 0; y < picture.GetRows(); ++y) {
      for (int x = 0; x < picture.GetCols(); ++x) picture.at(x, y) = static_cast<std::uint8_t>(random());
    }
    const QVMatrix image = picture.View({2, 1, columns, rows});
    for (const auto& [width, height] :
         {std::pair{5, 5}, {26, 26}, {25, 25}, {3, 301}, {4, 600}, {1, 1401}, {81, 3}, {31, 513}, {2, 2}}) {
      SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", box " << width << " x " << height);
      const cv::Size size(std::min(width, 2 * columns + 1), std::min(height, 2 * rows + 1));
      cv::Mat expected;
      cv::blur(GetMat(image), expected, size, {-1, -1}, cv::BORDER_REFLECT);
      int nextRow = 0, wrong = 0;
      EXPECT_TRUE(ForEachBoxMeanRow(image, width, height, [&](int y, const std::uint8_t* means) {
        EXPECT_EQ(y, nextRow++);
        if (y < rows)
          wrong += cv::countNonZero(cv::Mat(1, columns, CV_8UC1, const_cast<std::uint8_t*>(means)) != expected.row(y));
      }));
      EXPECT_EQ(nextRow, rows);
      EXPECT_EQ(wrong, 0);
    }
  }
}

// A column of the tallest box that the 16-bit sums take, all white, sums to their limit: a new row entering before
// the old one leaves must not clip it.
TEST(BoxMean, KeepsTheWholeSumOfTheTallestBoxOfWhite) {
  const QVMatrix white(300, 20, 255);
  for (const int width : {1, 3}) {
    EXPECT_EQ(cv::countNonZero(GetMat(QVBlur::blur(white, width, 257)) != 255), 0) << width;
  }
}

// Ink lies strictly below the mean less the compensation, as OpenCV's saturating arithmetic gives it: for no
// compensation or less the level rises, and past the whole range nothing or everything is ink.
// The means are taken in bands of rows, so the pictures include one of several bands and a part band.
TEST(AdaptiveThreshold, MarksInkBelowTheShiftedMean) {
  std::mt19937 random(5);
  QVMatrix picture = QVMatrix::Uninitialized(61, 75);
  for (int y = 0; y < picture.GetRows(); ++y) {
    for (int x = 0; x < picture.GetCols(); ++x)
      picture.at(x, y) = static_cast<std::uint8_t>(random() % 96 + 80 * (x / 25));
  }
  QVMatrix tall = QVMatrix::Uninitialized(700, 90);
  for (int y = 0; y < tall.GetRows(); ++y) {
    for (int x = 0; x < tall.GetCols(); ++x) tall.at(x, y) = static_cast<std::uint8_t>(random() % 96 + y / 5);
  }
  for (const QVMatrix& image : {picture.View({2, 1, 70, 59}), tall.View({1, 3, 88, 690})}) {
    for (const auto& [width, height] : {std::pair{25, 25}, {5, 5}, {81, 3}, {26, 26}}) {
      for (const int compensation : {-300, -1, 0, 1, 10, 255, 300}) {
        SCOPED_TRACE(testing::Message() << image.GetRows() << " rows, box " << width << " x " << height
                                        << ", compensation " << compensation);
        cv::Mat expected;
        cv::blur(GetMat(image), expected, {width, height}, {-1, -1}, cv::BORDER_REFLECT);
        cv::subtract(expected, compensation - 1, expected);
        cv::compare(GetMat(image), expected, expected, cv::CMP_LT);
        const QVMatrix binary = QVThreshold::AdaptiveThshold(image, width, height, compensation);
        EXPECT_TRUE(binary.IsBinary());
        EXPECT_EQ(cv::countNonZero(GetMat(binary) != expected), 0);
      }
    }
  }
}

TEST(Projection, IsHighWhereDarkOnRequest) {
  QVMatrix gray(4, 5, 200);
  gray.Fill({2, 0, 1, 2}, 0);
  EXPECT_EQ(QV_ImageProcess::GetImgGrayProjection(gray, {1, 1, 2, 2}, true), (std::vector{55.0, 155.0}));
  EXPECT_EQ(QV_ImageProcess::GetImgGrayProjection(gray, {1, 1, 2, 2}, false), (std::vector{200.0, 100.0}));
}

// A sixth of the scale may lie unused (42 of 256 levels); more asks for the levels to be spread.
TEST(Equalization, IsAskedForWhenTheLevelsLeaveTooMuchOfTheScaleUnused) {
  struct Case {
    int dark;
    int light;
    bool needed;
  };
  for (const Case& c :
       {Case{0, 255, false}, Case{20, 233, false}, Case{20, 232, true}, Case{90, 200, true}, Case{128, 128, true}}) {
    QVMatrix gray(6, 8, c.light);
    gray.Fill({2, 0, 3, 6}, c.dark);
    EXPECT_EQ(QV_ImageProcess::IsImgNeedGrayEqualized(gray, 6), c.needed) << c.dark << ".." << c.light;
  }
  EXPECT_FALSE(QV_ImageProcess::IsImgNeedGrayEqualized(QVMatrix(), 6));
}

// Views of every width up to past a multiple of the tables, of noise and of long runs of one level, as OpenCV counts.
TEST(Histogram, CountsEveryLevelOfAViewAsOpenCvDoes) {
  struct Case {
    int rows;
    int cols;
    bool runs;
  };
  const Case kCases[] = {{1, 1, false},   {3, 3, false},  {5, 4, true},    {7, 9, false},
                         {40, 37, false}, {40, 37, true}, {64, 130, true}, {1, 255, false}};
  for (const auto& [rows, cols, runs] : kCases) {
    QVMatrix whole = QVMatrix::Uninitialized(rows + 2, cols + 3);
    cv::Mat pixels = GetMat(whole);
    cv::randu(pixels, 0, 256);
    if (runs) {
      OnThisThread(
          [&] { cv::resize(pixels(cv::Rect(0, 0, 3, 3)).clone(), pixels, pixels.size(), 0, 0, cv::INTER_NEAREST); });
    }
    const QVMatrix view = whole.View({1, 2, cols, rows});
    cv::Mat expected;
    const int channels[] = {0}, sizes[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    const cv::Mat input = GetMat(view);
    OnThisThread([&] { cv::calcHist(&input, 1, channels, cv::noArray(), expected, 1, sizes, ranges); });
    const QVHistogram::Histogram counted = QVHistogram::CalcHistogram(view);
    for (int level = 0; level < 256; ++level) {
      ASSERT_EQ(counted[level], expected.at<float>(level)) << rows << "x" << cols << " level " << level;
    }
  }
}

TEST(PixelBuffer, ReadsEveryFormatWithPaddedRows) {
  // Two rows of a dark and a light pixel; a transparent pixel counts as light.
  const struct {
    ImagePixelFormat format;
    std::vector<unsigned char> row;
    int dark;
  } kCases[] = {{IPF_BINARY, {0x40}, 0},
                {IPF_GRAYSCALE, {9, 255}, 9},
                {IPF_NV21, {9, 255}, 9},
                {IPF_BINARY_8_INVERTED, {255, 0}, 0},
                {IPF_RGB, {255, 0, 0, 255, 255, 255}, 76},
                {IPF_BGR, {255, 0, 0, 255, 255, 255}, 29},
                {IPF_RGBA, {255, 0, 0, 255, 0, 0, 0, 0}, 76},
                {IPF_BGRA, {255, 0, 0, 255, 0, 0, 0, 0}, 29}};
  for (const auto& c : kCases) {
    std::vector<unsigned char> bytes = c.row;
    bytes.resize(11, 0xAA);
    bytes.insert(bytes.end(), c.row.begin(), c.row.end());
    QVMatrix matrix;
    ASSERT_EQ(GetMatrixByPixels(bytes.data(), 2, 2, 11, c.format, matrix), kOk);
    EXPECT_EQ(QVColor::ToGray(matrix).at(0, 1), c.dark) << c.format;
    EXPECT_EQ(QVColor::ToGray(matrix).at(1, 1), 255) << c.format;
    EXPECT_EQ(GetMatrixByCImageData({bytes.size() - 1, bytes.data(), 2, 2, 11, c.format}, matrix), kInvalidImage);
  }
}

// Large buffers come from a pool that keeps freed ones: images alive at once must never share pixels, and a reused
// buffer must hold all that the new image writes.
TEST(PixelMemory, LargeImagesAliveAtOnceHoldTheirOwnPixelsAlsoWhenReused) {
  const PixelReuse reuse;
  constexpr int kRows = 1500;
  constexpr int kColumns = 3000;
  for (const int channels : {1, 3, 1}) {
    std::vector<QVMatrix> images;
    for (int i = 0; i < 4; ++i) {
      images.push_back(QVMatrix::Uninitialized(kRows + i * 100, kColumns, channels));
      const QVMatrix& image = images.back();
      std::memset(images.back().ptr(0), 10 + i, image.GetWidthStep() * image.GetRows());
    }
    for (int i = 0; i < 4; ++i) {
      const QVMatrix& image = images[i];
      EXPECT_EQ(image.ptr(0)[0], 10 + i) << channels;
      EXPECT_EQ(image.ptr(image.GetRows() - 1)[image.GetWidthStep() - 1], 10 + i) << channels;
    }
  }
}

// A kept block may serve a somewhat smaller image; it must come back whole, or the rest of it is lost to the process
// and the next image of its first size cannot have it.
TEST(PixelMemory, AKeptBlockThatServedASmallerImageComesBackWhole) {
  if (!kPoolsLargeBuffers) GTEST_SKIP() << "buffers come from the C library";
  const PixelReuse reuse;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::shared_ptr<std::uint8_t[]> pixels = AllocatePixels(40 * kMiB);
  const std::uint8_t* const start = pixels.get();
  pixels = nullptr;
  pixels = AllocatePixels(31 * kMiB);
  ASSERT_EQ(pixels.get(), start);
  pixels = nullptr;
  pixels = AllocatePixels(40 * kMiB);
  EXPECT_EQ(pixels.get(), start);
  std::memset(pixels.get(), 1, 40 * kMiB);
}

// Work arrays and pixels share the kept blocks, and each gives a block back whole, whatever it asked for.
TEST(PixelMemory, WorkArraysAndImagesShareKeptBlocks) {
  if (!kPoolsLargeBuffers) GTEST_SKIP() << "buffers come from the C library";
  const PixelReuse reuse;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::uint8_t* block = nullptr;
  {
    WorkVector<std::uint8_t> runs(11 * kMiB, 1);
    block = runs.data();
  }
  std::shared_ptr<std::uint8_t[]> pixels = AllocatePixels(9 * kMiB);
  ASSERT_NE(pixels, nullptr);
  // The work array's bookkeeping lies before its elements, within the block.
  EXPECT_LT(pixels.get(), block);
  EXPECT_GE(pixels.get() + 64, block);
  const std::uint8_t* const start = pixels.get();
  pixels = nullptr;
  {
    const WorkArray<std::uint8_t> lines(12 * kMiB - 64);
    EXPECT_EQ(lines.get(), block);
    std::memset(lines.get(), 2, 12 * kMiB - 64);
  }
  pixels = AllocatePixels(12 * kMiB);
  EXPECT_EQ(pixels.get(), start);
  // Small arrays come from the heap, and work as any other.
  WorkVector<int> small(1000, 7);
  small.push_back(8);
  EXPECT_EQ(small.back(), 8);
}

// A block that a whole read has left unused goes back to the system when that read ends, not only when the next one
// starts: a service that waits between pictures holds what its last read freed and no more.
TEST(PixelMemory, ABlockThatAReadLeftUnusedGoesBackAtItsEnd) {
  if (!kPoolsLargeBuffers) GTEST_SKIP() << "buffers come from the C library";
  const PixelReuse reuse;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const auto mapped = [](const std::uint8_t* start) {
    unsigned char resident = 0;
    return mincore(const_cast<std::uint8_t*>(start), 4096, &resident) == 0;
  };
  PixelReuse::StartRead();
  std::shared_ptr<std::uint8_t[]> pixels = AllocatePixels(6 * kMiB);
  std::shared_ptr<std::uint8_t[]> small = AllocatePixels(2 * kMiB);
  const std::uint8_t* const unused = pixels.get();
  const std::uint8_t* const used = small.get();
  pixels = small = nullptr;
  PixelReuse::EndRead();
  ASSERT_TRUE(mapped(unused));
  PixelReuse::StartRead();
  pixels = AllocatePixels(2 * kMiB);
  ASSERT_EQ(pixels.get(), used);
  pixels = nullptr;
  PixelReuse::EndRead();
  EXPECT_FALSE(mapped(unused));
  EXPECT_TRUE(mapped(used));
  // Kept for the next read, which takes it.
  PixelReuse::StartRead();
  pixels = AllocatePixels(2 * kMiB);
  EXPECT_EQ(pixels.get(), used);
  PixelReuse::EndRead();
}

#if defined(__GLIBC__)
// What a thread freed and is still resident goes back to the system when a reader goes on that thread, also while
// another reader lives: room at the top of its heap, too little for the C library to give back by itself and out of
// reach of a trim, also once the C library has raised that limit on freeing a block that it mapped of its own; and
// room below a block that lives on. Each case runs in a process of its own, since a raised limit stays.
TEST(PixelMemory, AReaderGoingGivesBackWhatItsThreadFreed) {
  if (!kHeapIsTheCLibrarys) GTEST_SKIP() << "the heap is not the C library's own";
  enum Outcome { kGivenBack, kKept, kGoneByItself };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const struct {
    const char* name;
    std::size_t mappedBlockBytes;  // freed before, which raises the limit; 0 for none
    std::size_t freedBytes;
    bool belowALiveBlock;
  } kCases[] = {{"the top of the heap", 0, 3 * kMiB / 2, false},
                {"the top of the heap, the limit raised", 12 * kMiB, 16 * kMiB, false},
                {"below a block that lives on", 0, 3 * kMiB / 2, true}};
  const auto pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto inMemory = [&](const void* address) {
    unsigned char state = 0;
    const auto page = reinterpret_cast<std::uintptr_t>(address) / pageBytes * pageBytes;
    return mincore(reinterpret_cast<void*>(page), 1, &state) == 0 && (state & 1) != 0;
  };
  int tried = 0;
  for (const auto& [name, mappedBlockBytes, freedBytes, belowALiveBlock] : kCases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (mappedBlockBytes > 0) {
        void* volatile block = std::malloc(mappedBlockBytes);
        std::free(block);
      }
      const PixelReuse other;
      Outcome outcome = kKept;
      std::thread([&] {
        std::optional<PixelReuse> reader(std::in_place);
        constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
        std::vector<char*> chunks(freedBytes / kChunkBytes + (belowALiveBlock ? 1 : 0));
        for (char*& chunk : chunks) {
          chunk = static_cast<char*>(std::malloc(kChunkBytes));
          std::memset(chunk, 1, kChunkBytes);
        }
        const char* const probe = chunks[chunks.size() / 2] + kChunkBytes / 2;
        for (std::size_t i = 0; i < freedBytes / kChunkBytes; ++i) std::free(chunks[i]);
        // A heap that this thread took over from one before it can have had a top large enough to go back by itself.
        if (!inMemory(probe)) {
          outcome = kGoneByItself;
          return;
        }
        reader.reset();
        outcome = inMemory(probe) ? kKept : kGivenBack;
        if (belowALiveBlock) std::free(chunks.back());
      }).join();
      _exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    if (WEXITSTATUS(status) == kGoneByItself) continue;
    ++tried;
    EXPECT_EQ(WEXITSTATUS(status), kGivenBack) << name;
  }
  if (tried == 0) GTEST_SKIP() << "the C library gave it all back by itself";
}
#endif

// A request too large to be had fails as it would from the heap, rather than giving a block smaller than asked for,
// and a failed one leaves the kept blocks serving as before: a larger kept block still serves a smaller image.
TEST(PixelMemory, RequestsTooLargeFailAndLeaveTheKeptBlocksServing) {
  if (!kPoolsLargeBuffers) GTEST_SKIP() << "buffers come from the C library";
  const PixelReuse reuse;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t bytes : {std::size_t(-1), std::size_t(-1) - 64, std::size_t(-1) - 2 * kMiB}) {
    EXPECT_THROW(WorkArray<std::uint8_t>{bytes}, std::bad_alloc) << bytes;
    EXPECT_THROW(AllocatePixels(bytes), std::bad_alloc) << bytes;
  }
  // More than any machine has, which the system refuses to map; work memory, unlike pixels, has no heap to fall back
  // on, whose checker would stop the test.
  try {
    const WorkArray<std::uint8_t> huge(std::size_t{1} << 46);
    GTEST_SKIP() << "the system mapped 64 TiB";
  } catch (const std::bad_alloc&) {
  }
  std::shared_ptr<std::uint8_t[]> pixels = AllocatePixels(4 * kMiB);
  const std::uint8_t* const start = pixels.get();
  pixels = nullptr;
  pixels = AllocatePixels(2 * kMiB);
  EXPECT_EQ(pixels.get(), start);
}

// Readers on several threads made and destroyed while others read, buffers freed on another thread than the one
// that took them, and one that outlives every reader: each buffer keeps its own pixels until it is freed.
TEST(PixelMemory, BuffersOfReadersOnManyThreadsKeepTheirOwnPixels) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const auto filled = [](std::span<const std::uint8_t> bytes, std::uint8_t value) {
    return bytes[0] == value && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
  };
  std::shared_ptr<std::uint8_t[]> outliving;
  {
    std::mutex mutex;
    std::vector<std::shared_ptr<std::uint8_t[]>> handed;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 8; ++round) {
          const PixelReuse reuse;
          PixelReuse::StartRead();
          const auto value = static_cast<std::uint8_t>(16 * t + round);
          const std::size_t bytes = (1 + (t + round) % 4) * kMiB + 4096 * t;
          const std::shared_ptr<std::uint8_t[]> pixels = AllocatePixels(bytes);
          WorkVector<int> runs;
          for (int i = 0; i < (1 << 18) + 1000 * t + 1; ++i) runs.push_back(i ^ value);
          const WorkArray<std::uint8_t> rows(bytes + kMiB);
          std::memset(pixels.get(), value, bytes);
          std::memset(rows.get(), value ^ 0xFF, bytes + kMiB);
          std::this_thread::yield();
          EXPECT_TRUE(filled({pixels.get(), bytes}, value));
          EXPECT_TRUE(filled({rows.get(), bytes + kMiB}, value ^ 0xFF));
          for (int i = 0; i < static_cast<int>(runs.size()); i += 4099) EXPECT_EQ(runs[i], i ^ value);
          // Freed by whichever thread comes next, or at the end, after every reader has gone.
          std::shared_ptr<std::uint8_t[]> mine = AllocatePixels(2 * kMiB);
          std::memset(mine.get(), value, 2 * kMiB);
          std::shared_ptr<std::uint8_t[]> theirs;
          {
            const std::lock_guard lock(mutex);
            handed.push_back(std::move(mine));
            if (handed.size() > 2) {
              theirs = std::move(handed.front());
              handed.erase(handed.begin());
            }
            if (t == 0 && round == 7) outliving = AllocatePixels(3 * kMiB);
          }
          EXPECT_TRUE(theirs == nullptr || filled({theirs.get(), 2 * kMiB}, theirs[0]));
          PixelReuse::EndRead();
        }
      });
    }
  }
  ASSERT_NE(outliving, nullptr);
  std::memset(outliving.get(), 0x5A, 3 * kMiB);
  {
    const PixelReuse reuse;
    const std::shared_ptr<std::uint8_t[]> other = AllocatePixels(3 * kMiB);
    std::memset(other.get(), 0xA5, 3 * kMiB);
    EXPECT_TRUE(filled({outliving.get(), 3 * kMiB}, 0x5A));
  }
  EXPECT_TRUE(filled({outliving.get(), 3 * kMiB}, 0x5A));
}

// The reads of a thread leave free room in its heap that stays resident; it goes back to the system when the last
// reader goes, and otherwise once in so many reads, fewer when much of the heap is free.
TEST(PixelMemory, FreeHeapGoesBackWhenTheLastReaderGoesAndBetweenReads) {
  if (!kHeapIsTheCLibrarys) GTEST_SKIP() << "the heap is not the C library's own";
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto lastReaderGoes = [](std::optional<PixelReuse>& reuse) { reuse.reset(); };
  const auto reads = [](int count) {
    for (int read = 0; read < count; ++read) {
      PixelReuse::StartRead();
      PixelReuse::EndRead();
    }
  };
  const auto readsEnd = [&](std::optional<PixelReuse>&) { reads(kReadsBetweenHeapTrims); };
  const auto fewerReadsEnd = [&](std::optional<PixelReuse>&) { reads(kReadsBetweenLargeHeapTrims); };
  // Below the size from which the pool serves, and from which the C library maps blocks once a reader is made.
  constexpr std::size_t kBytes = std::size_t{768} << 10;
  const struct {
    const char* name;
    std::function<void(std::optional<PixelReuse>&)> givesBack;
    std::size_t freedBytes;
  } kCases[] = {{"last reader goes", lastReaderGoes, kBytes},
                {"reads end", readsEnd, kBytes},
                {"fewer reads end, much of the heap free", fewerReadsEnd, kLargeFreeHeapBytes + 4 * kBytes}};
  for (const auto& [name, givesBack, freedBytes] : kCases) {
    // Each case starts as the last reader of the one before has gone, which trims.
    std::optional<PixelReuse> reuse(std::in_place);
    std::vector<void*> rooms(freedBytes / kBytes);
    for (void*& room : rooms) {
      room = std::malloc(kBytes);
      ASSERT_NE(room, nullptr);
      std::memset(room, 1, kBytes);
    }
    auto* const freed = static_cast<std::uint8_t*>(rooms.back());
    // Keeps the freed room off the top of the heap, which the C library gives back by itself.
    void* const pin = std::malloc(std::size_t{200} << 10);
    for (void* room : rooms) std::free(room);
    // The whole pages within the room, past the C library's bookkeeping at its start.
    const auto first = (reinterpret_cast<std::uintptr_t>(freed) + page - 1) / page * page + page;
    const auto last = (reinterpret_cast<std::uintptr_t>(freed) + kBytes) / page * page;
    const auto residentPages = [&] {
      std::vector<unsigned char> resident((last - first) / page);
      if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0) return -1;
      return static_cast<int>(std::ranges::count_if(resident, [](unsigned char flags) { return flags & 1; }));
    };
    if (residentPages() == 0) GTEST_SKIP() << "the C library gave the room back at once";
    givesBack(reuse);
    EXPECT_EQ(residentPages(), 0) << name;
    std::free(pin);
  }
}

}  // namespace
}  // namespace quorvex
