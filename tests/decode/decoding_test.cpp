/*
 * Draws barcodes, reads them back under small templates, and checks the texts returned or the log
 * lines written on the way. A picture comes from DrawSymbol, may be turned, blurred or inverted,
 * and its gray matrix goes to Read together with the template parts under test. TextsOf reduces
 * the readings to their texts, while FunctionLogLines runs a lambda and hands back the log lines
 * for a given name. Tests of a single deblur mode list that mode alone, so that no other mode can
 * supply the reading. Code128 and QrCode are drawn once and shared between tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/imaging/image_process.h"
#include "support/function_log.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;

// 134 x 40 modules of three pixels.
const Picture& Code128() {
  // Drawn on the first call and kept until the process ends. A test that needs to alter the
  // picture must work on a copy.
  static const Picture picture = DrawSymbol({.symbology = BARCODE_CODE128, .data = "Label-123", .height = 40}, 3);
  return picture;
}

const Picture& QrCode() {
  static const Picture picture = DrawSymbol({.symbology = BARCODE_QRCODE, .data = "Label-123"}, 4);
  return picture;
}

// The ranges follow from the drawn symbol: 134 x 3 = 402 pixels wide lies in 380 to 420, 40 x 3 =
// 120 high lies in 100 to 140, and 402 / 120 = 3.35 gives the ratio 335 in 300 to 400. The text
// has nine characters, so 9 to 9 passes and 10 to 20 fails.
TEST(FormatSpecification, FiltersResults) {
  const struct {
    std::string passing;
    // In the last row the pattern "x" matches the text in neither column. The ITF specification
    // still lets the barcode pass because it does not cover Code 128, while the BF_ONED one does
    // and drops it.
    std::string failing;
  } cases[] = {
      {RangeFilter("BarcodeTextLength", 9, 9), RangeFilter("BarcodeTextLength", 10, 20)},
      {RangeFilter("BarcodeBytesLength", 0, 9), RangeFilter("BarcodeBytesLength", 0, 8)},
      {RangeFilter("BarcodeWidth", 380, 420), RangeFilter("BarcodeWidth", 420, 500)},
      {RangeFilter("BarcodeHeight", 100, 140), RangeFilter("BarcodeHeight", 200, 300)},
      {RangeFilter("BarcodeAngle", 28, 32), RangeFilter("BarcodeAngle", 33, 360)},
      {RangeFilter("ModuleSize", 3, 3), RangeFilter("ModuleSize", 4, 9)},
      {RangeFilter("BarcodeZoneWidthToHeightRatio", 300, 400), RangeFilter("BarcodeZoneWidthToHeightRatio", 0, 150)},
      {R"("BarcodeTextRegExPattern": "Label-\\d+")", R"("BarcodeTextRegExPattern": "\\d+")"},
      {R"("BarcodeZoneMinDistanceToImageBorders": 5)", R"("BarcodeZoneMinDistanceToImageBorders": 200)"},
      {R"("BarcodeFormatIds": ["BF_ITF"], "BarcodeTextRegExPattern": "x")",
       R"("BarcodeFormatIds": ["BF_ONED"], "BarcodeTextRegExPattern": "x")"},
  };
  // Turning by 30 degrees gives the angle filter something to measure. It also shows that width
  // and height are taken along the symbol's sides, not from an upright box around it.
  const QVMatrix image = Turned(Code128(), 30).gray;
  for (const auto& [passing, failing] : cases) {
    EXPECT_THAT(TextsOf(Read(image, {.specification = passing})), ElementsAre("Label-123")) << passing;
    // ElementsAre without arguments matches only an empty list, so the barcode must be gone
    // altogether.
    EXPECT_THAT(TextsOf(Read(image, {.specification = failing})), ElementsAre()) << failing;
  }
}

TEST(DeblurModes, EachReadsOnItsOwnAndInPlace) {
  for (const Picture& upright : {Code128(), QrCode()}) {
    // At 200 degrees the symbol is nearly upside down, so its first corner is far from the top
    // left of the image. The corner check below therefore also tests the order of the points.
    Picture picture = Turned(upright, 200);
    picture.gray = QVBlur::blur(picture.gray, 2, 2);
    for (const std::string mode : {"BASED_ON_LOC_BIN", "THRESHOLD_BINARIZATION", "DIRECT_BINARIZATION",
                                   "GRAY_EQUALIZATION", "SMOOTHING", "SHARPENING", "SHARPENING_SMOOTHING"}) {
      // One localization mode and one deblur mode leave no fallback, so a failure belongs to the
      // mode named in the message.
      const Readings readings =
          Read(picture.gray,
               {.localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})",
                .decodingStages = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_)" + mode + "\"}]}"});
      // Has to stop the test on a mismatch, since the next line indexes the first reading.
      ASSERT_THAT(TextsOf(readings), ElementsAre("Label-123")) << mode;
      for (int i = 0; i < 4; ++i) EXPECT_LT(readings[0].points[i].DistanceTo(picture.corners[i]), 10) << mode;
    }
  }
}

// The deblur-mode loop's start line names the area; only a mode that ran decode units writes its end line, not an area
// that rows of a scan read straight away.
TEST(DeblurModes, OnlyAModeWithDecodeUnitsEndsTheLoopsLog) {
  const struct {
    const char* locator;
    // Searched for in the start line as a substring, so it has to follow the log's spelling, which
    // for LM_ONED_FAST_SCAN is not the locator's name.
    const char* loggedName;
    size_t endLines;
  } kCases[] = {{"LM_CONNECTED_BLOCKS", "LM_CONNECTED_BLOCKS", 1},
                {"LM_ONED_FAST_SCAN", "unkown", 0},
                {"LM_SCAN_DIRECTLY", "LM_SCAN_DIRECTLY", 0}};
  for (const auto& [locator, loggedName, endLines] : kCases) {
    Readings readings;
    const std::vector<std::string> lines = FunctionLogLines("DP_DeblurModes_CalcDataEntity", [&] {
      readings = Read(Code128().gray, {.localizationModes = std::string(R"({"Mode": ")") + locator + "\"}"});
    });
    ASSERT_THAT(TextsOf(readings), ElementsAre("Label-123")) << locator;
    // One start line plus the expected end lines, so two for LM_CONNECTED_BLOCKS and one for the
    // others. Stopping here keeps the indexing below in range.
    ASSERT_EQ(lines.size(), 1 + endLines) << locator;
    EXPECT_THAT(lines[0], testing::StartsWith("DP_DeblurModes_CalcDataEntity, Decode CodeArea ")) << locator;
    EXPECT_THAT(lines[0], testing::HasSubstr(std::string("locationMode ") + loggedName)) << locator;
    EXPECT_THAT(lines[0], testing::EndsWith(" start")) << locator;
    if (endLines) {
      EXPECT_EQ(lines[1], "DP_DeblurModes_CalcDataEntity end") << locator;
    }
  }
}

// Each deblur-mode node that a located barcode is read through makes its processor once, between two level-5 lines.
TEST(DeblurModes, MakingANodesProcessorIsLogged) {
  const std::vector<std::string> lines = FunctionLogLines(
      "DW_DeblurModes_CreateData", [] { EXPECT_THAT(TextsOf(Read(Code128().gray)), ElementsAre("Label-123")); }, 5);
  // With no lines at all, the parity check and the loop would both pass without testing anything.
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.size() % 2, 0u);
  // Steps by pairs, so a second start before the first end would fail: the making of one processor
  // may not overlap another's in the log.
  for (size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_EQ(lines[i], "DW_DeblurModes_CreateData start");
    EXPECT_EQ(lines[i + 1], "DW_DeblurModes_CreateData end");
  }
}

// So does the making of each image stage's processor before it, under the stage's own name.
TEST(DeblurModes, MakingTheImageStagesProcessorsIsLogged) {
  // The names are std::string rather than literals so that the suffixes can be appended below.
  for (const std::string name : {"DW_DeformationResistedBarcodeImage_CreateData",
                                 "DW_ComplementedBarcodeImage_CreateData", "DW_ScaleUpBarcodeImage_CreateData"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> lines = FunctionLogLines(
        name, [] { EXPECT_THAT(TextsOf(Read(Code128().gray)), ElementsAre("Label-123")); }, 5);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.size() % 2, 0u);
    for (size_t i = 0; i < lines.size(); i += 2) {
      EXPECT_EQ(lines[i], name + " start");
      EXPECT_EQ(lines[i + 1], name + " end");
    }
  }
}

// What a mode's decode units cost is logged at level 9 with the mode and the number of its units.
TEST(DeblurModes, AModesCostIsLoggedWithItsUnits) {
  const std::vector<std::string> lines = FunctionLogLines(
      "try DeblurMode", [] { EXPECT_THAT(TextsOf(Read(Code128().gray)), ElementsAre("Label-123")); }, 9);
  ASSERT_FALSE(lines.empty());
  // The pattern must match the whole line, and its last number cannot be 0, so a mode without
  // units would fail here.
  for (const std::string& line : lines)
    EXPECT_THAT(
        line, testing::MatchesRegex("try DeblurMode cost [0-9]+, tryDecodeType [0-9]+, threadUnits size [1-9][0-9]*"));
}

// A MaxiCode's hexagons are lost by the filters of the other modes.
TEST(DeblurModes, AMaxiCodeIsReadOnlyByBinarisingOrSmoothing) {
  const QVMatrix image = DrawSymbol({.symbology = BARCODE_MAXICODE, .data = "HEXAGONS"}, 4).gray;
  for (const auto& [mode, reads] : {std::pair{"DIRECT_BINARIZATION", true},
                                    {"THRESHOLD_BINARIZATION", true},
                                    {"SMOOTHING", true},
                                    {"GRAY_EQUALIZATION", false},
                                    {"MORPHING", false},
                                    {"SHARPENING", false},
                                    {"SHARPENING_SMOOTHING", false}}) {
    const Readings readings =
        Read(image, {.decodingStages =
                         R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_)" + std::string(mode) + "\"}]}"});
    // Counts the readings only; the text itself is not compared.
    EXPECT_EQ(TextsOf(readings).size(), reads ? 1u : 0u) << mode;
  }
  // Also where equalising would have grey levels to spread.
  const QVMatrix blurred = QVBlur::blur(image, 2, 2);
  // On a sharp picture GRAY_EQUALIZATION reads nothing even from a QR code, as the next test
  // shows. Only the blurred picture ties its failure to the MaxiCode.
  for (const auto& [mode, reads] : {std::pair{"DIRECT_BINARIZATION", true}, {"GRAY_EQUALIZATION", false}}) {
    const Readings readings =
        Read(blurred, {.decodingStages = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_)" +
                                         std::string(mode) + "\"}]}"});
    EXPECT_EQ(TextsOf(readings).size(), reads ? 1u : 0u) << mode << ", blurred";
  }
}

// Equalising an image of two grey levels changes nothing, so that mode leaves such an area to the binarising modes.
TEST(DeblurModes, GrayEqualizationLeavesAnAreaOfTwoGreyLevels) {
  // A copy, since the shared picture is also needed sharp in the table below. It must outlive that
  // table, which holds its pictures by reference.
  Picture blurred = QrCode();
  blurred.gray = QVBlur::blur(blurred.gray, 2, 2);
  const struct {
    const Picture& picture;
    const char* mode;
    size_t readings;
  } kCases[] = {
      {QrCode(), "GRAY_EQUALIZATION", 0}, {QrCode(), "DIRECT_BINARIZATION", 1}, {blurred, "GRAY_EQUALIZATION", 1}};
  for (const auto& [picture, mode, readings] : kCases) {
    const std::string stages =
        R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_)" + std::string(mode) + "\"}]}";
    EXPECT_EQ(TextsOf(Read(picture.gray, {.decodingStages = stages})).size(), readings) << mode << " " << readings;
  }
}

TEST(DeblurModes, SeveralThreadsReadTheSame) {
  // The EAN text carries its own check digit: the first twelve digits weighted 1 and 3 in turn sum
  // to 89, and 1 more makes 90.
  const std::pair<int, const char*> symbols[] = {
      {BARCODE_CODE39, "THREADS"}, {BARCODE_EANX_CHK, "4006381333931"}, {BARCODE_DATAMATRIX, "threads"}};
  for (const auto& [symbology, text] : symbols) {
    const QVMatrix image = Turned(DrawSymbol({.symbology = symbology, .data = text}, 4), 15).gray;
    const TemplateParts parts{
        .task = R"("MaxThreadsInOneTask": 4)",
        .decodingStages = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DIRECT_BINARIZATION"}]})"};
    // Exactly one text is accepted, so the same symbol reported twice by different threads would
    // fail as much as a missed one.
    EXPECT_THAT(TextsOf(Read(image, parts)), ElementsAre(text));
  }
}

// The template names only a localization section, and asks for both polarities there. The symbol
// is light on dark, so it can be read only if decoding takes over that setting.
TEST(DecodingSection, FollowsThePolaritiesOfLocalization) {
  qcr::CBarcodeReader reader;
  ASSERT_EQ(LoadTemplate(reader, R"({
    "PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"], "Timeout": 0}],
    "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
    "BarcodeReaderTaskSettingOptions": [{"Name": "read", "SectionArray": [{"Section": "BarcodeLocalization", "ImageParameterName": "both"}]}],
    "ImageParameterOptions": [{"Name": "both", "StageArray": [{"Stage": "TransformGrayscale", "GrayscaleTransformationModes": [{"Mode": "Both"}]}]}]})"),
            0);
  const QVMatrix image = QVColor::InvertColor(QrCode().gray);
  ASSERT_EQ(Decode(reader, image), 0);
  EXPECT_THAT(TextsOf(FetchReadings(reader)), ElementsAre("Label-123"));
}

// Even stripes pass for a Telepen symbol until its formats are judged, which finds none that fits. Only a single
// threshold can be at fault then: that mode goes on without units, so its cost (of no units) and the loop's end are
// logged; another mode gives the barcode up at once and logs neither.
TEST(DeblurModes, AThresholdModeThatFindsNoLinearFormatStillLogsItsCostAndEnd) {
  // The constructor takes rows before columns, whereas the rectangles below are x, y, width and
  // height.
  QVMatrix image(120, 400);
  image.Fill({0, 0, 400, 120}, 255);
  // Thirty bars of four pixels with gaps of four, the first at x = 60 and the last at 292, leaving
  // white margins on all sides.
  for (int x = 60; x < 300; x += 8) image.Fill({x, 20, 4, 80}, 0);
  for (const auto& [mode, goesOn] : {std::pair{"THRESHOLD_BINARIZATION", true}, {"DIRECT_BINARIZATION", false}}) {
    SCOPED_TRACE(mode);
    const TemplateParts parts{
        .task = R"("BarcodeFormatIds": ["BF_TELEPEN"])",
        .decodingStages = std::string(R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_)") + mode + "\"}]}"};
    EXPECT_THAT(FunctionLogLines(
                    "JudgeOnedPossibleFormats result", [&] { Read(image, parts); }, 9),
                ElementsAre("JudgeOnedPossibleFormats result 0, possible count 0"));
    // Every capture reads the image anew, so the three checks of a mode come from three separate
    // runs.
    const std::vector<std::string> costs = FunctionLogLines(
        "try DeblurMode", [&] { Read(image, parts); }, 9);
    // Must stop the test on a mismatch, because the first line is indexed next.
    ASSERT_EQ(costs.size(), goesOn ? 1u : 0u);
    if (goesOn)
      EXPECT_THAT(costs[0], testing::MatchesRegex("try DeblurMode cost [0-9]+, tryDecodeType 2, threadUnits size 0"));
    const std::vector<std::string> ends =
        FunctionLogLines("DP_DeblurModes_CalcDataEntity end", [&] { Read(image, parts); });
    EXPECT_EQ(ends.size(), goesOn ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quorvex::test
