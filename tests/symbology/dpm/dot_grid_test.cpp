#include "symbology/dpm/dot_grid.h"

#include <gtest/gtest.h>

#include "support/dotted_marks.h"
#include "symbology/dpm/quick_path.h"

namespace quorvex::qcr::dpm {
namespace {

struct DottedPicture {
  test::Picture picture;
  QVMatrix binary;
  std::vector<QVPoint> dots;
  SearchRange range;
};

DottedPicture DrawDotted(const QVMatrix& modules, const test::DotStyle& style) {
  DottedPicture drawn{.picture = test::DrawDots(modules, style)};
  drawn.binary = test::Binary(drawn.picture);
  const QVPoint origin = drawn.picture.corners[0];
  const int pitch = style.pixelsPerModule;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk)
        drawn.dots.push_back(origin + QVPoint(x * pitch + pitch / 2, y * pitch + pitch / 2));
    }
  }
  const QVPoint end = drawn.picture.corners[2];
  drawn.range = {origin.x, end.x, origin.y, end.y};
  return drawn;
}

TEST(DpmDotGrid, FindsTheModuleGridOfADottedDataMatrixAndReadsIt) {
  for (const char* text : {"Dots 123", "serial 0815-4711-XY"}) {
    SCOPED_TRACE(text);
    const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = text});
    const test::DotStyle style{.pixelsPerModule = 10, .dotShare = 0.75f};
    const DottedPicture drawn = DrawDotted(modules, style);
    const auto bands = FindGridLinesFromDots({.binary = drawn.binary,
                                              .grey = drawn.picture.gray,
                                              .range = drawn.range,
                                              .dots = drawn.dots,
                                              .columnStep = 10,
                                              .rowStep = 10});
    ASSERT_TRUE(bands);
    EXPECT_NEAR(static_cast<int>((*bands)[0].size()), modules.GetCols(), 1);
    EXPECT_NEAR(static_cast<int>((*bands)[1].size()), modules.GetRows(), 1);
    const auto read = ReadQuickPath(drawn.binary, drawn.picture.gray, *bands);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->decoded.text, text);
  }
}

TEST(DpmDotGrid, RefusesARangeNarrowerThanTwoSteps) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "A1"});
  const DottedPicture drawn = DrawDotted(modules, {});
  SearchRange narrow = drawn.range;
  narrow.right = narrow.left + 19;
  EXPECT_FALSE(FindGridLinesFromDots({.binary = drawn.binary,
                                      .grey = drawn.picture.gray,
                                      .range = narrow,
                                      .dots = drawn.dots,
                                      .columnStep = 10,
                                      .rowStep = 10}));
}

TEST(DpmDotGrid, RoundDotsProbeBothWaysUnlessTheRangeIsLongOneWay) {
  const struct {
    float dotWidth, dotHeight;
    int width, height;
    bool rows, columns;
  } kCases[] = {
      {10, 10, 100, 100, true, true},  {15, 10, 100, 100, true, false},  // wider than 1.4 heights: rows only
      {14, 10, 100, 100, true, false}, {13, 10, 100, 100, true, true},   // 1.4 itself is not round
      {10, 15, 100, 100, false, true}, {10, 10, 201, 100, true, false},  // a long range keeps the long way
      {10, 10, 200, 100, true, true},  {10, 10, 100, 201, false, true},
      {0, 0, 100, 100, false, false},  // no dot measured: rows and columns from the dot positions
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.dotWidth << " x " << c.dotHeight << " in " << c.width << " x " << c.height);
    const ProbeDirections probe = ChooseProbeDirections(c.dotWidth, c.dotHeight, c.width, c.height);
    EXPECT_EQ(probe.rows, c.rows);
    EXPECT_EQ(probe.columns, c.columns);
  }
}

TEST(DpmDotGrid, ClosePeaksGoInPairsAndTheWalkGoesOnAfterThePair) {
  const struct {
    std::vector<int> peaks, kept;
  } kCases[] = {
      {{10, 13, 30, 40, 42, 44}, {30, 44}},
      {{10, 12, 14, 16, 40}, {14, 16, 40}},  // 14 and 16 are never compared
      {{10, 15, 20}, {10, 15, 20}},          // five apart is not close
      {{}, {}},
  };
  for (auto [peaks, kept] : kCases) {
    DropClosePeaks(peaks, 5);
    EXPECT_EQ(peaks, kept);
  }
}

TEST(DpmDotGrid, BoundariesLieBetweenCentresAndHalfAPitchBeyondTheEnds) {
  const struct {
    GridPositions centres, boundaries;
  } kCases[] = {
      // Gaps 10, 20, 10, 9: without the smallest and the largest the pitch is 10.
      {{0, 10, 30, 40, 49}, {-5, 5, 20, 35, 44, 54}},
      {{0, 9, 18, 27}, {-5, 4, 13, 22, 32}},  // halves of a pitch of 9 round away from zero
      {{0, 10, 20}, {}},                      // two gaps leave nothing to measure by
      {{5}, {}},
  };
  for (const auto& [centres, boundaries] : kCases) EXPECT_EQ(BoundariesFromCentres(centres), boundaries);
}

TEST(DpmDotGrid, SpacingIsTheMedianOfTheNeighbourDistances) {
  const auto rows = [](std::vector<int> ys) {
    GridLines lines;
    for (int y : ys) lines.push_back({{0, y}, {50, y}});
    return lines;
  };
  EXPECT_EQ(MedianGridLineSpacing(rows({0, 10, 30, 41})), 11);
  EXPECT_EQ(MedianGridLineSpacing(rows({0, 10, 30})), 20);  // element n / 2 of the sorted spacings
  EXPECT_EQ(MedianGridLineSpacing(rows({0})), 0);
  // The distances of the start points and of the end points are averaged.
  EXPECT_EQ(MedianGridLineSpacing({{{0, 0}, {50, 0}}, {{0, 10}, {50, 14}}}), 12);
}

GridLines LinesOf(int count) { return GridLines(count, QV_LineSegmentEnhanced({0, 0}, {10, 0})); }

TEST(DpmDotGrid, TheLongestLineListGivesTheBands) {
  enum Pick { None, Up, Down, Left, Right, Fails };
  const struct {
    std::array<int, 4> sizes;  // above, below, left, right
    bool both;
    bool firstWins;
    Pick rows, columns;
  } kCases[] = {
      {{9, 9, 8, 10}, true, false, Down, Right},  // ties go to the lines below and right
      {{10, 9, 10, 8}, true, false, Up, Left},
      {{8, 8, 8, 8}, true, false, Down, Right},
      {{7, 8, 8, 8}, true, false, Down, Right},
      {{7, 7, 9, 9}, true, false, Fails, Fails},  // both ways need 8 lines each
      {{9, 9, 9, 9}, false, true, Up, None},      // equal lists: the one whose end line crosses more edges
      {{9, 9, 9, 9}, false, false, Down, None},
      {{5, 6, 7, 7}, false, true, None, Left},
      {{5, 6, 7, 7}, false, false, None, Right},
      {{5, 6, 8, 7}, false, false, None, Left},
      {{5, 6, 6, 7}, false, true, None, Right},  // longer still: no tie
      {{0, 0, 0, 0}, false, true, None, None},   // nothing fitted: grid positions on both axes
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sizes[0] << " " << c.sizes[1] << " " << c.sizes[2] << " " << c.sizes[3]
                                    << (c.both ? " both" : ""));
    const std::array<GridLines, 2> rows{LinesOf(c.sizes[0]), LinesOf(c.sizes[1])};
    const std::array<GridLines, 2> columns{LinesOf(c.sizes[2]), LinesOf(c.sizes[3])};
    const auto choice =
        ChooseGridLines(rows, columns, c.both, [&](const GridLines&, const GridLines&) { return c.firstWins; });
    if (c.rows == Fails) {
      EXPECT_FALSE(choice);
      continue;
    }
    ASSERT_TRUE(choice);
    const auto pick = [&](const GridLines* chosen) {
      return chosen == nullptr       ? None
             : chosen == &rows[0]    ? Up
             : chosen == &rows[1]    ? Down
             : chosen == &columns[0] ? Left
                                     : Right;
    };
    EXPECT_EQ(pick(choice->rows), c.rows);
    EXPECT_EQ(pick(choice->columns), c.columns);
  }
}

TEST(DpmDotGrid, EndLinesAreComparedByTheEdgesTheyRunBetween) {
  // Marks along row 9 from x 0 to 29 and along row 29 from x 0 to 9: the line at y 11 has 30 pixels whose
  // neighbours two rows up and down differ, the line at 31 has 10.
  QVMatrix binary(40, 40, 0);
  binary.Fill({0, 9, 30, 1}, 255);
  binary.Fill({0, 29, 10, 1}, 255);
  const GridLines top{{{0, 11}, {39, 11}}, {{0, 31}, {39, 31}}};
  const GridLines bottom{{{0, 31}, {39, 31}}, {{0, 11}, {39, 11}}};
  EXPECT_TRUE(CompareEndLineTransitions(binary, top, bottom, 0));   // first lines: 30 against 10
  EXPECT_FALSE(CompareEndLineTransitions(binary, top, bottom, 1));  // last lines: 10 against 30
  EXPECT_FALSE(CompareEndLineTransitions(binary, top, top, 0));     // equal counts
  // Pixels within two rows of the image's edge count nothing.
  QVMatrix edge(40, 40, 0);
  edge.Fill({0, 0, 40, 1}, 255);
  const GridLines second{{{0, 2}, {39, 2}}};
  const GridLines first{{{0, 1}, {39, 1}}};
  EXPECT_TRUE(CompareEndLineTransitions(edge, second, first, 0));
  EXPECT_FALSE(CompareEndLineTransitions(edge, first, second, 0));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
