// What the keys of a template do to the results.

#include <gmock/gmock.h>

#include "platform/imaging/image_process.h"
#include "support/corners.h"
#include "support/reading.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::UnorderedElementsAre;

// The plain read has to come back empty first, so that the later success on the inverted picture
// can only come from the Inverted mode. Matching exactly one text also shows that trying both
// polarities does not report a symbol twice.
TEST(Templates, ReadLightOnDarkSymbolsOnlyWhenAsked) {
  const TemplateParts both{.imageStages = R"({"Stage": "TransformGrayscale",
      "GrayscaleTransformationModes": [{"Mode": "Original"}, {"Mode": "Inverted"}]})"};
  for (const Picture& picture : {QrCode("text"), Code128("text")}) {
    const QVMatrix inverted = QVColor::InvertColor(picture.gray);
    EXPECT_THAT(Read(inverted), IsEmpty());
    EXPECT_THAT(TextsOf(Read(inverted, both)), ElementsAre("text"));
    EXPECT_THAT(TextsOf(Read(picture.gray, both)), ElementsAre("text"));
  }
}

// A decoding section without an image parameter of its own decodes on the polarities that localisation found on.
TEST(Templates, DecodeOnThePolarityThatLocalisationLooksAt) {
  // The options are chained by name: the template names the region "image", the region names the
  // task "read", and the task's localisation section names the image parameter "inverted".
  // Inverted is the sole mode listed, so the light on dark input is turned back to dark on light
  // before it is searched.
  const std::string json = R"({"PixweaveTemplates": [{"Name": "t", "TargetROIDefNames": ["image"]}],
      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
      "ImageParameterOptions": [{"Name": "inverted", "StageArray": [{"Stage": "TransformGrayscale",
          "GrayscaleTransformationModes": [{"Mode": "Inverted"}]}]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "read",
          "SectionArray": [{"Section": "BarcodeLocalization", "ImageParameterName": "inverted"}]}]})";
  qcr::CBarcodeReader reader;
  // Without a loaded template the decode below would run on other settings and prove nothing,
  // hence the assertion.
  ASSERT_EQ(LoadTemplate(reader, json), kOk);
  ASSERT_EQ(Decode(reader, QVColor::InvertColor(QrCode("text").gray)), kOk);
  EXPECT_THAT(TextsOf(FetchReadings(reader)), ElementsAre("text"));
}

TEST(Templates, LocateOnAReducedImageAndReportInTheFullOne) {
  const TemplateParts reduced{.imageStages =
                                  R"({"Stage": "ScaleImage", "ImageScaleSetting": {"EdgeLengthThreshold": 512}})"};
  for (const int symbology : {BARCODE_QRCODE, BARCODE_CODE128}) {
    // A QR code of 21 modules at 8 pixels is 168 pixels wide, and 25 modules of margin on both
    // sides add 400. The 568 pixels exceed the threshold of 512, so the scale stage has work to
    // do. The margin also puts the first corner 200 pixels in, where coordinates left in the
    // reduced image would be visibly off.
    const Picture picture = DrawSymbol({.symbology = symbology, .data = "large", .height = 21}, 8, 25);
    const Readings readings = Read(picture.gray, reduced);
    ASSERT_THAT(TextsOf(readings), ElementsAre("large"));
    ExpectCorners(readings[0].points, picture.corners, 8);
    EXPECT_NEAR(readings[0].moduleSize, 8, 1);
  }
}

TEST(Templates, StopAtTheExpectedCountAndOrderTheResults) {
  const QVMatrix sheet = Sheet({QrCode("a"), Code128("b"), Code128("c"), QrCode("d")});
  EXPECT_THAT(TextsOf(Read(sheet)), UnorderedElementsAre("a", "b", "c", "d"));
  // The last count asks for more than the sheet holds: min(9, 4) leaves 4, so an unreachable count
  // must not lose results. For 1 and 3 the size has to match exactly, not merely reach the count.
  for (const int expected : {1, 3, 9}) {
    EXPECT_THAT(Read(sheet, {.task = R"("ExpectedBarcodesCount": )" + std::to_string(expected)}),
                SizeIs(std::min(expected, 4)));
  }
  EXPECT_THAT(TextsOf(Read(sheet, {.task = R"("TextResultOrderModes": [{"Mode": "TROM_POSITION"}])"})),
              ElementsAre("a", "b", "c", "d"));
  const Readings byFormat = Read(sheet, {.task = R"("TextResultOrderModes": [{"Mode": "TROM_FORMAT"}])"});
  // Sorting is checked on the numeric value of the format, and equal neighbours pass.
  EXPECT_TRUE(std::ranges::is_sorted(byFormat, {}, &Reading::format));
  // With no order mode given, results come by falling confidence; ties are allowed here too.
  EXPECT_TRUE(std::ranges::is_sorted(Read(sheet), std::greater(), &Reading::confidence));
  // A count inside a specification limits just the formats it names: one of the two QR codes is
  // kept, plus both Code 128 symbols, which makes 3.
  EXPECT_THAT(Read(sheet, {.specification = R"("BarcodeFormatIds": ["BF_QR_CODE"], "ExpectedBarcodesCount": 1)"}),
              SizeIs(3));
}

TEST(Templates, FilterByTheFormatSpecification) {
  // 360 x 84 pixels, with 25 bars.
  const Picture picture = Code128("abcde");
  // Each pair brackets one property of the same symbol, so the filter alone decides the outcome.
  // The ratio is in percent: 360 / 84 gives about 428, inside 380 to 480. The pattern "bcd" fails
  // although the text contains it, so a pattern has to match the whole text. In the last pair "x"
  // matches neither time, but a specification for ITF does not apply to a Code 128 symbol, while
  // one for the linear formats does.
  const struct {
    std::string passes;
    std::string fails;
  } kCases[] = {
      {RangeFilter("BarcodeTextLength", 5, 5), RangeFilter("BarcodeTextLength", 6, 9)},
      {RangeFilter("BarcodeBytesLength", 1, 5), RangeFilter("BarcodeBytesLength", 1, 4)},
      {RangeFilter("ModuleSize", 4, 4), RangeFilter("ModuleSize", 5, 20)},
      {RangeFilter("BarcodeAngle", 0, 5), RangeFilter("BarcodeAngle", 80, 100)},
      {RangeFilter("BarcodeWidth", 350, 370), RangeFilter("BarcodeWidth", 0, 340)},
      {RangeFilter("BarcodeHeight", 75, 95), RangeFilter("BarcodeHeight", 100, 200)},
      {RangeFilter("BarcodeZoneWidthToHeightRatio", 380, 480), RangeFilter("BarcodeZoneWidthToHeightRatio", 0, 300)},
      {R"("BarcodeZoneMinDistanceToImageBorders": 30)", R"("BarcodeZoneMinDistanceToImageBorders": 60)"},
      {R"("BarcodeTextRegExPattern": "a.*e")", R"("BarcodeTextRegExPattern": "bcd")"},
      {R"("BarcodeFormatIds": ["BF_ITF"], "BarcodeTextRegExPattern": "x")",
       R"("BarcodeFormatIds": ["BF_ONED"], "BarcodeTextRegExPattern": "x")"}};
  for (const auto& c : kCases) {
    EXPECT_THAT(TextsOf(Read(picture.gray, {.specification = c.passes})), ElementsAre("abcde")) << c.passes;
    EXPECT_THAT(TextsOf(Read(picture.gray, {.specification = c.fails})), IsEmpty()) << c.fails;
  }
  // The direct scan does not count bars.
  const std::string blocks = R"({"Mode": "LM_CONNECTED_BLOCKS"})";
  // The start, five data and check characters have 3 bars each and the stop has 4: 7 x 3 + 4 = 25,
  // inside the first range and below the second.
  EXPECT_THAT(
      Read(picture.gray, {.specification = RangeFilter("BarcodeZoneBarCount", 24, 26), .localizationModes = blocks}),
      SizeIs(1));
  EXPECT_THAT(
      Read(picture.gray, {.specification = RangeFilter("BarcodeZoneBarCount", 27, 90), .localizationModes = blocks}),
      IsEmpty());
  EXPECT_THAT(Read(picture.gray, {.task = R"("BarcodeFormatIds": ["BF_CODE_39", "BF_QR_CODE"])"}), IsEmpty());
}

TEST(Templates, DropWhatIsLessSureThanAsked) {
  Picture damaged = QrCode("stained");
  // The stain ends on the bottom right corner pixel, the one corner of a QR code without a finder
  // pattern. The symbol can still be located, and error correction restores the text at a lower
  // confidence.
  damaged.gray.Fill({damaged.corners[2].x - 19, damaged.corners[2].y - 15, 20, 16}, 0);
  const Readings readings = Read(damaged.gray);
  ASSERT_THAT(readings, SizeIs(1));
  // At full confidence the limit of 100 below would drop nothing, so the damage must have cost
  // something first.
  ASSERT_LT(readings[0].confidence, 100);
  EXPECT_THAT(Read(damaged.gray, {.specification = R"("MinResultConfidence": 100)"}), IsEmpty());
}

TEST(Templates, ReadPatchCodesOnlyWhenAsked) {
  QVMatrix page = PatchCodePage();
  page.Paste(QrCode("batch").gray, {300, 300});
  const std::string withPatches = R"("BarcodeFormatIds": ["BF_PATCHCODE", "BF_QR_CODE"], "ExpectedBarcodesCount": 2)";
  EXPECT_THAT(TextsOf(Read(page)), ElementsAre("batch"));
  EXPECT_THAT(TextsOf(Read(page, {.task = withPatches})), UnorderedElementsAre("batch", "Patch 2"));
  EXPECT_THAT(
      TextsOf(Read(page, {.task = withPatches, .specification = R"("PatchCodeSearchingMargins": {"Left": 5})"})),
      ElementsAre("batch"));
  // The patch code's own specification sets the confidence it needs.
  const Readings read = Read(page, {.task = withPatches});
  // The readings need a variable of their own: a search in a temporary would give
  // std::ranges::dangling instead of an iterator to read from.
  const auto patch = std::ranges::find(read, std::string("Patch 2"), &Reading::text);
  ASSERT_NE(patch, read.end());
  // The limit is inclusive: at exactly the patch code's confidence both results stay, and one
  // higher leaves just the QR code, which this specification does not name.
  for (const int needed : {patch->confidence, patch->confidence + 1}) {
    const std::string specification =
        R"("BarcodeFormatIds": ["BF_PATCHCODE"], "MinResultConfidence": )" + std::to_string(needed);
    EXPECT_EQ(TextsOf(Read(page, {.task = withPatches, .specification = specification})).size(),
              needed == patch->confidence ? 2u : 1u)
        << needed;
  }
}

TEST(Templates, ReadTheSameWithSeveralThreads) {
  // The data has 12 digits and the encoder appends the check digit: the weighted sum is 89, so 1
  // completes it to 90 and the text read ends in 1.
  const Picture ean = DrawSymbol({.symbology = BARCODE_EANX, .data = "400638133393", .height = 30}, 3);
  const Picture stacked = DrawSymbol({.symbology = BARCODE_PDF417, .data = "rows"}, 3);
  const QVMatrix sheet = Sheet({QrCode("square"), Turned(Code128("stripes"), 20), ean, stacked});
  for (const std::string threads : {"1", "4"}) {
    // Expecting 9 with four symbols on the sheet keeps the count from ending the read early, so
    // both thread settings must find everything.
    const TemplateParts parts{.task = R"("ExpectedBarcodesCount": 9, "MaxThreadsInOneTask": )" + threads};
    EXPECT_THAT(TextsOf(Read(sheet, parts)), UnorderedElementsAre("square", "stripes", "4006381333931", "rows"));
  }
}

// The page holds a readable symbol, so an empty result comes from the time running out and not
// from a blank page.
TEST(Templates, EndAtTheTimeOutWithoutAnError) {
  // Binarising this takes far longer than a millisecond on any machine.
  QVMatrix page(2200, 6000, 255);
  page.Paste(QrCode("late").gray, {3000, 1000});
  EXPECT_THAT(Read(page, {.timeout = 1}), IsEmpty());
}

}  // namespace
}  // namespace quorvex::test
