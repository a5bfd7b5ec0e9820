#include "localization/stacked_databar_rows.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

// Rows of a symbol from their first bar to their last; the separator rows between them are left out.
std::vector<std::vector<int>> RowsOf(const test::SymbolRequest& request, std::initializer_list<int> rows, int scale) {
  const QVMatrix modules = test::EncodeModules(request);
  std::vector<std::vector<int>> widths;
  for (const int row : rows) {
    widths.push_back(test::RunWidths(modules, row));
    for (int& width : widths.back()) width *= scale;
  }
  return widths;
}

TEST(StackedDataBarRows, ReadTheRowsAsOneSymbol) {
  const struct {
    test::SymbolRequest request;
    std::initializer_list<int> rows;
    uint64_t format;
    const char* text;
  } kCases[] = {
      {{BARCODE_DBAR_OMNSTK, "0101234567890"}, {0, 4}, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, "01012345678904"},
      // A single row has no finders to chain, and its text is resolved as it stands.
      {{BARCODE_DBAR_EXP, "[01]98898765432106"}, {0}, BF_GS1_DATABAR_EXPANDED_STACKED, "0198898765432106"},
  };
  for (const auto& c : kCases) {
    const DecodeHints hints{.formats = c.format};
    const QVRef<codec::Result> result = DecodeStackedDataBarRows(RowsOf(c.request, c.rows, 64), c.format, hints);
    ASSERT_TRUE(result) << c.request.symbology;
    EXPECT_EQ(result->text, c.text);
    EXPECT_FALSE(DecodeStackedDataBarRows(RowsOf(c.request, c.rows, 64), BF_GS1_DATABAR_EXPANDED, hints));
  }
}

}  // namespace
}  // namespace quorvex::qcr
