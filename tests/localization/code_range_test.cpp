#include "localization/code_range.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/log.h"
#include "support/reading.h"
#include "support/scenes.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

namespace quorvex::qcr {
namespace {

// A picture 41 pixels wide, so that the judged rows are 41 wide, with one row for each list of run lengths and a
// blank row below (the last row is never judged). The runs start at the second pixel, one pixel apart; every row ends
// in a bar from pixel 36 on, which adds a colour change but no run.
QVMatrix RowsOfRuns(const std::vector<std::vector<int>>& rows, bool endInBar = true, int width = 41) {
  QVMatrix image(static_cast<int>(rows.size()) + 1, width);
  for (int y = 0; y < std::ssize(rows); ++y) {
    int x = 1;
    for (const int run : rows[y]) {
      std::fill_n(image.ptr(y) + x, run, kInk);
      x += run + 1;
    }
    if (endInBar) std::fill_n(image.ptr(y) + width - 5, 5, kInk);
  }
  return image;
}

QVMatrix Checkerboard(int rows, int cols, int module) {
  QVMatrix image(rows, cols);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) image.ptr(y)[x] = (x / module + y / module) % 2 ? kInk : 0;
  }
  return image;
}

// Four of eleven rows are dense; two thirds of the runs lie near the most frequent length, which holds only four of
// them. Kept in float, that share weighs the texture as much as the code and the code wins the tie; in double, the
// texture would win by one.
TEST(JudgeCodeRange, WeighsTheShareOfRunsNearTheCommonLengthInFloat) {
  const QVMatrix image =
      RowsOfRuns({{8, 1}, {6, 6}, {6, 6}, {9, 4}, {9, 4}, {9, 4}, {8, 5}, {5, 5}, {5, 4, 3}, {2, 2, 3}, {8, 1}});
  for (const CodeRowSearch search : {CodeRowSearch::Outermost, CodeRowSearch::Contiguous}) {
    const CodeRangeJudgement judgement = JudgeCodeRange(image, image.Bounds(), search);
    EXPECT_TRUE(judgement.holdsCode);
    EXPECT_EQ(judgement.range, image.Bounds());
    EXPECT_EQ(judgement.meanLongestRun, 0);
    EXPECT_EQ(judgement.busyRowShare, 0);
  }
}

// Where the most frequent run length holds fewer than five runs, the runs near it count a fifth more for texture than
// for a code: here that turns 282 for texture against 272 for the code, where equal weights would leave the code
// ahead by two.
TEST(JudgeCodeRange, WeighsARareCommonRunLengthForTexture) {
  const QVMatrix image =
      RowsOfRuns({{6, 3}, {7}, {9, 2, 9, 6}, {9, 6, 4}, {7, 7, 5, 1}, {3, 1, 8, 6}, {4}, {5, 5}, {9}, {5}, {3, 8}});
  EXPECT_FALSE(JudgeCodeRange(image, image.Bounds(), CodeRowSearch::Outermost).holdsCode);
}

// A rejected rectangle tells of its dense rows: the mean of their longest runs and the share of rows that change
// colour more than 20 times. Without four dense rows in a row there is nothing to tell.
TEST(JudgeCodeRange, DescribesTheRowsOfARejectedRectangle) {
  const std::vector<int> busy = {20, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // 21 colour changes
  const std::vector<int> calm = {16};
  const std::vector<int> sparse = {3, 3};  // not dense beside the others
  // With the final bar: 20 colour changes, and 22.
  const std::vector<int> twenty = {15, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<int> twentyTwo = {15, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const struct {
    std::vector<std::vector<int>> rows;
    bool endInBar;
    int meanLongestRun;
    int busyRowShare;
  } kCases[] = {
      {{busy, busy, busy, busy, busy, busy, calm, calm, calm, calm, calm}, false, 200 / 11, 600 / 11},
      {{calm, calm, calm, calm}, false, 16, 0},
      {{twenty, twenty, twentyTwo, twentyTwo}, true, 15, 50},
      {{calm, calm, calm, sparse, calm, calm, calm}, false, 0, 0},
      // Five colour changes a row are too few for a matrix code, which the short runs of half the rows would suggest.
      {{{13, 3}, {13, 3}, {5, 5}, {5, 5}}, false, 9, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows.size() << " rows, the first of " << c.rows[0].size() << " runs");
    const QVMatrix image = RowsOfRuns(c.rows, c.endInBar);
    const QVRect rect = image.Bounds();
    const CodeRangeJudgement judgement = JudgeCodeRange(image, rect, CodeRowSearch::Contiguous);
    EXPECT_FALSE(judgement.holdsCode);
    EXPECT_EQ(judgement.range, rect);
    EXPECT_EQ(judgement.meanLongestRun, c.meanLongestRun);
    EXPECT_EQ(judgement.busyRowShare, c.busyRowShare);
    EXPECT_EQ(judgement.scaleLevel, 1);
  }
  EXPECT_EQ(JudgeCodeRange(QVMatrix(), {0, 0, 10, 10}, CodeRowSearch::Outermost).scaleLevel, 1);
}

// A row's longest run marks it as a bar once it is longer than three tenths of the scanned width (here 41 pixels,
// so 12); a run that is still open where the scan ends is no run at all; the lowest row of the rectangle is not
// scanned.
TEST(JudgeCodeRange, CountsOnlyClosedRunsOfTheScannedRows) {
  const std::vector<int> ones(10, 1);
  const auto rowsWithLongRun = [&](int run) {
    std::vector<int> row = {run};
    row.insert(row.end(), ones.begin(), ones.end());
    return RowsOfRuns({row, row, row, row});
  };
  EXPECT_TRUE(JudgeCodeRange(rowsWithLongRun(12), {0, 0, 41, 5}, CodeRowSearch::Contiguous).holdsCode);
  const CodeRangeJudgement bars = JudgeCodeRange(rowsWithLongRun(13), {0, 0, 41, 5}, CodeRowSearch::Contiguous);
  EXPECT_FALSE(bars.holdsCode);
  EXPECT_EQ(bars.meanLongestRun, 13);

  // Four dense rows, but the last of them is the rectangle's lowest.
  const QVMatrix calm = RowsOfRuns({{16}, {16}, {16}, {16}}, false);
  EXPECT_EQ(JudgeCodeRange(calm, {0, 0, 41, 5}, CodeRowSearch::Contiguous).meanLongestRun, 16);
  EXPECT_EQ(JudgeCodeRange(calm, {0, 0, 41, 4}, CodeRowSearch::Contiguous).meanLongestRun, 0);

  // A row is dense only above a density of 60: over 201 judged pixels, a run of 61 is a density of 60.7, cut to 60.
  for (const auto& [run, meanLongestRun] : {std::pair{61, 0}, {62, 62}}) {
    const QVMatrix wide = RowsOfRuns({{run}, {run}, {run}, {run}}, true, 201);
    EXPECT_EQ(JudgeCodeRange(wide, wide.Bounds(), CodeRowSearch::Contiguous).meanLongestRun, meanLongestRun) << run;
  }

  // Rows inked to their right end have no run that ends, so no dense row.
  const QVMatrix solid(5, 41, kInk);
  const CodeRangeJudgement blank = JudgeCodeRange(solid, solid.Bounds(), CodeRowSearch::Contiguous);
  EXPECT_FALSE(blank.holdsCode);
  EXPECT_EQ(blank.meanLongestRun, 0);
}

// Every row of a rectangle lower than 50 pixels is judged, every second of one lower than 100 and every fourth of a
// taller one. A blank band of four rows ends the code's rows, unless the rectangle is so tall that the rows tried for
// ink beyond a row are spaced wider than one: a twentieth of its height less one, in judged rows.
TEST(JudgeCodeRange, JudgesRowsAtAStepThatGrowsWithTheHeight) {
  const std::vector<int> calm = {16};
  const auto rowsWhere = [&](auto isCalm) {
    std::vector<std::vector<int>> rows(120);
    for (int y = 0; y < std::ssize(rows); ++y) {
      if (isCalm(y)) rows[y] = calm;
    }
    return RowsOfRuns(rows, false);
  };
  const QVMatrix everySecond = rowsWhere([](int y) { return y % 2 == 0; });
  const QVMatrix everyFourth = rowsWhere([](int y) { return y % 4 == 0; });
  // Eight calm rows, a blank band of four, four calm rows.
  const QVMatrix banded = rowsWhere([](int y) { return y < 8 || (y >= 12 && y < 16); });
  const struct {
    const QVMatrix* image;
    int height;
    int meanLongestRun;  // 0 without four dense judged rows in a row
  } kCases[] = {{&everySecond, 49, 0},   {&everySecond, 50, 16}, {&everyFourth, 99, 0},
                {&everyFourth, 100, 16}, {&banded, 40, 16},      {&banded, 41, 16 * 12 / 16}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.height);
    const CodeRangeJudgement judgement = JudgeCodeRange(*c.image, {0, 0, 41, c.height}, CodeRowSearch::Contiguous);
    EXPECT_FALSE(judgement.holdsCode);
    EXPECT_EQ(judgement.meanLongestRun, c.meanLongestRun);
  }
}

// Rows that change colour once at most stay out of the histogram of colour changes, but the share of rows near its
// peak is still taken of all the rows: with two blank rows among five rows of short runs that share is 5 in 7, too
// little to outweigh their runs of four pixels, each longer than three tenths of the 13 pixels scanned.
TEST(JudgeCodeRange, SharesTheCommonNumberOfColourChangesAmongAllRows) {
  const std::vector<int> shortRuns = {4, 1, 1};
  const struct {
    int blankRows;
    bool holdsCode;
  } kCases[] = {{1, false}, {2, false}, {3, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.blankRows << " blank rows");
    std::vector<std::vector<int>> rows(4, shortRuns);
    rows.resize(4 + c.blankRows);
    rows.push_back(shortRuns);
    const QVMatrix image = RowsOfRuns(rows, false);
    EXPECT_EQ(JudgeCodeRange(image, image.Bounds(), CodeRowSearch::Outermost).holdsCode, c.holdsCode);
  }
}

// A code amid blank paper is cut out with a margin of a quarter of its judged height above and below, and a tenth of
// its judged width on either side. A strip of the pattern below it joins it when the rectangle is known to hold one
// thing, and else only while each row of the blank band between them sees ink in itself or in one of the three rows
// below it spaced a twentieth of the rectangle apart.
TEST(JudgeCodeRange, TightensTheRectangleAroundTheCode) {
  constexpr auto kOutermost = CodeRowSearch::Outermost;
  constexpr auto kContiguous = CodeRowSearch::Contiguous;
  const QVMatrix code = Checkerboard(100, 100, 5);
  // Columns 48 to 152 (one sampled column beyond the ink); the code's scanned rows 52 to 148, every fourth.
  const QVRect alone{48 - 10, 52 - 24, 152 + 10 - 38 + 1, 148 + 24 - 28 + 1};
  const struct {
    int strip;  // first row of a strip eight rows high, two of them scanned; 0 for none
    CodeRowSearch search;
    QVRect range;
  } kCases[] = {
      {0, kOutermost, alone},
      {0, kContiguous, alone},
      {176, kOutermost, {38, 52 - 32, 125, 199 - 20 + 1}},  // six blank scanned rows between them
      {176, kContiguous, {38, 52 - 32, 125, 199 - 20 + 1}},
      {180, kOutermost, {38, 52 - 33, 125, 199 - 19 + 1}},  // seven
      {180, kContiguous, alone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "strip from row " << c.strip << ", " << (c.search == kOutermost));
    QVMatrix image(200, 200);
    for (int y = 0; y < 100; ++y) std::copy_n(code.ptr(y), 100, image.ptr(50 + y) + 50);
    for (int y = 0; c.strip > 0 && y < 8; ++y) std::copy_n(code.ptr(y), 100, image.ptr(c.strip + y) + 50);
    const CodeRangeJudgement judgement = JudgeCodeRange(image, image.Bounds(), c.search);
    ASSERT_TRUE(judgement.holdsCode);
    EXPECT_EQ(judgement.range, c.range);
  }

  // A sampled column with a tenth of the ink of the code's columns (50 pixels) belongs to it; one with less does not.
  QVMatrix image(200, 200);
  for (int y = 0; y < 100; ++y) std::copy_n(code.ptr(y), 100, image.ptr(50 + y) + 50);
  for (int y = 60; y < 65; ++y) image.ptr(y)[156] = kInk;
  for (int y = 60; y < 64; ++y) image.ptr(y)[160] = kInk;
  const CodeRangeJudgement judgement = JudgeCodeRange(image, image.Bounds(), kContiguous);
  ASSERT_TRUE(judgement.holdsCode);
  EXPECT_EQ(judgement.range, (QVRect{48 - 11, alone.y, 160 + 11 - 37 + 1, alone.height}));
}

// Only a code whose shorter side is above 500 pixels and whose longer side is below four times that is measured: its
// level is its most frequent run length above eleven pixels, in tens, rounded, unless short runs make half the runs.
TEST(JudgeCodeRange, EstimatesHowFarALargeCodeCouldBeScaledDown) {
  const struct {
    int rows;
    int cols;
    int module;
    int scaleLevel;
  } kCases[] = {
      {601, 601, 20, 2}, {500, 501, 20, 1}, {501, 501, 20, 2}, {601, 2404, 20, 1}, {601, 2400, 20, 2},
      {601, 601, 30, 3}, {601, 601, 16, 2}, {601, 601, 15, 1}, {601, 601, 11, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << ", modules of " << c.module);
    const QVMatrix image = Checkerboard(c.rows, c.cols, c.module);
    const CodeRangeJudgement judgement = JudgeCodeRange(image, image.Bounds(), CodeRowSearch::Contiguous);
    ASSERT_TRUE(judgement.holdsCode);
    EXPECT_EQ(judgement.range, image.Bounds());
    EXPECT_EQ(judgement.scaleLevel, c.scaleLevel);
  }

  // Bands of rows, one of 20-pixel modules and one of another pattern in turn. Modules of 11 pixels are runs more
  // frequent than those of 20 but not above eleven pixels long; runs of one pixel are most of the runs.
  const struct {
    int module;  // of the other bands; 1 for a colour change at every pixel
    int scaleLevel;
  } kBands[] = {{11, 2}, {1, 1}};
  for (const auto& band : kBands) {
    SCOPED_TRACE(testing::Message() << "bands of " << band.module << "-pixel modules");
    QVMatrix banded = Checkerboard(601, 601, 20);
    const QVMatrix other = Checkerboard(601, 601, band.module);
    for (int y = 0; y < banded.GetRows(); ++y) {
      if (y / 40 % 2 == 0) std::copy_n(other.ptr(y), other.GetCols(), banded.ptr(y));
    }
    const CodeRangeJudgement judgement = JudgeCodeRange(banded, banded.Bounds(), CodeRowSearch::Contiguous);
    ASSERT_TRUE(judgement.holdsCode);
    EXPECT_EQ(judgement.scaleLevel, band.scaleLevel);
  }

  // Rows of runs of 20 and of 5 pixels in turn: short runs that make exactly half the runs leave the level at 1.
  for (const auto& [shortRuns, scaleLevel] : {std::pair{16, 1}, {15, 2}}) {
    std::vector<int> row;
    for (int i = 0; i < 16; ++i) row.push_back(20);
    for (int i = 0; i < shortRuns; ++i) row.insert(row.begin() + 2 * i + 1, 5);
    const QVMatrix image = RowsOfRuns(std::vector(600, row), true, 601);
    const CodeRangeJudgement judgement = JudgeCodeRange(image, image.Bounds(), CodeRowSearch::Contiguous);
    ASSERT_TRUE(judgement.holdsCode) << shortRuns;
    EXPECT_EQ(judgement.scaleLevel, scaleLevel) << shortRuns;
  }

  const test::Picture drawn = test::DrawSymbol({BARCODE_DATAMATRIX, "Bay 12, shelf 4, bin 7"}, 30);
  const QVMatrix binary = test::Binary(drawn);
  const QVRect symbol = QVRect::FromCorners(drawn.corners[0], drawn.corners[2]);
  const CodeRangeJudgement code = JudgeCodeRange(binary, symbol, CodeRowSearch::Contiguous);
  ASSERT_TRUE(code.holdsCode);
  EXPECT_EQ(code.scaleLevel, 3);
}

// Every region is logged with what the judgement made of it: the bars, which are no matrix code, come first.
TEST(LocateByStatistics, LogsEachRegionWithItsScaleLevel) {
  const QVMatrix picture = test::DataMatrixBesideBars("Bay 12");
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 9\nMode=2\nDirectory=" + logs + "\n"));
  const test::Readings readings = test::Read(picture, {.localizationModes = R"({"Mode": "LM_STATISTICS"})"});
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  EXPECT_THAT(test::TextsOf(readings), testing::ElementsAre("Bay 12"));
  std::ifstream file(logs + "/log.txt");
  const std::string log(std::istreambuf_iterator<char>(file), {});
  EXPECT_THAT(log, testing::HasSubstr("Statistic Suspected CodeRegion Count 2\n"));
  for (const char* region : {"0", "1"}) {
    EXPECT_THAT(log, testing::ContainsRegex(std::string("blackblock_idx ") + region +
                                            " judge code range x:[0-9]+, y:[0-9]+, w:[0-9]+, h:[0-9]+, "
                                            "moreScaleLevel:1\n"));
  }
}

}  // namespace
}  // namespace quorvex::qcr
