#include <gtest/gtest.h>

#include <map>

#include "symbology/pdf417/row_indicators.h"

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
  };
  for (Case c : cases) {
    fillIndicatorRowNumbers(c.left, c.right, c.rowCount);
    EXPECT_EQ(c.left.at(c.index).rowNumber, c.leftRow) << c.name;
    if (c.rightRow >= 0) {
      EXPECT_EQ(c.right.at(c.index).rowNumber, c.rightRow) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvex::codec::pdf417
