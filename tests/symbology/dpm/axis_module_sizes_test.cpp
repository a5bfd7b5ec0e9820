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

// Blocks of 20 columns, dark and light in turn from x = 0: edges at 20, 40, 60 and 80.
QVMatrix AxisModuleSizesBlocks() {
  QVMatrix image(40, 100);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) image.at(x, y) = (x / 20) % 2 == 1 ? 255 : 0;
  }
  return image;
}

std::vector<DpmGridBand> StartingAt(const std::vector<int>& starts) {
  std::vector<DpmGridBand> bands;
  for (int x : starts) bands.push_back({.first = {{x, 0}, {x, 39}}, .second = {{x + 5, 0}, {x + 5, 39}}});
  return bands;
}

TEST(DpmAxisModuleSizes, RebandsOnTheStrongEdgesAndWholeModulesFromThem) {
  const QVMatrix image = AxisModuleSizesBlocks();
  GridBandLists bands;
  // Band 0 takes no part. Of the seven candidates the two strongest (20 and 40) stay; 35 lies half a module from 40
  // and goes; 60 and 80 lie whole modules from 40 and stay, but 60 to 80 spans two modules and gives no band.
  bands[0] = StartingAt({10, 20, 30, 35, 40, 50, 60, 80});
  RebandAxisWithModuleSize(bands, 0, 10, image);
  std::vector<std::pair<int, int>> lines;
  for (const DpmGridBand& band : bands[0]) lines.emplace_back(band.first.Start().x, band.second.Start().x);
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{20, 30}, {30, 40}, {40, 50}, {50, 60}}));
  EXPECT_TRUE(bands[1].empty());

  // A module size of no length would divide by zero: the bands stay as they are.
  bands[0] = StartingAt({10, 20, 30});
  RebandAxisWithModuleSize(bands, 0, 0, image);
  EXPECT_EQ(bands[0].size(), 3u);
}

}  // namespace
}  // namespace quorvex::qcr::dpm
