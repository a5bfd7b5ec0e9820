#include <gtest/gtest.h>

#include <map>

#include "symbology/pdf417/row_indicators.h"
#include "symbology/pdf417/row_numbers.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kEntries = 21;

// An indicator column of image rows 0 to 20 whose entries hold no row number but those given, each with the
// pattern `0x10000 | row` unless another is given.
DetectionResultColumn IndicatorColumn(const std::map<int, int>& rows, const std::map<int, int>& patterns = {}) {
  DetectionResultColumn column(0, kEntries - 1);
  for (const auto& [index, row] : rows) {
    column.at(index) = {.value = row, .pattern = 0x10000 | row, .bucket = ClusterOfRow(row), .rowNumber = row};
  }
  for (const auto& [index, pattern] : patterns) column.at(index).pattern = pattern;
  return column;
}

// Indicator columns of a symbol of 10 rows, 4 columns and level 2: one codeword an image row, read as `side` states it
// for each row given.
DetectionResultColumn StatedRows(IndicatorSide side, std::initializer_list<int> rows,
                                 const BarcodeMetadata& stated = {4, 10, 2}) {
  DetectionResultColumn column(0, kEntries - 1);
  int y = 0;
  for (const int row : rows) {
    column.at(y) = {.value = RowIndicatorValue(stated, row, side),
                    .pattern = 0x10000 | row,
                    .bucket = ClusterOfRow(row),
                    .imageRow = y};
    ++y;
  }
  return column;
}

// The size is voted from both indicator columns; a column that states too little of it casts no vote, and the
// codewords that disagree with the result, or name a row beyond its last, are cleared.
TEST(IndicatorMetadata, VotesOnlyWithColumnsThatStateEverything) {
  const std::initializer_list<int> allRows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Row 1 states the level: four readings of level 5, but nothing of the columns or the row groups.
  DetectionResultColumn partial = StatedRows(IndicatorSide::Left, {1, 1, 1, 1}, {4, 10, 5});
  DetectionResultColumn right = StatedRows(IndicatorSide::Right, allRows);
  auto metadata = getBarcodeMetadata(partial, right);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->errorCorrectionLevel, 2);
  EXPECT_EQ(metadata->columnCount, 4);
  EXPECT_EQ(metadata->rowCount, 10);
  EXPECT_FALSE(partial.at(0).isDecoded());
  EXPECT_TRUE(right.at(9).isDecoded());

  // A left codeword naming row 12 states the same row groups, yet lies beyond the symbol's rows.
  DetectionResultColumn left = StatedRows(IndicatorSide::Left, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12});
  right = StatedRows(IndicatorSide::Right, allRows);
  metadata = getBarcodeMetadata(left, right);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->rowCount, 10);
  EXPECT_TRUE(left.at(9).isDecoded());
  EXPECT_FALSE(left.at(10).isDecoded());
}

// An indicator entry without a row joins the row next to it that does not grow too high, of two such rows the one
// whose pattern it resembles more; an entry that both sides miss takes the other side's row.
TEST(IndicatorRowNumbers, JoinTheNearerRowsAndTheOtherSide) {
  struct Case {
    const char* name;
    DetectionResultColumn left, right;
    int rowCount;  // 20 rows give one image row a row, 4 rows five.
    int index;
    int leftRow;
    int rightRow = -1;  // Checked when set.
  };
  // An unread entry's value is the raw pattern.
  const auto unread = [](DetectionResultColumn column, int index, int pattern) {
    column.at(index) = {.value = pattern};
    return column;
  };
  const Case cases[] = {
      // The previous row reaches one entry back, not counting the column's first entry.
      {"first entry", IndicatorColumn({{0, 0}, {1, 0}, {5, 2}}), IndicatorColumn({}), 20, 2, 0},
      {"more like the next", unread(IndicatorColumn({{3, 1}, {4, 1}, {6, 2}}), 5, 0x10002 | 0x100), IndicatorColumn({}),
       4, 5, 2},
      {"more like the previous", unread(IndicatorColumn({{3, 1}, {4, 1}, {6, 2}}), 5, 0x10001 | 0x100),
       IndicatorColumn({}), 4, 5, 1},
      {"alike", unread(IndicatorColumn({{3, 1}, {4, 1}, {6, 2}}), 5, 0x10000), IndicatorColumn({}), 4, 5, 1},
      {"other side", IndicatorColumn({}), IndicatorColumn({{10, 3}}), 4, 10, 3, 3},
      // Rows of four image rows: entries 3 to 6 join row 1; entry 7, whose row would grow too high, lies half a row
      // past entry 6 and counts as the next row.
      {"estimate rounds half a row up", IndicatorColumn({{2, 1}}), IndicatorColumn({}), 5, 7, 2},
  };
  for (Case c : cases) {
    fillIndicatorRowNumbers(c.left, c.right, c.rowCount);
    EXPECT_EQ(c.left.at(c.index).rowNumber, c.leftRow) << c.name;
    if (c.rightRow >= 0) {
      EXPECT_EQ(c.right.at(c.index).rowNumber, c.rightRow) << c.name;
    }
  }
}

// Two data columns of sixteen image rows between indicators that number image rows 4 and 5 as symbol row 3, rows
// four image rows high. The data codewords have the given clusters.
DetectionResult ResultWithClusters(const std::map<int, int>& first, const std::map<int, int>& second, bool reversed) {
  constexpr int kImageRows = 16;
  DetectionResult result;
  result.rowCount = 10;
  result.boundingBox = {0, 100, 0, kImageRows - 1};
  result.rowHeight = 4;
  result.rowsReversed = reversed;
  result.columns.assign(4, DetectionResultColumn(0, kImageRows - 1));
  const Codeword indicator{.value = 35, .pattern = 1, .bucket = 0};
  result.columns[0].at(4) = result.columns[0].at(5) = result.columns[3].at(4) = indicator;
  for (const auto& [column, clusters] : {std::pair{1, first}, std::pair{2, second}}) {
    for (const auto& [y, bucket] : clusters) {
      result.columns[column].at(y) = {.value = 10 * y, .pattern = 0x10000 + y, .bucket = bucket};
    }
  }
  return result;
}

// Three data columns between two row indicator columns over image rows 0 to 15, with nothing read yet.
DetectionResult ThreeColumns() {
  constexpr int kImageRows = 16;
  DetectionResult result;
  result.rowCount = 10;
  result.boundingBox = {0, 100, 0, kImageRows - 1};
  result.rowHeight = 4;
  result.columns.assign(5, DetectionResultColumn(0, kImageRows - 1));
  return result;
}

Codeword DataCodeword(int bucket, int row = -1) {
  return {.value = 7, .pattern = 0x10007, .bucket = bucket, .rowNumber = row};
}

// An indicator's row reaches across the row until two codewords in succession belong to another cluster; a codeword
// still without a row takes it from its own column one image row up before one down or beside it; in a MicroPDF417
// the centre row address column takes the cluster of the left one.
TEST(RowNumberAdjustment, StopsAtTwoMisfitsAndPrefersTheNearestNeighbours) {
  const Codeword rowThree{.value = 35, .pattern = 1, .bucket = 0};
  {
    DetectionResult result = ThreeColumns();
    result.columns[0].at(4) = rowThree;
    result.columns[1].at(4) = result.columns[2].at(4) = DataCodeword(3);
    result.columns[3].at(4) = DataCodeword(0);
    AdjustRowNumbers(result, {});
    EXPECT_EQ(result.columns[3].at(4).rowNumber, -1);
    result.columns[2].at(4) = DataCodeword(0);
    AdjustRowNumbers(result, {});
    EXPECT_EQ(result.columns[3].at(4).rowNumber, 3);
  }
  {
    // Row 4 (cluster 3) at the left of image row 8 does not fit its cluster-0 codeword, which then looks around.
    DetectionResult result = ThreeColumns();
    result.columns[0].at(8) = {.value = 31, .pattern = 1, .bucket = 3};
    result.columns[0].at(9) = {.value = 60, .pattern = 1, .bucket = 0};  // row 6
    result.columns[1].at(8) = DataCodeword(0);
    result.columns[1].at(7) = DataCodeword(0, 3);
    result.columns[1].at(9) = DataCodeword(0, 6);
    AdjustRowNumbers(result, {});
    EXPECT_EQ(result.columns[1].at(8).rowNumber, 3);
  }
  {
    DetectionResult result = ThreeColumns();
    result.kind = SymbolKind::MicroPdf417;
    result.centreColumn = 2;
    result.columns[0].at(4) = result.columns[4].at(4) = {.value = 4, .pattern = 1, .bucket = 0, .rowNumber = 3};
    result.columns[2].at(4) = {.value = 5, .pattern = 1, .bucket = 3};
    AdjustRowNumbers(result, {});
    EXPECT_EQ(result.columns[2].at(4).bucket, 0);
    EXPECT_TRUE(result.columns[2].at(4).isDecoded());
  }
}

// Codewords on an image row whose indicators agree take its row or, of another cluster, are undone; from there the
// rows spread up and down each column, a row for a step of the cluster within a row height, two rows for two steps
// between one and two row heights; a codeword still without a row takes its neighbour's in the next round. Numbered
// upwards, the steps count the other way.
TEST(RowNumberAdjustment, SpreadsTheIndicatorsRowsOverTheColumns) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "upright");
    // Upright: rows 2, 3, 4, 4, 6 down the first column; reversed: 4, 3, 2, 2, 0.
    const std::map<int, int> first = reversed ? std::map<int, int>{{1, 3}, {4, 0}, {5, 6}, {7, 6}, {11, 0}}
                                              : std::map<int, int>{{1, 6}, {4, 0}, {5, 3}, {7, 3}, {11, 0}};
    DetectionResult result = ResultWithClusters(first, {{4, 3}, {5, reversed ? 6 : 3}}, reversed);
    AdjustRowNumbers(result, {});
    const std::map<int, int> rows = reversed ? std::map<int, int>{{1, 4}, {4, 3}, {5, 2}, {7, 2}, {11, 0}}
                                             : std::map<int, int>{{1, 2}, {4, 3}, {5, 4}, {7, 4}, {11, 6}};
    for (const auto& [y, row] : rows) EXPECT_EQ(result.columns[1].at(y).rowNumber, row) << y;
    EXPECT_FALSE(result.columns[2].at(4).isDecoded());
    EXPECT_EQ(result.columns[2].at(5).rowNumber, rows.at(5));
  }
  // One step of the cluster a row height away, two steps within one row height or two row heights away: no row.
  DetectionResult result = ResultWithClusters({{4, 0}, {5, 3}, {8, 0}, {9, 6}, {13, 0}}, {}, false);
  AdjustRowNumbers(result, {});
  EXPECT_EQ(result.columns[1].at(5).rowNumber, 4);
  for (const int y : {8, 9, 13}) EXPECT_EQ(result.columns[1].at(y).rowNumber, -1) << y;
}

}  // namespace
}  // namespace quorvex::codec::pdf417
