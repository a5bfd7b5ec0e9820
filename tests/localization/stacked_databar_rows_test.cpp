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
    bool mirrored = false;  // every row given right to left: only the second pass, which turns each row, reads it
    // An Expanded Stacked symbol that reads in both orders of its rows is taken from the second, read in reverse.
    bool readInReverse = false;
  } kCases[] = {
      {{BARCODE_DBAR_OMNSTK, "0101234567890"}, {0, 4}, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, "01012345678904"},
      {{BARCODE_DBAR_OMNSTK, "0101234567890"}, {0, 4}, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, "01012345678904", true},
      // A single row has no finders to chain, and its text is resolved as it stands; turning the order of one row
      // changes nothing, so it reads in both orders.
      {{BARCODE_DBAR_EXP, "[01]98898765432106"}, {0}, BF_GS1_DATABAR_EXPANDED_STACKED, "0198898765432106", false, true},
  };
  for (const auto& c : kCases) {
    const DecodeHints hints{.formats = c.format};
    std::vector<std::vector<int>> rows = RowsOf(c.request, c.rows, 64);
    if (c.mirrored) {
      for (std::vector<int>& row : rows) std::ranges::reverse(row);
    }
    const QVRef<codec::Result> result = DecodeStackedDataBarRows(rows, c.format, hints);
    ASSERT_TRUE(result) << c.request.symbology;
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->reversed, c.readInReverse);
    // Rows measured on a page give no extent: module size 1, width and height 0, and full confidence.
    EXPECT_EQ(result->moduleSize, 1);
    EXPECT_EQ(result->width, 0);
    EXPECT_EQ(result->height, 0);
    EXPECT_EQ(result->confidence, 100);
    if (c.mirrored) continue;
    rows = RowsOf(c.request, c.rows, 64);
    EXPECT_FALSE(DecodeStackedDataBarRows(rows, BF_GS1_DATABAR_EXPANDED, hints));
    EXPECT_EQ(rows, RowsOf(c.request, c.rows, 64));
  }
}

// A row in which no character is found ends the pass: the symbol is not read from the rows around it.
TEST(StackedDataBarRows, AStackedOmnidirectionalRowThatReadsAsNothingEndsThePass) {
  const test::SymbolRequest request{BARCODE_DBAR_OMNSTK, "0101234567890"};
  std::vector<std::vector<int>> rows = RowsOf(request, {0, 4}, 64);
  rows.insert(rows.begin() + 1, std::vector<int>(23, 64));
  const DecodeHints hints{.formats = BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL};
  EXPECT_FALSE(DecodeStackedDataBarRows(rows, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, hints));
  rows.erase(rows.begin() + 1);
  EXPECT_TRUE(DecodeStackedDataBarRows(rows, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, hints));
}

// The second pass turns the rows round where they lie, and the caller's next attempt starts from that order. A symbol
// given upside down reads only in that pass, and is marked as read in reverse.
TEST(StackedDataBarRows, ExpandedStackedLeavesTheRowsInTheOppositeOrder) {
  const test::SymbolRequest request{
      .symbology = BARCODE_DBAR_EXPSTK, .data = "[01]98898765432106[3202]012345", .option2 = 2};
  const DecodeHints hints{.formats = BF_GS1_DATABAR_EXPANDED_STACKED};
  for (const bool upsideDown : {false, true}) {
    SCOPED_TRACE(upsideDown);
    std::vector<std::vector<int>> rows =
        RowsOf(request, upsideDown ? std::initializer_list{4, 0} : std::initializer_list{0, 4}, 64);
    if (upsideDown) {
      for (std::vector<int>& row : rows) std::ranges::reverse(row);
    }
    std::vector<std::vector<int>> turned(rows.rbegin(), rows.rend());
    const QVRef<codec::Result> result = DecodeStackedDataBarRows(rows, BF_GS1_DATABAR_EXPANDED_STACKED, hints);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "01988987654321063202012345");
    EXPECT_EQ(result->reversed, upsideDown);
    EXPECT_EQ(rows, turned);
  }
}

// A variable-length field ends with a group separator, which the raw bytes keep and the text leaves out.
TEST(StackedDataBarRows, GroupSeparatorsStayInTheRawBytesOnly) {
  const test::SymbolRequest request{.symbology = BARCODE_DBAR_EXPSTK, .data = "[10]AB12[21]XY", .option2 = 2};
  std::vector<std::vector<int>> rows = RowsOf(request, {0, 4}, 64);
  const QVRef<codec::Result> result =
      DecodeStackedDataBarRows(rows, BF_GS1_DATABAR_EXPANDED_STACKED, {.formats = BF_GS1_DATABAR_EXPANDED_STACKED});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "10AB1221XY");
  const std::string raw(result->rawBytes.begin(), result->rawBytes.end());
  EXPECT_EQ(raw,
            "10AB12\x1D"
            "21XY");
}

}  // namespace
}  // namespace quorvex::qcr
