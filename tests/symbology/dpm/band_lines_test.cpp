#include "symbology/dpm/band_lines.h"

#include <gtest/gtest.h>

namespace quorvex::qcr::dpm {
namespace {

// Blocks of 20 columns, dark and light in turn from x = 0: edges at 20, 40, 60 and 80.
QVMatrix BandLinesBlocks() {
  QVMatrix image(40, 100);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) image.at(x, y) = (x / 20) % 2 == 1 ? 255 : 0;
  }
  return image;
}

QV_LineSegmentEnhanced BandLinesColumn(int x) { return {{x, 0}, {x, 39}}; }

std::vector<int> Starts(const std::vector<QV_LineSegmentEnhanced>& lines) {
  std::vector<int> starts;
  for (const QV_LineSegmentEnhanced& line : lines) starts.push_back(line.Start().x);
  return starts;
}

TEST(DpmBandLines, LinePositionSeeksAnEvenLightGapNextToEdgesAndStaysInTheImage) {
  QVMatrix image(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) image.at(x, y) = x == 12 ? 200 : static_cast<std::uint8_t>((y * 37 + x * 11) % 90);
  }
  int position = 10;
  RefineLinePosition(image, position, 0, 29, 0, 3, 0.2f);
  EXPECT_EQ(position, 12);
  position = 1;  // offsets -3 and -2 lie outside the image
  RefineLinePosition(image, position, 0, 29, 0, 3, 0.2f);
  EXPECT_GE(position, 0);
}

TEST(DpmBandLines, IrregularLinesMoveOnlyTheWeakOneOntoTheSpacing) {
  const QVMatrix image = BandLinesBlocks();
  std::vector<QV_LineSegmentEnhanced> lines{BandLinesColumn(20), BandLinesColumn(40), BandLinesColumn(55),
                                            BandLinesColumn(80)};
  EXPECT_TRUE(RefineIrregularLines(image, lines, 10, false));
  EXPECT_EQ(Starts(lines), (std::vector<int>{20, 40, 59, 80}));  // 60 lies beyond the shift of 4

  std::vector<QV_LineSegmentEnhanced> regular{BandLinesColumn(10), BandLinesColumn(30), BandLinesColumn(50),
                                              BandLinesColumn(70), BandLinesColumn(90)};
  EXPECT_FALSE(RefineIrregularLines(image, regular, 10, true));
  EXPECT_EQ(Starts(regular), (std::vector<int>{10, 30, 50, 70, 90}));

  // A module size too small to measure edges over moves nothing.
  EXPECT_FALSE(RefineIrregularLines(image, lines, 1, false));
}

TEST(DpmBandLines, PairRunsMoveToTheirMidlinesWhenThoseAreTheEdges) {
  const QVMatrix image = BandLinesBlocks();
  std::vector<std::vector<DpmGridBand>> runs(2);
  for (int x : {15, 35, 55})
    runs[0].push_back({.first = BandLinesColumn(x), .second = BandLinesColumn(x + 10), .lineIndex = 1});
  runs[1] = runs[0];
  for (DpmGridBand& band : runs[1]) band.lineIndex = 0;
  RebandPairRunsOnMidlines(image, runs, 10);
  ASSERT_EQ(runs[0].size(), 2u);
  EXPECT_EQ(runs[0][0].first.Start().x, 20);
  EXPECT_EQ(runs[0][0].second.Start().x, 40);
  EXPECT_EQ(runs[0][1].second.Start().x, 60);
  EXPECT_EQ(runs[0][1].lineIndex, 0);
  EXPECT_EQ(runs[1].size(), 3u);  // not a run of valley pairs
}

}  // namespace
}  // namespace quorvex::qcr::dpm
