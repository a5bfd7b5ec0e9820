/*
 * Draws stacked and composite symbols, turns each to four angles and hands over only the pixels,
 * so format and position must be found, and exactly one text may come back.
 */
#include <gmock/gmock.h>

#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

TEST(StackedSymbols, AreFoundAndReadInPicturesAtAnyAngle) {
  // The component's elements are the same in every composite; the linear part's own data goes in
  // as the primary. The expected text joins both with a bar, and the linear part gains its check
  // digit: 1234567 gives 12345670|1729123110LOT7.
  const auto composite = [](int symbology, int type, const char* primary) {
    return SymbolRequest{symbology, "[17]291231[10]LOT7", type, 0, 0, GS1_MODE, 0, primary};
  };
  const std::pair<SymbolRequest, std::string> kCases[] = {
      {{BARCODE_PDF417COMP, "No stop pattern here"}, "No stop pattern here"},
      {{BARCODE_MICROPDF417, "TWO COLUMNS OF DATA", -1, 2}, "TWO COLUMNS OF DATA"},
      {{BARCODE_MICROPDF417, "FOUR COLUMNS, FEW ROWS", -1, 4}, "FOUR COLUMNS, FEW ROWS"},
      {composite(BARCODE_DBAR_OMN_CC, 1, "1234567890123"), "12345678901231|1729123110LOT7"},
      {composite(BARCODE_EANX_CC, 1, "1234567"), "12345670|1729123110LOT7"},
      {composite(BARCODE_EANX_CC, 2, "400638133393"), "4006381333931|1729123110LOT7"},
      {composite(BARCODE_GS1_128_CC, 3, "[01]12345678901231"), "{GS}0112345678901231|1729123110LOT7"},
  };
  for (const auto& [request, text] : kCases) {
    for (const int angle : {0, 37, 180, 270}) {
      EXPECT_THAT(TextsOf(Read(Turned(DrawSymbol(request, 3), angle).gray)), testing::ElementsAre(text)) << angle;
    }
  }
}

}  // namespace
}  // namespace quorvex::test
