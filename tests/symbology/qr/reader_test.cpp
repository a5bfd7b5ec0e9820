/*
 * Drawn QR and Micro QR symbols are read back here, either through the whole reader or through the
 * finder search alone. A test draws a picture, alters it, makes a code area from its final state
 * and places proposals on that area before handing both to the reader. Finder slots follow the
 * area's vertices: 0 is the top left, 1 the top right and 3 the bottom left, while a Micro QR
 * symbol fills slot 0 only. The proposals are computed from the area's vertices at that moment, so
 * tests that distort the area's outline do so after proposing.
 */
#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "settings/format_specification.h"
#include "support/matrix_codes.h"
#include "support/reading.h"
#include "symbology/qr/finder_pattern_finder.h"
#include "symbology/qr/finder_window_search.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::DrawSymbol;
using quorvex::test::Mirrored;
using quorvex::test::Picture;
using quorvex::test::ReadArea;
using quorvex::test::Turned;

constexpr char kReaderText[] = "QUORVEX 42";

// Only the version and the scale vary: the symbol is 17 + 4 * version modules wide, so version 2
// at four pixels to the module covers 100 pixels.
Picture DrawQR(int version, int moduleSize) {
  return DrawSymbol({.symbology = BARCODE_QRCODE, .data = kReaderText, .option1 = 1, .option2 = version}, moduleSize);
}

// Proposes the finder patterns at the given vertices, as localisation does.
void ProposeFinders(QCR_CodeArea& area, int dimension, std::initializer_list<int> vertices) {
  // A finder pattern is seven modules wide, so its centre lies 3.5 modules in from both edges. For
  // a dimension of 25 that is 0.14 of the side, and 0.86 from the far end. Vertex 2 has no pattern
  // and would get the top-left position, so callers pass 0, 1 and 3 only.
  const float near = 3.5f / dimension, far = 1 - near;
  for (const int vertex : vertices) {
    CodeAreaFinderPattern& finder = area.qr.finders[vertex];
    finder.centre = ToFloat(area.CalcPointFromRelativeCoord(vertex == 1 ? far : near, vertex == 3 ? far : near));
    finder.moduleSize = area.moduleSize;
    // High enough for a proposal to count and even to stand unmeasured; tests about weak proposals
    // lower it afterwards.
    finder.score = 90;
  }
}

// Micro QR is enabled as well, so a full-size symbol must not be lost to the smaller kind. The
// versions span dimensions from 21 to 145 modules.
TEST(QRCodeReader, ReadsEachSizeSlantedAndMirrored) {
  for (const int version : {1, 3, 7, 15, 32}) {
    for (int moduleSize = 2; moduleSize <= 5; ++moduleSize) {
      for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(testing::Message() << "version " << version << " at " << moduleSize << " mirrored " << mirrored);
        Picture picture = DrawQR(version, moduleSize);
        if (mirrored) picture = Mirrored(picture);
        // Mirroring comes first and the slight turn second; symbols of two pixels to the module
        // stay upright.
        if (moduleSize > 2) picture = Turned(picture, 4);
        const auto area = AreaOf(picture, moduleSize);
        ProposeFinders(*area, 17 + 4 * version, {0, 1, 3});

        const auto result = ReadArea(picture, *area, {.formats = BF_QR_CODE | BF_MICRO_QR});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, kReaderText);
        EXPECT_EQ(result->mirrored, mirrored);
        EXPECT_EQ(result->qrDetails.version, version);
        EXPECT_EQ(result->moduleSize, moduleSize);
        // Mirrored or not, the points are the picture's corners in the area's order.
        for (int i = 0; i < 4; ++i)
          EXPECT_LT(result->points[i].DistanceTo(ToFloat(area->GetVertex(i))), 2 * moduleSize);
      }
    }
  }
}

// The proposals leave out one, two or all three patterns, the top left among them in {1, 3}. The
// first point must stay within 3 pixels, one module, of the symbol's own first corner, so a
// quarter turn must not make another corner the first.
TEST(QRCodeReader, SearchesForTheFinderPatternsThatWereNotProposed) {
  for (const int angle : {0, 90, 180, 270}) {
    for (const auto& proposed : {std::initializer_list<int>{}, {0}, {0, 1}, {1, 3}}) {
      const Picture picture = Turned(DrawQR(4, 3), angle);
      const auto area = AreaOf(picture, 3);
      ProposeFinders(*area, 33, proposed);
      const auto result = ReadArea(picture, *area, {.formats = BF_QR_CODE});
      ASSERT_TRUE(result) << angle << " degrees, " << proposed.size() << " proposed";
      EXPECT_LT(result->points[0].DistanceTo(ToFloat(picture.corners[0])), 3);
    }
  }
}

// A well-scored proposal that cannot be measured still stands for its pattern when the search finds none there either;
// a weaker one leaves the pattern missing.
TEST(QRFinderSearch, TakesOverAWellScoredProposalThatCannotBeMeasured) {
  Picture picture = DrawQR(2, 4);
  const QVPoint bottomLeft = picture.corners[3];
  // The corner is the last pixel of the symbol, hence 27 and not 28: the square covers the seven
  // modules of the pattern exactly. The area's vertices stay put, so the proposal still points at
  // the blanked place.
  picture.gray.Fill({bottomLeft.x, bottomLeft.y - 27, 28, 28}, 255);
  const auto area = AreaOf(picture, 4);
  ProposeFinders(*area, 25, {0, 1, 3});
  for (const auto& [score, found] : {std::pair(80, true), std::pair(70, false)}) {
    area->qr.finders[3].score = score;
    const auto patterns = codec::qrcode::FindQRFinderPatterns(test::Binary(picture), *area);
    ASSERT_EQ(patterns.has_value(), found) << score;
    if (!found) continue;
    // Within one pixel, because this pattern is the proposal itself; the top left is measured and
    // may differ by up to a module.
    EXPECT_LT(patterns->bottomLeft.position().DistanceTo(area->qr.finders[3].centre), 1) << score;
    EXPECT_LT(patterns->topLeft.position().DistanceTo(area->qr.finders[0].centre), 4) << score;
  }
}

// With the area's box reaching past the picture no corner is searched, so what comes back rests on the proposals alone:
// one that scores below 55 is missing, and one that localisation doubts is taken over unmeasured.
TEST(QRFinderSearch, CountsAProposalByItsScoreAndTakesOverADoubtfulOne) {
  struct Case {
    int score;
    int confidence;
    bool found;
    bool measured;
  };
  // The pairs sit on both sides of each limit: a score of 55 counts and 54 does not, a confidence
  // of 40 is measured and 39 is not. With 54 the bottom left is missing and nothing replaces it,
  // so the whole result is empty.
  const Case kCases[] = {{90, 100, true, true},
                         {55, 100, true, true},
                         {54, 100, false, false},
                         {60, 39, true, false},
                         {60, 40, true, true}};
  const Picture picture = DrawQR(2, 4);
  const auto area = AreaOf(picture, 4);
  ProposeFinders(*area, 25, {0, 1, 3});
  QuadPoints vertices = picture.corners;
  // Column and row counts are one past the last pixel, which is enough to put the box outside the
  // picture.
  vertices[2] = {picture.gray.GetCols(), picture.gray.GetRows()};
  area->SetVertices(vertices);
  for (const Case& test : kCases) {
    SCOPED_TRACE(testing::Message() << "score " << test.score << ", confidence " << test.confidence);
    area->qr.finders[3].score = test.score;
    area->qr.finders[3].confidence = test.confidence;
    const auto patterns = codec::qrcode::FindQRFinderPatterns(test::Binary(picture), *area);
    ASSERT_EQ(patterns.has_value(), test.found);
    if (!test.found) continue;
    EXPECT_EQ(patterns->bottomLeft.measured, test.measured);
    EXPECT_EQ(patterns->takenOver, !test.measured);
    EXPECT_TRUE(patterns->topLeft.measured);
  }
}

// An area found well inside its symbol: windows of three modules beyond its box miss the patterns, of seventeen not.
TEST(QRFinderSearch, WidensItsWindowsWhenTheFirstFindNothing) {
  // The patterns are seven modules wide, so a box inset by eight starts one module past them.
  // Three modules outward reach module 5 and cut through the pattern; seventeen take it in whole.
  // Nothing is proposed, so the windows alone must find all three.
  constexpr int kModule = 3, kInset = 8 * kModule;
  const Picture picture = DrawQR(7, kModule);
  const auto area = AreaOf(picture, kModule);
  const QVPoint topLeft = picture.corners[0], bottomRight = picture.corners[2];
  area->SetVertices(
      {QVPoint(topLeft.x + kInset, topLeft.y + kInset), QVPoint(bottomRight.x - kInset, topLeft.y + kInset),
       QVPoint(bottomRight.x - kInset, bottomRight.y - kInset), QVPoint(topLeft.x + kInset, bottomRight.y - kInset)});
  const auto patterns = codec::qrcode::FindQRFinderPatterns(test::Binary(picture), *area);
  ASSERT_TRUE(patterns);
  const QVPointF centreOffset(3.5f * kModule, 3.5f * kModule);
  EXPECT_LT(patterns->topLeft.position().DistanceTo(ToFloat(topLeft) + centreOffset), kModule);
  EXPECT_LT(patterns->topLeft.getEstimatedModuleSize(), kModule + 0.5f);
}

// Two patterns found in an area much larger than the symbol tell where the third lies: the search looks there, not at
// the corners of the area, which are far from it.
TEST(QRFinderSearch, LooksForTheThirdPatternBesideTheTwoFound) {
  // The wide margin keeps the enlarged area inside the picture: the symbol starts at pixel 240,
  // the area reaches 300 further to 540, and the picture ends at 580.
  constexpr int kModule = 4, kQuiet = 60;
  const Picture picture =
      DrawSymbol({.symbology = BARCODE_QRCODE, .data = kReaderText, .option1 = 1, .option2 = 2}, kModule, kQuiet);
  const auto area = AreaOf(picture, kModule);
  ProposeFinders(*area, 25, {0, 1});
  const QVPoint topLeft = picture.corners[0];
  // Three times the symbol's width, which puts the area's bottom-left vertex 200 pixels below the
  // real corner.
  const int reach = 3 * 25 * kModule;
  area->SetVertices(
      {topLeft, topLeft + QVPoint(reach, 0), topLeft + QVPoint(reach, reach), topLeft + QVPoint(0, reach)});
  const auto patterns = codec::qrcode::FindQRFinderPatterns(test::Binary(picture), *area);
  ASSERT_TRUE(patterns);
  const QVPointF bottomLeftCentre = ToFloat(picture.corners[3]) + QVPointF(3.5f * kModule, -3.5f * kModule);
  EXPECT_LT(patterns->bottomLeft.position().DistanceTo(bottomLeftCentre), kModule);
  EXPECT_TRUE(patterns->bottomLeft.measured);
}

// A window searched with a module size keeps only patterns within 30 % of it.
TEST(QRFinderSearch, KeepsInAWindowOnlyPatternsOfTheGivenModuleSize) {
  const Picture picture = DrawQR(2, 4);
  const QVPoint topLeft = picture.corners[0];
  const QVMatrix binary = test::Binary(picture);
  // The drawn modules are 4 pixels. Given 3.2 the range ends at 4.16 and keeps them, given 2.9 it
  // ends at 3.77; given 5.6 it starts at 3.92, given 5.9 at 4.13. Without a size there is no such
  // limit.
  const std::pair<std::optional<float>, bool> kCases[] = {{std::nullopt, true}, {4.0f, true}, {3.2f, true},
                                                          {2.9f, false},        {5.6f, true}, {5.9f, false}};
  for (const auto& [moduleSize, found] : kCases) {
    const auto pattern =
        codec::qrcode::SearchFinderInWindow(binary, topLeft - QVPoint(12, 12), topLeft + QVPoint(40, 40), moduleSize);
    EXPECT_EQ(pattern.has_value(), found) << moduleSize.value_or(-1);
  }
}

TEST(QRCodeReader, FollowsABentSymbolByItsAlignmentPatterns) {
  Picture picture = Bulged(DrawQR(20, 4), 4);
  // Version 20 has an alignment pattern centred on module 34, so it starts at module 32 and is
  // five modules, 20 pixels, wide.
  picture.gray.Fill({48 + 32 * 4, 48 + 32 * 4, 20, 20}, 255);  // One of them is missing.
  const auto area = AreaOf(picture, 4);
  EXPECT_TRUE(ReadArea(picture, *area, {.formats = BF_QR_CODE}));

  // The same picture fails when it may only be sampled as a whole, which shows that the first
  // reading depended on following the bend piece by piece.
  QCR_BarcodeFormatSpecification wholeOnly;
  wholeOnly.partitionModes = {PM_WHOLE_BARCODE};
  EXPECT_FALSE(ReadArea(picture, *area, {.formats = BF_QR_CODE, .formatSpecification = &wholeOnly}));
}

// Mode 3 is the structured append indicator. The page counts from zero, so the second of five is
// reported as 1, and the mask option is one above the mask: 6 gives 5. The 44 codewords are all
// those of a version-2 symbol, error correction included.
TEST(QRCodeReader, ReportsTheDetailsOfAModel2SymbolWhileModel1IsEnabled) {
  const Picture picture = DrawSymbol({.symbology = BARCODE_QRCODE,
                                      .data = kReaderText,
                                      .option1 = 3,
                                      .option2 = 2,
                                      .option3 = 6 << 8,
                                      .structuredAppend = {2, 5, "90"}},
                                     3);
  const auto area = AreaOf(picture, 3);
  area->qr.model1Enabled = true;
  const auto result = ReadArea(picture, *area, {.formats = BF_QR_CODE});
  ASSERT_TRUE(result);
  const codec::QRCodeDetails& details = result->qrDetails;
  EXPECT_EQ(std::tuple(details.rows, details.model, details.mode, details.dataMask), std::tuple(25, 2, 3, 5));
  EXPECT_EQ(std::tuple(details.page, details.totalPages, details.parity), std::tuple(1, 5, 90));
  EXPECT_EQ(details.errorCorrectionLevel, codec::QRErrorCorrectionLevel::Q);
  EXPECT_EQ(details.codewords.size(), 44u);
  EXPECT_EQ(result->confidence, 92);

  DecodeHints stopped = {.formats = BF_QR_CODE};
  stopped.stop.Raise();
  EXPECT_FALSE(ReadArea(picture, *area, stopped));
}

// "2024" is all digits because M1 holds nothing else. The sizes run from 11 to 17 modules, 9 + 2 *
// version.
TEST(MicroQRCodeReader, ReadsEachSizeAlsoWithoutAQuietZoneAllRound) {
  for (int version = 1; version <= 4; ++version) {
    for (int moduleSize = 2; moduleSize <= 5; ++moduleSize) {
      SCOPED_TRACE(testing::Message() << "M" << version << " at " << moduleSize);
      Picture picture = DrawSymbol({.symbology = BARCODE_MICROQR, .data = "2024", .option2 = version}, moduleSize, 4);
      // Each picture gets its own area, as turning and cropping change it. A failed reading or
      // another format yields a text that matches no expectation.
      const auto read = [&](const Picture& shown) {
        const auto area = AreaOf(shown, moduleSize);
        ProposeFinders(*area, 9 + 2 * version, {0});
        const auto result = ReadArea(shown, *area, {.formats = BF_QR_CODE | BF_MICRO_QR});
        return result && result->format == BF_MICRO_QR ? result->text + (result->mirrored ? " mirrored" : "") : "";
      };
      EXPECT_EQ(read(picture), "2024");
      EXPECT_EQ(read(Turned(Mirrored(picture), 270)), "2024 mirrored");
      if (moduleSize > 3) {
        // M1 is outlined by an upright box and corrects nothing.
        EXPECT_EQ(read(Turned(picture, version == 1 ? 2 : 3)), "2024");
      }

      // Four modules are the entire quiet zone, so the symbol now ends at the picture's last row.
      // This comes last because it changes the picture for good; cutting at the bottom leaves the
      // corners' coordinates valid.
      picture.gray = picture.gray.View({0, 0, picture.gray.GetCols(), picture.gray.GetRows() - 4 * moduleSize});
      EXPECT_EQ(read(picture), "2024");
    }
  }
}

// Modules of 8 pixels become 6 by 8 and then 8 by 6. No area or finder is supplied here, so the
// symbol must also be located.
TEST(MicroQRCodeReader, CountsOblongModules) {
  const Picture picture = DrawSymbol({.symbology = BARCODE_MICROQR, .data = "2024", .option2 = 3}, 8, 4);
  for (const QVPointF scale : {QVPointF(0.75f, 1), QVPointF(1, 0.75f)}) {
    const QVMatrix slanted = QVTransform::Scale(picture.gray, scale.x, scale.y, Interpolation::Area);
    EXPECT_EQ(TextsOf(test::Read(slanted)), std::vector<std::string>{"2024"});
  }
}

TEST(MicroQRCodeReader, ReadsPastABlankRowBelowTheFinderPattern) {
  Picture picture = DrawSymbol({.symbology = BARCODE_MICROQR, .data = "6846009", .option1 = 2, .option2 = 2}, 4, 2);
  // The row right below the seven of the finder pattern turns white across the full width, which
  // resembles the symbol's lower edge. The text must still come out whole, although data modules
  // in that row are lost.
  picture.gray.Fill({0, picture.corners[0].y + 7 * 4, picture.gray.GetCols(), 4}, 255);
  picture.gray = picture.gray.View({0, 0, picture.gray.GetCols(), picture.gray.GetRows() - 2});
  const auto area = AreaOf(picture, 4);
  ProposeFinders(*area, 13, {0});
  const auto result = ReadArea(picture, *area, {.formats = BF_MICRO_QR});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "6846009");
}

// The level rates the symbol (L 80, M 90, Q 100) and the sampling the reading: sharp and upright, L gives 86, M 92
// and Q 100; turned a little, the sampling is less sure and the confidence falls below that. A raised stop flag
// reads nothing.
TEST(MicroQRCodeReader, RatesTheLevelAndTheSamplingAndStopsOnTheFlag) {
  struct Case {
    int level, version, turn, uprightConfidence;
  };
  // Level Q exists only in M4, hence the version in those cases. For turned symbols the last
  // number is a ceiling and not the value expected.
  for (const Case& c : {Case{1, 3, 0, 86}, {2, 3, 0, 92}, {3, 4, 0, 100}, {3, 4, 3, 100}, {1, 2, 5, 86}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " M" << c.version << " turned " << c.turn);
    Picture picture =
        DrawSymbol({.symbology = BARCODE_MICROQR, .data = "2024", .option1 = c.level, .option2 = c.version}, 4, 4);
    if (c.turn) picture = Turned(picture, c.turn);
    const auto area = AreaOf(picture, 4);
    ProposeFinders(*area, 9 + 2 * c.version, {0});
    const auto result = ReadArea(picture, *area, {.formats = BF_MICRO_QR});
    ASSERT_TRUE(result);
    if (c.turn) {
      EXPECT_LT(result->confidence, c.uprightConfidence);
    } else {
      EXPECT_EQ(result->confidence, c.uprightConfidence);
    }
    DecodeHints stopped = {.formats = BF_MICRO_QR};
    stopped.stop.Raise();
    EXPECT_FALSE(ReadArea(picture, *area, stopped));
  }
}

}  // namespace
}  // namespace quorvex::qcr
