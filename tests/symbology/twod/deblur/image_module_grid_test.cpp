#include "symbology/twod/deblur/image_module_grid.h"

#include <gtest/gtest.h>

#include "support/symbols.h"
#include "symbology/twod/deblur/grid_block.h"
#include "symbology/twod/deblur/single_block_layout.h"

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

// The finder levels from worked values: the light ring, the twenty sides without their corners (each side one grey),
// the centres; every other module 128. QR: three 21 x 21 finders whose sides run 20 to 130 and whose centres at
// (3, 3), (3, 17) and (17, 3) are 10, 20 and 30. Micro QR: one finder in an 11 x 11 grid with sides 20 to 50, the
// dark timing modules at 8 and 10 (two each, still divided by five) and the light ones at 7 and 9 among the light.
TEST(ImageModuleGrid, FinderLevelsComeFromTheRingTheSidesAndTheCentres) {
  const QVMatrix image;
  constexpr ModuleCoord kSideStarts[] = {{0, 1}, {1, 0}, {6, 1}, {1, 6}};
  constexpr ModuleCoord kSideSteps[] = {{0, 1}, {1, 0}, {0, 1}, {1, 0}};
  const auto drawFinder = [&](ImageModuleInfo& grid, ModuleCoord origin, int firstSide, uint8_t centre) {
    for (int r = 1; r <= 5; ++r) {
      for (int c = 1; c <= 5; ++c) {
        if (r == 1 || r == 5 || c == 1 || c == 5) grid.SetValue(origin.row + r, origin.column + c, 200);
      }
    }
    for (int side = 0; side < 4; ++side) {
      for (int k = 0; k < 5; ++k) {
        grid.SetValue(origin.row + kSideStarts[side].row + k * kSideSteps[side].row,
                      origin.column + kSideStarts[side].column + k * kSideSteps[side].column,
                      static_cast<uint8_t>(firstSide + 10 * side));
      }
    }
    grid.SetValue(origin.row + 3, origin.column + 3, centre);
  };
  const auto filled = [&](int size) {
    ImageModuleInfo grid(image, size, size);
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) grid.SetValue(r, c, 128);
    }
    return grid;
  };

  ImageModuleInfo qr = filled(21);
  drawFinder(qr, {0, 0}, 20, 10);
  drawFinder(qr, {0, 14}, 60, 20);
  drawFinder(qr, {14, 0}, 100, 30);
  ModuleGreyLevels levels;
  qr.CalcQRPatternGreyLevels(levels);
  EXPECT_EQ(levels,
            (ModuleGreyLevels{
                .threshold = 165, .light = 200, .darkUpper = 130, .darkMean = 75, .darkLower = 20, .darkExtra = 20}));

  ImageModuleInfo micro = filled(11);
  drawFinder(micro, {0, 0}, 20, 15);
  for (const int k : {8, 10}) {
    micro.SetValue(0, k, 60);
    micro.SetValue(k, 0, 70);
  }
  for (const int k : {7, 9}) {
    micro.SetValue(0, k, 180);
    micro.SetValue(k, 0, 180);
  }
  micro.CalcMicroQRPatternGreyLevels(levels);
  EXPECT_EQ(levels,
            (ModuleGreyLevels{
                .threshold = 123, .light = 196, .darkUpper = 50, .darkMean = 32, .darkLower = 20, .darkExtra = 15}));
}

// A lattice of light modules that flips its phase from row to row, and listed dark dots measured against the modules
// beside them. Two dots are too few for thirds: the darker stands for the lower levels.
TEST(ImageModuleGrid, AlternatingModulesAreLightInACheckerboardAndDotsAreMeasuredBesideThemselves) {
  const QVMatrix image;
  ImageModuleInfo grid(image, 4, 4);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) grid.SetValue(r, c, 200);
  }
  grid.SetValue(0, 0, 20);
  grid.SetValue(2, 2, 40);
  const std::vector<ModuleCoord> dots{{0, 0}, {2, 2}, {3, 9}};
  grid.AssessAlternatingModules(1, dots);
  for (int r = 0; r < 4; ++r) {
    for (int c = (r + 1) % 2; c < 4; c += 2) EXPECT_EQ(grid.Color(r, c).status, ModuleColorStatus::Light) << r << c;
  }
  EXPECT_EQ(grid.Color(0, 0).status, ModuleColorStatus::Dark);
  EXPECT_EQ(grid.Color(2, 2).status, ModuleColorStatus::Dark);
  EXPECT_EQ(grid.Levels(),
            (ModuleGreyLevels{
                .threshold = 120, .light = 200, .darkUpper = 40, .darkMean = 30, .darkLower = 20, .darkExtra = 20}));

  // A single dot stands for every dark level; one with no module beside it measures nothing.
  ImageModuleInfo single(image, 4, 4);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) single.SetValue(r, c, 200);
  }
  single.SetValue(1, 1, 40);
  single.AssessAlternatingModules(0, std::vector<ModuleCoord>{{1, 1}});
  EXPECT_EQ(single.Levels(),
            (ModuleGreyLevels{
                .threshold = 120, .light = 200, .darkUpper = 40, .darkMean = 40, .darkLower = 40, .darkExtra = 40}));
  ImageModuleInfo column(image, 3, 1);
  column.AssessAlternatingModules(0, std::vector<ModuleCoord>{{1, 0}});
  EXPECT_EQ(column.Color(1, 0).status, ModuleColorStatus::Dark);
  EXPECT_EQ(column.Levels(), ModuleGreyLevels{});

  // Without dots nothing is measured; a grid that is not square gives no Aztec levels.
  ImageModuleInfo bare(image, 4, 4);
  bare.AssessAlternatingModules(0, {});
  EXPECT_EQ(bare.Color(0, 0).status, ModuleColorStatus::Light);
  EXPECT_EQ(bare.Color(0, 1).status, ModuleColorStatus::Undecided);
  EXPECT_EQ(bare.Levels(), ModuleGreyLevels{});
  ImageModuleInfo oblong(image, 3, 4);
  ModuleGreyLevels untouched{.threshold = 1, .light = 2, .darkUpper = 3, .darkMean = 4, .darkLower = 5, .darkExtra = 6};
  const ModuleGreyLevels given = untouched;
  oblong.CalcAztecPatternGreyLevels(untouched);
  EXPECT_EQ(untouched, given);
}

// The levels of a DataMatrix grid come from its region edges: the dark ones are the solid edges and the dark half
// of the alternating ones, the light level is the brightest third of the whole grid. When only one alternating edge
// is marked and it reads in the other phase, it is marked again in that phase, the other edge is returned to
// undecided, and the dark half is taken from the phase that was read.
TEST(ImageModuleGrid, DataMatrixLevelsComeFromTheRegionEdgesInTheirPhase) {
  const QVMatrix image;
  enum Edge { kNone, kTop, kRight };
  struct Case {
    const char* name;
    int rows, columns;
    Edge reversed;  // the alternating edge drawn in the other phase
    ModuleGreyLevels levels;
    std::vector<std::tuple<int, int, ModuleColorStatus, int>> marks;  // row, column, status, score
  };
  const auto kDark = ModuleColorStatus::Dark, kLight = ModuleColorStatus::Light;
  const auto kUndecided = ModuleColorStatus::Undecided;
  const Case kCases[] = {
      {"6 x 6, both edges marked",
       6,
       6,
       kNone,
       {.threshold = 112, .light = 179, .darkUpper = 46, .darkMean = 28, .darkLower = 20, .darkExtra = 20},
       {{0, 1, kLight, 2}, {0, 2, kDark, -4}, {1, 5, kDark, -4}, {2, 5, kLight, 2}}},
      {"6 x 7, top rows reversed",
       6,
       7,
       kTop,
       {.threshold = 112, .light = 175, .darkUpper = 50, .darkMean = 32, .darkLower = 20, .darkExtra = 20},
       {{0, 0, kLight, 2}, {0, 1, kDark, -4}, {0, 6, kLight, 2}, {3, 6, kUndecided, -1}}},
      {"7 x 6, right columns reversed",
       7,
       6,
       kRight,
       {.threshold = 112, .light = 175, .darkUpper = 50, .darkMean = 30, .darkLower = 20, .darkExtra = 20},
       {{1, 5, kLight, 2}, {2, 5, kDark, -4}, {0, 5, kUndecided, -1}, {0, 2, kUndecided, -1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageModuleInfo grid(image, c.rows, c.columns);
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.columns; ++col) {
        uint8_t value = 150;
        const bool lightPhase = c.reversed == kTop ? col % 2 == 0 : col % 2 == 1;
        if (r == 0) value = lightPhase ? 220 : 60;
        if (col == c.columns - 1) value = (r % 2 == 0) == (c.reversed != kRight) ? 220 : 60;
        if (r == c.rows - 1 || col == 0) value = 20;
        grid.SetValue(r, col, value);
      }
    }
    const DataMatrixRegionSize region{c.rows, c.columns};
    grid.MarkDataMatrixPatterns(region);
    ModuleGreyLevels levels;
    grid.CalcDataMatrixPatternGreyLevels(levels, region);
    EXPECT_EQ(levels, c.levels);
    for (const auto& [r, col, status, score] : c.marks) {
      EXPECT_EQ(grid.Color(r, col).status, status) << r << "," << col;
      EXPECT_EQ(grid.Score(r, col), score) << r << "," << col;
    }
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

// The centre of a 3 x 3 grid has one neighbour marked light above it and one marked dark below it. On a
// high-contrast grid a value within 19 levels of the mean dark level or the light level goes by the threshold
// alone; any other goes to the nearer of the two neighbours, and to dark on a tie.
TEST(ImageModuleGrid, ScoredNeighboursDecideUnclearModules) {
  const QVMatrix image;
  const ModuleGreyLevels levels{.threshold = 150, .light = 230, .darkUpper = 70, .darkMean = 40, .darkLower = 30};
  struct Case {
    uint8_t centre, lightNeighbour, darkNeighbour;
    ModuleColorStatus status;
  };
  const Case kCases[] = {
      {59, 60, 0, ModuleColorStatus::Dark},       // near the dark level: the threshold, not the neighbours
      {60, 61, 0, ModuleColorStatus::Light},      // just past it: the nearer neighbour
      {211, 255, 210, ModuleColorStatus::Light},  // near the light level
      {210, 255, 209, ModuleColorStatus::Dark},   // just past it
      {100, 120, 80, ModuleColorStatus::Dark},    // as far from both
      {101, 120, 80, ModuleColorStatus::Light},
  };
  for (const Case& c : kCases) {
    ImageModuleInfo grid(image, 3, 3);
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) grid.SetValue(r, col, 100);
    }
    grid.SetValue(1, 1, c.centre);
    grid.SetValue(0, 1, c.lightNeighbour);
    grid.SetScore(0, 1, kMarkedLightScore);
    grid.SetValue(2, 1, c.darkNeighbour);
    grid.SetScore(2, 1, kMarkedDarkScore);
    grid.ScoreModules(levels);
    grid.ResolveModuleColors();
    ASSERT_TRUE(grid.HighContrast());
    EXPECT_EQ(grid.Color(1, 1).status, c.status) << int(c.centre);
  }
}

// A module judged from its neighbours: it is brighter than all of them, the first decided one is dark, and it does
// not stand out from the decided ones, so it turns dark when its box mean agrees with its value. The box shrinks once
// when it spans more than five pixels and again when it still spans more than three. A row and a column of ink just
// inside the module's last pixels lie outside the value's box, and only the box shrunk as often as that leaves them
// out of the mean: for 10 pixels the box shrinks from 9 to 5 to 3 pixels of span, for 8 pixels from 7 to 4 to 2.
TEST(ImageModuleGrid, TheBoxMeanOfAModuleJudgedByItsNeighboursShrinksTwice) {
  for (const auto& [size, ink] : {std::pair{10, 18}, {8, 15}}) {
    SCOPED_TRACE(size);
    QVMatrix image(3 * size + 1, 3 * size + 1, 95);
    for (int y = size + 1; y < 2 * size; ++y) {
      for (int x = size + 1; x < 2 * size; ++x) image.at(x, y) = (x == ink || y == ink) ? 0 : 100;
    }
    ImageModuleInfo grid(image, {0, size, 2 * size, 3 * size}, {0, size, 2 * size, 3 * size}, false);
    ASSERT_EQ(grid.Value(1, 1), 100);
    ASSERT_EQ(grid.Value(0, 1), 95);
    grid.SetScore(0, 1, kMarkedDarkScore);
    grid.ScoreModules({.threshold = 145, .light = 190, .darkUpper = 100, .darkMean = 80, .darkLower = 60});
    grid.ResolveModuleColors();
    EXPECT_EQ(grid.Color(0, 1).status, ModuleColorStatus::Dark);
    EXPECT_EQ(grid.Color(1, 1).status, ModuleColorStatus::Dark);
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

// A module that a block of a layout covers takes its pixels from that block, from its first line itself to its next
// line, which is held to the last pixel row or column of the image.
TEST(ImageModuleGrid, ALayoutsModuleIsMeasuredBetweenTheLinesOfItsBlock) {
  struct Case {
    std::vector<int> blockRows;
    int inkRow;
    int value;
  };
  const Case kCases[] = {
      {{10, 14}, 10, 150},  // rows 10 to 13, the ink row among them
      {{10, 14}, 14, 200},  // the next line's row is not the module's
      {{14, 30}, 19, 200},  // rows 14 to 18: the image ends at row 19, which the box leaves out
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.inkRow);
    QVMatrix image(20, 20, 200);
    for (int x = 0; x < 20; ++x) image.at(x, c.inkRow) = 0;
    GridBlockLayout layout;
    SetSingleBlock(layout, MakeRef<GridBlock>(GridPositions{{{{0, 8, 16}, {0, 8, 16}}}}));
    auto block = MakeRef<GridBlock>(GridPositions{{{c.blockRows, {10, 14}}}});
    block->rowOffset = 1;
    block->columnOffset = 1;
    layout.AddBlock(block);
    const ImageModuleInfo grid(image, layout);
    EXPECT_EQ(grid.Value(1, 1), c.value);
  }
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
