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

}  // namespace
}  // namespace quorvex::qcr
