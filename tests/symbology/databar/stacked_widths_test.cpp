#include "symbology/databar/stacked_widths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quorvex/barcode_format.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

// The symbol rows of a stacked DataBar symbol: each followed by three separator rows.
std::vector<StackedRowCounts> RowsOf(int symbology, const std::string& data, int columns) {
  const int mode = symbology == BARCODE_DBAR_EXPSTK ? GS1_MODE : DATA_MODE;
  const QVMatrix modules =
      test::EncodeModules({.symbology = symbology, .data = data, .option2 = columns, .inputMode = mode});
  std::vector<StackedRowCounts> rows;
  for (int y = 0; y < modules.GetRows(); y += 4) {
    StackedRowCounts& row = rows.emplace_back();
    for (int width : test::RunWidths(modules, y)) row.counts.push_back({width, -1});
  }
  return rows;
}

DecodeHints DataBarHints() {
  DecodeHints hints;
  hints.formats = BF_GS1_DATABAR;
  return hints;
}

TEST(DataBarStackedWidths, ReadsBothStackedFormatsFromTheirRowCounts) {
  const DecodeHints hints = DataBarHints();
  std::vector<StackedRowCounts> omni = RowsOf(BARCODE_DBAR_OMNSTK, "2001234567890", 0);
  ASSERT_EQ(omni.size(), 2u);
  const OnedResult omniResult = DecodeDataBarStackedFromWidths(omni, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, hints);
  ASSERT_TRUE(omniResult);
  EXPECT_EQ(omniResult->format, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL);
  EXPECT_NE(omniResult->text.find("2001234567890"), std::string::npos);

  std::vector<StackedRowCounts> expanded = RowsOf(BARCODE_DBAR_EXPSTK, "[01]12345678901231[10]AB", 2);
  ASSERT_GE(expanded.size(), 2u);
  const OnedResult expandedResult = DecodeDataBarStackedFromWidths(expanded, BF_GS1_DATABAR_EXPANDED_STACKED, hints);
  ASSERT_TRUE(expandedResult);
  EXPECT_EQ(expandedResult->format, BF_GS1_DATABAR_EXPANDED_STACKED);
  EXPECT_NE(expandedResult->text.find("0112345678901231"), std::string::npos);
  EXPECT_EQ(expandedResult->text.find('\x1d'), std::string::npos);

  // The text loses the group separators that the raw bytes keep; a symbol read from widths has no place on an image.
  std::vector<StackedRowCounts> separated = RowsOf(BARCODE_DBAR_EXPSTK, "[01]12345678901231[10]AB[21]12", 3);
  const OnedResult separatedResult = DecodeDataBarStackedFromWidths(separated, BF_GS1_DATABAR_EXPANDED_STACKED, hints);
  ASSERT_TRUE(separatedResult);
  const std::string raw(separatedResult->rawBytes.begin(), separatedResult->rawBytes.end());
  EXPECT_NE(raw.find("10AB\x1d"
                     "2112"),
            std::string::npos)
      << raw;
  EXPECT_NE(separatedResult->text.find("10AB2112"), std::string::npos) << separatedResult->text;
  EXPECT_EQ(separatedResult->confidence, 100);
  EXPECT_EQ(separatedResult->moduleSize, 1);
  EXPECT_EQ(separatedResult->width, 0);
  EXPECT_EQ(separatedResult->height, 0);

  // Another format, or the rows of another format, give nothing.
  EXPECT_FALSE(DecodeDataBarStackedFromWidths(omni, BF_GS1_DATABAR_OMNIDIRECTIONAL, hints));
  EXPECT_FALSE(DecodeDataBarStackedFromWidths(omni, BF_GS1_DATABAR_EXPANDED_STACKED, hints));
}

// A symbol whose rows were measured the other way is read as well: Stacked Omnidirectional rows read right to left;
// Expanded Stacked rows listed from the bottom up, or each read right to left, so that the chain of rows begins with
// the first row read backwards.
TEST(DataBarStackedWidths, ReadsRowsMeasuredTheOtherWay) {
  const DecodeHints hints = DataBarHints();
  std::vector<StackedRowCounts> omni = RowsOf(BARCODE_DBAR_OMNSTK, "2001234567890", 0);
  for (StackedRowCounts& row : omni) std::ranges::reverse(row.counts);
  const OnedResult omniResult = DecodeDataBarStackedFromWidths(omni, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, hints);
  ASSERT_TRUE(omniResult);
  EXPECT_NE(omniResult->text.find("2001234567890"), std::string::npos);

  const struct {
    const char* data;
    int columns;
    bool bottomUp;
    bool rightToLeft;
    const char* text;
  } kCases[] = {{"[01]12345678901231[10]AB", 2, true, false, "0112345678901231"},
                {"[01]12345678901231[10]ABCDEF12", 3, false, true, "011234567890123110ABCDEF12"}};
  for (const auto& c : kCases) {
    std::vector<StackedRowCounts> rows = RowsOf(BARCODE_DBAR_EXPSTK, c.data, c.columns);
    if (c.bottomUp) std::ranges::reverse(rows);
    if (c.rightToLeft) {
      for (StackedRowCounts& row : rows) std::ranges::reverse(row.counts);
    }
    const OnedResult result = DecodeDataBarStackedFromWidths(rows, BF_GS1_DATABAR_EXPANDED_STACKED, hints);
    ASSERT_TRUE(result) << c.data;
    EXPECT_NE(result->text.find(c.text), std::string::npos) << c.data;
  }
}

// A doubtful pair of counts whose likeliest reading makes no character is settled by the next reading.
TEST(DataBarStackedWidths, TriesTheDoubtfulCountsOfARow) {
  std::vector<StackedRowCounts> rows = RowsOf(BARCODE_DBAR_OMNSTK, "2001234567890", 0);
  ASSERT_EQ(rows.size(), 2u);
  StackedRowCounts& top = rows[0];
  const int a = top.counts[3].count;
  const int b = top.counts[4].count;
  AmbiguityGroup group;
  group.Add({a + 4, b + 4}, 30);
  group.Add({a, b}, 20);
  top.groups.push_back(group);
  top.counts.erase(top.counts.begin() + 3, top.counts.begin() + 5);
  top.counts.insert(top.counts.begin() + 3, CountEntry{0, 0});
  const OnedResult result =
      DecodeDataBarStackedFromWidths(rows, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, DataBarHints());
  ASSERT_TRUE(result);
  EXPECT_NE(result->text.find("2001234567890"), std::string::npos);
}

// A row whose likeliest reading shows no finder goes on to its next reading, rather than taking the units that the
// line read before it left behind.
TEST(DataBarStackedWidths, ARowWithoutFindersDoesNotTakeTheUnitsOfTheRowBefore) {
  std::pair<std::vector<StackedRowCounts>, uint64_t> cases[] = {
      {RowsOf(BARCODE_DBAR_OMNSTK, "2001234567890", 0), BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL},
      {RowsOf(BARCODE_DBAR_EXPSTK, "[01]12345678901231[10]AB", 2), BF_GS1_DATABAR_EXPANDED_STACKED}};
  for (auto& [rows, format] : cases) {
    ASSERT_GE(rows.size(), 2u);
    // Every count of the second row is in doubt, and its likeliest reading is one module each.
    StackedRowCounts& second = rows[1];
    std::vector<int> measured;
    for (const CountEntry& entry : second.counts) measured.push_back(entry.count);
    AmbiguityGroup group;
    group.Add(std::vector<int>(measured.size(), 1), 30);
    group.Add(measured, 20);
    second.groups = {group};
    second.counts = {CountEntry{0, 0}};
    const OnedResult result = DecodeDataBarStackedFromWidths(rows, format, DataBarHints());
    ASSERT_TRUE(result) << format;
    EXPECT_NE(result->text.find(format == BF_GS1_DATABAR_EXPANDED_STACKED ? "0112345678901231" : "2001234567890"),
              std::string::npos);
  }
}

// A count that names a group without alternatives keeps the width that was measured.
TEST(DataBarStackedWidths, ACountWhoseGroupHasNoAlternativesStays) {
  std::vector<StackedRowCounts> rows = RowsOf(BARCODE_DBAR_OMNSTK, "2001234567890", 0);
  ASSERT_EQ(rows.size(), 2u);
  rows[0].groups.emplace_back();
  rows[0].counts[3].group = 0;
  const OnedResult result =
      DecodeDataBarStackedFromWidths(rows, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, DataBarHints());
  ASSERT_TRUE(result);
  EXPECT_NE(result->text.find("2001234567890"), std::string::npos);
}

// A row's doubtful counts are tried in at most 128 combinations. Finder widths in doubt, each with readings of which
// the measured one is the least likely, make as many combinations as the product of their reading counts: the symbol
// reads when the row is given enough of them, and not when only the measured combination, the last of all, would have
// shown its finder. 2 x 8 x 8 is exactly the 128 tried; 3 x 5 x 3 x 3 is 135.
TEST(DataBarStackedWidths, GivesUpARowAfter128Combinations) {
  const struct {
    std::vector<int> readings;  // per doubtful finder width
    bool read;
  } kCases[] = {{{8, 8}, true}, {{8, 8, 8}, false}, {{2, 8, 8}, true}, {{3, 5, 3, 3}, false}};
  for (const auto& c : kCases) {
    std::vector<StackedRowCounts> rows = RowsOf(BARCODE_DBAR_OMNSTK, "2001234567890", 0);
    ASSERT_EQ(rows.size(), 2u);
    StackedRowCounts& top = rows[0];
    // The finder follows the left guard and the first character.
    constexpr int kFinderStart = 2 + 8;
    for (size_t p = 0; p < c.readings.size(); ++p) {
      CountEntry& entry = top.counts[kFinderStart + p];
      AmbiguityGroup group;
      for (int wrong = 1; wrong < c.readings[p]; ++wrong) group.Add({entry.count + 10 + wrong}, 90 - wrong);
      group.Add({entry.count}, 10);
      entry.group = static_cast<int>(top.groups.size());
      top.groups.push_back(group);
    }
    const OnedResult result =
        DecodeDataBarStackedFromWidths(rows, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, DataBarHints());
    EXPECT_EQ(static_cast<bool>(result), c.read) << c.readings.size() << " positions";
  }
}

// A finder whose outer element lost a module is not matched where its row is read, yet it belongs where the finder
// sequence of the symbol puts it, and the symbol reads. In the first row: the first finder's first element gives its
// module to the character before it, and the second finder's last element to the element before it.
TEST(DataBarStackedWidths, AnUnmatchedFinderOfAChainedRowIsTakenFromTheFinderSequence) {
  for (const size_t grown : {9u, 34u}) {
    std::vector<StackedRowCounts> rows = RowsOf(BARCODE_DBAR_EXPSTK, "[01]12345678901231[10]ABCDEFGHIJKLMNOP", 4);
    ASSERT_GE(rows.size(), 2u);
    ++rows[0].counts[grown].count;
    --rows[0].counts[grown + 1].count;
    const OnedResult result = DecodeDataBarStackedFromWidths(rows, BF_GS1_DATABAR_EXPANDED_STACKED, DataBarHints());
    ASSERT_TRUE(result) << grown;
    EXPECT_NE(result->text.find("0112345678901231"), std::string::npos) << grown;
  }
}

}  // namespace
}  // namespace quorvex::qcr
