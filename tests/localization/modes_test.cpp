// Each localisation mode, alone in a template, reads the families that it has a locator for.

#include <gmock/gmock.h>

#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;

constexpr char kBlocks[] = "LM_CONNECTED_BLOCKS";
constexpr char kStatistics[] = "LM_STATISTICS";
constexpr char kLines[] = "LM_LINES";

// A symbol and the modes that must each read it on their own. Fields left out stay empty; the task
// and specification, when given, are JSON members that go into the template beside the mode.
struct ModesCase {
  SymbolRequest request;
  std::vector<std::string> modes;
  std::string text;  // when it is not the request's data
  std::string task;
  std::string specification;
};

TEST(LocalizationModes, EachReadsItsFamiliesAlone) {
  const std::string message = "Parcel 4711 for dock 12, second shelf";
  // Where the text differs, the reading adds what the drawing request leaves out: 2001234567890
  // comes back with its check digit 9, and 400638133393+12345 with check digit 1 and a hyphen
  // before the add-on.
  const ModesCase kCases[] = {
      {{BARCODE_QRCODE, message}, {kBlocks, kStatistics, kLines}},
      {{BARCODE_DATAMATRIX, message}, {kBlocks, kStatistics, kLines}},
      {{BARCODE_PDF417, message + message + message}, {kBlocks, kStatistics, kLines}},
      {{BARCODE_AZTEC, message}, {kBlocks, kStatistics, kLines}},
      {{BARCODE_MAXICODE, message}, {kBlocks}},
      {{BARCODE_MICROQR, "12345678"}, {kBlocks, kLines}},
      {{BARCODE_MICROPDF417, message}, {kBlocks, kLines}},
      {{BARCODE_CODE128, "Dock-12"}, {kBlocks, kLines}},
      {{BARCODE_DBAR_OMN, "2001234567890"}, {kBlocks, kLines}, "20012345678909"},
      {{BARCODE_DBAR_LTD, "1501234567890"},
       {kBlocks, kLines},
       "15012345678907",
       R"("BarcodeFormatIds": ["BF_GS1_DATABAR_LIMITED"])"},
      {{BARCODE_EANX, "400638133393+12345"},
       {kBlocks, kLines},
       "4006381333931-12345",
       R"("BarcodeFormatIds": ["BF_EAN_13"])",
       R"("EnableAddOnCode": 1)"},
  };
  for (const ModesCase& c : kCases) {
    const Picture picture = DrawSymbol(c.request, 4);
    for (const std::string& mode : c.modes) {
      // The template is put together again for each pass and names a single mode, so no other
      // listed mode can supply the reading.
      const TemplateParts parts{c.task, c.specification, R"({"Mode": ")" + mode + R"("})"};
      for (const int angle : {0, 90, 197}) {
        // One matcher means exactly one reading: a miss and a duplicate both fail. The turn of 197
        // degrees is 17 past upside down, so the symbol lies along neither axis.
        EXPECT_THAT(TextsOf(Read(Turned(picture, angle).gray, parts)),
                    ElementsAre(c.text.empty() ? c.request.data : c.text))
            << "symbology " << c.request.symbology << " by " << mode << " at " << angle;
      }
    }
  }
}

// A rune's border lies two modules beyond its bullseye, a few pixels that the four sides must agree on.
TEST(LocalizationModes, LinesReadSmallTurnedRunes) {
  // A literal and a char array cannot be added as they are, so one operand is made a std::string.
  const TemplateParts lines{"", "", R"({"Mode": ")" + std::string(kLines) + R"("})"};
  const struct {
    std::string value;
    std::vector<int> angles;
  } kCases[] = {{"129", {6, 30, 33}}, {"244", {30, 33, 57}}};
  for (const auto& c : kCases) {
    const Picture picture = DrawSymbol({BARCODE_AZRUNE, c.value}, 4);
    for (const int angle : c.angles) {
      EXPECT_THAT(TextsOf(Read(Turned(picture, angle).gray, lines)), ElementsAre(c.value))
          << "rune " << c.value << " at " << angle;
    }
  }
}

}  // namespace
}  // namespace quorvex::test
