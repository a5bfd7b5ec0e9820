#include <gmock/gmock.h>

#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

// A sheet in a dark room: black prints at a fifth of the paper's level, and a lamp's reflection beside the symbol is
// far brighter than both. The paper round the symbol stays paper, so the symbol's bounds stay its own.
TEST(Lighting, ASymbolOnDimPaperBesideALampsReflectionIsRead) {
  constexpr int kPaper = 40, kInk = 8;
  QVMatrix dim = DrawSymbol({.symbology = BARCODE_AZRUNE, .data = "64"}, 4).gray.Clone();
  for (int y = 0; y < dim.GetRows(); ++y) {
    for (int x = 0; x < dim.GetCols(); ++x) dim.at(x, y) = kInk + dim.at(x, y) * (kPaper - kInk) / 255;
  }
  QVMatrix sheet(dim.GetRows() + 80, dim.GetCols() + 160, kPaper);
  sheet.Paste(dim, {40, 40});
  sheet.Fill({dim.GetCols() + 60, 0, 100, sheet.GetRows()}, 255);
  EXPECT_THAT(TextsOf(Read(sheet)), testing::ElementsAre("64"));
}

}  // namespace
}  // namespace quorvex::test
