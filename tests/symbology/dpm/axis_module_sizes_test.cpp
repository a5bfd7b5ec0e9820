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

  // Pitches 8, 11, 11, 17, 17 and 22: each has two neighbours within the ratio, so the smallest counts as the
  // commonest, and 8 and the two 11s lie near it.
  bands[0] = ColumnBands({0, 8, 19, 36, 58});
  sizes = {7, 7, 7, 7};
  EstimateAxisModuleSizes(bands, sizes);
  EXPECT_EQ(sizes, (AxisModuleSizes{10, 10, 10, 10}));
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

  // Steps of 250, 200 and 150 at x = 20, 45 and 70 (K = 3 of 8 candidates are strong); 72 changes the image by 90.
  // 32 lies 12 from 20 and stays (within a fifth of a module of a whole one); 58 is as near by index to 45 as to 70,
  // takes 45, the stronger, and at 13 goes; 72 lies only 2 from 70 and goes; 80 and 101 stay. Gaps of 25 and 21
  // give no band.
  QVMatrix steps(40, 120);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) steps.at(x, y) = x < 20 ? 0 : x < 45 ? 250 : x < 70 ? 50 : 200;
  }
  bands[0] = StartingAt({0, 20, 32, 45, 58, 70, 72, 80, 101});
  RebandAxisWithModuleSize(bands, 0, 10, steps);
  lines.clear();
  for (const DpmGridBand& band : bands[0]) lines.emplace_back(band.first.Start().x, band.second.Start().x);
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{20, 32}, {32, 45}, {70, 80}}));

  // A module size of no length would divide by zero: the bands stay as they are.
  bands[0] = StartingAt({10, 20, 30});
  RebandAxisWithModuleSize(bands, 0, 0, image);
  EXPECT_EQ(bands[0].size(), 3u);
}

}  // namespace
}  // namespace quorvex::qcr::dpm
