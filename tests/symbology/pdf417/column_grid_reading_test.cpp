#include "symbology/pdf417/column_grid_reading.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvex::qcr {
namespace {

TEST(PDF417ColumnGridReading, SnapsEdgesToTheNearestModuleLine) {
  std::vector<int> lines(18);
  for (int i = 0; i < 18; ++i) lines[i] = 8 + 10 * i;  // modules of 10 pixels from x = 8
  // Edges of 1 4 1 2 4 1 1 3 modules, each a little off; the fourth lies half-way and goes to the upper line.
  const int edges[9] = {8, 19, 56, 69, 83, 127, 140, 147, 178};
  EXPECT_EQ(SnapEdgesToModuleLines(edges, lines), (std::vector<int>{1, 4, 1, 2, 4, 1, 1, 3}));
  // An edge beyond the last line stays on it.
  const int past[9] = {8, 18, 58, 68, 88, 128, 138, 148, 400};
  const std::vector<int> counts = SnapEdgesToModuleLines(past, lines);
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 17);
}

TEST(PDF417ColumnGridReading, ReReadsFromTheColumnWithTheMostEmptyCells) {
  struct Case {
    const char* name;
    std::vector<int> emptyByDataColumn;  // of 4 rows
    std::vector<size_t> reread;          // matrix columns; the indicators are 0 and 5 and never voted
  };
  const Case kCases[] = {
      {"from the emptiest to the last with any", {0, 3, 1, 0}, {2, 3}},
      {"columns between them with none", {2, 0, 1, 0}, {1, 2, 3}},
      {"the first of two emptiest", {0, 2, 2, 1}, {2, 3, 4}},
      {"every data cell read", {0, 0, 0, 0}, {}},
  };
  for (const Case& c : kCases) {
    codec::pdf417::BarcodeMatrix cells(4, std::vector<codec::pdf417::BarcodeValue>(6));
    for (size_t column = 0; column < c.emptyByDataColumn.size(); ++column) {
      for (int row = c.emptyByDataColumn[column]; row < 4; ++row) cells[row][column + 1].setValue({}, 100, 0x1f);
    }
    EXPECT_EQ(ColumnsToReread(cells), c.reread) << c.name;
  }
}

}  // namespace
}  // namespace quorvex::qcr
