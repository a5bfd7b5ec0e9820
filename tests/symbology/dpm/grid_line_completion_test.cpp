#include <gtest/gtest.h>

#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

struct Images {
  QVMatrix binary{200, 200};
  QVMatrix grey{200, 200, 128};
};

TEST(DpmGridLineCompletion, FillsGapsAndExtendsToTheRange) {
  Images images;
  const DotGridContext context{.binary = images.binary, .grey = images.grey, .range = {20, 180, 20, 180}};
  GridLines lines{RangeLine(context, 40, LineOrientation::Rows), RangeLine(context, 80, LineOrientation::Rows)};
  CompleteGridLines(context, lines, 10, LineOrientation::Rows, false);
  ASSERT_EQ(lines.size(), 5u);  // three lines fill the gap of four pitches
  EXPECT_EQ(lines[2].Start().y, 50);
  EXPECT_EQ(lines[4].End().y, 70);
  CompleteGridLines(context, lines, 10, LineOrientation::Rows, true);
  EXPECT_GT(lines.size(), 5u);
}

TEST(DpmGridLineCompletion, EmptiesImpossibleGrids) {
  Images images;
  const DotGridContext context{.binary = images.binary, .grey = images.grey, .range = {0, 199, 0, 199}};
  const struct Case {
    int first, second;
    float spacing;
    bool extend;
  } kCases[] = {
      {10, 156, 1, false},  // 146 pitches apart
      {10, 50, 0, false},   // no pitch: the steps would not advance
      {-3, 50, 10, true},   // the first line lies outside the image
  };
  for (const Case& c : kCases) {
    GridLines lines{RangeLine(context, c.first, LineOrientation::Columns),
                    RangeLine(context, c.second, LineOrientation::Columns)};
    CompleteGridLines(context, lines, c.spacing, LineOrientation::Columns, c.extend);
    EXPECT_TRUE(lines.empty()) << c.first << " " << c.second << " " << c.spacing;
  }
}

TEST(DpmGridLineCompletion, FillsAGapOfAsManyPitchesAsAllowed) {
  Images images;
  const DotGridContext context{.binary = images.binary, .grey = images.grey, .range = {0, 199, 0, 199}};
  GridLines lines{RangeLine(context, 10, LineOrientation::Columns), RangeLine(context, 155, LineOrientation::Columns)};
  CompleteGridLines(context, lines, 1, LineOrientation::Columns, false);  // 145 pitches: one line at each
  ASSERT_EQ(lines.size(), 146u);
  EXPECT_EQ(lines.back().Start().x, 154);
}

TEST(DpmGridLineCompletion, SnapsToTheFirstLineOfMostChanges) {
  Images images;
  const DotGridContext context{.binary = images.binary, .grey = images.grey, .range = {20, 180, 20, 180}};
  EXPECT_EQ(SnapLineToMostTransitions(context, 52, 5, LineOrientation::Rows), 52);  // nothing changes anywhere
  // Marks on rows 50 to 55: rows 49, 50, 55 and 56 see a change across them on every pixel.
  for (int y = 50; y <= 55; ++y) {
    for (int x = 0; x < 200; ++x) images.binary.at(x, y) = 255;
  }
  EXPECT_EQ(SnapLineToMostTransitions(context, 52, 5, LineOrientation::Rows), 49);
  // Marks on all of row 198 and on the left of row 196: the line on the last row but one would see the most changes,
  // against the paper beyond the image, but lines from there on are not looked at.
  Images bottom;
  const DotGridContext nearBottom{.binary = bottom.binary, .grey = bottom.grey, .range = {20, 180, 20, 180}};
  for (int x = 0; x < 200; ++x) {
    bottom.binary.at(x, 198) = 255;
    if (x < 100) bottom.binary.at(x, 196) = 255;
  }
  EXPECT_EQ(SnapLineToMostTransitions(nearBottom, 196, 5, LineOrientation::Rows), 197);
}

TEST(DpmGridLineCompletion, AdjustsPositionsOntoTheNearestReferenceOrTheMiddle) {
  Images images;
  DotGridContext context{.binary = images.binary,
                         .grey = images.grey,
                         .range = {0, 199, 0, 199},
                         .columnStep = 20,
                         .rowStep = 20,
                         .referenceDots = std::vector<QVPoint>{{50, 100}, {70, 100}, {90, 100}}};
  // 44 takes the first reference (6 away; before it only 50 less a pitch); 54 takes 50 (4 away) and, now on its
  // neighbour, goes; 62, moved into its slot, is passed over; 84 takes the middle 80 (4 away); nothing lies beyond
  // 95.
  GridPositions positions{44, 54, 62, 84, 95};
  AdjustGridPositions(context, positions, LineOrientation::Columns);
  EXPECT_EQ(positions, (GridPositions{50, 62, 80, 95}));
  // Ties between candidates, and moves of 3 pixels or less, leave a position where it is; a neighbour a whole half
  // pitch away stays.
  const struct Case {
    GridPositions before, after;
  } kCases[] = {
      {{58, 75}, {58, 75}}, {{65}, {65}}, {{67}, {67}}, {{66}, {70}}, {{50, 60}, {50, 60}},
  };
  for (const Case& c : kCases) {
    positions = c.before;
    AdjustGridPositions(context, positions, LineOrientation::Columns);
    EXPECT_EQ(positions, c.after) << c.before.front();
  }
  // Before the first reference the middle is 20 - 15.5 truncated, 4 (not 20 - 15 = 5): 9 moves 5 onto it.
  context.columnStep = context.rowStep = 15.5f;
  context.referenceDots = std::vector<QVPoint>{{20, 100}, {36, 100}};
  positions = {9};
  AdjustGridPositions(context, positions, LineOrientation::Columns);
  EXPECT_EQ(positions, GridPositions{4});
}

TEST(DpmGridLineCompletion, TakesReferenceDotsOnlyFromRunsLongerThanHalfAPitch) {
  // A row of square dots below the top border, 20 pixels apart; the pitch is 10, so runs of 5 are too short.
  for (const int width : {5, 6}) {
    Images images;
    for (int left = 0; left + width <= 200; left += 20) {
      for (int y = 1; y <= 5; ++y) {
        for (int x = left; x < left + width; ++x) images.binary.at(x, y) = 255;
      }
    }
    DotGridContext context{.binary = images.binary,
                           .grey = images.grey,
                           .range = {0, 199, 0, 199},
                           .columnStep = 10,
                           .rowStep = 10,
                           .borderSide = 0};
    GridPositions positions{30};
    AdjustGridPositions(context, positions, LineOrientation::Columns);
    EXPECT_EQ(positions, GridPositions{30});
    if (width == 5) {
      EXPECT_FALSE(context.referenceDots.has_value());
      continue;
    }
    ASSERT_TRUE(context.referenceDots.has_value());
    ASSERT_EQ(context.referenceDots->size(), 10u);
    EXPECT_EQ(context.referenceDots->front(), QVPoint(2, 3));
  }
  // Dots on the image's first row give the sweep its best line there, and columns take no dot from row 0.
  Images images;
  for (int left = 0; left + 6 <= 200; left += 20) {
    for (int y = 0; y <= 4; ++y) {
      for (int x = left; x < left + 6; ++x) images.binary.at(x, y) = 255;
    }
  }
  DotGridContext context{
      .binary = images.binary, .grey = images.grey, .range = {0, 199, 0, 199}, .columnStep = 10, .rowStep = 10};
  GridPositions positions{30};
  AdjustGridPositions(context, positions, LineOrientation::Columns);
  EXPECT_FALSE(context.referenceDots.has_value());
}

TEST(DpmGridLineCompletion, MeasuresAcrossLinesOnlyInsideTheImage) {
  Images images;
  // The last column is never read: a line ends before it.
  for (int x = 0; x < 199; ++x) images.grey.at(x, 11) = 200;
  EXPECT_EQ(MeanCrossLineDifference(images.grey, 0, 0, 200, LineOrientation::Rows), -1);
  EXPECT_EQ(MeanCrossLineDifference(images.grey, 10, 50, 50, LineOrientation::Rows), -1);
  EXPECT_FLOAT_EQ(MeanCrossLineDifference(images.grey, 10, 0, 300, LineOrientation::Rows), 72);
  // On the last row the far neighbour is that row itself; past it there is no line.
  for (int x = 0; x < 200; ++x) images.grey.at(x, 198) = 150;
  EXPECT_FLOAT_EQ(MeanCrossLineDifference(images.grey, 199, 0, 100, LineOrientation::Rows), 22);
  EXPECT_EQ(MeanCrossLineDifference(images.grey, 200, 0, 100, LineOrientation::Rows), -1);
}

TEST(DpmGridLineCompletion, ExtendsPositionsOntoLightLinesOnlyWithAUsablePitch) {
  Images images;
  for (int y : {18, 61, 139, 180}) {
    for (int x = 0; x < 200; ++x) images.grey.at(x, y) = 170;
  }
  const DotGridContext context{.binary = images.binary, .grey = images.grey, .range = {0, 199, 0, 199}};
  GridPositions positions{100};
  ExtendGridPositions(context, positions, 0.5f, LineOrientation::Rows);
  EXPECT_EQ(positions, GridPositions{100});
  ExtendGridPositions(context, positions, 40, LineOrientation::Rows);
  EXPECT_EQ(positions, (GridPositions{18, 61, 100, 139, 180}));
}

TEST(DpmGridLineCompletion, ExtendsBeforeTheFirstPositionWithoutSearchNearTheRangeStart) {
  Images images;
  for (int x = 0; x < 200; ++x) images.grey.at(x, 5) = 170;
  const DotGridContext context{.binary = images.binary, .grey = images.grey, .range = {0, 199, 0, 199}};
  // Within 0.6 pitches of the start nothing is added before the first position.
  GridPositions positions{20};
  ExtendGridPositions(context, positions, 40, LineOrientation::Rows);
  EXPECT_EQ(positions.front(), 20);
  // 48 - 40 = 8 lies within a quarter pitch of the start: it is added as it is, not moved onto the light line at 5.
  positions = {48};
  ExtendGridPositions(context, positions, 40, LineOrientation::Rows);
  EXPECT_EQ(positions.front(), 8);
}

TEST(DpmLineContrast, FindsAlternatingExtremaAndTheirContrast) {
  const std::vector<double> profile{100, 100, 40, 40, 100, 110, 100, 30, 100, 100};
  ProfileExtrema extrema;
  FindProfileExtrema(profile, extrema, {.minStep = 20});
  EXPECT_EQ(extrema.peaks, (std::vector<int>{5}));
  // A flat bottom gives its last index.
  EXPECT_EQ(extrema.valleys, (std::vector<int>{3, 7}));
  QVMatrix grey(1, 10);
  for (int x = 0; x < 10; ++x) grey.at(x, 0) = static_cast<std::uint8_t>(profile[x]);
  const LineContrast line = MeasureLineContrast(grey, 0, -5, 20, true);
  EXPECT_FLOAT_EQ(line.mean, 82);
  EXPECT_FLOAT_EQ(line.contrast, 110 - 35);
}

TEST(DpmLineContrast, ALineWithAPeakButNoValleyMeasuresThePeakAgainstZero) {
  // One bright speck on a flat line: the drop after it never rises again, so no valley is recorded.
  const std::vector<std::uint8_t> row{50, 50, 50, 120, 50, 50, 50, 50};
  QVMatrix grey(1, static_cast<int>(row.size()));
  for (int x = 0; x < grey.GetCols(); ++x) grey.at(x, 0) = row[x];
  const LineContrast line = MeasureLineContrast(grey, 0, 0, grey.GetCols() - 1, true);
  EXPECT_FLOAT_EQ(line.mean, 58.75f);
  EXPECT_FLOAT_EQ(line.contrast, 120);
}

}  // namespace
}  // namespace quorvex::qcr::dpm
