#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "settings/format_specification.h"
#include "support/matrix_codes.h"
#include "support/reading.h"
#include "symbology/datamatrix/corner_detector.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/datamatrix/edge_line_refinement.h"
#include "symbology/datamatrix/module_edge_fit.h"
#include "symbology/datamatrix/ortho_sampler.h"
#include "symbology/datamatrix/result_rating.h"
#include "symbology/datamatrix/symbol_bounds.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::datamatrix::DecodeDataMatrixEcc200;
using codec::datamatrix::DMVersion;
using codec::datamatrix::GetAllDataMatrixVersions;
using codec::datamatrix::kEcc200Level;
using quorvex::test::AreaOf;
using quorvex::test::Binary;
using quorvex::test::DrawSymbol;
using quorvex::test::Mirrored;
using quorvex::test::Picture;
using quorvex::test::ReadArea;
using quorvex::test::TextsOf;
using quorvex::test::Turned;

constexpr char kReaderText[] = "Qx42";

Picture Draw(int versionNumber, int moduleSize) {
  return DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kReaderText, .option2 = versionNumber}, moduleSize, 4);
}

// Bound detection leaves the edges just outside the symbol.
QVRef<QCR_CodeArea> DataMatrixArea(const Picture& picture, int moduleSize) {
  auto area = AreaOf(picture, moduleSize);
  area->format = BarcodeFormatContainer(family::kDataMatrix);
  area->ExpandQuad(1);
  return area;
}

bool Decodes(const codec::BitMatrix& bits) { return DecodeDataMatrixEcc200(bits, MM_NORMAL).has_value(); }

TEST(DataMatrixReader, ReadsEachShapeSlantedAndMirrored) {
  for (const int number : {1, 5, 10, 16, 24, 25, 30, 40}) {
    for (int moduleSize = 2; moduleSize <= 5; ++moduleSize) {
      for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(testing::Message() << "version " << number << " at " << moduleSize << " mirrored " << mirrored);
        const DMVersion& version = GetAllDataMatrixVersions()[number - 1];
        if (mirrored && number == 40) continue;  // Standing, it is too wide to be known for a rectangle.
        Picture picture = Draw(number, moduleSize);
        if (mirrored) {
          picture = Turned(Mirrored(picture), 90);
          std::ranges::rotate(picture.corners, picture.corners.begin() + 2);
        }
        if (moduleSize > 2) picture = Turned(picture, 3);

        const auto result = ReadArea(picture, *DataMatrixArea(picture, moduleSize), {.formats = BF_DATAMATRIX});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, kReaderText);
        if (result->text.empty()) continue;
        EXPECT_EQ(result->mirrored, mirrored);
        // A mirrored rectangle is sampled standing, yet it keeps its own rows and columns.
        EXPECT_EQ(result->dataMatrixDetails.rows, version.symbolRows);
        EXPECT_EQ(result->dataMatrixDetails.columns, version.symbolColumns);
        EXPECT_EQ(result->dataMatrixDetails.dataRegionCount, version.getDataRegionCount());
        for (int i = 0; i < 4; ++i)
          EXPECT_LT(result->points[i].DistanceTo(ToFloat(picture.corners[i])), 2 * moduleSize);
      }
    }
  }
}

// A symbol whose middle is wiped out is sampled but does not decode: the result gives its columns and rows.
TEST(DataMatrixReader, ReportsTheSizeOfASymbolThatItCannotDecode) {
  const struct Case {
    int version, columns, rows;
    QVRect wiped;
  } kCases[] = {{4, 16, 16, {24, 24, 48, 48}}, {29, 36, 16, {24, 24, 112, 48}}};
  for (const Case& c : kCases) {
    Picture picture = Draw(c.version, 4);
    picture.gray.Fill(c.wiped, 255);
    const auto result = ReadArea(picture, *DataMatrixArea(picture, 4), {.formats = BF_DATAMATRIX});
    ASSERT_TRUE(result && result->isDecodeInfoOnly()) << c.version;
    EXPECT_EQ(result->dataMatrixDecodeInfo->columns, c.columns) << c.version;
    EXPECT_EQ(result->dataMatrixDecodeInfo->rows, c.rows) << c.version;
  }
}

TEST(DataMatrixReader, SamplesRegionByRegionWhenAskedTo) {
  QCR_BarcodeFormatSpecification regionsOnly;
  regionsOnly.partitionModes = {PM_ALIGNMENT_PARTITION};
  for (const bool deformationResisted : {false, true}) {
    const DecodeHints hints = {
        .formats = BF_DATAMATRIX, .formatSpecification = &regionsOnly, .deformationResisted = deformationResisted};
    for (const int number : {10, 16, 30, 40}) {
      // A rectangle has one row of regions, so down its height no border makes up for a bulge of over half a module.
      const Picture picture = Bulged(Draw(number, 5), number < 25 ? 3 : 2);
      EXPECT_TRUE(ReadArea(picture, *DataMatrixArea(picture, 5), hints)) << number << " " << deformationResisted;
    }
    const Picture oneRegion = Draw(5, 5);
    EXPECT_FALSE(ReadArea(oneRegion, *DataMatrixArea(oneRegion, 5), hints));
  }
}

// Region by region, the bits of a symbol of 2 x 2 regions are rated as a whole by their grey values; a stop request
// between regions abandons the sampling and leaves the result as it was.
TEST(DMSampler, SamplesRegionByRegionUnlessStopped) {
  const Picture picture = Draw(10, 5);
  QVMatrix grey = picture.gray.Clone();
  grey.Fill({picture.corners[0].x, picture.corners[0].y, 40, 40}, 128);  // no contrast in part of one region
  DecodeHints hints;
  const DMSampler sampler(Binary(picture), grey, &hints, nullptr, false);
  auto located = sampler.LocateAndSample(*DataMatrixArea(picture, 5));
  ASSERT_TRUE(located);
  ASSERT_EQ(located->regionGrid.points.size(), 9u);

  DMSamplerResult stopped = *located;
  hints.stop.Raise();
  EXPECT_FALSE(sampler.SampleBitsByRegionGrid(stopped));
  EXPECT_EQ(stopped.bits, located->bits);
  EXPECT_EQ(stopped.confidence, located->confidence);

  hints.stop = {};
  ASSERT_TRUE(sampler.SampleBitsByRegionGrid(*located));
  EXPECT_TRUE(Decodes(located->bits));
  EXPECT_GT(located->confidence, 50);
  EXPECT_LT(located->confidence, 100);
}

// The detector's corners lie on the centres of the corner modules; a decoded symbol reports its outer corners.
TEST(DataMatrixReader, WidensDetectedCornersByHalfAModuleWithinTheImage) {
  const QVMatrix image(40, 30);  // 30 columns, 40 rows.
  struct Case {
    float moduleSize;
    std::vector<codec::ResultPoint> corners, widened;
  };
  const Case cases[] = {
      {1.4f, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{9, 9}, {21, 9}, {21, 21}, {9, 21}}},
      {6.0f, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{7, 7}, {23, 7}, {23, 23}, {7, 23}}},
      {0.5f, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{9, 9}, {21, 9}, {21, 21}, {9, 21}}},
      // Stopped by the image's edges, and only on the side that each corner moves towards.
      {6.0f, {{2, 1}, {29, 2}, {28, 38}, {1, 39}}, {{0, 0}, {29, 0}, {29, 39}, {0, 39}}},
      {6.0f, {{29, 39}, {0, 39}, {0, 0}, {29, 0}}, {{26, 36}, {3, 36}, {3, 3}, {26, 3}}},
  };
  for (const Case& c : cases) {
    DMSamplerResult sampled;
    sampled.moduleSize = c.moduleSize;
    sampled.points = c.corners;
    WidenDecodedCorners(sampled, image);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(sampled.points[i].x, c.widened[i].x) << c.moduleSize << " corner " << i;
      EXPECT_EQ(sampled.points[i].y, c.widened[i].y) << c.moduleSize << " corner " << i;
    }
  }
}

// An area eight pixels too wide all round is no place to sample from its corners; the detector finds the symbol
// instead, on the centres of its corner modules, and the read reports the outer corners, half a module further out.
TEST(DataMatrixReader, ReportsTheOuterCornersOfASymbolThatTheDetectorFound) {
  const Picture picture = Draw(5, 6);
  const auto area = DataMatrixArea(picture, 6);
  area->ExpandQuad(8);
  const auto result = ReadArea(picture, *area, {.formats = BF_DATAMATRIX});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kReaderText);
  for (int i = 0; i < 4; ++i) EXPECT_LT(result->points[i].DistanceTo(ToFloat(picture.corners[i])), 1.5) << i;
}

// The grid of data regions is laid for a square when the size seems more than half as high as wide, else for one of
// the six rectangles, the nearest and on a tie the later one; an exact extension size stands as it is.
TEST(DMSampler, ChoosesTheVersionOfARegionGridAmongSquaresOrRectangles) {
  const struct {
    codec::datamatrix::SymbolSize seen, chosen;
  } kCases[] = {
      {{32, 32}, {32, 32}},                        // exact
      {{34, 20}, {32, 32}},                        // 20 x 20 to 32 x 32 all lie 14 away
      {{30, 14}, {26, 12}},                        // flat: among the rectangles only
      {{33, 10}, {32, 8}},  {{36, 20}, {36, 20}},  // an extension size, exact
      {{38, 20}, {36, 36}},                        // near one but not on it: 20 x 20 to 36 x 36 all lie 18 away
  };
  for (const auto& [seen, chosen] : kCases) {
    EXPECT_EQ(codec::datamatrix::SizeOf(ChooseGridVersion(seen)), chosen) << seen.columns << " x " << seen.rows;
  }
}

// A symbol read with corrections is trusted by the share of its codewords that were sound: the read's confidence is
// its sampling confidence scaled by that share, combined with the score of its size.
TEST(DataMatrixReader, RatesAReadByItsSoundCodewords) {
  Picture picture = Draw(4, 5);
  for (const auto& [column, row] : {std::pair{7, 7}, {8, 9}, {10, 6}}) {
    const QVRect module{picture.corners[0].x + 5 * column, picture.corners[0].y + 5 * row, 5, 5};
    const bool dark = picture.gray.at(module.x + 2, module.y + 2) < 128;
    picture.gray.Fill(module, dark ? 255 : 0);
  }
  const auto area = DataMatrixArea(picture, 5);
  const DecodeHints hints = {.formats = BF_DATAMATRIX};
  const auto result = ReadArea(picture, *area, hints);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kReaderText);

  // The same read by hand: the corners sampled as they stand, and decoded.
  const DMOrthoSampler sampler(Binary(picture), picture.gray, &hints, nullptr, false);
  auto located = sampler.SupplementLocationInfo(*area);
  QVMatrix modules;
  ASSERT_TRUE(located && sampler.SampleBits(*located, modules));
  const auto decoded = DecodeDataMatrixEcc200(located->bits, MM_BOTH);
  ASSERT_TRUE(decoded);
  ASSERT_GT(decoded->errorsCorrected, 0);
  const int score = codec::datamatrix::ScoreOfSymbol(kEcc200Level, located->Size());
  const int expected = CalcReadConfidence(score, located->confidence, *decoded);
  EXPECT_NE(expected, CalcReadConfidence(score, located->confidence, codec::DecoderResult{}));
  EXPECT_EQ(result->confidence, expected);
}

// ECC 000-140 symbols score by their level, ECC 200 ones by their size alone.
TEST(DataMatrixReader, ScoresASymbolByItsLevelAndSize) {
  using codec::datamatrix::ScoreOfSymbol;
  struct Case {
    int level, side, score;
  };
  const Case cases[] = {{0, 7, 20},
                        {1, 7, 70},
                        {2, 7, 80},
                        {3, 7, 90},
                        {4, 7, 100},
                        {7, 7, 100},
                        {4, 49, 81},
                        {kEcc200Level, 14, 99},
                        {kEcc200Level, 144, 70}};
  for (const Case& c : cases)
    EXPECT_EQ(ScoreOfSymbol(c.level, {c.side, c.side}), c.score) << c.level << " at " << c.side;
}

TEST(DMSampler, DetectorFindsTheFinderPatternOfAQuarterTurnedSymbol) {
  for (const int number : {3, 9, 27}) {
    for (const int angle : {0, 90, 270}) {
      const Picture picture = Turned(Draw(number, 4), angle);
      const auto area = DataMatrixArea(picture, 4);
      area->ReorderVertices(4 - angle / 90);
      const DMSampler sampler(Binary(picture), {}, nullptr, nullptr, false);
      auto detected = sampler.SampleByDetector(*area);
      QVMatrix modules;
      ASSERT_TRUE(detected && sampler.SampleBits(*detected, modules)) << number << " at " << angle;
      EXPECT_TRUE(Decodes(detected->bits)) << number << " at " << angle;
    }
  }
}

// A rectangle standing on its short side, as a mirrored one is seen, is known by its size lying down; one that could
// be a size of its own standing is not.
TEST(DMSampler, DetectorKnowsARectangleStandingOnItsShortSide) {
  using codec::datamatrix::SymbolSize;
  const struct {
    int number;
    bool standing;
    std::optional<SymbolSize> size;
  } kCases[] = {{25, false, SymbolSize{18, 8}},
                {25, true, SymbolSize{8, 18}},
                {44, false, SymbolSize{48, 24}},
                {44, true, std::nullopt}};
  for (const auto& [number, standing, size] : kCases) {
    Picture picture = Draw(number, 4);
    if (standing) {
      picture = Turned(Mirrored(picture), 90);
      std::ranges::rotate(picture.corners, picture.corners.begin() + 2);
    }
    const DMSampler sampler(Binary(picture), {}, nullptr, nullptr, false);
    const auto detected = sampler.SampleByDetector(*DataMatrixArea(picture, 4));
    EXPECT_EQ(detected ? std::optional(detected->Size()) : std::nullopt, size) << number << " " << standing;
  }
}

// Two of the four frame points may fall on one pixel; the arms of the finder pattern still meet where their ends do.
TEST(DataMatrixCorners, FinderArmsMeetWhereTheirEndsLie) {
  QVMatrix image(20, 20);
  image.at(5, 2) = kInk;  // between the two pairs of points, so that only the sides across it change colour
  const codec::ResultPoint left(2, 2), right(10, 2);
  const auto finder = codec::datamatrix::FindFinderPattern(image, {left, left, right, right});
  EXPECT_EQ(finder[1], left);
  EXPECT_EQ(finder[0], right);
}

// Each side of the light frame is looked for from inside the area outwards. Past a timing row the bound is put a
// third of a module outside it, unless a light row comes first; behind a solid line more dark pixels count as light.
TEST(DataMatrixCorners, FrameBoundsStopAtLightLinesOrJustOutsideTheTimingRow) {
  constexpr int kTimingModule = 3;
  const auto drawTop = [](std::initializer_list<int> lightRows) {
    QVMatrix image(60, 60);
    image.Fill({10, 16, 41, 5}, kInk);  // clutter over rows 16 to 20, no timing pattern
    for (int x = 10; x <= 50; x += 2 * kTimingModule) image.Fill({x, 21, kTimingModule, 4}, kInk);
    for (const int row : lightRows) image.Fill({10, row, 41, 1}, 0);
    return image;
  };
  const auto area = MakeRef<QCR_CodeArea>(60, 60);
  area->SetVertices({{{10, 20}, {50, 20}, {50, 50}, {10, 50}}});
  area->moduleSize = kTimingModule;
  const struct {
    std::initializer_list<int> lightRows;
    int top;
  } kTops[] = {{{}, 20}, {{16}, 20}, {{19}, 19}};
  for (const auto& [lightRows, top] : kTops) {
    EXPECT_EQ(codec::datamatrix::FindWhiteRectangleBounds(drawTop(lightRows), *area, 4).up, top) << lightRows.size();
  }

  // On a frame 8 pixels wide, a line of 7 dark pixels is the solid side itself, which the limit behind it would let
  // pass for light.
  QVMatrix narrow(30, 30);
  narrow.Fill({10, 18, 7, 1}, kInk);
  area->SetVertices({{{10, 10}, {17, 10}, {17, 20}, {10, 20}}});
  area->moduleSize = 1;
  EXPECT_EQ(codec::datamatrix::FindWhiteRectangleBounds(narrow, *area, 2).down, 19);
  // Six dark pixels are no solid line there (more than 0.9 of the width of 7 would be), so the rows behind them are
  // still judged by the plain limit of 5, and the bound is the first light row after the three of them.
  QVMatrix shaded(30, 30);
  shaded.Fill({10, 18, 6, 3}, kInk);
  EXPECT_EQ(codec::datamatrix::FindWhiteRectangleBounds(shaded, *area, 2).down, 21);
}

// The corners stand for the centres of the corner modules: module (c, r) is sampled at the image of (c + 0.5, r + 0.5).
TEST(DMSampler, MapsTheCornerModulesOntoTheDetectedCorners) {
  const DMSampler sampler(QVMatrix(10, 10), {}, nullptr, nullptr, false);
  const QVPointF topLeft = {12, 7}, topRight = {103, 11}, bottomLeft = {9, 96}, bottomRight = {110, 92};
  for (const auto& [columns, rows] : {std::pair{10, 10}, std::pair{26, 12}}) {
    const auto transform = sampler.CreateTransform(topLeft, topRight, bottomLeft, bottomRight, columns, rows).value();
    const QVPointF modules[] = {
        {0.5f, 0.5f}, {columns - 0.5f, 0.5f}, {0.5f, rows - 0.5f}, {columns - 0.5f, rows - 0.5f}};
    const QVPointF image[] = {topLeft, topRight, bottomLeft, bottomRight};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(transform.Map(modules[i]).x, image[i].x, 1e-3) << columns << " corner " << i;
      EXPECT_NEAR(transform.Map(modules[i]).y, image[i].y, 1e-3) << columns << " corner " << i;
    }
  }

  // A 12 x 26 symbol of 10 pixel modules: the module size is the smaller of the two sides' module lengths.
  const Picture picture = Draw(27, 10);
  const DMSampler detector(Binary(picture), {}, nullptr, nullptr, false);
  const DMSamplerResult detected = detector.SampleByDetector(*DataMatrixArea(picture, 10)).value();
  EXPECT_EQ(detected.Size(), (codec::datamatrix::SymbolSize{26, 12}));
  EXPECT_EQ(detected.moduleSize, 9);
  EXPECT_NEAR(detected.width, 250, 2);
  EXPECT_NEAR(detected.height, 110, 2);
  EXPECT_LT(detected.points[2].DistanceTo(ToFloat(picture.corners[2])), 10);  // clockwise: bottom right third
}

TEST(DMSampler, ProbeLinesFollowUnevenlySpacedModules) {
  const Picture picture = Bulged(Draw(8, 6), 6);
  const DMSampler sampler(Binary(picture), {}, nullptr, nullptr, false);
  DMSamplerResult detected = sampler.SampleByDetector(*DataMatrixArea(picture, 6)).value();
  QVMatrix modules;
  ASSERT_TRUE(sampler.SampleBits(detected, modules));
  EXPECT_FALSE(Decodes(detected.bits));

  sampler.SampleByProbeLines(detected);
  EXPECT_TRUE(Decodes(codec::SampleGridWithTransform(Binary(picture), 24, 24, *detected.transform,
                                                     detected.columnPoints, detected.rowPoints)));
}

// A line across a turned symbol crosses fewer pixels than it is long, so the runs it meets are shorter than the
// modules: the points are laid off from the top-right corner for the right side, as from the top-left one for the top.
TEST(DMSampler, ProbeLinesStartTheSidesAtTheirFirstCorners) {
  const Picture picture = Turned(Draw(8, 6), 30);
  const DMSampler sampler(Binary(picture), {}, nullptr, nullptr, false);
  DMSamplerResult detected = sampler.SampleByDetector(*DataMatrixArea(picture, 6)).value();
  sampler.SampleByProbeLines(detected);
  // The corners, as the probe lines may have moved them.
  const codec::ResultPoint topLeft = detected.points[0], topRight = detected.points[1];
  const codec::ResultPoint bottomRight = detected.points[2];
  ASSERT_EQ(detected.Size(), (codec::datamatrix::SymbolSize{24, 24}));
  ASSERT_EQ(detected.columnPoints.size(), 24u);
  ASSERT_EQ(detected.rowPoints.size(), 24u);
  EXPECT_EQ(detected.columnPoints.front(), topLeft);
  EXPECT_EQ(detected.columnPoints.back(), topRight);
  EXPECT_EQ(detected.rowPoints.front(), topRight);
  EXPECT_EQ(detected.rowPoints.back(), bottomRight);
  // The second module of each side, where the module centres of the transform lie.
  const Matrix3& transform = *detected.transform;
  EXPECT_LT(detected.columnPoints[1].DistanceTo(transform.Map(QVPointF{1.5f, 0.5f})), 3);
  EXPECT_LT(detected.rowPoints[1].DistanceTo(transform.Map(QVPointF{23.5f, 1.5f})), 3);
}

// Top corners detected half a module above the timing row, on the edge of the quiet zone: of the probe lines 2 and 4
// pixels further out and 1 and 3 pixels in, the one on the symbol's top pixel row is the most regular and the corners
// move onto it.
TEST(DMSampler, ProbeLinesMoveATimingSideThatMissesItsModules) {
  const Picture picture = Draw(8, 6);
  const DMSampler sampler(Binary(picture), {}, nullptr, nullptr, false);
  DMSamplerResult detected = sampler.SampleByDetector(*DataMatrixArea(picture, 6)).value();
  const int top = picture.corners[0].y;
  detected.points[0].y = detected.points[1].y = top - 1;
  sampler.SampleByProbeLines(detected);
  EXPECT_FALSE(detected.dimensionsRevised);
  EXPECT_EQ(detected.Size(), (codec::datamatrix::SymbolSize{24, 24}));
  EXPECT_EQ(detected.points[0].y, top);
  EXPECT_EQ(detected.points[1].y, top);
  EXPECT_EQ(detected.columnPoints.size(), 24u);
  EXPECT_EQ(detected.rowPoints.size(), 24u);

  // With the right side missed as well, each side's best line sets its count: the size is revised and snapped to
  // an allowed one, on which neither side then shows its modules, so no points are kept.
  DMSamplerResult both = sampler.SampleByDetector(*DataMatrixArea(picture, 6)).value();
  both.points[0].y = both.points[1].y = top - 1;
  both.points[2].x += 4;
  sampler.SampleByProbeLines(both);
  EXPECT_TRUE(both.dimensionsRevised);
  EXPECT_EQ(both.Size(), (codec::datamatrix::SymbolSize{20, 20}));
  // The right side's lines start from the corners as they were before the top side moved the top-right one.
  EXPECT_EQ(both.points[0].y, top);
  EXPECT_EQ(both.points[1].y, top - 1);
  EXPECT_TRUE(both.columnPoints.empty());

  // A side that shows one module more than its count gives no points, and the right side's alone are not kept.
  DMSamplerResult miscounted = sampler.SampleByDetector(*DataMatrixArea(picture, 6)).value();
  miscounted.dimensionX = 23;
  sampler.SampleByProbeLines(miscounted);
  EXPECT_TRUE(miscounted.columnPoints.empty());
  EXPECT_TRUE(miscounted.rowPoints.empty());
  EXPECT_FALSE(miscounted.dimensionsRevised);
}

// Each copy moves on from the last and is rounded where it lands, so on a slanted side the rounding adds up.
TEST(DMSampler, ProbeLinesMoveOnFromTheLastOne) {
  struct Case {
    QVPoint end;  // the side runs from (0, 0) to here
    float step;
    std::array<QVPoint, 5> starts;  // where each line begins
  };
  const Case kCases[] = {
      // Along the x axis a step of 1 gives lines 1 and 2 pixels to one side, then 1 and 2 to the other.
      {{30, 0}, 1, {QVPoint(0, 0), QVPoint(0, -1), QVPoint(0, -2), QVPoint(0, 1), QVPoint(0, 2)}},
      // Across a side of slope 1 / 3 one step is (0.316, -0.949) pixels: (0, -1) each time, never (1, -2) at once.
      {{30, 10}, 1, {QVPoint(0, 0), QVPoint(0, -1), QVPoint(0, -2), QVPoint(-1, 1), QVPoint(-1, 2)}},
      {{30, 10}, 2.4f, {QVPoint(0, 0), QVPoint(1, -2), QVPoint(2, -4), QVPoint(0, 3), QVPoint(-1, 5)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.end.x << ", " << c.end.y << " step " << c.step);
    const auto lines = TimingProbeLines(QV_LineSegmentEnhanced(QVPoint(0, 0), c.end), c.step);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(lines[k].Start(), c.starts[k]) << k;
      EXPECT_EQ(lines[k].End() - lines[k].Start(), c.end) << k;
    }
  }
}

TEST(DMSampler, RatesTimingLinesAndSnapsRevisedSizes) {
  const auto deviation = [](std::initializer_list<int> lengths) {
    std::vector<SegmentInfo> runs;
    for (const int length : lengths) runs.push_back({.length = length});
    return CalcTimingRunDeviation(runs);
  };
  EXPECT_FLOAT_EQ(deviation({2, 3, 5, 5, 5, 2}), 2);
  EXPECT_FLOAT_EQ(deviation({1, 4, 6, 4, 6, 1}), 0);
  EXPECT_FLOAT_EQ(deviation({1, 4, 6, 8, 6, 1}), 8);
  EXPECT_FLOAT_EQ(deviation({1, 4, 5, 4, 7, 1}), 2);
  EXPECT_FLOAT_EQ(deviation({1, 4, 6, 5, 1}), 0.5f);  // the colour of the first inner run has one run more
  EXPECT_FLOAT_EQ(deviation({9, 9}), 0);

  using codec::datamatrix::SymbolSize;
  struct Case {
    SymbolSize revised;
    bool oddSize;
    SymbolSize snapped;
  };
  const Case kCases[] = {
      {{21, 20}, false, {20, 20}}, {{19, 19}, false, {18, 18}}, {{18, 8}, false, {18, 8}},
      {{8, 18}, false, {8, 18}},   {{18, 17}, true, {19, 19}},  {{17, 18}, true, {19, 19}},
  };
  for (const auto& [revised, oddSize, snapped] : kCases) {
    EXPECT_EQ(SnapRevisedSize(revised, oddSize), snapped) << revised.columns << " x " << revised.rows;
  }
}

TEST(DMOrthoSampler, InfersTheCountOfADamagedTimingSide) {
  Picture picture = Draw(6, 5);
  picture.gray.Fill({115, 30, 5, 60}, 0);
  const DMOrthoSampler sampler(Binary(picture), {}, nullptr, nullptr, false);
  auto located = sampler.SupplementLocationInfo(*DataMatrixArea(picture, 5));
  QVMatrix modules;
  ASSERT_TRUE(located && sampler.SampleBits(*located, modules));
  EXPECT_TRUE(Decodes(located->bits));

  // Told to stop, it locates nothing once the sides are adjusted.
  DecodeHints hints;
  hints.stop.Raise();
  const DMOrthoSampler stopped(Binary(picture), {}, &hints, nullptr, false);
  EXPECT_FALSE(stopped.SupplementLocationInfo(*DataMatrixArea(picture, 5)));
}

// Counts near a table size snap to it, the earlier of two as near; counts that the area gave may be off by three at the
// most. A standing rectangle is compared lying. ECC 000-140 counts must make an odd square.
TEST(DMOrthoSampler, SnapsCountedSizesToTheTable) {
  using codec::datamatrix::SymbolSize;
  struct Case {
    bool oddSize;
    bool given;
    SymbolSize counted;
    std::optional<SymbolSize> size;
  };
  const Case kCases[] = {
      {false, false, {24, 22}, SymbolSize{22, 22}}, {false, false, {18, 40}, SymbolSize{16, 36}},
      {false, true, {18, 40}, std::nullopt},        {false, true, {20, 17}, SymbolSize{18, 18}},
      {false, true, {21, 16}, std::nullopt},        {true, false, {19, 19}, SymbolSize{19, 19}},
      {true, false, {18, 18}, std::nullopt},        {true, false, {19, 21}, std::nullopt},
  };
  for (const Case& test : kCases) {
    QCR_CodeArea area;
    if (test.given) area.dataMatrix.columns = area.dataMatrix.rows = 20;
    const DMOrthoSampler sampler(QVMatrix(10, 10), {}, nullptr, nullptr, test.oddSize);
    EXPECT_EQ(sampler.ApplySizeRules(test.counted, area), test.size)
        << test.counted.columns << " x " << test.counted.rows << " given " << test.given;
  }
}

// A side without a count is measured in modules of the other side, which needs at least 8 of them no longer than twice
// the module size; a side of just 8 must be the shorter one.
TEST(DMOrthoSampler, CompletesAMissingCountFromTheOtherSide) {
  struct Case {
    std::array<int, 2> counts;
    int topLength, rightLength;
    std::optional<std::array<int, 2>> completed;
  };
  const Case kCases[] = {
      {{16, 0}, 160, 80, std::array{16, 8}}, {{0, 8}, 160, 80, std::array{16, 8}}, {{8, 0}, 160, 80, std::nullopt},
      {{7, 0}, 70, 70, std::nullopt},        {{8, 0}, 168, 200, std::nullopt},  // modules of 21 pixels, over twice the
                                                                                // module size
  };
  for (const Case& test : kCases) {
    const auto area = MakeRef<QCR_CodeArea>(400, 400);
    area->SetVertices({{{10, 300},
                        {10 + test.topLength, 300},
                        {10 + test.topLength, 300 + test.rightLength},
                        {10, 300 + test.rightLength}}});
    area->moduleSize = 10;
    std::array<int, 2> counts = test.counts;
    const bool completed = CompleteMissingCount(*area, counts);
    EXPECT_EQ(completed ? std::optional(counts) : std::nullopt, test.completed)
        << test.counts[0] << " " << test.counts[1];
  }
}

// Refitted on its modules, each side of a symbol drawn with modules of 8 pixels moves onto the centre line of its outer
// row or column, the even middle taken towards the outside. On the timing sides the modules run on, the dark ones into
// a dark row and column inside, the light ones into the quiet zone, so each takes where it ends from its neighbours.
TEST(DMOrthoSampler, RefitsEachSideOnTheCentreLineOfItsModules) {
  QVMatrix modules(10, 10);
  for (int i = 0; i < 10; ++i) {
    modules.at(0, i) = modules.at(i, 9) = kInk;  // the solid sides
    modules.at(i, 1) = modules.at(8, i) = kInk;  // dark next to the timing sides
    if (i % 2 == 0) modules.at(i, 0) = modules.at(9, 9 - i) = kInk;
  }
  const Picture picture = test::DrawModules(modules, 8, 4);
  QV_Quad outline(picture.corners);  // the outermost pixels, 32 to 111
  const auto transform = codec::datamatrix::FitEdgesToModules(Binary(picture), outline, {10, 10});
  ASSERT_TRUE(transform);
  const int top = 35, right = 108, bottom = 108, left = 35;
  EXPECT_EQ(outline.GetVertex(0), QVPoint(left, top));
  EXPECT_EQ(outline.GetVertex(1), QVPoint(right, top));
  EXPECT_EQ(outline.GetVertex(2), QVPoint(right, bottom));
  EXPECT_EQ(outline.GetVertex(3), QVPoint(left, bottom));
  EXPECT_NEAR(transform->Map(QVPointF(0.5f, 0.5f)).x, left, 1e-3);
  EXPECT_NEAR(transform->Map(QVPointF(9.5f, 9.5f)).y, bottom, 1e-3);
}

// A solid border is the nearest line that is dark for at least 70 %; the copies tried reach two module sizes, eight
// steps of a quarter module at the most.
TEST(DataMatrixEdgeLines, MoveASolidBorderOntoItsDarkestLine) {
  using codec::datamatrix::BorderKind;
  using codec::datamatrix::RefineEdgeLine;
  constexpr int kRow = 40;
  struct Case {
    float moduleSize;
    int offset;      // of the dark row from the given line
    int darkPixels;  // of the 100 that the line covers
    bool accepted;
  };
  const Case kCases[] = {{2, 4, 100, true},   {2, 5, 100, false}, {6, 16, 100, true},
                         {6, 18, 100, false}, {4, 3, 70, true},   {4, 3, 69, false}};
  for (const Case& test : kCases) {
    QVMatrix image(80, 110);
    image.Fill({5, kRow + test.offset, test.darkPixels, 1}, kInk);
    QV_LineSegmentEnhanced line({5, kRow}, {105, kRow});
    EXPECT_EQ(RefineEdgeLine(image, line, BorderKind::Solid, test.moduleSize), test.accepted)
        << test.moduleSize << " " << test.offset << " " << test.darkPixels;
    if (test.accepted) {
      EXPECT_EQ(std::abs(line.Start().y - kRow), test.offset) << test.moduleSize;
    }
  }
}

// A timing border is the line with the most colour changes among those whose runs are even; nearly as many on the
// lines beside it widen it to their middle.
TEST(DataMatrixEdgeLines, MoveATimingBorderToTheMiddleOfItsBestLines) {
  using codec::datamatrix::BorderKind;
  using codec::datamatrix::RefineEdgeLine;
  constexpr int kRow = 40;
  // Light up to column 8, then runs of 4 pixels from a dark one; the last run goes on to the line's end.
  const auto drawTimingRow = [](QVMatrix& image, int row, int transitions) {
    for (int x = 8; x < image.GetCols(); ++x) {
      if (std::min((x - 8) / 4, transitions - 1) % 2 == 0) image.at(x, row) = kInk;
    }
  };
  // Offsets count towards the side that the first copy of the line is moved to.
  const int towardsFirst =
      QV_LineSegmentEnhanced({0, kRow}, {72, kRow}).Translated(Direction::Left, 1).Start().y - kRow;
  struct Case {
    std::vector<std::pair<int, int>> rows;  // offset from the given line, colour changes
    float middle;                           // offset of the line chosen, before rounding away from zero
    bool accepted;
  };
  const Case kCases[] = {
      {{{0, 11}}, 0, true},
      {{{0, 10}}, 0, false},
      {{{3, 12}, {2, 13}, {1, 13}, {0, 14}}, 1.5f, true},
      {{{0, 14}, {1, 12}, {2, 12}}, 1, true},  // within 3 of the best
      {{{1, 14}, {-1, 14}}, 1, true},          // both a step away: the first copy tried wins
      {{{3, 14}, {-1, 14}}, -1, true},         // apart: the copies are tried from the given line outwards
  };
  for (const Case& test : kCases) {
    QVMatrix image(80, 80);
    for (const auto& [offset, transitions] : test.rows) drawTimingRow(image, kRow + offset * towardsFirst, transitions);
    QV_LineSegmentEnhanced line({0, kRow}, {72, kRow});
    EXPECT_EQ(RefineEdgeLine(image, line, BorderKind::Timing, 4), test.accepted) << test.rows.size();
    EXPECT_EQ(line.Start().y, std::round(kRow + test.middle * towardsFirst)) << test.rows.size();
    EXPECT_EQ(line.End().y, line.Start().y);
  }
}

// A run list starting dark at column 8 of a row, light before and after it.
void DrawRuns(QVMatrix& image, int row, const std::vector<int>& lengths) {
  int x = 8;
  bool dark = true;
  for (const int length : lengths) {
    if (dark) image.Fill({x, row, length, 1}, kInk);
    x += length;
    dark = !dark;
  }
}

// Among lines with enough colour changes, a timing border takes the one whose runs are even, judged with the colour of
// its first pixel for the first closed run, and with runs of up to two pixels merged into their neighbours once a
// module is wider than four.
TEST(DataMatrixEdgeLines, ChooseATimingBorderByItsRuns) {
  using codec::datamatrix::BorderKind;
  constexpr int kRow = 40;
  const int towardsFirst =
      QV_LineSegmentEnhanced({0, kRow}, {90, kRow}).Translated(Direction::Left, 1).Start().y - kRow;
  struct Row {
    int steps;  // from the given line
    std::vector<int> runs;
  };
  struct Case {
    const char* what;
    float moduleSize;
    std::vector<Row> rows;
    int chosenSteps;
  };
  const std::vector<int> even4 = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};  // 12 colour changes
  const Case kCases[] = {
      // 14 changes; read from its first pixel's colour the long first run is a light one at the end.
      {"first colour", 4, {{0, {8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}, {3, even4}}, 0},
      {"uneven", 4, {{0, {2, 4, 8, 4, 2, 4, 8, 4, 2, 4, 8, 4, 2, 4, 8}}, {3, even4}}, 3},
      // 14 changes with one module split by a speck of two pixels; the even line has 12.
      {"merged", 6, {{0, {6, 6, 2, 2, 2, 6, 6, 6, 6, 6, 6, 6, 6}}, {2, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}}}, 0},
  };
  for (const Case& test : kCases) {
    QVMatrix image(80, 100);
    const int step = std::max(MathUtils::round(test.moduleSize / 4), 1);
    for (const Row& row : test.rows) DrawRuns(image, kRow + row.steps * step * towardsFirst, row.runs);
    QV_LineSegmentEnhanced line({0, kRow}, {90, kRow});
    EXPECT_TRUE(codec::datamatrix::RefineEdgeLine(image, line, BorderKind::Timing, test.moduleSize)) << test.what;
    EXPECT_EQ(line.Start().y, kRow + test.chosenSteps * step * towardsFirst) << test.what;
  }
}

// The copies of a slanted border are made by moving one line to and fro, rounding each move where it is made; a solid
// border drawn on the third copy, two steps from the given line, is found there whole.
TEST(DataMatrixEdgeLines, MoveOneSlantedCopyToAndFro) {
  const QV_LineSegmentEnhanced given({10, 30}, {40, 40});
  QV_LineSegmentEnhanced third = given;
  third.TranslateBasedOnDirection(Direction::Left, 1);
  third.TranslateBasedOnDirection(Direction::Right, 2);
  third.TranslateBasedOnDirection(Direction::Left, 3);
  ASSERT_NE(third.Start(), given.Translated(Direction::Left, 2).Start());  // where a single move would put it
  // The pixels of its dark share: the row lags one pixel behind the column.
  QVMatrix image(80, 60);
  const QVPoint delta = third.Delta();
  for (int i = 0; i < delta.x; ++i) {
    image.at(third.Start().x + i, MathUtils::round(third.Start().y + std::max(i - 1, 0) * delta.y / float(delta.x))) =
        kInk;
  }
  QV_LineSegmentEnhanced line = given;
  EXPECT_TRUE(codec::datamatrix::RefineEdgeLine(image, line, codec::datamatrix::BorderKind::Solid, 2));
  EXPECT_EQ(line.Start(), third.Start());
  EXPECT_EQ(line.End(), third.End());
}

// The exhaustive search moves both ends of a border up to five modules, starting one pixel past that, and takes the
// sharpest edge whose outer side is nearly all dark (solid) or light with the inside not (timing).
TEST(DataMatrixEdgeLines, SearchEveryLineNearABorderForItsSharpestEdge) {
  using codec::datamatrix::BorderKind;
  struct Case {
    const char* what;
    QVRect dark;
    QVRect holes;  // light again
    bool horizontal;
    BorderKind kind;
    std::optional<int> found;  // the moved coordinate of both ends
  };
  const Case kCases[] = {
      // From x = 20 with modules of 4 the ends move over 1 to 40.
      {"solid at the far end", {41, 10, 30, 60}, {}, false, BorderKind::Solid, 40},
      {"solid beyond reach", {42, 10, 30, 60}, {}, false, BorderKind::Solid, std::nullopt},
      // The column outside the line is 31 of 40 dark.
      {"solid not dark enough", {41, 10, 30, 60}, {41, 20, 1, 9}, false, BorderKind::Solid, std::nullopt},
      // A timing row seen from above: light outside, half dark inside.
      {"timing", {5, 31, 70, 4}, {}, true, BorderKind::Timing, 30},
  };
  for (const Case& test : kCases) {
    QVMatrix image(80, 80);
    image.Fill(test.dark, kInk);
    image.Fill(test.holes, 0);
    if (test.kind == BorderKind::Timing) {
      for (int x = 5; x < 75; x += 8) image.Fill({x, 31, 4, 4}, 0);
    }
    const QV_LineSegmentEnhanced given =
        test.horizontal ? QV_LineSegmentEnhanced({10, 20}, {60, 20}) : QV_LineSegmentEnhanced({20, 20}, {20, 60});
    QV_LineSegmentEnhanced line = given;
    const bool found = codec::datamatrix::ExhaustiveEdgeLineSearch(image, line, test.horizontal, test.kind, 4, nullptr);
    EXPECT_EQ(found, test.found.has_value()) << test.what;
    const int axis = test.horizontal ? 1 : 0;
    const int expected = test.found.value_or(given.Start()[axis]);
    EXPECT_EQ(line.Start()[axis], expected) << test.what;
    EXPECT_EQ(line.End()[axis], expected) << test.what;
  }
}

TEST(DataMatrixReader, ReadsASymbolThatFillsItsPicture) {
  const Picture picture = DrawSymbol({BARCODE_DATAMATRIX, "No quiet zone"}, 4, 0);
  for (const int angle : {0, 90, 180, 270}) {
    EXPECT_EQ(TextsOf(test::Read(Turned(picture, angle).gray)), std::vector<std::string>{"No quiet zone"}) << angle;
  }
}

}  // namespace
}  // namespace quorvex::qcr
