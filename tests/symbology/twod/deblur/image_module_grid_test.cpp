#include "symbology/twod/deblur/image_module_grid.h"

#include <gtest/gtest.h>

#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

constexpr uint8_t kDarkGrey = 50;
constexpr uint8_t kLightGrey = 200;

// One grey value a module, each mixed with its four neighbours as a soft blur would.
ImageModuleInfo BlurredGrid(const QVMatrix& image, const QVMatrix& modules, float blurShare) {
  ImageModuleInfo grid(image, modules.GetRows(), modules.GetCols());
  auto grey = [&](int r, int c) {
    r = std::clamp(r, 0, modules.GetRows() - 1);
    c = std::clamp(c, 0, modules.GetCols() - 1);
    return modules.at(c, r) == kInk ? kDarkGrey : kLightGrey;
  };
  for (int r = 0; r < grid.Rows(); ++r) {
    for (int c = 0; c < grid.Columns(); ++c) {
      const float around = (grey(r - 1, c) + grey(r + 1, c) + grey(r, c - 1) + grey(r, c + 1)) / 4.0f;
      grid.SetValue(r, c, static_cast<uint8_t>((1 - blurShare) * grey(r, c) + blurShare * around));
    }
  }
  return grid;
}

int Mismatches(const ImageModuleInfo& grid, const QVMatrix& modules) {
  int wrong = 0;
  for (int r = 0; r < grid.Rows(); ++r) {
    for (int c = 0; c < grid.Columns(); ++c) wrong += grid.IsDark(r, c) != (modules.at(c, r) == kInk);
  }
  return wrong;
}

TEST(ImageModuleGrid, ClassifiesBlurredSymbolsFromTheirFixedPatterns) {
  const QVMatrix image;
  {
    const QVMatrix qr = test::EncodeModules({.symbology = BARCODE_QRCODE, .data = "GRID 1", .option2 = 1});
    ImageModuleInfo grid = BlurredGrid(image, qr, 0.3f);
    grid.MarkQRFinderPatterns();
    ModuleGreyLevels levels;
    grid.CalcQRPatternGreyLevels(levels);
    EXPECT_LT(levels.darkLower, levels.darkMean);
    EXPECT_LT(levels.darkUpper, levels.threshold);
    EXPECT_LT(levels.threshold, levels.light);
    grid.ScoreModules(levels);
    grid.ResolveModuleColors();
    EXPECT_EQ(Mismatches(grid, qr), 0);
  }
  {
    // 32 x 32 modules in four data regions of 16 x 16.
    const QVMatrix dm = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "grid", .option2 = 10});
    ASSERT_EQ(dm.GetRows(), 32);
    ImageModuleInfo grid = BlurredGrid(image, dm, 0.3f);
    grid.MarkDataMatrixPatterns({16, 16});
    for (const auto& [r, c, dark] : {std::tuple{0, 15, false}, {0, 16, true}, {15, 3, true}, {17, 31, true}}) {
      EXPECT_EQ(grid.IsDark(r, c), dark) << r << "," << c;
    }
    EXPECT_EQ(grid.Score(0, 15), kMarkedLightScore);
    ModuleGreyLevels levels;
    grid.CalcDataMatrixPatternGreyLevels(levels, {16, 16});
    grid.ScoreModules(levels);
    grid.ResolveModuleColors();
    EXPECT_EQ(Mismatches(grid, dm), 0);
  }
}

TEST(ImageModuleGrid, ScoresModulesAgainstTheLevels) {
  const QVMatrix image;
  const uint8_t kValues[] = {201, 200, 146, 145, 101, 100, 81, 80, 61, 60, 0};
  const int kScores[] = {2, 1, 1, -1, -1, -2, -2, -3, -3, -4, -4};
  ImageModuleInfo grid(image, 1, std::size(kValues));
  for (int c = 0; c < grid.Columns(); ++c) grid.SetValue(0, c, kValues[c]);
  const ModuleGreyLevels levels{.threshold = 145, .light = 200, .darkUpper = 100, .darkMean = 80, .darkLower = 60};
  grid.ScoreModules(levels);
  for (int c = 0; c < grid.Columns(); ++c) EXPECT_EQ(grid.Score(0, c), kScores[c]) << int(kValues[c]);

  // Scores that a pattern fixed stay, except a DataMatrix timing module marked light that is darker than the
  // threshold.
  for (const auto& [family, score] : {std::pair{family::kQr, kMarkedLightScore}, {family::kDataMatrix, 1}}) {
    ImageModuleInfo marked(image, 1, 2);
    marked.SetMarkedFamily(family);
    marked.SetValue(0, 0, 138);  // below 0.96 x 145
    marked.SetScore(0, 0, kMarkedLightScore);
    marked.SetValue(0, 1, 250);
    marked.SetScore(0, 1, kMarkedDarkScore);
    marked.ScoreModules(levels);
    EXPECT_EQ(marked.Score(0, 0), score);
    EXPECT_EQ(marked.Score(0, 1), kMarkedDarkScore);
  }
}

TEST(ImageModuleGrid, HighContrastNeedsMoreThan150Levels) {
  const QVMatrix image;
  for (const auto& [light, high] : {std::pair{230, true}, {229, false}}) {
    ImageModuleInfo grid(image, 2, 2);
    grid.ScoreModules({.threshold = 150, .light = uint8_t(light), .darkUpper = 90, .darkMean = 79, .darkLower = 60});
    grid.ResolveModuleColors();
    EXPECT_EQ(grid.HighContrast(), high) << light;
  }
}

// A 3 x 3 grid whose centre is close to its neighbours, of which only the first visited is clearly light.
TEST(ImageModuleGrid, UnclearModulesFollowTheirNeighbours) {
  const uint8_t kValues[3][3] = {{140, 200, 140}, {140, 140, 140}, {140, 140, 140}};
  const ModuleGreyLevels levels{.threshold = 145, .light = 190, .darkUpper = 100, .darkMean = 80, .darkLower = 60};
  // Four pixels a module, all of the module's value.
  QVMatrix image(12, 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) image.at(x, y) = kValues[y / 4][x / 4];
  }
  // Counted modules take the colour of the first decided neighbour; measured ones compare with the neighbours' mean.
  ImageModuleInfo counted(image, 3, 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) counted.SetValue(r, c, kValues[r][c]);
  }
  ImageModuleInfo measured(image, {0, 4, 8, 12}, {0, 4, 8, 12}, false);
  ASSERT_EQ(measured.Value(1, 1), 140);
  for (const auto& [grid, status] :
       {std::pair{&counted, ModuleColorStatus::Light}, {&measured, ModuleColorStatus::Dark}}) {
    grid->ScoreModules(levels);
    ASSERT_EQ(grid->Score(1, 1), -1);
    grid->ResolveModuleColors();
    EXPECT_EQ(grid->Color(0, 1).status, ModuleColorStatus::Light);
    EXPECT_EQ(grid->Color(1, 1).status, status);
  }
}

TEST(ImageModuleGrid, ALoneModuleIsDecidedWithoutNeighbours) {
  const QVMatrix image(8, 8, 130);
  for (ImageModuleInfo grid : {ImageModuleInfo(image, 1, 1), ImageModuleInfo(image, {2, 2}, {9, 9}, false)}) {
    grid.SetValue(0, 0, 130);
    grid.ScoreModules({.threshold = 145, .light = 190, .darkUpper = 100, .darkMean = 80, .darkLower = 60});
    grid.ResolveModuleColors();
    EXPECT_NE(grid.Color(0, 0).status, ModuleColorStatus::Undecided);
  }
}

TEST(ImageModuleGrid, LargeModulesAreMeasuredInsideTheirBorders) {
  // A module of ten pixels with a blurred border: only rows and columns 3 to 7 count.
  QVMatrix image(11, 11, 0);
  for (int y = 3; y <= 7; ++y) {
    for (int x = 3; x <= 7; ++x) image.at(x, y) = 200;
  }
  const ImageModuleInfo large(image, {0, 10}, {0, 10}, false);
  EXPECT_EQ(large.Value(0, 0), 200);
  EXPECT_TRUE(large.HasLargeModules());
  // Five pixels: the box runs from the line after the first boundary to the second.
  const ImageModuleInfo small(image, {1, 6}, {1, 6}, false);
  EXPECT_EQ(small.Value(0, 0), 200 * 3 * 3 / 16);
  EXPECT_FALSE(small.HasLargeModules());
  // A box off the image reads only the pixels that are there.
  const ImageModuleInfo outside(image, {8, 20}, {-20, -1}, false);
  EXPECT_EQ(outside.Value(0, 0), 0);
}

TEST(ImageModuleGrid, SharpeningCountsMissingNeighboursAsTheModule) {
  const QVMatrix image;
  ImageModuleInfo grid(image, 3, 3);
  const uint8_t kValues[3][3] = {{100, 90, 80}, {95, 200, 70}, {50, 40, 30}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) grid.SetValue(r, c, kValues[r][c]);
  }
  grid.SharpenModuleValues();
  EXPECT_EQ(grid.Value(0, 0), 4 * 100 - (90 + 95 + 200));
  EXPECT_EQ(grid.Value(1, 1), 255);  // 9 x 200 - 555, clamped
  EXPECT_EQ(grid.Value(2, 2), 0);    // 4 x 30 - 310, clamped
}

TEST(ImageModuleGrid, MeanOfByteRange) {
  const uint8_t kBytes[] = {1, 2, 4, 9};
  EXPECT_EQ(MeanOfByteRange(kBytes, 2, 2), 0);
  EXPECT_EQ(MeanOfByteRange(kBytes, 0, 4), 4);
  EXPECT_EQ(MeanOfByteRange(kBytes, 1, 3), 3);
}

}  // namespace
}  // namespace quorvex::qcr
