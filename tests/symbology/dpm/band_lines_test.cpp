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

TEST(DpmBandLines, LinePositionPrefersTheLighterOfEvenLines) {
  // Even columns, dark but for a light one at x = 9: its edges are nothing (light on both sides alike), those of
  // its neighbours 8 and 10 are a third of its grey; the light line itself wins by its mean.
  QVMatrix image(30, 30, 0);
  for (int y = 0; y < 30; ++y) image.at(9, y) = 100;
  int position = 10;
  RefineLinePosition(image, position, 0, 29, 0, 3, 0.2f);
  EXPECT_EQ(position, 9);
}

TEST(DpmBandLines, LinePositionKeepsTheFirstOfEqualScores) {
  // On an even image every offset scores alike: the first, furthest back, stays the best.
  const QVMatrix image(30, 30, 50);
  int position = 10;
  RefineLinePosition(image, position, 0, 29, 0, 3, 0.2f);
  EXPECT_EQ(position, 7);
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

TEST(DpmBandLines, IrregularLinesAreJudgedByTheirSpacingAndTheirMidlines) {
  // Blocks of 20 columns, dark and light in turn, on 140 columns; the light block from 60 is dim (80), so the lines
  // at 60 and 80 are weak edges.
  QVMatrix dim(40, 140);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 140; ++x) dim.at(x, y) = (x / 20) % 2 == 0 ? 0 : x / 20 == 3 ? 80 : 255;
  }
  // Five lines whose steps vary by a tenth of their mean (more than 0.08): the weak lines are examined, and the one
  // at 61 moves onto its edge (59 and 60 measure it alike).
  std::vector<QV_LineSegmentEnhanced> lines{BandLinesColumn(20), BandLinesColumn(40), BandLinesColumn(61),
                                            BandLinesColumn(80), BandLinesColumn(100)};
  EXPECT_TRUE(RefineIrregularLines(dim, lines, 10, false));
  EXPECT_TRUE(lines[2].Start().x == 59 || lines[2].Start().x == 60) << lines[2].Start().x;
  EXPECT_EQ(lines[1].Start().x, 40);
  EXPECT_EQ(lines[4].Start().x, 100);

  // Lines 6 pixels short of the edges, all alike weak: only the midlines between them (at 24, 44, 64, which take
  // twice their contrast) move them, each onto the strongest edge within its shift that keeps the spacing.
  const QVMatrix blocks = BandLinesBlocks();
  lines = {BandLinesColumn(14), BandLinesColumn(34), BandLinesColumn(54), BandLinesColumn(74)};
  EXPECT_FALSE(RefineIrregularLines(blocks, lines, 10, false));
  EXPECT_EQ(Starts(lines), (std::vector<int>{14, 34, 54, 74}));
  EXPECT_TRUE(RefineIrregularLines(blocks, lines, 10, true));
  EXPECT_EQ(Starts(lines), (std::vector<int>{18, 38, 58, 78}));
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

  // Blocks of 100 and 140: the midlines' edges are 40 stronger than the first lines', more than the 10 asked for.
  QVMatrix faint(40, 100);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) faint.at(x, y) = (x / 20) % 2 == 1 ? 140 : 100;
  }
  std::vector<std::vector<DpmGridBand>> faintRuns{runs[1]};
  for (DpmGridBand& band : faintRuns[0]) band.lineIndex = 1;
  RebandPairRunsOnMidlines(faint, faintRuns, 10);
  EXPECT_EQ(faintRuns[0].size(), 2u);
}

}  // namespace
}  // namespace quorvex::qcr::dpm
