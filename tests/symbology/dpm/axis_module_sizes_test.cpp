#include "symbology/dpm/axis_module_sizes.h"

#include <gtest/gtest.h>

namespace quorvex::qcr::dpm {
namespace {

std::vector<DpmGridBand> ColumnBands(const std::vector<int>& lines) {
  std::vector<DpmGridBand> bands;
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    bands.push_back({.first = {{lines[k], 0}, {lines[k], 50}}, .second = {{lines[k + 1], 0}, {lines[k + 1], 50}}});
  }
  return bands;
}

TEST(DpmAxisModuleSizes, TakesTheMeanNearTheCommonestPitch) {
  GridBandLists bands;
  bands[0] = ColumnBands({0, 10, 20, 41});  // pitches 10, 10, 21 on each line: 21 has no neighbour
  AxisModuleSizes sizes{7, 7, 7, 7};
  EstimateAxisModuleSizes(bands, sizes);
  EXPECT_EQ(sizes, (AxisModuleSizes{10, 10, 10, 10}));  // the rows take the columns' size
}

TEST(DpmAxisModuleSizes, KeepsTheGivenSizesWithoutPitches) {
  GridBandLists bands;
  bands[0] = ColumnBands({0, 10});
  bands[1].push_back({.first = {{0, 5}, {50, 5}}, .second = {{0, 5}, {50, 5}}});
  bands[1].push_back(bands[1][0]);  // two bands on one line: a pitch of no length
  AxisModuleSizes sizes{7, 7, 8, 8};
  EstimateAxisModuleSizes(bands, sizes);
  EXPECT_EQ(sizes, (AxisModuleSizes{7, 7, 8, 8}));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
