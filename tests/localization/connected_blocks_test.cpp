// The connected-blocks search, seen through the order in which it hands areas to decoding: a task that expects one
// barcode keeps the first that reads.

#include <gmock/gmock.h>

#include "support/reading.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;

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

}  // namespace
}  // namespace quorvex::test
