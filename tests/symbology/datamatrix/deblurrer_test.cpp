// Reading blurred DataMatrix symbols from the grey levels of their modules.

#include "symbology/datamatrix/deblurrer.h"
#include "symbology/datamatrix/region_lines.h"
#include "symbology/datamatrix/result_rating.h"
#include "symbology/twod/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imaging/image_process.h"
#include "support/matrix_codes.h"
#include "support/reading.h"
#include "support/router.h"
#include "support/symbols.h"
#include "symbology/twod/deblur/blurred_pictures.h"
#include "symbology/twod/deblur/single_block_layout.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DrawSymbol;
using quorvex::test::Picture;
using quorvex::test::Read;
using quorvex::test::Readings;
using quorvex::test::TextsOf;
using testing::ElementsAre;

constexpr char kDeblurrerText[] = "Deblur 2026-12-28";

const std::string kDeepAnalysisOnly = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DEEP_ANALYSIS"}]})";

// Twice the mean over a box a little larger than a module: close to a Gaussian blur of half a module, which leaves
// no module edge sharp and merges lone modules with their neighbours.
Picture BlurredSymbol(int versionNumber, bool mirrored) {
  constexpr int kPixelsPerModule = 6;
  constexpr int kBox = 7;
  Picture picture = DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kDeblurrerText, .option2 = versionNumber},
                               kPixelsPerModule, 6);
  if (mirrored) picture = Mirrored(picture);
  picture.gray = QVBlur::blur(QVBlur::blur(picture.gray, kBox, kBox), kBox, kBox);
  return picture;
}

// A mirrored symbol is reported as mirrored, on the corners of the symbol as the picture shows it.
TEST(DataMatrixDeblurrer, ReadsBlurredSymbolsFromTheirGreyLevels) {
  // One data region (22 x 22), four (32 x 32) and two side by side (16 x 36).
  for (const int version : {7, 10, 29}) {
    for (const bool mirrored : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " mirrored " << mirrored);
      const Picture picture = BlurredSymbol(version, mirrored);
      test::Router router(
          test::MakeTemplate({.specification = R"("BarcodeFormatIds": ["BF_DATAMATRIX"], "MirrorMode": "MM_BOTH")",
                              .decodingStages = kDeepAnalysisOnly}));
      const test::Capture capture = router.Read(picture.gray);
      ASSERT_THAT(capture.Texts(), ElementsAre(kDeblurrerText));
      EXPECT_EQ(capture.items[0]->IsMirrored(), mirrored);
      // The result lies on the symbol's corners.
      const CQuadrilateral location = capture.items[0]->GetLocation();
      for (const QVPoint corner : picture.corners) {
        const CPoint* nearest = std::ranges::min_element(location.points, {}, [&](CPoint p) {
          return QVPoint{p.x, p.y}.DistanceTo(corner);
        });
        EXPECT_LT((QVPoint{nearest->x, nearest->y}.DistanceTo(corner)), 12);
      }
    }
  }
}

// A deblurrer over a plain picture, for its size matching.
struct Harness {
  // With `unknownSide` from 0 to 3 the hints carry an area whose side of that index is of unknown kind; with -1 an
  // area whose sides are all known.
  explicit Harness(bool oddSize, DataMatrixSize expected = {}, std::optional<int> unknownSide = std::nullopt)
      : area(image.GetCols(), image.GetRows()),
        hints(HintsOf(area, unknownSide)),
        deblurrer({.image = image,
                   .rect = {0, 99, 0, 199},
                   .moduleSize = 5,
                   .area = area,
                   .dataMatrixSize = expected,
                   .hints = hints,
                   .moduleImage = moduleImage},
                  oddSize, expected) {}

  static DecodeHints HintsOf(QCR_CodeArea& area, std::optional<int> unknownSide) {
    DecodeHints hints;
    if (unknownSide) {
      for (int side = 0; side < 4; ++side) {
        area.dataMatrix.sides[side].type = side == *unknownSide ? SideType::Unknown : SideType::Solid;
      }
      hints.area = &area;
    }
    return hints;
  }

  QVMatrix image{100, 200, 255};
  QVMatrix moduleImage;
  QCR_CodeArea area;
  DecodeHints hints;
  DeblurDataMatrix deblurrer;
};

TEST(DataMatrixDeblurrer, MatchesMeasuredCountsWithASymbolSize) {
  using codec::datamatrix::SymbolSize;
  const struct {
    bool oddSize;
    float rows, columns;
    bool exact;
    SymbolSize grid;
  } kCases[] = {
      {false, 20.2f, 20.9f, true, {20, 20}},  // both truncated to 20
      {false, 18.0f, 8.0f, true, {8, 18}},    // standing: the 8 x 18 rectangle turned
      {false, 17.0f, 8.0f, false, {8, 18}},   // one row from it; the nearest squares are nine away
      {true, 15.4f, 14.6f, true, {15, 15}},   // ECC 000-140 rounds
      {true, 16.0f, 16.0f, false, {16, 16}},  // and needs odd sizes
  };
  for (const auto& [oddSize, rows, columns, exact, grid] : kCases) {
    Harness harness(oddSize);
    AxisSizes sizes{{-2.0f, -2.0f}};
    EXPECT_EQ(harness.deblurrer.MatchSymbolSize({{rows, columns}}, sizes, nullptr), exact) << rows << " x " << columns;
    EXPECT_EQ(harness.deblurrer.gridSize(), grid) << rows << " x " << columns;
    if (exact) {
      EXPECT_EQ(sizes[GridAxis::Rows], -2.0f);
    } else {
      EXPECT_FLOAT_EQ(sizes[GridAxis::Rows], 99.0f / grid.rows);
      EXPECT_FLOAT_EQ(sizes[GridAxis::Columns], 199.0f / grid.columns);
    }
  }
}

// 21 x 21 lies as near 20 x 20 as 22 x 22: the later one is the second candidate, unless it is the expected size,
// which then wins outright. 27 x 34 lies as near the square 32 x 32 as the rectangle 26 x 40 (7 modules), and a
// rectangle never stands second to a square.
TEST(DataMatrixDeblurrer, KeepsTheLaterOfTwoEquallyNearSizesAsTheSecondCandidate) {
  using codec::datamatrix::SymbolSize;
  const struct {
    float rows, columns;
    DataMatrixSize expected;
    SymbolSize grid, alternative;
  } kCases[] = {
      {21.0f, 21.0f, {}, {20, 20}, {22, 22}},
      {21.0f, 21.0f, {.rows = 22, .columns = 22}, {22, 22}, {}},
      {27.0f, 34.0f, {}, {32, 32}, {}},
  };
  for (const auto& [rows, columns, expected, grid, alternative] : kCases) {
    SCOPED_TRACE(testing::Message() << rows << " x " << columns);
    Harness harness(false, expected);
    AxisSizes sizes{}, alternativeSizes{};
    EXPECT_FALSE(harness.deblurrer.MatchSymbolSize({{rows, columns}}, sizes, &alternativeSizes));
    EXPECT_EQ(harness.deblurrer.gridSize(), grid);
    EXPECT_EQ(harness.deblurrer.alternativeGridSize(), alternative);
    EXPECT_FLOAT_EQ(sizes[GridAxis::Rows], 99.0f / grid.rows);
    EXPECT_FLOAT_EQ(alternativeSizes[GridAxis::Columns], alternative.columns ? 199.0f / alternative.columns : 0.0f);
  }
}

// Measured 129 x 63 with the rows weighed 0.8, the square 64 x 64 and the rectangle 8 x 120 turned both lie 53
// away; the turned match wins a tie.
TEST(DataMatrixDeblurrer, TakesTheTurnedRectangleOnAnEqualDistance) {
  Harness harness(false, {}, 0);
  AxisSizes sizes{};
  EXPECT_FALSE(harness.deblurrer.MatchSymbolSize({{129.0f, 63.0f}}, sizes, nullptr));
  EXPECT_EQ(harness.deblurrer.gridSize(), (codec::datamatrix::SymbolSize{8, 120}));
}

// 20 x 26 lies 6 modules from each square of 20 to 26. With an area in the hints, an unknown side across the rows
// (or none) makes the columns count less, and one across the columns the rows.
TEST(DataMatrixDeblurrer, WeighsTheAxisThatTheAreaKnowsLessLightly) {
  using codec::datamatrix::SymbolSize;
  for (const auto& [unknownSide, grid] : {std::pair{std::optional<int>{}, SymbolSize{20, 20}},
                                          {std::optional<int>{-1}, SymbolSize{20, 20}},
                                          {std::optional<int>{1}, SymbolSize{20, 20}},
                                          {std::optional<int>{0}, SymbolSize{26, 26}},
                                          {std::optional<int>{2}, SymbolSize{26, 26}}}) {
    Harness harness(false, {}, unknownSide);
    AxisSizes sizes{};
    EXPECT_FALSE(harness.deblurrer.MatchSymbolSize({{20.0f, 26.0f}}, sizes, nullptr));
    EXPECT_EQ(harness.deblurrer.gridSize(), grid) << unknownSide.value_or(-2);
  }
}

TEST(DataMatrixDeblurrer, MatchesNothingFromAHundredAndFiftyModules) {
  Harness harness(false);
  AxisSizes sizes{{5.0f, 5.0f}};
  EXPECT_FALSE(harness.deblurrer.MatchSymbolSize({{150.0f, 10.0f}}, sizes, nullptr));
  EXPECT_EQ(sizes[GridAxis::Rows], -1.0f);
  EXPECT_EQ(sizes[GridAxis::Columns], 5.0f);
}

// A row size of 12 against a column size of 5 is two modules measured as one only on fewer than eight rows.
TEST(DataMatrixDeblurrer, HalvesAModuleSizeOnlyWhereFewModulesWouldRemain) {
  const struct {
    DeblurRect rect;
    float rows, columns;
    float halvedRows, halvedColumns;
  } kCases[] = {
      {{.top = 0, .bottom = 200, .left = 0, .right = 50}, 12, 5, 12, 5},  // 200 / 12 rows are enough
      {{.top = 0, .bottom = 90, .left = 0, .right = 50}, 12, 5, 6, 5},    // 90 / 12 are not
      {{.top = 0, .bottom = 90, .left = 0, .right = 50}, 5, 12, 5, 6},    // the same across
      {{.top = 0, .bottom = 90, .left = 0, .right = 50}, 10, 5, 10, 5},   // not more than twice the other
      {{.top = 0, .bottom = 96, .left = 0, .right = 50}, 12, 5, 12, 5},   // eight rows exactly are enough
  };
  for (const auto& c : kCases) {
    AxisSizes sizes{{c.rows, c.columns}};
    HalveDoubledModuleSizes(c.rect, sizes);
    EXPECT_EQ(sizes[GridAxis::Rows], c.halvedRows) << c.rows << " x " << c.columns;
    EXPECT_EQ(sizes[GridAxis::Columns], c.halvedColumns) << c.rows << " x " << c.columns;
  }
}

// A module size below one pixel, or above a fifth of the rectangle's larger side, is not to be trusted: the work image
// is then the picture as it is, with modules of one pixel. Otherwise the picture is scaled to a working module size.
// A spent clock ends the run right after the work image is made.
TEST(DataMatrixDeblurrer, WorksOnThePictureAsItIsForAModuleSizeOutOfRange) {
  const QVMatrix image(100, 200, 255);
  QVMatrix moduleImage;
  const QCR_CodeArea area(200, 100);
  const QVTimeoutChecker spent(-1);
  DecodeHints hints;
  hints.timeoutChecker = &spent;
  const struct Case {
    float moduleSize;
    bool asItIs;
  } kCases[] = {{0.5f, true}, {40.0f, true}, {39.0f, false}, {1.0f, false}};  // 199 / 5 = 39
  for (const Case& c : kCases) {
    DeblurDataMatrix deblurrer({.image = image,
                                .rect = {0, 99, 0, 199},
                                .moduleSize = c.moduleSize,
                                .area = area,
                                .hints = hints,
                                .moduleImage = moduleImage},
                               false, {});
    EXPECT_FALSE(deblurrer.Run()) << c.moduleSize;
    EXPECT_EQ(deblurrer.workImage.GetCols() == 200 && deblurrer.workImage.GetRows() == 100, c.asItIs) << c.moduleSize;
    if (c.asItIs) {
      EXPECT_EQ(deblurrer.moduleSize, 1.0f) << c.moduleSize;
    }
  }
}

// Run lengths measured over a rectangle 100 high and 200 wide: one above a quarter of its side is no module size.
TEST(DataMatrixDeblurrer, TakesRunLengthModuleSizesBelowAQuarterOfTheRectangle) {
  const DeblurRect rect{.top = 0, .bottom = 100, .left = 0, .right = 200};
  const struct Case {
    RunLengthModuleSizes runs;
    float moduleSize;
    RunLengthModuleSizes taken;
    float takenModuleSize;
  } kCases[] = {
      {{.horizontal = 6, .vertical = 30}, 5, {.horizontal = 5, .vertical = 5}, 5},  // 30 > 100 / 4
      {{.horizontal = 6, .vertical = 25}, 5, {.horizontal = 6, .vertical = 25}, 15.5f},
      {{.horizontal = 51, .vertical = 6}, 5, {.horizontal = 5, .vertical = 5}, 5},  // 51 > 200 / 4
      {{.horizontal = 3, .vertical = 4}, 5, {.horizontal = 3, .vertical = 4}, 5},   // the larger module size stays
  };
  for (const Case& c : kCases) {
    RunLengthModuleSizes runs = c.runs;
    float moduleSize = c.moduleSize;
    TakeRunLengthModuleSizes(rect, runs, moduleSize);
    EXPECT_EQ(runs.horizontal, c.taken.horizontal) << c.runs.horizontal << " x " << c.runs.vertical;
    EXPECT_EQ(runs.vertical, c.taken.vertical) << c.runs.horizontal << " x " << c.runs.vertical;
    EXPECT_EQ(moduleSize, c.takenModuleSize) << c.runs.horizontal << " x " << c.runs.vertical;
  }
}

// Counts are taken to the even number they round to: 161 modules make 162, beyond the 160 a grid may have.
TEST(DataMatrixDeblurrer, LaysNoGridOfMoreThanAHundredAndSixtyModules) {
  const struct Case {
    float rows, columns;
    bool within;
  } kCases[] = {{20, 160, true}, {20, 161, false}, {161, 20, false}, {160.9f, 20, true}, {159.2f, 158.8f, true}};
  for (const Case& c : kCases) {
    EXPECT_EQ(WithinGridLimit(AxisSizes{{c.rows, c.columns}}), c.within) << c.rows << " x " << c.columns;
  }
}

// Module sizes more than 9 % apart are made equal by stretching the work image along the axis whose modules come out
// narrower from the rectangle and the counts; its rectangle and corners move with it.
TEST(DataMatrixDeblurrer, StretchesTheWorkImageSoThatModulesAreSquare) {
  const struct Case {
    AxisSizes counts, sizes;
    int rows, columns;  // of the work image afterwards
    int bottom, right;  // of the rectangle afterwards
    AxisSizes squared;
  } kCases[] = {
      // 99 rows over 20 against 199 columns over 20: the rows are stretched by 199 / 99.
      {AxisSizes{{20, 20}}, AxisSizes{{5, 5.6f}}, 201, 200, 199, 199, AxisSizes{{5.6f, 5.6f}}},
      // 99 rows over 10 against 199 columns over 40: the columns are stretched by 396 / 199.
      {AxisSizes{{10, 40}}, AxisSizes{{9.9f, 5}}, 100, 398, 99, 396, AxisSizes{{9.9f, 9.9f}}},
      // 9 % apart at most: left as they are.
      {AxisSizes{{20, 20}}, AxisSizes{{5, 5.4f}}, 100, 200, 99, 199, AxisSizes{{5, 5.4f}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sizes[GridAxis::Rows] << " x " << c.sizes[GridAxis::Columns]);
    Harness harness(false);
    DeblurDataMatrix& deblurrer = harness.deblurrer;
    deblurrer.workImage = harness.image.Clone();
    deblurrer.rect = {.top = 0, .bottom = 99, .left = 0, .right = 199};
    deblurrer.corners.bottomRight = {199, 99};
    AxisSizes counts = c.counts, sizes = c.sizes;
    deblurrer.MakeModulesSquare(counts, sizes);
    EXPECT_EQ(deblurrer.workImage.GetRows(), c.rows);
    EXPECT_EQ(deblurrer.workImage.GetCols(), c.columns);
    EXPECT_EQ(deblurrer.rect.bottom, c.bottom);
    EXPECT_EQ(deblurrer.rect.right, c.right);
    EXPECT_EQ(deblurrer.corners.bottomRight, QVPoint(c.right, c.bottom));
    EXPECT_FLOAT_EQ(sizes[GridAxis::Rows], c.squared[GridAxis::Rows]);
    EXPECT_FLOAT_EQ(sizes[GridAxis::Columns], c.squared[GridAxis::Columns]);
  }
}

// On a rectangle of 99 x 199 pixels, measured counts move towards the size that earlier attempts found.
TEST(DataMatrixDeblurrer, ReconcilesMeasuredCountsWithTheExpectedSize) {
  const struct {
    const char* name;
    DataMatrixSize expected;
    bool deformationResisted;
    float rows, columns;  // measured
    float reconciledRows, reconciledColumns;
  } kCases[] = {
      // A square match, while the rectangle's aspect is nearer the expected 16 x 36: rows from its aspect.
      {"aspect of the expected size", {.rows = 16, .columns = 36}, false, 20, 20, 20.0f * 16 / 36, 20},
      // The counts match a square as far off as the expected square, but differ by more than a quarter.
      {"squared", {.rows = 20, .columns = 20}, false, 14, 20, 20, 20},
      // The counts match the expected size, which the straightened image takes as it is.
      {"taken as expected", {.rows = 16, .columns = 36}, true, 16.3f, 36.2f, 16, 36},
      {"left alone", {.rows = 16, .columns = 36}, false, 16.3f, 36.2f, 16.3f, 36.2f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Harness harness(false, c.expected);
    harness.hints.deformationResisted = c.deformationResisted;
    AxisSizes counts{{c.rows, c.columns}};
    AxisSizes sizes{{4.0f, 4.0f}};
    harness.deblurrer.ReconcileWithExpectedSize(counts, sizes);
    EXPECT_FLOAT_EQ(counts[GridAxis::Rows], c.reconciledRows);
    EXPECT_FLOAT_EQ(counts[GridAxis::Columns], c.reconciledColumns);
    const bool moved = c.reconciledRows != c.rows || c.reconciledColumns != c.columns;
    EXPECT_FLOAT_EQ(sizes[GridAxis::Rows], moved ? 99.0f / c.reconciledRows : 4.0f);
    EXPECT_FLOAT_EQ(sizes[GridAxis::Columns], moved ? 199.0f / c.reconciledColumns : 4.0f);
  }
}

// The deblurrer's grid laid on a drawn symbol: `extra` lines of quiet zone before the symbol, the first line moved
// by `firstShift` pixels, the last by `lastShift`.
struct GridOnSymbol {
  GridOnSymbol(const QVMatrix& modules, int pixelsPerModule, float sigma, bool oddSize, int extra = 0,
               int firstShift = 0, int lastShift = 0)
      : harness(oddSize) {
    const Picture sharp = test::DrawModules(modules, pixelsPerModule, 4);
    harness.deblurrer.workImage = sigma > 0 ? test::GaussianBlur(sharp.gray, sigma) : sharp.gray;
    for (const GridAxis axis : kGridAxes) {
      const bool isRows = axis == GridAxis::Rows;
      const int first = isRows ? sharp.corners[0].y : sharp.corners[0].x;
      const int count = (isRows ? modules.GetRows() : modules.GetCols()) + (isRows ? extra : 0);
      std::vector<int>& lines = harness.deblurrer.positions[axis];
      for (int i = 0; i <= count; ++i) lines.push_back(first + pixelsPerModule * (i - (isRows ? extra : 0)));
      if (isRows) {
        lines.front() += firstShift;
        lines.back() += lastShift;
      }
    }
  }

  // Modules of the matrix that differ from the symbol's, the matrix laid on the symbol's first row and column.
  static int Wrong(const codec::BitMatrix& bits, const QVMatrix& modules) {
    int wrong = 0;
    for (int r = 0; r < modules.GetRows(); ++r) {
      for (int c = 0; c < modules.GetCols(); ++c) {
        const bool dark = r < bits.getHeight() && c < bits.getWidth() && bits.get(c, r);
        wrong += dark != (modules.at(c, r) == kInk);
      }
    }
    return wrong;
  }

  Harness harness;
};

// Sharpening the module values of a grid already classified decides every module again on the sharpened values.
TEST(DataMatrixDeblurrer, ClassifiesTheModulesAgainOnSharpenedValues) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = kDeblurrerText, .option2 = 5});
  for (const auto& [pixelsPerModule, sigma] : {std::pair{4, 2.5f}, {5, 3.0f}}) {
    SCOPED_TRACE(testing::Message() << pixelsPerModule << " px, sigma " << sigma);
    GridOnSymbol grid(modules, pixelsPerModule, sigma, false);
    DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
    ASSERT_TRUE(deblurrer.BuildModuleMatrices(false));
    const int plain = GridOnSymbol::Wrong(deblurrer.primaryMatrix(), modules);
    ASSERT_GT(plain, 2);
    ASSERT_TRUE(deblurrer.BuildModuleMatrices(true));
    EXPECT_LT(2 * GridOnSymbol::Wrong(deblurrer.primaryMatrix(), modules), plain);
  }
}

// One module row too many for the symbol's parity: the thinner of the two edge rows is dropped from the primary
// matrix, the other one from the alternative. Both counts of the wrong parity are refused.
TEST(DataMatrixDeblurrer, DropsTheThinnerEdgeOfACountOfTheWrongParity) {
  const QVMatrix ecc200 = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "parity", .option2 = 8});
  ASSERT_EQ(ecc200.GetRows(), 24);
  {
    // A light row of 7 pixels above the symbol, its last row 9 pixels high: the first row goes.
    GridOnSymbol above(ecc200, 8, 0, false, 1, 1, 1);
    ASSERT_TRUE(above.harness.deblurrer.BuildModuleMatrices(false));
    EXPECT_EQ(GridOnSymbol::Wrong(above.harness.deblurrer.primaryMatrix(), ecc200), 0);
  }
  {
    // The symbol's first row 9 pixels high and a light row of 7 below it: the last row goes.
    GridOnSymbol below(ecc200, 8, 0, false, 0, -1, 0);
    below.harness.deblurrer.positions[GridAxis::Rows].push_back(
        below.harness.deblurrer.positions[GridAxis::Rows].back() + 7);
    ASSERT_TRUE(below.harness.deblurrer.BuildModuleMatrices(false));
    EXPECT_EQ(GridOnSymbol::Wrong(below.harness.deblurrer.primaryMatrix(), ecc200), 0);
  }
  // 25 x 25 modules are refused for ECC 200, 10 x 10 for ECC 000-140; 11 x 11 of ECC 000-140 are kept whole.
  const QVMatrix odd(11, 11, 255);
  for (const auto& [modules, oddSize, extra, built] :
       {std::tuple{&ecc200, false, 1, false}, {&odd, true, 0, true}, {&odd, true, -1, false}}) {
    GridOnSymbol grid(*modules, 8, 0, oddSize);
    for (std::vector<int>& lines : grid.harness.deblurrer.positions.values) {
      if (extra > 0) lines.push_back(lines.back() + 8);
      if (extra < 0) lines.pop_back();
    }
    EXPECT_EQ(grid.harness.deblurrer.BuildModuleMatrices(false), built) << modules->GetRows() << " " << extra;
    if (built) {
      EXPECT_EQ(grid.harness.deblurrer.primaryMatrix().getWidth(), modules->GetCols());
    }
  }
}

// Edge modules of equal size: the first one goes from the primary matrix, the last one from the alternative. A
// count of the wrong parity on one axis alone is enough for an alternative matrix.
TEST(DataMatrixDeblurrer, DropsTheFirstOfTwoEqualEdgesAndTheLastInTheAlternative) {
  const QVMatrix ecc200 = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "parity", .option2 = 8});
  for (const GridAxis axis : kGridAxes) {
    SCOPED_TRACE(axis == GridAxis::Rows ? "rows" : "columns");
    GridOnSymbol grid(ecc200, 8, 0, false);
    DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
    std::vector<int>& lines = deblurrer.positions[axis];
    lines.insert(lines.begin(), lines.front() - 8);  // a light line of quiet zone, as wide as the last module
    ASSERT_TRUE(deblurrer.BuildModuleMatrices(false));
    EXPECT_EQ(GridOnSymbol::Wrong(deblurrer.primaryMatrix(), ecc200), 0);
    ASSERT_TRUE(deblurrer.alternativeMatrix());
    const codec::BitMatrix& alternative = *deblurrer.alternativeMatrix();
    EXPECT_EQ(std::pair(alternative.getWidth(), alternative.getHeight()), std::pair(24, 24));
    EXPECT_GT(GridOnSymbol::Wrong(alternative, ecc200), 0);
  }
}

// A grid laid out in blocks is judged by the layout's module counts: both odd are refused for ECC 200.
TEST(DataMatrixDeblurrer, RefusesABlockLayoutOfTwoOddCounts) {
  const QVMatrix ecc200 = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "parity", .option2 = 8});
  for (const auto& [extraRows, extraColumns, built] : {std::tuple{0, 0, true}, {1, 0, true}, {1, 1, false}}) {
    SCOPED_TRACE(testing::Message() << extraRows << " " << extraColumns);
    GridOnSymbol grid(ecc200, 8, 0, false);
    DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
    ASSERT_TRUE(deblurrer.BuildModuleMatrices(false));  // the module info the layout's grid reuses
    GridPositions layoutLines = deblurrer.positions;
    for (int i = 0; i < extraRows; ++i) layoutLines[GridAxis::Rows].push_back(layoutLines[GridAxis::Rows].back() + 8);
    for (int i = 0; i < extraColumns; ++i) {
      layoutLines[GridAxis::Columns].push_back(layoutLines[GridAxis::Columns].back() + 8);
    }
    SetSingleBlock(deblurrer.blockLayout, MakeRef<GridBlock>(layoutLines));
    EXPECT_EQ(deblurrer.BuildModuleMatrices(false), built);
  }
}

// The finder and timing edges of every data region are fixed by the symbology: a module of an inner edge that the
// picture shows in the wrong colour is still read in the edge's colour, wherever the grid's size puts the regions.
TEST(DataMatrixDeblurrer, FixesTheEdgesOfEveryDataRegionOfTheGridsSize) {
  struct Case {
    int option2, rows, columns;
    ModuleCoord flipped;  // a dark module of an inner edge, drawn light
  };
  const Case kCases[] = {
      {10, 32, 32, {15, 5}},   // two regions of 16 down: the bottom edge of the first
      {11, 36, 36, {17, 5}},   // regions of 18
      {16, 64, 64, {15, 5}},   // four regions of 16 down
      {30, 16, 48, {5, 24}},   // one region of 16 rows, two of 24 columns: the left edge of the second
      {22, 120, 120, {19, 5}}  // six regions of 20 down
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
    QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "regions", .option2 = c.option2});
    ASSERT_EQ(std::pair(modules.GetRows(), modules.GetCols()), std::pair(c.rows, c.columns));
    const QVMatrix symbol = modules.Clone();
    ASSERT_EQ(modules.at(c.flipped.column, c.flipped.row), kInk);
    modules.at(c.flipped.column, c.flipped.row) = kPaper;
    GridOnSymbol grid(modules, 4, 0, false);
    ASSERT_TRUE(grid.harness.deblurrer.BuildModuleMatrices(false));
    EXPECT_EQ(GridOnSymbol::Wrong(grid.harness.deblurrer.primaryMatrix(), symbol), 0);
  }
}

// A light row above a symbol of 24 x 24 makes one row too many. Where the symbol's own last row is the thinner edge,
// the primary matrix loses it and fails; the alternative one decodes and becomes the module matrix of the result.
// The corners are the grid's outer lines.
TEST(DataMatrixDeblurrer, DecodesTheAlternativeMatrixWhenThePrimaryFails) {
  const QVMatrix symbol = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "parity", .option2 = 8});
  for (const bool primaryRight : {true, false}) {
    SCOPED_TRACE(testing::Message() << "primary right " << primaryRight);
    const int shift = primaryRight ? 1 : -1;
    GridOnSymbol grid(symbol, 8, 0, false, 1, shift, shift);
    DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
    AxisSizes sizes{};
    ASSERT_TRUE(deblurrer.MatchSymbolSize({{24.0f, 24.0f}}, sizes, nullptr));
    ASSERT_TRUE(deblurrer.BuildModuleMatrices(false));
    EXPECT_EQ(GridOnSymbol::Wrong(deblurrer.primaryMatrix(), symbol) == 0, primaryRight);
    deblurrer.SampleAndDecode();
    ASSERT_TRUE(deblurrer.result);
    const codec::Result& read = *deblurrer.result;
    EXPECT_EQ(read.text, "parity");
    EXPECT_EQ(GridOnSymbol::Wrong(read.moduleMatrix, symbol), 0);
    const std::vector<int>& ys = deblurrer.positions[GridAxis::Rows];
    const std::vector<int>& xs = deblurrer.positions[GridAxis::Columns];
    EXPECT_EQ(std::pair(read.points[0].x, read.points[0].y), (std::pair<float, float>(xs[0], ys[0])));
    EXPECT_EQ(std::pair(read.points[2].x, read.points[2].y), (std::pair<float, float>(xs[24], ys[24])));
    EXPECT_EQ(std::tuple(read.dataMatrixDetails.rows, read.dataMatrixDetails.dataRegionRows,
                         read.dataMatrixDetails.dataRegionCount),
              std::tuple(24, 22, 1));
  }
}

// A sharp symbol sampled again through its grid corners agrees with its modules everywhere; corners that lie far
// outside the picture cannot be sampled again. Either way the sampling lowers the confidence no further than the
// symbol and its corrections do.
TEST(DataMatrixDeblurrer, RatesTheSamplingOfTheDecodedModulesThroughTheGridCorners) {
  const QVMatrix ecc200 = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "parity", .option2 = 8});
  const codec::DecoderResult corrected;  // the symbol is read without corrections
  const int expected =
      CalcReadConfidence(codec::datamatrix::ScoreOfSymbol(codec::datamatrix::kEcc200Level, {24, 24}), 100, corrected);
  for (const int shift : {0, 1000}) {
    GridOnSymbol grid(ecc200, 8, 0, false);
    DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
    AxisSizes sizes{};
    ASSERT_TRUE(deblurrer.MatchSymbolSize({{24.0f, 24.0f}}, sizes, nullptr));
    ASSERT_TRUE(deblurrer.BuildModuleMatrices(false));
    for (std::vector<int>& lines : deblurrer.positions.values) {
      for (int& line : lines) line += shift;
    }
    deblurrer.SampleAndDecode();
    ASSERT_TRUE(deblurrer.result) << shift;
    EXPECT_EQ(deblurrer.result->confidence, expected) << shift;
  }
}

// Lines every 3 pixels from `first`.
std::vector<int> Lines(int count, int first = 0) {
  std::vector<int> lines;
  for (int i = 0; i < count; ++i) lines.push_back(first + 3 * i);
  return lines;
}

// A 24 x 24 symbol on a work image of 100 x 200 pixels.
struct GridOf24 : Harness {
  GridOf24() : Harness(false) {
    deblurrer.workImage = image;
    AxisSizes sizes{{3.0f, 3.0f}};
    EXPECT_TRUE(deblurrer.MatchSymbolSize({{24.0f, 24.0f}}, sizes, nullptr));
  }
};

// Surplus lines go on the side of the solid edge, which the rectangle follows; a line short is added there.
TEST(DataMatrixDeblurrer, TrimsAndCompletesTheGridOnTheSolidSide) {
  {
    GridOf24 grid;
    DeblurDataMatrix& deblurrer = grid.deblurrer;
    for (const auto& [side, first, last, edge] : {std::tuple{CodeSide::Bottom, 0, 72, 72}, {CodeSide::Top, 6, 78, 6}}) {
      deblurrer.positions = {{Lines(27), Lines(25)}};
      deblurrer.rect = {.top = 0, .bottom = 78, .left = 0, .right = 72};
      AxisSizes sizes{{3.0f, 3.0f}};
      EXPECT_TRUE(deblurrer.TrimToGrid(side, {}, sizes));
      const std::vector<int>& rows = deblurrer.positions[GridAxis::Rows];
      ASSERT_EQ(rows.size(), 25u);
      EXPECT_EQ(rows.front(), first);
      EXPECT_EQ(rows.back(), last);
      EXPECT_EQ(side == CodeSide::Top ? deblurrer.rect.top : deblurrer.rect.bottom, edge);
    }
  }
  // One line short, half a module of 3 pixels away, within the work image.
  const struct {
    std::optional<CodeSide> side;
    int firstRow;                          // of the 24 row lines every 3 pixels
    std::vector<int> rowEnds, columnEnds;  // the first and last line after
  } kCases[] = {
      {CodeSide::Bottom, 0, {0, 70}, {0, 70}},    {CodeSide::Top, 10, {8, 79}, {0, 70}},
      {CodeSide::Left, 0, {0, 69}, {0, 69}},      {std::nullopt, 0, {0, 69}, {0, 70}},
      {CodeSide::Bottom, 30, {30, 100}, {0, 70}},
  };
  for (const auto& c : kCases) {
    GridOf24 grid;
    grid.deblurrer.positions = {{Lines(24, c.firstRow), Lines(24)}};
    grid.deblurrer.AddMissingEdgeLines(c.side, AxisSizes{{3.0f, 3.0f}});
    for (const GridAxis axis : kGridAxes) {
      const std::vector<int>& lines = grid.deblurrer.positions[axis];
      ASSERT_EQ(lines.size(), 25u);
      EXPECT_EQ((std::vector<int>{lines.front(), lines.back()}), axis == GridAxis::Rows ? c.rowEnds : c.columnEnds)
          << (c.side ? static_cast<int>(*c.side) : -1);
    }
  }
}

TEST(DataMatrixDeblurrer, AcceptsAtMostTwoSurplusLinesOnOneAxis) {
  const struct {
    int rowLines, columnLines;
    bool accepted;
  } kCases[] = {{25, 25, true},  {26, 25, true}, {25, 26, true},  {26, 26, false},
                {27, 25, false}, {24, 25, true}, {23, 25, false}, {25, 23, false}};
  GridOf24 grid;
  for (const auto& c : kCases) {
    grid.deblurrer.positions = {{Lines(c.rowLines), Lines(c.columnLines)}};
    EXPECT_EQ(grid.deblurrer.AcceptsGrid(), c.accepted) << c.rowLines << " x " << c.columnLines;
  }
}

// The solid side shows no light module: its light level stays below every other side's dark level + 5. Without one,
// the last side whose edge turned out the other way round.
TEST(DataMatrixDeblurrer, FindsTheSolidSide) {
  using enum CodeSide;
  const auto kBefore = EdgePolarity::LightBefore, kAfter = EdgePolarity::LightAfter;
  const struct {
    int solidLight;
    SideArray<EdgePolarity> polarities;
    std::optional<CodeSide> solid;
  } kCases[] = {
      {44, {{kBefore, kAfter, kAfter, kBefore}}, Right},
      {45, {{kBefore, kAfter, kAfter, kBefore}}, std::nullopt},
      {45, {{kAfter, kAfter, kBefore, kAfter}}, Left},
      {45, {{kAfter, kAfter, kAfter, kBefore}}, Top},
  };
  for (const auto& c : kCases) {
    Harness harness(false);
    for (const CodeSide side : kCodeSides) harness.deblurrer.sideState.levels[side] = {.dark = 40, .light = 200};
    harness.deblurrer.sideState.levels[Right] = {.dark = 40, .light = c.solidLight};
    harness.deblurrer.sideState.polarities = c.polarities;
    EXPECT_EQ(harness.deblurrer.FindSolidSide(), c.solid) << c.solidLight;
  }
}

// The region borders of a 32 x 32 symbol (2 x 2 regions of 16) cross at 3 x 3 junctions, laid evenly between the
// outer grid lines from the bottom left. Outside a straightened image their indices name the solid modules they lie
// on. On a blank picture no border is found, and the second failure (of nine junctions, a quarter) ends the search
// before the first junction is placed.
TEST(DataMatrixDeblurrer, LaysTheRegionJunctionsOutOnTheFirstGrid) {
  for (const bool straightened : {false, true}) {
    SCOPED_TRACE(straightened);
    Harness harness(false);
    harness.hints.deformationResisted = straightened;
    DeblurDataMatrix& deblurrer = harness.deblurrer;
    deblurrer.workImage = harness.image;
    AxisSizes sizes{};
    ASSERT_TRUE(deblurrer.MatchSymbolSize({{32.0f, 32.0f}}, sizes, nullptr));
    deblurrer.positions = {{Lines(33, 10), Lines(33, 20)}};
    EXPECT_FALSE(deblurrer.RunRegionPartition({{3.0f, 3.0f}}));
    const std::vector<AlignmentPatternInfo>& junctions = deblurrer.junctions();
    ASSERT_EQ(junctions.size(), 9u);
    const int last = straightened ? 32 : 31, inner = straightened ? 16 : 15;
    const std::array<int, 3> columnIndexes = {0, 16, last}, rowIndexes = {last, inner, 0};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(junctions[k].columnIndex, columnIndexes[k]);
      EXPECT_EQ(junctions[3 * k].rowIndex, rowIndexes[k]);
    }
    EXPECT_EQ(junctions[0].laidOut, (QVPoint{20, 106}));
    EXPECT_EQ(junctions[4].laidOut, (QVPoint{68, 58}));
    EXPECT_EQ(junctions[8].laidOut, (QVPoint{116, 10}));
    EXPECT_EQ(junctions[0].refined, kUnsetGridPoint);
  }
}

// A picture leaning on one half: with `across`, the upper half's rows move right, the top one by `pixels`, tapering
// to none at half height; otherwise the right half's columns move down, the last one by `pixels`, tapering to none at
// half width.
QVMatrix LeaningOnOneHalf(const QVMatrix& image, bool across, float pixels) {
  QVMatrix leaning = image.Clone();
  const int columns = image.GetCols(), rows = image.GetRows();
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const float share = across ? std::max(0.0f, 1 - 2.0f * y / rows) : std::max(0.0f, 2.0f * x / columns - 1);
      const QVPoint from = across ? RoundPoint(x - pixels * share, y) : RoundPoint(x, y - pixels * share);
      leaning.at(x, y) = image.at(std::clamp(from.x, 0, columns - 1), std::clamp(from.y, 0, rows - 1));
    }
  }
  return leaning;
}

// A junction of a symbol of 2 x 2 regions lies where the borders that end at it cross: one on the top row on the upper
// of the two vertical borders below it, one on the right column on the right one of the two horizontal borders beside
// it. With the upper half of the picture leaning, the top row thus moves as the middle row does, and the bottom row
// stays; with the right half leaning, the right column moves as the middle column, and the left column stays.
TEST(DataMatrixDeblurrer, PlacesEachJunctionWhereTheBordersEndingThereCross) {
  const QVMatrix modules =
      test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = kDeblurrerText, .option2 = 10});
  const auto junctionsOn = [&](std::optional<bool> leaningAcross, int shift = 0) {
    GridOnSymbol grid(modules, 6, 0.0f, false);
    DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
    if (leaningAcross) deblurrer.workImage = LeaningOnOneHalf(deblurrer.workImage, *leaningAcross, 12);
    if (shift != 0) {
      const QVMatrix unmoved = deblurrer.workImage.Clone();
      for (int y = 0; y < unmoved.GetRows(); ++y) {
        for (int x = 0; x < unmoved.GetCols(); ++x)
          deblurrer.workImage.at(x, y) = unmoved.at(std::max(0, x - shift), y);
      }
    }
    const int right = deblurrer.workImage.GetCols() - 1, bottom = deblurrer.workImage.GetRows() - 1;
    deblurrer.corners = {
        .topLeft = {0, 0}, .topRight = {right, 0}, .bottomRight = {right, bottom}, .bottomLeft = {0, bottom}};
    deblurrer.moduleSize = 6;
    AxisSizes sizes{};
    EXPECT_TRUE(deblurrer.MatchSymbolSize({{32.0f, 32.0f}}, sizes, nullptr));
    deblurrer.RunRegionPartition({{6.0f, 6.0f}});
    std::vector<QVPoint> refined;
    for (const AlignmentPatternInfo& junction : deblurrer.junctions()) refined.push_back(junction.refined);
    return refined;
  };
  const std::vector<QVPoint> upright = junctionsOn(std::nullopt);
  ASSERT_EQ(upright.size(), 9u);
  // Borders are searched in windows five modules to either side of the first grid: a symbol two modules to the right
  // of it is found all the same.
  const std::vector<QVPoint> beside = junctionsOn(std::nullopt, 12);
  ASSERT_EQ(beside.size(), 9u);
  for (int k = 0; k < 9; ++k) EXPECT_LE(ToFloat(beside[k]).DistanceTo(ToFloat(upright[k] + QVPoint(12, 0))), 1.5f) << k;
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "upper half leaning across" : "right half leaning down");
    const std::vector<QVPoint> leaning = junctionsOn(across);
    ASSERT_EQ(leaning.size(), 9u);
    // Junction k is at row k / 3 from the bottom and column k % 3 from the left.
    const auto moved = [&](int k) { return across ? leaning[k].x - upright[k].x : leaning[k].y - upright[k].y; };
    for (int n = 0; n < 3; ++n) {
      const int still = across ? n : 3 * n, middle = across ? 3 + n : 3 * n + 1, last = across ? 6 + n : 3 * n + 2;
      EXPECT_LE(std::abs(moved(still)), 1) << still;
      EXPECT_GE(moved(middle), 2) << middle;
      EXPECT_LE(std::abs(moved(last) - moved(middle)), 1) << last;
    }
  }
}

// On the first grid of a symbol of several data regions, the region partition finds every junction, warps the
// regions onto an even grid and reads them, sharp or blurred.
TEST(DataMatrixDeblurrer, ReadsASymbolOfSeveralRegionsRegionByRegion) {
  // 2 x 2 regions (32 x 32), 4 x 4 (64 x 64) and two side by side (16 x 36).
  for (const int version : {10, 16, 29}) {
    for (const float sigma : {0.0f, 2.5f}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " sigma " << sigma);
      const QVMatrix modules =
          test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = kDeblurrerText, .option2 = version});
      GridOnSymbol grid(modules, 6, sigma, false);
      DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
      const int right = deblurrer.workImage.GetCols() - 1, bottom = deblurrer.workImage.GetRows() - 1;
      deblurrer.corners = {
          .topLeft = {0, 0}, .topRight = {right, 0}, .bottomRight = {right, bottom}, .bottomLeft = {0, bottom}};
      deblurrer.moduleSize = 6;
      AxisSizes sizes{};
      ASSERT_TRUE(deblurrer.MatchSymbolSize(
          {{static_cast<float>(modules.GetRows()), static_cast<float>(modules.GetCols())}}, sizes, nullptr));
      ASSERT_TRUE(deblurrer.RunRegionPartition({{6.0f, 6.0f}}));
      EXPECT_TRUE(std::ranges::all_of(deblurrer.junctions(), &AlignmentPatternInfo::IsPlaced));
      EXPECT_EQ(deblurrer.result->text, kDeblurrerText);
    }
  }
}

// Blurred further, the warped regions of a 16 x 36 symbol no longer binarise into a symbol that decodes; each region
// then gets module lines of its own, placed in the whole grid as a block, and its modules are classified block by
// block.
TEST(DataMatrixDeblurrer, FitsTheModuleLinesOfEachRegionWhenTheWarpedRegionsDoNotDecode) {
  const QVMatrix modules =
      test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = kDeblurrerText, .option2 = 29});
  for (const auto& [pixelsPerModule, sigma] : {std::pair{6, 3.0f}, {8, 4.0f}}) {
    SCOPED_TRACE(testing::Message() << pixelsPerModule << " px, sigma " << sigma);
    GridOnSymbol grid(modules, pixelsPerModule, sigma, false);
    DeblurDataMatrix& deblurrer = grid.harness.deblurrer;
    const int right = deblurrer.workImage.GetCols() - 1, bottom = deblurrer.workImage.GetRows() - 1;
    deblurrer.corners = {
        .topLeft = {0, 0}, .topRight = {right, 0}, .bottomRight = {right, bottom}, .bottomLeft = {0, bottom}};
    deblurrer.moduleSize = static_cast<float>(pixelsPerModule);
    AxisSizes sizes{};
    ASSERT_TRUE(deblurrer.MatchSymbolSize({{16.0f, 36.0f}}, sizes, nullptr));
    SetSingleBlock(deblurrer.blockLayout, MakeRef<GridBlock>(deblurrer.positions));
    const float size = static_cast<float>(pixelsPerModule);
    ASSERT_TRUE(deblurrer.RunRegionPartition({{size, size}}));
    EXPECT_EQ(deblurrer.blockLayout.blocks.size(), 3u);  // the whole symbol's and one a region
    EXPECT_EQ(deblurrer.result->text, kDeblurrerText);
  }
}

// A region whose rectangle runs from 100 to 200 on the axis, with corners 5 pixels inside, modules of 10 pixels and
// half a module of margin in the line rules.
RegionAxis RegionOfPeaks(GridAxis axis, const TransitionList& peaks) {
  return {.axis = axis,
          .peaks = &peaks,
          .acrossStart = 0,
          .moduleSize = 10.0f,
          .margin = 5,
          .leadingBound = 100,
          .leadingOuter = 105,
          .leadingInner = axis == GridAxis::Rows ? 105 : 101,
          .leadingExpected = axis == GridAxis::Rows ? 105 : 102,
          .trailingBound = 200,
          .trailingOuter = 195,
          .trailingExpected = 195,
          .trailingLimit = 299};
}

TEST(DataMatrixRegionLines, ChoosesTheFirstAndLastLineOfARegionFromItsBandPeaks) {
  const struct Case {
    const char* what;
    GridAxis axis;
    std::vector<int> peaks;
    bool leadingCounts;
    int resetMargin;
    int first, last, countChange;
    int knownBound = -1;         // the region's own bottom or right
    bool bordersFilled = false;  // filled-in peaks (given negated) are passed over at both ends
  } kCases[] = {
      // 4 pixels before the top, with the next peak 4 past it (under 0.7 of a module): the early peak is the line.
      {"early peak, next close", GridAxis::Rows, {96, 104, 150}, false, 0, 96, 200, 0},
      // The next peak 8 past the top is too far: the first peak past the bound lies beyond the corners, and the line
      // goes half a module before the expected one. A last peak more than a module inside gives the expected last
      // line plus half a module.
      {"early peak, next far", GridAxis::Rows, {96, 108, 150}, false, 0, 100, 200, 0},
      // Peaks between the first line and the corners are modules the junctions did not count.
      {"peak before the corners", GridAxis::Rows, {96, 104, 110, 150}, true, 0, 96, 200, 1},
      // A last line on the corners drops a module on the rows, not on the columns.
      {"last row on the corners", GridAxis::Rows, {100, 195}, false, 0, 100, 195, -1},
      {"last column on the corners", GridAxis::Columns, {100, 195}, false, 0, 100, 195, 0},
      // A first column line still inside the corners goes to the expected line, less half a module past the left
      // column; the rows keep such a line.
      {"first column inside, left column", GridAxis::Columns, {103, 150}, false, 0, 102, 200, 0},
      {"first column inside, later column", GridAxis::Columns, {103, 150}, false, 5, 97, 200, 0},
      {"first row inside", GridAxis::Rows, {103, 150}, false, 0, 103, 200, 0},
      // A last peak more than half a module past the region's own bottom is passed over; the one before it lies
      // within a module of the expected line and gives the line a module after it.
      {"past the known bottom", GridAxis::Rows, {100, 188, 197}, false, 0, 100, 198, 0, 190},
      {"within the known bottom", GridAxis::Rows, {100, 188, 197}, false, 0, 100, 197, 0, 195},
      {"filled peaks at the border", GridAxis::Rows, {-100, 104, 150, -197}, false, 0, 104, 200, 0, -1, true},
      {"filled peaks inside", GridAxis::Rows, {-100, 104, 150, -197}, false, 0, 100, 197, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TransitionList peaks;
    for (const int p : c.peaks) peaks.push_back({std::abs(p), p < 0 ? 0 : 40});
    RegionAxis axis = RegionOfPeaks(c.axis, peaks);
    axis.trailingKnown = c.knownBound;
    axis.leadingSkipsFilled = axis.trailingSkipsFilled = c.bordersFilled;
    axis.leadingCounts = c.leadingCounts;
    axis.leadingResetMargin = c.resetMargin;
    const RegionAxisLines lines = ChooseRegionLines(axis);
    EXPECT_EQ(lines.first, c.first);
    EXPECT_EQ(lines.last, c.last);
    EXPECT_EQ(lines.countChange, c.countChange);
  }
}

// A block of four 10-pixel modules each way with one junction 2 pixels above a row line. Read as a module corner
// (straightened image, first placement) it lies in the module above the line; read as a plain point it lies below
// it. Without points, the offsets follow the neighbour's block the region's bounds were taken from.
TEST(DataMatrixRegionLines, PlacesARegionsBlockByItsJunctionsOrAfterItsNeighbour) {
  const GridPositions lines{{{{0, 10, 20, 30, 40}, {0, 10, 20, 30, 40}}}};
  const QVPoint points[] = {{10, 28}};
  const ModuleCoord modules[] = {{3, 1}};
  const RegionPlacement straightened{.points = points, .modules = modules, .straightened = true};
  const RegionPlacement plain{.points = points, .modules = modules, .straightened = false};
  EXPECT_EQ(straightened.First(lines)->rowOffset, 0);
  EXPECT_EQ(straightened.Again(lines)->rowOffset, 1);
  EXPECT_EQ(plain.First(lines)->rowOffset, 1);

  const RegionPlacement after{.foundRow = 4, .foundColumn = 7};
  const QVRef<GridBlock> block = after.First(lines);
  EXPECT_EQ(block->rowOffset, 5);
  EXPECT_EQ(block->columnOffset, 8);
  const QVRef<GridBlock> first = RegionPlacement{}.First(lines);
  EXPECT_EQ(first->rowOffset, 0);
  EXPECT_EQ(first->columnOffset, 0);
}

TEST(DataMatrixRegionLines, CarriesTheOuterLinesFromRegionToRegion) {
  const GridPositions lines{{{{5, 15, 25}, {7, 17, 27, 37}}}};
  CarriedLines carried;
  EXPECT_TRUE(carried.Remember(true, true, false, false, lines, {{2, 3}}));
  EXPECT_EQ(carried.firstRow, 5);
  EXPECT_EQ(carried.firstColumn, 7);
  EXPECT_TRUE(carried.Remember(false, false, false, true, lines, {{2, 3}}));
  EXPECT_EQ(carried.lastColumn, 37);
  EXPECT_TRUE(carried.Remember(true, false, false, true, lines, {{2, 4}}));
  EXPECT_EQ(carried.lastColumn, -1);  // the list is short of the counted line
  // A bottom region of the right column hands on only its last column line.
  EXPECT_TRUE(carried.Remember(false, false, true, true, lines, {{2, 3}}));
  EXPECT_EQ(carried.lastRow, 0);
  EXPECT_TRUE(carried.Remember(false, false, true, false, lines, {{2, 3}}));
  EXPECT_EQ(carried.lastRow, 25);
  EXPECT_TRUE(carried.Remember(false, false, true, false, lines, {{3, 3}}));
  EXPECT_EQ(carried.lastRow, -1);
  EXPECT_FALSE(carried.Remember(true, true, false, false, GridPositions{{{{}, {1, 2}}}}, {{2, 3}}));
}

TEST(DataMatrixDeblurrer, ReadsNothingFromARectangleOutsideThePicture) {
  const QVMatrix image(50, 50, 255);
  QVMatrix moduleImage;
  const QCR_CodeArea area(50, 50);
  const DecodeHints hints;  // without an area, so without size settings
  EXPECT_EQ(DeblurDataMatrixArea({.image = image,
                                  .rect = {-40, -1, 0, 49},
                                  .moduleSize = 4,
                                  .area = area,
                                  .hints = hints,
                                  .moduleImage = moduleImage}),
            nullptr);
  EXPECT_EQ(DeblurDataMatrixArea({.image = image,
                                  .rect = {0, 49, 0, 49},
                                  .moduleSize = 4,
                                  .area = area,
                                  .hints = hints,
                                  .moduleImage = moduleImage}),
            nullptr);
}

TEST(DataMatrixDeblurring, RatesDecodedSymbolsAsTheirWorkedConfidences) {
  // ECC 200 on a 20 x 20 matrix: 100 - 10 x 30 / 134 gives 97, and 30 codewords with 3 corrected on a sampling of
  // 90 give 81; together 95. The largest symbol scores 70. An ECC 000-140 symbol of level 2 (ECC 080) on 9 x 9 scores
  // 80 - 2 x 20 / 45.
  const struct Case {
    int level;
    codec::datamatrix::SymbolSize size;
    int codewords, corrected, sampling;
    int score, confidence;
  } kCases[] = {{codec::datamatrix::kEcc200Level, {20, 20}, 30, 3, 90, 97, 95},
                {codec::datamatrix::kEcc200Level, {20, 20}, 30, 2, 93, 97, 95},  // 28 x 93 / 30 truncated to 86
                {codec::datamatrix::kEcc200Level, {10, 10}, 8, 0, 100, 100, 100},
                {codec::datamatrix::kEcc200Level, {14, 14}, 18, 2, 90, 99, 96},
                {codec::datamatrix::kEcc200Level, {144, 144}, 1558, 0, 100, 70, 82},
                {2, {9, 9}, 0, 0, 100, 79, 85}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.size.columns);
    const int score = codec::datamatrix::ScoreOfSymbol(c.level, c.size);
    EXPECT_EQ(score, c.score);
    codec::DecoderResult decoded;
    decoded.codewordCount = c.codewords;
    decoded.errorsCorrected = c.corrected;
    EXPECT_EQ(CalcReadConfidence(score, c.sampling, decoded), c.confidence);
  }
}

}  // namespace
}  // namespace quorvex::qcr
