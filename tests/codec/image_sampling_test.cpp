#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <tuple>

#include "codec/binarizer.h"
#include "codec/grid_sampler.h"
#include "codec/white_rectangle_detector.h"

namespace quorvex::codec {
namespace {

bool IsDarkSquare(int x, int y) { return (x / 3 + y / 3) % 2 == 0; }

// A chequerboard whose light squares on the left are darker than its dark squares on the right.
QVMatrix ShadedBoard(int width, int height, int shade) {
  QVMatrix image(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.at(x, y) = shade * x / width + (IsDarkSquare(x, y) ? 0 : 100);
  }
  return image;
}

void ExpectBoard(const BitMatrix& bits, const QVMatrix& source) {
  ASSERT_EQ(bits.getWidth(), source.GetCols());
  for (int y = 0; y < source.GetRows(); ++y) {
    for (int x = 0; x < source.GetCols(); ++x) ASSERT_EQ(bits.get(x, y), IsDarkSquare(x, y)) << x << "," << y;
  }
}

TEST(Binarizer, HybridFollowsShadingInViewsOfAnyShape) {
  for (const QVRect& part : {QVRect{0, 0, 203, 61}, {0, 0, 30, 61}, {0, 0, 203, 5}}) {
    const QVMatrix view = ShadedBoard(300, 80, 150).View(part);
    ExpectBoard(HybridBinarizer(view, 3, false).getBlackMatrix(), view);
    ExpectBoard(CreateBitMatrixFromImage(HybridBinarizer(view, 3, true).getBinaryImage()), view);
  }
}

// Bits made straight from the thresholds are the binary image's, also where the last blocks overlap.
TEST(Binarizer, HybridBitsAndBinaryImageAgree) {
  QVMatrix noise(77, 93);
  uint32_t state = 12345;
  for (int y = 0; y < noise.GetRows(); ++y) {
    for (int x = 0; x < noise.GetCols(); ++x) {
      state = state * 1103515245 + 12345;
      noise.at(x, y) = static_cast<uint8_t>((state >> 16) % 256 * (x + 40) / 133);
    }
  }
  for (int shift : {2, 3}) {
    EXPECT_EQ(HybridBinarizer(noise, shift, false).getBlackMatrix(),
              CreateBitMatrixFromImage(HybridBinarizer(noise, shift, true).getBinaryImage()))
        << shift;
  }
}

TEST(Binarizer, RowsReuseALongEnoughRowAndNeverBlackenTheirEnds) {
  QVMatrix image(1, 6, 99);
  image.at(3, 0) = 100;
  BitArray row(64);
  row.set(40);
  ASSERT_TRUE(BinarizerToNothing(image, false).getBlackRow(0, row));
  EXPECT_EQ(row.getSize(), 64);
  EXPECT_FALSE(row.get(40));
  const std::array expected{false, true, true, false, true, false};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(row.get(x), expected[x]) << x;
  BitArray shortRow(2);
  ASSERT_TRUE(BinarizerToNothing(image, false).getBlackRow(0, shortRow));
  EXPECT_EQ(shortRow.getSize(), 6);
}

// Peaks at 80 and 104 put the black point at 96. A sharpened pixel equal to it is white; the ends are never black.
// A hybrid binarizer that kept its image has no rows to give.
TEST(Binarizer, RowsSharpenEachPixelAgainstTheRowsBlackPoint) {
  QVMatrix image(1, 40, 104);
  for (int x = 0; x < 18; ++x) image.at(x, 0) = 80;
  for (int x = 18; x < 21; ++x) image.at(x, 0) = 96;
  BitArray row;
  ASSERT_TRUE(GlobalHistogramBinarizer(image).getBlackRow(0, row));
  for (int x = 0; x < 40; ++x) EXPECT_EQ(row.get(x), (x >= 1 && x <= 17) || x == 20) << x;
  EXPECT_FALSE(HybridBinarizer(image, 0, true).getBlackRow(0, row));
  HybridBinarizer hybrid(image, 0, false);
  ASSERT_TRUE(hybrid.getBlackRow(0, row));
  EXPECT_EQ(row, hybrid.getBlackMatrix().getRow(0));
}

TEST(Binarizer, SmallImagesGetOneBlackPointOrNone) {
  const QVMatrix board = ShadedBoard(30, 30, 10);
  ExpectBoard(HybridBinarizer(board, 0, false).getBlackMatrix(), board);
  const QVMatrix flat(30, 30, 10);
  EXPECT_TRUE(HybridBinarizer(flat, 0, false).getBlackMatrix().empty());
  ExpectBoard(HybridBinarizer(flat, 0, true).createBinarizer(board)->getBlackMatrix(), board);
  BitArray row;
  EXPECT_FALSE(GlobalHistogramBinarizer(flat).getBlackRow(0, row));
  EXPECT_TRUE(HybridBinarizer({}, 3, true).getBinaryImage().empty());
}

// Columns of 100 and 160, eight pixels each: a block 64 pixels wide spans both and puts its threshold between them,
// while a block of eight is of one colour and light. Only an image 1024 pixels or more both ways gets the wide blocks.
TEST(Binarizer, ChoosesWideBlocksOnlyForImagesLargeBothWays) {
  const auto stripes = [](int rows) {
    QVMatrix image(rows, 1024);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < 1024; ++x) image.at(x, y) = (x / 8) % 2 ? 160 : 100;
    }
    return image;
  };
  const BitMatrix wide = HybridBinarizer(stripes(1024), 0, false).getBlackMatrix();
  EXPECT_TRUE(wide.get(0, 500));
  EXPECT_FALSE(wide.get(8, 500));
  const BitMatrix narrow = HybridBinarizer(stripes(1023), 0, false).getBlackMatrix();
  ASSERT_EQ(narrow.getHeight(), 1023);
  EXPECT_FALSE(narrow.get(0, 500));
}

// 40 x 40 pixels in blocks of 8: five blocks each way, so every block's threshold is the mean black point of all 25.
TEST(Binarizer, HybridBlackPointsFollowContrastAndNeighbours) {
  struct Case {
    const char* name;
    std::function<int(int, int)> level;
    int threshold;  // A pixel at or below it is black.
  };
  const auto spread = [](int x, int y) { return std::array{80, 100, 120, 100}[(x + y) % 4]; };
  const Case cases[] = {
      {"a range of 25 gives the block mean", [](int x, int y) { return (x + y) % 2 ? 125 : 100; }, 112},
      {"a range of 24 is one colour: half its minimum", [](int x, int y) { return (x + y) % 2 ? 124 : 100; }, 50},
      {"a pixel equal to the threshold is black", spread, 100},
      {"a flat image is light", [](int, int) { return 60; }, 30},
      {"a flat block darker than the blocks above and left takes their mean",
       [&](int x, int y) { return x < 8 || y < 8 ? spread(x, y) : 40; }, 100},
      // Sixteen flat blocks at 50 and nine edge blocks at 100: a mean of 68.
      {"a flat block as dark as that mean keeps half its minimum",
       [&](int x, int y) { return x < 8 || y < 8 ? spread(x, y) : 100; }, 68},
      // Black points of 100 along the top and 60 down the left: the flat blocks take means in which the block to their
      // left counts twice, 77 over all 25 (84 if the block above counted twice).
      {"a flat block weighs the block to its left twice",
       [&](int x, int y) { return y < 8 ? spread(x, y) : (x < 8 ? spread(x, y) - 40 : 20); }, 77},
  };
  for (const Case& c : cases) {
    QVMatrix image(40, 40);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) image.at(x, y) = static_cast<uint8_t>(c.level(x, y));
    }
    const BitMatrix bits = HybridBinarizer(image, 3, false).getBlackMatrix();
    ASSERT_EQ(bits.getWidth(), 40) << c.name;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(bits.get(x, y), image.at(x, y) <= c.threshold) << c.name << " " << x << "," << y;
    }
  }
}

// Blocks of 8 whose pixels lie 13 either side of the block's mean, so that each black point is that mean. A side of
// fewer than five blocks averages all of them; a longer side takes the five around each block, kept inside the image.
TEST(Binarizer, HybridThresholdsAverageTheBlackPointsAroundEachBlock) {
  constexpr std::array kStep = {100, 100, 100, 112, 124, 136, 148, 160, 160, 160};
  struct Case {
    const char* name;
    int width, height;
    std::function<int(int, int)> blockMean;
    std::function<int(int, int)> threshold;
  };
  const Case cases[] = {
      {"one row of ten blocks", 80, 8, [](int bx, int) { return bx < 5 ? 100 : 160; },
       [&](int bx, int) { return kStep[bx]; }},
      {"rows of four blocks average whole rows", 32, 80,
       [](int bx, int by) { return (by < 5 ? 100 : 160) + (bx == 3 ? 20 : 0); },
       [&](int, int by) { return kStep[by] + 5; }},
  };
  for (const Case& c : cases) {
    QVMatrix image(c.height, c.width);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) image.at(x, y) = c.blockMean(x / 8, y / 8) + ((x + y) % 2 ? 13 : -13);
    }
    const BitMatrix bits = HybridBinarizer(image, 3, false).getBlackMatrix();
    ASSERT_EQ(bits.getWidth(), c.width) << c.name;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(bits.get(x, y), image.at(x, y) <= c.threshold(x / 8, y / 8)) << c.name << " " << x << "," << y;
    }
  }
}

// A flat image has no global black point, so an empty matrix says the global method ran: only when both sides are
// below five blocks.
TEST(Binarizer, HybridFallsBackToTheGlobalMethodOnlyWhenBothSidesAreShort) {
  for (const auto& [rows, cols, shift, global] :
       {std::tuple(39, 39, 3, true), {39, 40, 3, false}, {40, 39, 3, false}, {79, 79, 4, true}, {80, 79, 4, false}}) {
    EXPECT_EQ(HybridBinarizer(QVMatrix(rows, cols, 10), shift, false).getBlackMatrix().empty(), global)
        << rows << "x" << cols << " shift " << shift;
  }
}

// Two peaks two buckets apart have no valley between them; three apart they do, and the valley's own level is white.
TEST(Binarizer, GlobalBlackPointNeedsPeaksApart) {
  const auto board = [](int light) {
    QVMatrix image(30, 30);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 30; ++x) image.at(x, y) = static_cast<uint8_t>(IsDarkSquare(x, y) ? 80 : light);
    }
    return image;
  };
  EXPECT_TRUE(GlobalHistogramBinarizer(board(96)).getBlackMatrix().empty());
  QVMatrix image = board(104);
  image.at(29, 29) = 96;  // Outside the columns that the histogram counts.
  const BitMatrix bits = GlobalHistogramBinarizer(image).getBlackMatrix();
  ASSERT_FALSE(bits.empty());
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) ASSERT_EQ(bits.get(x, y), image.at(x, y) < 96) << x << "," << y;
  }
}

// Buckets 0 to 3 counting 100, 50, 75 and 39 of the pixels that the histogram takes: buckets 2 and 1 score alike as
// the valley, and the first scored, the one just below the lighter peak, keeps it, so the black point is 16.
TEST(Binarizer, GlobalValleyKeepsTheFirstOfEqualScores) {
  QVMatrix image(5, 110, 12);
  int counted = 0;
  for (int y = 1; y < 5; ++y) {
    for (int x = 22; x < 88; ++x, ++counted)
      image.at(x, y) = counted < 100 ? 0 : counted < 150 ? 12 : counted < 225 ? 20 : 28;
  }
  ASSERT_EQ(counted, 264);
  const BitMatrix bits = GlobalHistogramBinarizer(image).getBlackMatrix();
  ASSERT_FALSE(bits.empty());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 110; ++x) ASSERT_EQ(bits.get(x, y), image.at(x, y) < 16) << x << "," << y;
  }
}

// Rows of views of many widths, beside and across whole vectors, with the levels on either side of the threshold.
TEST(Binarizer, FixedThresholdMakesInkOfEveryPixelBelowIt) {
  for (const int width : {1, 15, 16, 17, 47}) {
    QVMatrix image(3, width + 2);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < width + 2; ++x) image.at(x, y) = static_cast<uint8_t>((x * 37 + y * 11 + 90) % 256);
    }
    image.at(1, 0) = 99;
    image.at(1, 1) = 100;
    const QVMatrix view = image.View({1, 0, width, 3});
    const QVMatrix binary = BinarizerToNothing(view, true).getBinaryImage();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(binary.at(x, y), view.at(x, y) < 100 ? kInk : kPaper) << width << ": " << x << "," << y;
      }
    }
  }
}

TEST(GridSampler, ToleratesOnePixelOutsideTheImageOrMarksTheModule) {
  const QVMatrix ink(4, 4, kInk), grey(4, 4, 200);
  QVMatrix modules;
  const auto sample = [&](double shift, bool markOutside, const QVMatrix& greyImage = QVMatrix()) {
    return SampleGrid({ink, greyImage}, modules, 4, 4, Matrix3::Translation(shift, 0),
                      {.noHalf = true, .markOutside = markOutside})
        .bits;
  };
  EXPECT_TRUE(sample(0.9, false).get(3, 0));
  EXPECT_TRUE(sample(1.7, false).empty());
  EXPECT_TRUE(sample(1e30, false).empty());
  // Likewise on the left: a centre on pixel -1 reads column 0, one on pixel -2 fails the sampling.
  EXPECT_TRUE(sample(-2, false).get(0, 0));
  EXPECT_TRUE(sample(-3, false).empty());
  EXPECT_TRUE(sample(1.7, true).get(2, 0));
  EXPECT_FALSE(sample(1.7, true).get(3, 0));
  EXPECT_TRUE(modules.empty());  // No grey image, no grey values.
  // A module marked outside records grey 0; the others their grey value.
  sample(1.7, true, grey);
  EXPECT_EQ(modules.at(2, 0), 200);
  EXPECT_EQ(modules.at(3, 0), 0);
}

// Rows are held to the image as columns are: a centre up to a pixel below or above it reads the border row, one
// further out fails the grid. A grey point that falls off a grey image smaller than the binary one reads the grey
// image's first pixel.
TEST(GridSampler, NudgesRowsLikeColumnsAndReadsGreyOffTheGreyImageAtItsOrigin) {
  const QVMatrix ink(4, 4, kInk);
  QVMatrix modules;
  const auto sample = [&](double shift) {
    return SampleGrid({ink, QVMatrix()}, modules, 4, 4, Matrix3::Translation(0, shift), {.noHalf = true}).bits;
  };
  EXPECT_TRUE(sample(0.9).get(0, 3));
  EXPECT_TRUE(sample(1.7).empty());
  EXPECT_TRUE(sample(-2).get(0, 0));
  EXPECT_TRUE(sample(-3).empty());

  QVMatrix narrowGrey(4, 2, 200);
  narrowGrey.at(0, 0) = 77;
  SampleGrid({ink, narrowGrey}, modules, 4, 1, Matrix3::Scaling(1, 1), {.noHalf = true});
  EXPECT_EQ(modules.at(1, 0), 200);
  EXPECT_EQ(modules.at(2, 0), 77);
  EXPECT_EQ(modules.at(3, 0), 77);
}

TEST(GridSampler, VotesAndRatesContrast) {
  QVMatrix binary(3, 6), grey(3, 6, 150), modules;
  binary.Fill({0, 0, 3, 2}, kInk);  // Six of nine.
  binary.Fill({3, 1, 3, 1}, kInk);  // Five of nine, with the centre.
  binary.Fill({3, 0, 2, 1}, kInk);
  grey.Fill({0, 0, 3, 3}, 100);
  const SampledGrid grid =
      SampleGrid({binary, grey}, modules, 2, 1, Matrix3::Scaling(3, 3), {.vote = true, .noHalf = true});
  EXPECT_TRUE(grid.bits.get(0, 0));
  EXPECT_FALSE(grid.bits.get(1, 0));
  EXPECT_EQ(grid.score, 19);
  // The vote centres on the truncated point, or on the rounded one when sampling into a target.
  QVMatrix corner(5, 5);
  corner.Fill({0, 0, 3, 3}, kInk);
  BitMatrix target(1, 1);
  const auto voteAt = [&](BitMatrix* into) {
    return SampleGrid({corner, QVMatrix()}, modules, 1, 1, Matrix3::Scaling(3.2, 3.2), {.vote = true, .target = into})
        .bits.get(0, 0);
  };
  EXPECT_TRUE(voteAt(nullptr));
  EXPECT_FALSE(voteAt(&target));
  // Modules of one colour have no neighbour to stand out from, and score full.
  EXPECT_EQ(CalcModuleContrastScore(QVMatrix(2, 3, 50), BitMatrix(3, 2)), 100);
  EXPECT_EQ(CalcModuleContrastScore(QVMatrix(1, 3, 50), BitMatrix(3, 2)), 0);
  // A module image kept from a larger symbol rates a smaller one as a fresh one would.
  QVMatrix kept(9, 9, 7);
  EXPECT_EQ(SampleGrid({binary, grey}, kept, 2, 1, Matrix3::Scaling(3, 3), {.vote = true, .noHalf = true}).score, 19);
}

// A light module beside a dark one: each stands out from the other by the difference of their grey values, which
// scores its square times 500 over 65536, full from 115 on and nothing where the light one is not lighter.
TEST(GridSampler, RatesContrastByTheSquareOfTheDifference) {
  const struct {
    uint8_t light, dark;
    int score;
  } kCases[] = {{150, 100, 19}, {200, 100, 76}, {230, 100, 100}, {255, 140, 100},
                {101, 100, 0},  {100, 100, 0},  {100, 150, 0}};
  BitMatrix bits(2, 1);
  bits.set(1, 0);
  for (const auto& c : kCases) {
    QVMatrix modules(1, 2);
    modules.at(0, 0) = c.light;
    modules.at(1, 0) = c.dark;
    EXPECT_EQ(CalcModuleContrastScore(modules, bits), c.score) << int{c.light} << " beside " << int{c.dark};
  }
}

// Diagonal neighbours count: a dark corner module stands out from the mean of all three light modules around it.
TEST(GridSampler, RatesContrastAgainstAllEightNeighbours) {
  BitMatrix bits(2, 2);
  bits.set(0, 0);
  QVMatrix modules(2, 2, 150);
  modules.at(0, 0) = 100;
  modules.at(1, 1) = 255;
  // The dark module: 185 - 100 = 85 scores 55; the two light ones beside it 19 each; the far corner 100.
  EXPECT_EQ(CalcModuleContrastScore(modules, bits), (55 + 19 + 19 + 100) / 4);
}

// A centre left of the image that truncates onto its first column is not moved there, and reads light with grey 0.
TEST(GridSampler, CentresJustLeftOfTheImageReadLight) {
  const QVMatrix ink(4, 4, kInk), grey(4, 4, 200);
  const struct {
    double shift;
    bool noHalf;
    bool firstDark;
  } kCases[] = {{-1.0, true, false}, {-1.2, false, false}, {-0.4, false, true}};
  for (const auto& c : kCases) {
    QVMatrix modules;
    const BitMatrix bits =
        SampleGrid({ink, grey}, modules, 4, 1, Matrix3::Translation(c.shift, 0), {.noHalf = c.noHalf}).bits;
    ASSERT_FALSE(bits.empty()) << c.shift;
    EXPECT_EQ(bits.get(0, 0), c.firstDark) << c.shift;
    EXPECT_EQ(modules.at(0, 0), c.firstDark ? 200 : 0) << c.shift;
    EXPECT_TRUE(bits.get(1, 0)) << c.shift;
  }
}

// Grey values are read where the bits are: at the centre rounded to a pixel, or truncated when points address cells.
TEST(GridSampler, ReadsGreyWhereItReadsTheBit) {
  const QVMatrix ink(1, 4, kInk);
  QVMatrix grey(1, 4);
  for (int x = 0; x < 4; ++x) grey.at(x, 0) = static_cast<uint8_t>(10 * x);
  for (const bool noHalf : {false, true}) {
    QVMatrix modules;
    SampleGrid({ink, grey}, modules, 4, 1, Matrix3::Scaling(1, 1), {.noHalf = noHalf});
    // Rounded, the last centre falls a pixel past the image and is moved back onto it.
    const std::array<int, 4> expected = noHalf ? std::array{0, 10, 20, 30} : std::array{10, 20, 30, 30};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(modules.at(x, 0), expected[x]) << noHalf << " at " << x;
  }
}

// Each column is read where its own point lies, rounded to a pixel; a point up to a pixel outside reads the border,
// one further out fails the grid, and so do too few points.
TEST(GridSampler, ReadsAnUnevenGridAtItsColumnAndRowPoints) {
  QVMatrix binary(4, 6);
  binary.Fill({3, 0, 1, 4}, kInk);
  binary.Fill({5, 0, 1, 4}, kInk);
  const std::vector<ResultPoint> rows = {{0.0f, 1.0f}, {0.0f, 2.0f}};
  const struct {
    std::vector<ResultPoint> columns;
    std::vector<bool> dark;  // of each column, empty when the grid fails
  } kCases[] = {{{{0.6f, 0.0f}, {2.6f, 0.0f}}, {false, true}},
                {{{2.4f, 0.0f}, {6.4f, 0.0f}}, {false, true}},
                {{{2.6f, 0.0f}, {7.3f, 0.0f}}, {}},
                {{{2.6f, 0.0f}}, {}}};
  for (const auto& c : kCases) {
    // Points go into module space and back: a grid of two-pixel modules reads the points themselves.
    const BitMatrix bits = SampleGridWithTransform(binary, 2, 2, Matrix3::Scaling(2, 2), c.columns, rows);
    std::vector<bool> dark;
    for (int x = 0; x < bits.getWidth(); ++x) {
      dark.push_back(bits.get(x, 0));
      EXPECT_EQ(bits.get(x, 1), bits.get(x, 0));
    }
    EXPECT_EQ(dark, c.dark) << c.columns.back().x;
  }
}

TEST(WhiteRectangleDetector, FindsTheCornersOfWhatItStartsIn) {
  QVMatrix image(40, 50);
  image.Fill({10, 8, 30, 25}, kInk);
  WhiteRectangleDetector::Rectangle bounds;
  const auto detector = WhiteRectangleDetector::create(image, 6, 25, 20);
  ASSERT_TRUE(detector->expandRectangle(bounds, nullptr, 0, false));
  EXPECT_EQ(detector->detect(bounds), (WhiteRectangleDetector::Corners{{{10, 8}, {10, 32}, {39, 8}, {39, 32}}}));
  // A raised stop flag ends the growth before its first pass: the start square is handed back, no dark pixel seen.
  const std::atomic<bool> stop = true;
  EXPECT_FALSE(detector->expandRectangle(bounds, &stop, 0, false));
  EXPECT_EQ(std::tuple(bounds.left, bounds.right, bounds.up, bounds.down), std::tuple(22, 28, 17, 23));

  EXPECT_TRUE(detector->expandRectangle(bounds, nullptr, 100, true));
  EXPECT_FALSE(detector->expandRectangle(bounds, nullptr, 100, false));
  image.Fill({0, 20, 10, 1}, kInk);
  EXPECT_FALSE(detector->expandRectangle(bounds, nullptr, 0, true));
  EXPECT_FALSE(WhiteRectangleDetector::create(image, 6, 3, 20));
}

TEST(WhiteRectangleDetector, StopsShortOfSegmentEndsAndGrowsOnlyToTheMinimumSize) {
  QVMatrix image(40, 50);
  image.at(5, 0) = kInk;
  const auto detector = WhiteRectangleDetector::create(image, 2, 25, 20);
  ASSERT_TRUE(detector);
  EXPECT_FALSE(detector->getBlackPointOnSegment({0, 0}, {5, 0}));
  EXPECT_EQ(detector->getBlackPointOnSegment({0, 0}, {6, 0}), ResultPoint(5, 0));
  // 5.6 pixels long: six steps, the length rounded, so the last reaches pixel 5; five would stop at pixel 4.
  EXPECT_EQ(detector->getBlackPointOnSegment({0, 0}, {5.6f, 0}), ResultPoint(5, 0));
  image.at(0, 0) = kInk;
  EXPECT_EQ(detector->getBlackPointOnSegment({0, 0}, {0.4f, 0}), ResultPoint(0, 0));

  // The number of steps is the length rounded from its double root. A length whose float root is a half, 3000.5, but
  // whose double root falls just short of it takes 3000 steps, the last at pixel 2999; one step more would reach 3000.
  QVMatrix wide(3, 3002);
  wide.at(3000, 0) = kInk;
  const auto acrossWide = WhiteRectangleDetector::create(wide, 0, 1, 1);
  ASSERT_TRUE(acrossWide);
  EXPECT_FALSE(acrossWide->getBlackPointOnSegment({0, 0}, {3000.5f, 0}));
  wide.at(2999, 0) = kInk;
  EXPECT_EQ(acrossWide->getBlackPointOnSegment({0, 0}, {3000.5f, 0}), ResultPoint(2999, 0));

  // Nothing dark round the start: each pass widens both sides by a pixel until the extent is 10. Reaching the
  // border that way finds nothing either, whether or not the border is allowed.
  WhiteRectangleDetector::Rectangle bounds;
  EXPECT_FALSE(detector->expandRectangle(bounds, nullptr, 10, false));
  EXPECT_EQ(std::tuple(bounds.left, bounds.right, bounds.up, bounds.down), std::tuple(20, 30, 15, 25));
  EXPECT_FALSE(detector->expandRectangle(bounds, nullptr, 100, true));

  // The cuts across each corner stop one short of the rectangle's width, so the centre of a 5 x 5 rectangle, which
  // only the diagonals through the corners reach, is not found.
  QVMatrix centre(30, 30);
  centre.at(12, 12) = kInk;
  const auto inCentre = WhiteRectangleDetector::create(centre, 2, 12, 12);
  ASSERT_TRUE(inCentre);
  EXPECT_FALSE(inCentre->detect({.left = 10, .right = 14, .up = 10, .down = 14}));
}

// The corners move inwards by the correction; a last corner from the middle column on means the symbol stands
// upright, one left of it that it stands on a tip. A coordinate that would become negative is 0.
TEST(WhiteRectangleDetector, CentresTheCornersInwardsByHowTheSymbolStands) {
  const QVMatrix image(40, 50);
  const auto detector = WhiteRectangleDetector::create(image, 2, 25, 20);
  ASSERT_TRUE(detector);
  using Corners = WhiteRectangleDetector::Corners;
  const struct {
    const char* rule;
    Corners found;
    Corners centred;
  } kCases[] = {
      {"upright, last corner on the middle column",
       {{{10, 10}, {10, 30}, {40, 10}, {25, 30}}},
       {{{12, 12}, {12, 28}, {38, 12}, {23, 28}}}},
      {"on a tip, last corner left of it",
       {{{10, 10}, {10, 30}, {40, 10}, {24, 30}}},
       {{{8, 12}, {12, 32}, {38, 8}, {26, 28}}}},
      {"at the edge", {{{1, 1}, {10, 30}, {40, 1}, {24, 30}}}, {{{0, 3}, {12, 32}, {38, 0}, {26, 28}}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(detector->centerEdges(c.found, 2), c.centred) << c.rule;
}

}  // namespace
}  // namespace quorvex::codec
