#include "localization/code_range.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/log.h"
#include "support/reading.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

namespace quorvex::qcr {
namespace {

// A picture 41 pixels wide, so that the judged rows are 41 wide, with one row for each list of run lengths and a
// blank row below (the last row is never judged). The runs start at the second pixel, one pixel apart; every row ends
// in a bar from pixel 36 on, which adds a colour change but no run.
QVMatrix RowsOfRuns(const std::vector<std::vector<int>>& rows, bool endInBar = true) {
  constexpr int kWidth = 41;
  QVMatrix image(static_cast<int>(rows.size()) + 1, kWidth);
  for (int y = 0; y < std::ssize(rows); ++y) {
    int x = 1;
    for (const int run : rows[y]) {
      std::fill_n(image.ptr(y) + x, run, kInk);
      x += run + 1;
    }
    if (endInBar) std::fill_n(image.ptr(y) + 36, kWidth - 36, kInk);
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

  const test::Picture drawn = test::DrawSymbol({BARCODE_DATAMATRIX, "Bay 12, shelf 4, bin 7"}, 30);
  const QVMatrix binary = test::Binary(drawn);
  const QVRect symbol = QVRect::FromCorners(drawn.corners[0], drawn.corners[2]);
  const CodeRangeJudgement code = JudgeCodeRange(binary, symbol, CodeRowSearch::Contiguous);
  ASSERT_TRUE(code.holdsCode);
  EXPECT_EQ(code.scaleLevel, 3);
}

// Every region is logged with what the judgement made of it: the bars, which are no matrix code, come first.
TEST(LocateByStatistics, LogsEachRegionWithItsScaleLevel) {
  const QVMatrix symbol = test::DrawSymbol({BARCODE_DATAMATRIX, "Bay 12"}, 6).gray;
  QVMatrix picture(symbol.GetRows(), 2 * symbol.GetCols(), 255);
  for (int y = 0; y < symbol.GetRows(); ++y) {
    std::copy_n(symbol.ptr(y), symbol.GetCols(), picture.ptr(y));
    for (int bar = 0; bar < 2 && y >= 30 && y < 130; ++bar)
      std::fill_n(picture.ptr(y) + symbol.GetCols() + 20 + 36 * bar, 24, 0);
  }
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
