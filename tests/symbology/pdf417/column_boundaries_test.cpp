#include "symbology/pdf417/column_boundaries.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace quorvex::qcr {
namespace {

// Columns of `step` pixels from x = 20, each starting with a dark bar, over rows 10 to 49.
QVMatrix ColumnBoundariesColumns(int count, int step) {
  QVMatrix image(60, 40 + count * step, 230);
  for (int c = 0; c <= count; ++c) {
    for (int y = 10; y < 50; ++y) {
      for (int x = 0; x < step / 5; ++x) image.at(20 + c * step + x, y) = 20;
    }
  }
  return image;
}

ColumnSearchInput SearchOver(int count, float step) {
  ColumnSearchInput input;
  const float right = 20 + count * step;
  input.corners = {QVPointF{20, 10}, QVPointF{right, 10}, QVPointF{right, 49}, QVPointF{20, 49}};
  input.narrowestCodeword = input.widestCodeword = step;
  input.codewordWidth = step;
  return input;
}

// As earlier attempts saw both inner sides.
ColumnSearchInput BetweenSides(int count, float step) {
  ColumnSearchInput input = SearchOver(count, step);
  input.leftX = 20;
  input.rightX = 20 + count * step;
  return input;
}

TEST(PDF417ColumnBoundaries, SnapsEachStepToTheRiseIntoTheNextBar) {
  const QVMatrix image = ColumnBoundariesColumns(6, 40);
  ColumnSearchInput input = BetweenSides(6, 40);
  int widest = 0;
  const auto forward = FindColumnBoundaries(image, input, widest);
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->xs, (std::vector<int>{20, 60, 100, 140, 180, 220, 260}));
  EXPECT_TRUE(forward->strongEdges);
  EXPECT_EQ(widest, 40);
  // From the right side alone the walk goes backwards, down to the left corners, and ends with the same list.
  input.leftX = -1;
  input.rightSideFound = true;
  const auto backward = FindColumnBoundaries(image, input, widest);
  ASSERT_TRUE(backward);
  EXPECT_EQ(backward->xs, forward->xs);
}

TEST(PDF417ColumnBoundaries, StopsAtTheExpectedCountAndRefusesOnePixelModules) {
  const QVMatrix image = ColumnBoundariesColumns(8, 40);
  ColumnSearchInput input = SearchOver(8, 40);
  input.expectedColumns = 6;
  int widest = 0;
  const auto found = FindColumnBoundaries(image, input, widest);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->xs.size(), 7u);
  input.narrowestCodeword = input.widestCodeword = 17;
  EXPECT_FALSE(FindColumnBoundaries(image, input, widest));
  input.narrowestCodeword = input.widestCodeword = 17.5f;
  EXPECT_TRUE(FindColumnBoundaries(image, input, widest));
}

TEST(PDF417ColumnBoundaries, KeepsTheWindowCentreWithoutARiseAndRatesTheEdges) {
  // The fourth bar lies 6 pixels late, beyond the window of a tenth of a codeword: the expected place stands.
  QVMatrix late = ColumnBoundariesColumns(6, 40);
  for (int y = 10; y < 50; ++y) {
    for (int x = 140; x < 148; ++x) late.at(x, y) = 230;
    for (int x = 146; x < 154; ++x) late.at(x, y) = 20;
  }
  const ColumnSearchInput input = BetweenSides(6, 40);
  int widest = 0;
  const auto found = FindColumnBoundaries(late, input, widest);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->xs, (std::vector<int>{20, 60, 100, 140, 180, 220, 260}));

  // Edges count as strong when the darkness rises by more than 10 on average: bars over 40 of the 46 rows rise by
  // 12 x 40 / 46 = 10.4 and by 11 x 40 / 46 = 9.6.
  for (const auto& [bar, strong] : {std::pair{218, true}, std::pair{219, false}}) {
    QVMatrix faint = ColumnBoundariesColumns(6, 40);
    for (int y = 0; y < faint.GetRows(); ++y) {
      for (int x = 0; x < faint.GetCols(); ++x) {
        if (faint.at(x, y) == 20) faint.at(x, y) = static_cast<std::uint8_t>(bar);
      }
    }
    const auto rated = FindColumnBoundaries(faint, input, widest);
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->strongEdges, strong) << bar;
  }

  // At most 65 boundaries.
  for (const auto& [columns, accepted] : {std::pair{64, true}, std::pair{65, false}}) {
    EXPECT_EQ(FindColumnBoundaries(ColumnBoundariesColumns(columns, 18), BetweenSides(columns, 18), widest).has_value(),
              accepted)
        << columns;
  }
}

TEST(PDF417ColumnBoundaries, TakesTheFirstOfEqualRises) {
  // Two grey columns before the fourth bar, all rows down: two equal rises in one window, and the earlier one is the
  // edge.
  QVMatrix image = ColumnBoundariesColumns(6, 40);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 138; x < 148; ++x) image.at(x, y) = x < 140 ? 125 : 20;
  }
  int widest = 0;
  const auto found = FindColumnBoundaries(image, BetweenSides(6, 40), widest);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->xs, (std::vector<int>{20, 60, 100, 138, 180, 220, 260}));
}

TEST(PDF417ColumnBoundaries, AKnownCountEndsTheWalkUnlessBothSidesWereSeen) {
  // Ten columns, but the earlier attempts counted six: the walk ends at seven boundaries though its end lies farther.
  const QVMatrix image = ColumnBoundariesColumns(10, 40);
  ColumnSearchInput input = SearchOver(10, 40);
  input.leftX = 20;
  input.expectedColumns = 6;
  input.codewordWidth = 80;
  int widest = 0;
  const auto counted = FindColumnBoundaries(image, input, widest);
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->xs, (std::vector<int>{20, 60, 100, 140, 180, 220, 260}));

  // With both sides seen the count sets the step instead, and the walk runs to the right side: bars 37 pixels apart
  // under a step of 40 leave one boundary more than the count.
  QVMatrix narrow(60, 880, 230);
  for (int c = 0; c <= 22; ++c) {
    for (int y = 10; y < 50; ++y) {
      for (int x = 0; x < 8; ++x) narrow.at(20 + 37 * c + x, y) = 20;
    }
  }
  ColumnSearchInput sides = BetweenSides(20, 40);
  sides.expectedColumns = 20;
  sides.attemptSides = 3;
  const auto walked = FindColumnBoundaries(narrow, sides, widest);
  ASSERT_TRUE(walked);
  EXPECT_EQ(walked->xs.size(), 22u);
  EXPECT_EQ(walked->xs.back(), 20 + 37 * 21);
}

TEST(PDF417ColumnBoundaries, TakesOneStepMoreWhenOneColumnShortFarFromTheEnd) {
  // From the start guard at 60 to the right side: the walk runs out at 260, and takes the bar at 300 only when six
  // columns are expected and the side lies more than half the widest column (20) beyond the last boundary.
  struct Case {
    int expected;
    float right;
    std::vector<int> xs;
  };
  const Case kCases[] = {
      {6, 290, {60, 100, 140, 180, 220, 260, 300}},
      {7, 290, {60, 100, 140, 180, 220, 260}},
      {6, 275, {60, 100, 140, 180, 220, 260}},
  };
  const QVMatrix image = ColumnBoundariesColumns(8, 40);
  for (const Case& c : kCases) {
    ColumnSearchInput input = SearchOver(8, 40);
    input.corners[1].x = input.corners[2].x = c.right;
    input.leftSideFound = true;
    input.expectedColumns = c.expected;
    int widest = 0;
    const auto found = FindColumnBoundaries(image, input, widest);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->xs, c.xs) << c.expected << " " << c.right;
  }
}

TEST(PDF417ColumnBoundaries, MeasuresOverTheCornersHeightAndATenthMore) {
  struct Case {
    float top;
    float bottom;
    std::optional<std::pair<int, int>> band;
  };
  const Case kCases[] = {
      {10, 49, std::pair{7, 52}},  // a margin of 3 rows each way, rounded
      {2, 58, std::pair{0, 59}},   // inside the image
      {30, 30, std::nullopt},      // no rows
  };
  const QVMatrix image(60, 100, 230);
  for (const Case& c : kCases) {
    const QuadPointsF corners{QVPointF{20, c.top}, QVPointF{80, c.top}, QVPointF{80, c.bottom}, QVPointF{20, c.bottom}};
    const std::optional<RowBand> band = BoundaryBand(corners, image);
    ASSERT_EQ(band.has_value(), c.band.has_value()) << c.top;
    if (band) {
      EXPECT_EQ(band->top, c.band->first) << c.top;
      EXPECT_EQ(band->bottom, c.band->second) << c.top;
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
