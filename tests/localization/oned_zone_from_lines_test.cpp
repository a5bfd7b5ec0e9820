#include "localization/oned_zone_from_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <numeric>

#include "platform/imaging/matrix.h"
#include "quorvex/barcode_format.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

TEST(RunSegmentsFromWidths, MeasureAgainstTheNarrowestWidths) {
  const struct {
    std::vector<int> widths;
    std::vector<int> relative;
    std::vector<int> relativeStarts;
  } kCases[] = {
      {{10, 10, 10, 10, 10}, {10, 10, 10, 10, 10}, {0, 10, 20, 30, 40}},
      {{4, 12, 4, 4, 8, 4, 4}, {10, 30, 10, 10, 20, 10, 10}, {0, 10, 40, 50, 60, 80, 90}},
      // Ten widths: the two smallest (2, 4) average 3, the third smallest is 6, so the narrow module is 4.5.
      {{20, 2, 18, 4, 16, 6, 14, 8, 12, 10},
       {44, 4, 40, 8, 35, 13, 31, 17, 26, 22},
       {0, 44, 48, 88, 97, 133, 146, 177, 195, 222}},
  };
  for (const auto& c : kCases) {
    std::vector<OnedRun> runs;
    int position = 0;
    MakeRunSegmentsFromWidths(c.widths, runs, position, false);
    ASSERT_EQ(runs.size(), c.widths.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].normalizedLength, c.relative[i]) << i;
      EXPECT_EQ(runs[i].normalizedStart, c.relativeStarts[i]) << i;
      EXPECT_EQ(runs[i].color, i % 2 == 0 ? kInk : kPaper) << i;
    }
    EXPECT_EQ(position, std::accumulate(c.widths.begin(), c.widths.end(), 0));
  }
  std::vector<OnedRun> runs;
  int position = 5;
  MakeRunSegmentsFromWidths(std::vector{3, 3}, runs, position, true);
  EXPECT_EQ(runs.front().color, kPaper);
  EXPECT_EQ(runs.front().startOffset, 5);
  EXPECT_EQ(position, 11);
}

TEST(OnedZoneFromLines, TakesConfidentReadingsOrFairOnesThatCoverTheRuns) {
  const struct {
    int confidence;
    size_t runCount;
    size_t widthCount;
    bool accepted;
  } kCases[] = {
      {60, 40, 0, true},  {59, 40, 34, false}, {45, 40, 35, true}, {45, 40, 34, false},
      {30, 40, 35, true}, {29, 40, 40, false}, {45, 4, 4, false},  {60, 4, 0, true},
  };
  for (const auto& c : kCases) {
    codec::Result result;
    result.confidence = c.confidence;
    result.elementWidths.assign(c.widthCount, 1);
    EXPECT_EQ(IsOnedZoneReadingAccepted(result, c.runCount), c.accepted)
        << c.confidence << " over " << c.runCount << " runs with " << c.widthCount << " widths";
  }
}

// One vertical line at each edge of a bar, `unit` apart a module, from x = left; bars from y = top to y = bottom.
struct DrawnBars {
  std::vector<int> widths;
  std::vector<QV_ContourLine> lines;
  std::vector<int> indices;
};

DrawnBars DrawBars(const std::vector<int>& modules, int unit, int left, int top, int bottom) {
  DrawnBars drawn;
  int x = left;
  drawn.lines.emplace_back(QVPoint{x, top}, QVPoint{x, bottom});
  for (const int width : modules) {
    x += width * unit;
    drawn.widths.push_back(width * unit);
    drawn.lines.emplace_back(QVPoint{x, top}, QVPoint{x, bottom});
  }
  for (int i = 0; i < std::ssize(drawn.lines); ++i) drawn.indices.push_back(i);
  return drawn;
}

TEST(OnedZoneFromLines, ReadsTheWidthsAndTakesTheCornersFromTheBoundingLines) {
  const std::string text = "Crate 0042";
  const std::vector<int> symbol = test::WidthsOf(BARCODE_CODE128, text);
  constexpr int kUnit = 7;
  // A stray bar before the symbol: the reading starts at the third line, counted from whichever end it is read.
  std::vector<int> withStray{1, 12};
  withStray.insert(withStray.end(), symbol.begin(), symbol.end());
  for (const auto& [modules, left] : {std::pair{symbol, 100}, std::pair{withStray, 100 + 13 * kUnit}}) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "symbol from " << left << (reversed ? ", widths reversed" : ""));
      DrawnBars drawn = DrawBars(modules, kUnit, 100, 40, 400);
      if (reversed) std::ranges::reverse(drawn.widths), std::ranges::reverse(drawn.indices);
      const std::vector<int> given = drawn.widths;
      const auto result = DecodeOnedZoneFromLines(BF_CODE_128, {}, drawn.widths, drawn.lines, drawn.indices);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text, text);
      const int right = drawn.lines.back().Start().x;
      std::vector<QVPoint> corners;
      for (int k = 0; k < 4; ++k)
        corners.push_back({static_cast<int>(result->points[k].x), static_cast<int>(result->points[k].y)});
      EXPECT_THAT(corners, testing::UnorderedElementsAre(QVPoint{left, 40}, QVPoint{right, 40}, QVPoint{right, 400},
                                                         QVPoint{left, 400}));
      // The first corner starts the symbol where it is read from, whichever order the widths came in.
      EXPECT_EQ(corners[0].x, left);
      EXPECT_EQ(result->width, right - left);
      EXPECT_EQ(result->height, 360);
      // The widths are left in the order in which they were read.
      EXPECT_EQ(drawn.widths == given, !reversed);
    }
  }
}

// The corners follow the bounding lines' own directions: an end line within 5 degrees of the start line is turned
// round, and the start line's first point leads only while the axis' normal lies within 5 degrees of that line. The
// width and height are the truncated lengths from the first corner to the second and to the fourth, and the angle is
// that of the first corner towards the second.
TEST(OnedZoneFromLines, OrdersTheCornersByTheBoundingLinesDirections) {
  const std::vector<int> symbol = test::WidthsOf(BARCODE_CODE128, "Crate 0042");
  constexpr int kUnit = 7;
  DrawnBars drawn = DrawBars(symbol, kUnit, 100, 40, 400);
  const int r = drawn.lines.back().Start().x;
  ASSERT_EQ(r, 1038);
  const struct {
    const char* what;
    QV_ContourLine start, end;
    std::array<QVPoint, 4> corners;
    int width, height, angle;
  } kCases[] = {
      {"end line 4 degrees off is turned round",
       {{100, 40}, {100, 400}},
       {{r, 40}, {r - 25, 400}},
       {QVPoint(100, 40), QVPoint(r, 40), QVPoint(r - 25, 400), QVPoint(100, 400)},
       r - 100,
       360,
       0},
      {"start line 5 degrees off the normal leads with its second point",
       {{100, 40}, {68, 400}},
       {{r, 40}, {r, 400}},
       {QVPoint(68, 400), QVPoint(r, 40), QVPoint(r, 400), QVPoint(100, 40)},
       1034,  // 1034.65 from (68, 400) to (1038, 40), truncated
       361,
       340},  // 20.4 degrees above the x axis
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<int> widths = drawn.widths;
    std::vector<QV_ContourLine> lines = drawn.lines;
    lines.front() = c.start;
    lines.back() = c.end;
    const auto result = DecodeOnedZoneFromLines(BF_CODE_128, {}, widths, lines, drawn.indices);
    ASSERT_TRUE(result);
    ASSERT_EQ(widths, drawn.widths);  // read as given, so no corners are exchanged
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(QVPoint(static_cast<int>(result->points[k].x), static_cast<int>(result->points[k].y)), c.corners[k])
          << k;
    EXPECT_EQ(std::tie(result->width, result->height, result->angle), std::tie(c.width, c.height, c.angle));
  }
}

// With two lines a run, each run between a line of its own at either edge, the reading ends at the first line of the
// run after its last one: the line that stands at twice the last run's position, plus two. A reading that starts past
// the first run starts at that run's own first line, twice its position, not at the line that stands at its position.
TEST(OnedZoneFromLines, TakesTheEndLineAfterTheLastRunWhenEachRunHasTwoLines) {
  const std::string text = "Crate 0042";
  const std::vector<int> symbol = test::WidthsOf(BARCODE_CODE128, text);
  constexpr int kUnit = 7;
  for (const bool strayBefore : {false, true}) {
    SCOPED_TRACE(strayBefore ? "a stray bar before the symbol" : "the symbol first");
    std::vector<int> modules = strayBefore ? std::vector<int>{1, 12} : std::vector<int>{};
    const size_t firstRun = modules.size();
    modules.insert(modules.end(), symbol.begin(), symbol.end());
    modules.insert(modules.end(), {12, 1});  // a space and a stray bar after the symbol
    const DrawnBars drawn = DrawBars(modules, kUnit, 100, 40, 400);
    std::vector<QV_ContourLine> lines;
    std::vector<int> indices;
    for (size_t k = 0; k + 1 < drawn.lines.size(); ++k) {
      // A run's own end line lies a pixel inside the next run's start line.
      const QVPoint start = drawn.lines[k].Start();
      const QVPoint end = drawn.lines[k + 1].Start() - QVPoint{1, 0};
      indices.push_back(static_cast<int>(lines.size()));
      lines.emplace_back(start, QVPoint{start.x, 400});
      indices.push_back(static_cast<int>(lines.size()));
      lines.emplace_back(end, QVPoint{end.x, 400});
    }
    std::vector<int> widths = drawn.widths;
    const auto result = DecodeOnedZoneFromLines(BF_CODE_128, {}, widths, lines, indices);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, text);
    const int left = drawn.lines[firstRun].Start().x;
    const int right = drawn.lines[firstRun + symbol.size()].Start().x;
    std::vector<int> xs;
    for (int k = 0; k < 4; ++k) xs.push_back(static_cast<int>(result->points[k].x));
    EXPECT_THAT(xs, testing::UnorderedElementsAre(left, left, right, right));
  }
}

// Widths of nothing but zeros and negatives are all removed, and nothing is read. Widths that read no way round are
// left in their own order, less the zeros: the four attempts turn the list round twice.
TEST(OnedZoneFromLines, ReadsNothingFromNoWidths) {
  std::vector<int> widths{0, -3};
  const std::vector<QV_ContourLine> lines(9);
  EXPECT_FALSE(DecodeOnedZoneFromLines(BF_CODE_128, {}, widths, lines, std::vector{0, 1, 2}));
  EXPECT_TRUE(widths.empty());

  widths = {3, 0, 1, 1, 4, 2, 1, 1, 2, 5};
  EXPECT_FALSE(DecodeOnedZoneFromLines(BF_CODE_128, {}, widths, lines, std::vector{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(widths, (std::vector{3, 1, 1, 4, 2, 1, 1, 2, 5}));
}

}  // namespace
}  // namespace quorvex::qcr
