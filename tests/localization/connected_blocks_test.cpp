// The connected-blocks search, seen through the order in which it hands areas to decoding: a task that expects one
// barcode keeps the first that reads.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/function_log.h"
#include "support/reading.h"
#include "support/scenes.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

std::vector<std::string> ReadFirst(const QVMatrix& image, const std::string& formats) {
  return TextsOf(Read(image, {.task = R"("ExpectedBarcodesCount": 1, "BarcodeFormatIds": [)" + formats + "]",
                              .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"}));
}

// A part of a larger stacked symbol can pass for a MicroPDF417, so bar areas that may be one come after the others,
// however large they are.
TEST(ConnectedBlocks, HandsOverMicroPdf417AreasAfterTheOtherBarAreas) {
  const Picture micro = DrawSymbol({.symbology = BARCODE_MICROPDF417, .data = "micro pdf417 placed first"}, 4);
  const QVMatrix sheet = Sheet({micro, Code128("bars")});
  EXPECT_THAT(ReadFirst(sheet, R"("BF_CODE_128", "BF_MICRO_PDF417")"), ElementsAre("bars"));
  EXPECT_THAT(ReadFirst(sheet, R"("BF_MICRO_PDF417")"), ElementsAre("micro pdf417 placed first"));
}

// Bars shorter than 10 pixels seed no linear code.
TEST(ConnectedBlocks, SeedsLinearCodesFromBarsOfTenPixelsOrMore) {
  const struct {
    float modules;  // tall, at 2 pixels a module
    std::vector<std::string> texts;
  } kCases[] = {{5, {"bars"}}, {4.5f, {}}};
  for (const auto& [modules, texts] : kCases) {
    const QVMatrix image = DrawSymbol({.symbology = BARCODE_CODE128, .data = "bars", .height = modules}, 2).gray;
    EXPECT_EQ(ReadFirst(image, R"("BF_CODE_128")"), texts) << modules;
  }
}

// Bars shorter than 10 pixels seed no linear code, but they still seed postal groups.
TEST(ConnectedBlocks, ReadsPostalCodesFromShortBars) {
  const std::pair<SymbolRequest, std::string> kSymbols[] = {
      {{.symbology = BARCODE_RM4SCC, .data = "IZSUT6RR", .height = 8}, "IZSUT6RR"},
      {{.symbology = BARCODE_AUSPOST, .data = "12345678", .height = 8}, "11,12345678,26 44 19 15"}};
  for (const auto& [request, text] : kSymbols) {
    const QVMatrix image = DrawSymbol(request, 1).gray;
    ASSERT_EQ(image.GetRows(), 8 + 2 * 12);
    EXPECT_THAT(TextsOf(Read(image, {.task = R"("BarcodeFormatIds": ["BF_POSTALCODE"])",
                                     .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"})),
                ElementsAre(text))
        << text;
  }
}

// The families are searched in a fixed order, each only when the task asks for one of its formats; the search logs
// each family's block counts and, at the end, the doubtful areas. The counts themselves depend on the picture.
TEST(ConnectedBlocks, SearchesTheFamiliesTheTaskAsksForInTheirOrder) {
  const std::string bars = "Connblock onedpdf417 blocks count";
  const std::string qr = "Connblock qr blocks count";
  const std::string assembled = "Connblock qr assembled count";
  const std::string blocks = "Connblock blocks count";
  const std::string doubtful = "ConnectBlock lowConfArea count";
  const struct {
    std::string formats;
    std::vector<std::string> lines;
  } kCases[] = {
      {R"("BF_ALL")", {bars, qr, assembled, blocks, blocks, doubtful}},
      {R"("BF_QR_CODE", "BF_DATAMATRIX", "BF_CODE_128")", {bars, qr, assembled, blocks, doubtful}},
      {R"("BF_MICRO_QR")", {qr, assembled, doubtful}},
      {R"("BF_AZTEC")", {blocks, doubtful}},
      {R"("BF_POSTALCODE")", {bars, doubtful}},
      {R"("BF_PHARMACODE_TWO_TRACK")", {bars, doubtful}},
      {R"("BF_TELEPEN")", {bars, doubtful}},
      // Stacked DataBar is left to the DataBar family, which logs nothing of its own.
      {R"("BF_GS1_DATABAR_STACKED")", {doubtful}},
      {R"("BF_MAXICODE")", {doubtful}},
  };
  const QVMatrix sheet = Sheet({QrCode("family order"), Code128("bars")});
  for (const auto& [formats, lines] : kCases) {
    std::vector<std::string> logged = FunctionLogLines(
        "Conn",
        [&] {
          Read(sheet, {.task = R"("ExpectedBarcodesCount": 9, "BarcodeFormatIds": [)" + formats + "]",
                       .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"});
        },
        9);
    for (std::string& line : logged) line = line.substr(0, line.find(" count") + 6);
    EXPECT_THAT(logged, ElementsAreArray(lines)) << formats;
  }
}

// A light DataMatrix on a dark ground is looked for only when its format specification asks for colour inversion, and
// its area is then marked light on dark for decoding.
TEST(ConnectedBlocks, ReadsALightDataMatrixWhenItsSpecificationAsksForInversion) {
  QVMatrix light = DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "light on dark"}, 3).gray.Clone();
  for (int y = 0; y < light.GetRows(); ++y) {
    for (int x = 0; x < light.GetCols(); ++x) light.at(x, y) = 255 - light.at(x, y);
  }
  const struct {
    int inversion;
    std::vector<std::string> texts;
  } kCases[] = {{1, {"light on dark"}}, {0, {}}};
  for (const auto& [inversion, texts] : kCases) {
    const std::string specification =
        R"("BarcodeFormatIds": ["BF_DATAMATRIX"], "AutoDetectColorInversion": )" + std::to_string(inversion);
    EXPECT_EQ(TextsOf(Read(light, {.task = R"("BarcodeFormatIds": ["BF_DATAMATRIX"])",
                                   .specification = specification,
                                   .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"})),
              texts)
        << inversion;
  }
}

}  // namespace
}  // namespace quorvex::test
