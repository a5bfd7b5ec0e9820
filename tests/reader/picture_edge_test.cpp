#include <gmock/gmock.h>

#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

// Printed without a margin, the symbol's outer modules lie on the picture's border, and its bounds must reach there.
TEST(PictureEdge, AMatrixSymbolUpToTheBorderIsReadAtEachQuarterTurn) {
  const SymbolRequest aztec{.symbology = BARCODE_AZTEC, .data = "[10]ABC[21]123", .inputMode = GS1_MODE};
  for (const int degrees : {0, 90, 180, 270}) {
    const Picture picture = Turned(DrawSymbol(aztec, 6, 0), degrees);
    EXPECT_THAT(TextsOf(Read(picture.gray)), testing::ElementsAre("10ABC\x1d"
                                                                  "21123"))
        << degrees << " degrees";
  }
}

}  // namespace
}  // namespace quorvex::test
