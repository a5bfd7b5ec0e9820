#include <gmock/gmock.h>

#include "codemodel/code_area.h"
#include "localization/drivers.h"
#include "quorvex/barcode_format.h"
#include "support/corners.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::string FastScan(int direction) {
  return R"({"Mode": "LM_ONED_FAST_SCAN", "ScanDirection": )" + std::to_string(direction) + "}";
}

TEST(FastScanAlone, ReadsLinearCodesAtEveryQuarterTurn) {
  const struct {
    SymbolRequest request;
    std::string text;
  } kCases[] = {{{BARCODE_CODE128, "Fast scan"}, "Fast scan"},
                {{BARCODE_EANX, "400638133393"}, "4006381333931"},
                {{BARCODE_CODE39, "FAST 39"}, "FAST 39"},
                {{BARCODE_C25INTER, "12345678"}, "12345678"}};
  const TemplateParts parts{.task = R"("ExpectedBarcodesCount": 1)", .localizationModes = FastScan(0)};
  for (const auto& c : kCases) {
    for (const int angle : {0, 90, 180, 270, 8}) {
      SCOPED_TRACE(testing::Message() << c.text << " at " << angle);
      EXPECT_THAT(TextsOf(Read(Turned(DrawSymbol(c.request, 3), angle).gray, parts)), ElementsAre(c.text));
    }
  }
}

TEST(FastScanAlone, ScansOnlyTheDirectionsAskedFor) {
  const Picture upright = DrawSymbol({BARCODE_CODE128, "Rows"}, 3);
  const Picture turned = Turned(upright, 90);
  const auto read = [](const Picture& picture, int direction) {
    return TextsOf(
        Read(picture.gray, {.task = R"("ExpectedBarcodesCount": 1)", .localizationModes = FastScan(direction)}));
  };
  EXPECT_THAT(read(upright, 2), ElementsAre("Rows"));
  EXPECT_THAT(read(turned, 2), IsEmpty());
  EXPECT_THAT(read(turned, 1), ElementsAre("Rows"));
  EXPECT_THAT(read(upright, 1), IsEmpty());
}

TEST(FastScanAlone, TheExpectedCountEndsTheScan) {
  // With no count expected the row pass is the only one, whatever it found.
  const Picture turned = Turned(DrawSymbol({BARCODE_CODE128, "Columns"}, 3), 90);
  EXPECT_THAT(Read(turned.gray, {.localizationModes = FastScan(0)}), IsEmpty());
  EXPECT_THAT(TextsOf(Read(turned.gray, {.task = R"("ExpectedBarcodesCount": 1)", .localizationModes = FastScan(0)})),
              ElementsAre("Columns"));
}

// Only readings count: a code that the row pass finds but cannot read leaves the column pass to run.
TEST(FastScanAlone, AnUnreadCodeDoesNotEndTheScan) {
  Picture cut = DrawSymbol({BARCODE_CODE128, "Unread rows"}, 3);
  const int cols = cut.gray.GetCols(), rows = cut.gray.GetRows();
  for (int y = 0; y < rows; ++y) {
    for (int x = cols * 3 / 4; x < cols; ++x) cut.gray.at(x, y) = 255;
  }
  const Picture turned = Turned(DrawSymbol({BARCODE_CODE128, "Columns"}, 3), 90);
  QVMatrix both(rows + turned.gray.GetRows() + 20, std::max(cols, turned.gray.GetCols()), 255);
  both.Paste(cut.gray, {0, 0});
  both.Paste(turned.gray, {0, rows + 20});
  EXPECT_THAT(TextsOf(Read(both, {.task = R"("ExpectedBarcodesCount": 1)", .localizationModes = FastScan(0)})),
              ElementsAre("Columns"));
}

TEST(FastScanAlone, LeavesAZoneDecodedEarlierAlone) {
  // The first mode reads the code; the fast scan that follows must not read it again.
  const Picture picture = DrawSymbol({BARCODE_CODE128, "Once"}, 3);
  const Readings readings =
      Read(picture.gray, {.task = R"("ExpectedBarcodesCount": 2)",
                          .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"}, )" + FastScan(0)});
  EXPECT_THAT(TextsOf(readings), ElementsAre("Once"));
}

// The image is halved before the scan; the code is reported once, where it lies in the full image.
TEST(FastScanAlone, ReportsACodeOfAReducedImageOnceInTheFullImage) {
  const Picture picture = DrawSymbol({.symbology = BARCODE_CODE128, .data = "Reduced", .height = 30}, 6, 30);
  const Readings readings = Read(
      picture.gray, {.localizationModes = FastScan(2),
                     .imageStages = R"({"Stage": "ScaleImage", "ImageScaleSetting": {"EdgeLengthThreshold": 512}})"});
  ASSERT_THAT(TextsOf(readings), ElementsAre("Reduced"));
  ExpectCorners(readings[0].points, picture.corners, 24);
  EXPECT_NEAR(readings[0].moduleSize, 6, 1);
}

// DataBar is read from the grouped candidates, which are offered as linear or DataBar codes; the candidates offered at
// once are linear only.
TEST(FastScanAlone, ReadsDataBarFromItsGroupedCandidates) {
  const Picture upright = DrawSymbol({BARCODE_DBAR_OMN, "2001234567890"}, 3);
  const TemplateParts parts{.task = R"("ExpectedBarcodesCount": 1, "BarcodeFormatIds": ["BF_GS1_DATABAR"])",
                            .localizationModes = FastScan(0)};
  for (const int angle : {0, 90, 8}) {
    EXPECT_THAT(TextsOf(Read(Turned(upright, angle).gray, parts)), ElementsAre("20012345678909")) << angle;
  }
}

// A decoded barcode is kept out of the scan where it lies in the scanned image: each corner is rounded there, on a
// reduced image often from half a pixel, and only then turned for the column pass, which moves whole pixels.
TEST(FastScanAlone, KeepsADecodedBarcodeOutWhereItsCornersRoundInTheImage) {
  const Matrix3 halved = Matrix3::Scaling(0.5, 0.5);
  Matrix3 turn;
  turn(0, 0) = 0;
  turn(0, 1) = 1;
  turn(1, 0) = -1;
  turn(1, 1) = 0;
  turn(1, 2) = 99;  // an image 100 pixels wide
  const QuadPoints corners{{{3, 4}, {41, 4}, {41, 21}, {3, 21}}};
  EXPECT_THAT(qcr::ToFastScanFrame(corners, halved, std::nullopt),
              ElementsAre(QVPoint(2, 2), QVPoint(21, 2), QVPoint(21, 11), QVPoint(2, 11)));
  EXPECT_THAT(qcr::ToFastScanFrame(corners, halved, turn),
              ElementsAre(QVPoint(2, 97), QVPoint(2, 78), QVPoint(11, 78), QVPoint(11, 97)));
}

TEST(FastScanAlone, TurnsACandidateOnlyWhenItsBarsSlopeAndItsSidesAreParallel) {
  const struct {
    qcr::AreaTurn turn;
    float slope;
    bool worth;
  } kCases[] = {{{0, 20, true}, 0.2f, true},   {{0, 20, true}, -0.2f, true},  {{0, 20, true}, 0.15f, false},
                {{0, 20, false}, 0.5f, false}, {{10, 15, true}, 0.5f, true},  {{10, 14, true}, 0.5f, false},
                {{0, 355, true}, 0.5f, true},  {{0, 356, true}, 0.5f, false}, {{355, 0, true}, 0.5f, true},
                {{356, 0, true}, 0.5f, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.turn.Worth(c.slope), c.worth)
        << c.turn.orientation << " to " << c.turn.acrossBars << ", slope " << c.slope;
  }
}

// Sides 1 and 3 are parallel when side 1's angle plus 180 is within 5 degrees of side 3's, as a plain difference: a
// side 1 at 358 degrees against a side 3 at 180 differs by 358, though the two lie 2 degrees apart.
TEST(FastScanAlone, TakesTheSidesAsParallelByThePlainDifferenceOfTheirAngles) {
  const struct {
    QuadPoints corners;
    bool parallel;
  } kCases[] = {{{{{0, 0}, {100, 0}, {100, 50}, {0, 50}}}, true},     // 90 and 270
                {{{{0, 0}, {100, 0}, {93, 100}, {0, 100}}}, true},    // 94 and 270
                {{{{0, 0}, {100, 0}, {93, 80}, {0, 80}}}, false},     // 95 and 270
                {{{{0, 0}, {0, 100}, {100, 97}, {100, 0}}}, false}};  // 358 and 180
  for (const auto& c : kCases) {
    qcr::QCR_CodeArea area(200, 200);
    area.SetVertices(c.corners);
    EXPECT_EQ(qcr::MeasureTurn(area).parallelSides, c.parallel) << c.corners[2].x << "," << c.corners[2].y;
  }
  qcr::QCR_CodeArea upright(200, 200);
  upright.SetVertices(kCases[0].corners);
  EXPECT_EQ(qcr::MeasureTurn(upright).orientation, 0);
  EXPECT_EQ(qcr::MeasureTurn(upright).acrossBars, 0);
}

// A candidate is given the angle across its bars only when its modules are wider than two pixels.
TEST(FastScanAlone, GivesACandidateTheAngleAcrossItsBarsOnlyWithModulesWiderThanTwo) {
  const qcr::AreaTurn turn{0, 20, true};
  EXPECT_EQ(turn.CandidateAngle(0.5f, 2.5f), 20);
  EXPECT_EQ(turn.CandidateAngle(0.5f, 2.0f), 0);
  EXPECT_EQ(turn.CandidateAngle(0.15f, 4.0f), 0);
}

TEST(FastScanAlone, OffersAGroupOnlyAboveTheThreshold) {
  EXPECT_TRUE(qcr::ClearsConfidenceThreshold(60.5f, 60));
  EXPECT_FALSE(qcr::ClearsConfidenceThreshold(60.0f, 60));
  EXPECT_FALSE(qcr::ClearsConfidenceThreshold(0.0f, 0));
}

// A decoded barcode is kept out of the scan only when every corner lies on a scanned pixel.
TEST(FastScanAlone, KeepsADecodedBarcodeOutOnlyWhenItLiesWhollyInTheScan) {
  const struct {
    QuadPoints corners;
    bool inside;
  } kCases[] = {{{{{0, 0}, {99, 0}, {99, 49}, {0, 49}}}, true},
                {{{{0, 0}, {100, 0}, {99, 49}, {0, 49}}}, false},
                {{{{0, 0}, {99, 0}, {99, 50}, {0, 49}}}, false},
                {{{{-1, 0}, {99, 0}, {99, 49}, {0, 49}}}, false}};
  for (const auto& c : kCases) EXPECT_EQ(qcr::LiesInsideScan(c.corners, 100, 50), c.inside) << c.corners[1].x;
}

TEST(FastScanAlone, StandsALevelGroupOfTheColumnPassUpright) {
  const struct {
    int angle;
    int turnedBack;
  } kCases[] = {{0, 90}, {5, 90}, {6, 96}, {354, 84}, {355, 90}, {360, 90}, {180, 270}, {300, 30}};
  for (const auto& c : kCases) EXPECT_EQ(qcr::TurnedBackAngle(c.angle), c.turnedBack) << c.angle;
}

}  // namespace
}  // namespace quorvex::test
