#include "bounds/pdf417/pdf417_side_search.h"

#include <gtest/gtest.h>

#include "bounds/quad_measures.h"
#include "platform/core/sequences.h"
#include "support/run_lists.h"

namespace quorvex::qcr {
namespace {

constexpr int kMargin = 10;
const std::vector<int> kStart = {8, 1, 1, 1, 1, 1, 1, 3};
const std::vector<int> kStop = {7, 1, 1, 3, 1, 1, 1, 2, 1};  // left to right
const std::vector<int> kData = {2, 2, 1, 3, 1, 1, 3, 4, 1, 2, 2, 1, 1, 3, 1, 2};

std::vector<int> Scaled(const std::vector<int>& modules, int module) {
  std::vector<int> widths;
  for (int width : modules) widths.push_back(width * module);
  return widths;
}

std::vector<int> Joined(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

struct Band {
  int top;
  int height;
};

// Bars of these pixel widths, from ink, left to right, over bands of rows of an area `height` pixels high (all of it
// when no band is given); the area is the bars' outline cut `shortBy` pixels short of their right end.
struct Bars {
  Bars(const std::vector<int>& widths, int height, std::vector<Band> bands = {}, int shortBy = 0)
      : image(height + 2 * kMargin, Sum(widths) + 2 * kMargin) {
    if (bands.empty()) bands.push_back({0, height});
    int x = kMargin;
    for (size_t i = 0; i < widths.size(); ++i) {
      for (const Band& band : bands) {
        if (i % 2 == 0) image.Fill({x, kMargin + band.top, widths[i], band.height}, kInk);
      }
      x += widths[i];
    }
    const int right = x - 1 - shortBy;
    const int bottom = kMargin + height - 1;
    quad = QV_Quad({kMargin, kMargin}, {right, kMargin}, {right, bottom}, {kMargin, bottom});
  }

  std::optional<PDF417PatternResult> Search(bool secondEnd, bool expected = false) const {
    PDF417ProbeMode mode{.checkNarrowModules = false};
    return SearchPDF417Patterns(image, QuadStartingAt(quad, secondEnd ? 2 : 0), expected, secondEnd, mode);
  }

  QVMatrix image;
  QV_Quad quad;
};

TEST(PDF417SideSearch, FindsTheStartPatternAtTheFirstEndAndTheStopPatternAtTheSecond) {
  const Bars bars(Scaled(Joined({kStart, kData, kStop}), 3), 60);
  const int length = bars.quad.GetEdge(0).GetPixelLength();
  const auto first = bars.Search(false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->guard, PDF417Guard::Start);
  EXPECT_EQ(first->start, 0);
  EXPECT_EQ(first->end, 24);
  EXPECT_FLOAT_EQ(first->meanModuleSize, 3);
  EXPECT_EQ(first->firstPoint.x, kMargin);
  EXPECT_EQ(first->lastPoint.x, kMargin + 17 * 3 - 1);
  EXPECT_FALSE(first->reversed);
  // Lines 3 pixels in from the top and bottom of an edge 59 pixels long.
  EXPECT_EQ(first->score, 53 * 100 / 59);
  const auto second = bars.Search(true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->guard, PDF417Guard::Stop);
  // The wide bar lies 11 to 18 modules from the second end; the range is mirrored to run from the first.
  EXPECT_EQ(second->start, length - 1 - 18 * 3);
  EXPECT_EQ(second->end, length - 1 - 11 * 3);
  EXPECT_EQ(second->lastPoint.x, kMargin + length - 18 * 3);
  EXPECT_FALSE(second->reversed);
  EXPECT_EQ(second->score, first->score);
}

// The bars of a symbol of this module size; its start bar split `splitAt` pixels from its left by a one-pixel gap.
std::vector<int> Symbol(int module, int splitAt = 0) {
  std::vector<int> widths = Scaled(Joined({kStart, kData, kStop}), module);
  if (splitAt > 0) {
    widths.front() -= splitAt + 1;
    widths.insert(widths.begin(), {splitAt, 1});
  }
  return widths;
}

// `bars` of module 3 whose wide start bar, over a band of rows, begins `by` pixels later and runs on over the space
// after it.
Bars WithStartBarMoved(Bars bars, Band band, int by) {
  constexpr int kModule = 3;
  bars.image.Fill({kMargin, kMargin + band.top, by, band.height}, kPaper);
  bars.image.Fill({kMargin + 8 * kModule, kMargin + band.top, kModule, band.height}, kInk);
  return bars;
}

// Lines 0 to 4 of an area 60 pixels high lie about 3, 16, 30, 43 and 56 pixels below its top.
TEST(PDF417SideSearch, TakesAPatternSeenOnEnoughLines) {
  const struct {
    const char* name;
    Bars bars;
    bool found;
  } kCases[] = {
      {"two lines of module 3, ink between", Bars(Symbol(3), 60, {{0, 20}}), true},
      {"two lines of module 2", Bars(Symbol(2), 60, {{0, 20}}), false},
      {"two lines of module 3, blank between", Bars(Symbol(3), 60, {{0, 5}, {14, 4}}), false},
      // Lines 0 and 2: the five lines between them step 4 whole pixels at a time from line 0.
      {"two lines of module 3, ink on the lines stepped from the first",
       Bars(Symbol(3), 60, {{3, 1}, {7, 1}, {11, 1}, {15, 1}, {29, 2}}), true},
      // The lines between lines 0 and 1 meet a bar long enough, but more than two modules from their start.
      {"two lines of module 3, the bar between them 7 pixels in",
       WithStartBarMoved(Bars(Symbol(3), 60, {{0, 20}}), {5, 10}, 7), false},
      // In an area 55 pixels high lines 0 and 1 lie 12 pixels apart, so six lines are laid between them, stepping
      // 12 / 7 from whole pixel to whole pixel: one pixel each, of which three must meet the bar.
      {"two lines 12 pixels apart, ink on every other line between",
       Bars(Symbol(3), 55, {{3, 1}, {4, 1}, {6, 1}, {8, 1}, {15, 1}}), true},
      {"two lines 12 pixels apart, ink on two lines between", Bars(Symbol(3), 55, {{3, 1}, {4, 1}, {6, 1}, {15, 1}}),
       false},
      {"an area short of all but four runs", Bars(Symbol(3), 60, {}, Sum(Symbol(3)) - 11 * 3), true},
      {"a wide bar of 16 pixels split by a thin gap", Bars(Symbol(2, 7), 60), false},
      // Ink down to row 34 only: lines 0 to 2 see the split bar, and of the three lines across it (rows 15, 30 and 44)
      // two meet the gap, which is enough to take the pieces for bars of their own.
      {"a split wide bar of 16 pixels whose gap two cross lines meet", Bars(Symbol(2, 7), 60, {{0, 35}}), false},
      {"a wide bar of 24 pixels split by a thin gap", Bars(Symbol(3, 11), 60), true},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.bars.Search(false).has_value(), c.found) << c.name;
}

// Lines 0 to 4 of an area 60 pixels high lie about 3, 16, 30, 43 and 56 pixels below its top; when the area is
// expected to be PDF417 and only line 0 shows the pattern, four more lines are laid 4, 5, 7 and 8 twelfths of the
// height below it, about 23, 28, 37 and 42 pixels down. The bands meet line 0 and the first and third of those.
TEST(PDF417SideSearch, LooksForAPatternSeenOnOneLineOnMoreLinesWhenTheAreaIsExpectedToBePdf417) {
  const Bars bars(Symbol(3), 60, {{0, 6}, {21, 3}, {36, 3}});
  EXPECT_FALSE(bars.Search(false, false));
  const auto found = bars.Search(false, true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->guard, PDF417Guard::Start);
  // The score spans the lines the pattern was seen on, from line 0 to the third extra line.
  EXPECT_EQ(found->score, (37 - 3) * 100 / 59);
}

// Bridging one-pixel gaps would swallow the spaces of modules this narrow, so the lines are then probed without. A
// line of ink just above the middle line makes every one-pixel space there a gap that a probe can bridge.
TEST(PDF417SideSearch, TellsNarrowModulesOnTheMiddleLine) {
  for (const auto& [module, narrow] : {std::pair(1, true), {3, false}}) {
    Bars bars(Symbol(module), 60);
    const QVPoint middle = RowAcross(bars.quad, 0.5f).Start();
    bars.image.Fill({kMargin, middle.y - 1, Sum(Symbol(module)), 1}, kInk);
    PDF417ProbeMode mode;
    SearchPDF417Patterns(bars.image, bars.quad, false, false, mode);
    EXPECT_FALSE(mode.checkNarrowModules) << module;
    EXPECT_EQ(mode.narrowModules, narrow) << module;
  }
}

// A quiet zone of 40 pixels, then the pattern's runs.
TEST(PDF417Patterns, ScoresTheElementsOfAPatternWithinItsBounds) {
  const struct {
    const char* name;
    std::vector<int> widths;
    PDF417Guard guard;
    bool pieced;
    int found;
  } kCases[] = {
      // Module 9.8: two elements out of bounds score 90, which is enough; module 10.2: three score 80.
      {"start, a narrow space and the wide space off",
       {40, 80, 17, 10, 10, 10, 10, 10, 20},
       PDF417Guard::Start,
       false,
       1},
      {"start, two narrow spaces and the wide space off",
       {40, 80, 17, 10, 17, 10, 10, 10, 20},
       PDF417Guard::Start,
       false,
       0},
      // Module 4.6 to 4.8: the wide bar may exceed its nominal width by 15% and the tolerance, rounded up.
      // Module 2.3 with the wide space too wide: spaces of 1 and 4 pixels cost 20 and fail, of 1 and 3 cost 10.
      {"start, narrow spaces four times apart", {40, 16, 1, 2, 1, 2, 4, 2, 12}, PDF417Guard::Start, false, 0},
      {"start, narrow spaces three times apart", {40, 16, 1, 2, 1, 2, 3, 2, 12}, PDF417Guard::Start, false, 1},
      {"stop, a wide bar of 41 pixels", {40, 4, 8, 4, 4, 4, 12, 4, 4, 41}, PDF417Guard::Stop, false, 1},
      {"stop, a wide bar of 42 pixels", {40, 4, 8, 4, 4, 4, 12, 4, 4, 42}, PDF417Guard::Stop, false, 0},
      // A stop pattern scores at most 120: two narrow elements out of bounds leave 100, which is enough, three 90.
      {"stop, two narrow elements off", {40, 20, 20, 20, 10, 10, 30, 10, 10, 70}, PDF417Guard::Stop, false, 1},
      {"stop, three narrow elements off", {40, 20, 20, 20, 20, 10, 30, 10, 10, 70}, PDF417Guard::Stop, false, 0},
      // Module 4: a wide bar gathered from two pieces and a gap of half its width, or of 60%.
      {"start, a wide bar pieced around a gap of 15 in 30",
       {40, 7, 15, 8, 4, 4, 4, 4, 4, 4, 12},
       PDF417Guard::Start,
       true,
       1},
      {"start, a wide bar pieced around a gap of 18 in 30",
       {40, 6, 18, 6, 4, 4, 4, 4, 4, 4, 12},
       PDF417Guard::Start,
       true,
       0},
  };
  for (const auto& c : kCases) {
    const auto runs = RunsAlong(c.widths, kPaper);
    const auto found = FindPDF417Patterns(runs);
    EXPECT_EQ(std::ranges::count_if(found, [&](const auto& p) { return p.guard == c.guard && p.pieced == c.pieced; }),
              c.found)
        << c.name;
  }
}

TEST(PDF417Patterns, GivesAPiecedWideBarFromItsFirstPieceToTheEndOfItsLast) {
  const auto runs = RunsAlong({40, 7, 15, 8, 4, 4, 4, 4, 4, 4, 12}, kPaper);
  const auto found = FindPDF417Patterns(runs);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].pieced);
  EXPECT_EQ(found[0].start, 40);
  EXPECT_EQ(found[0].end, 69);  // the offset of the last piece's last pixel
  EXPECT_EQ(found[0].moduleSize, 4.0f);
  EXPECT_EQ(found[0].firstPoint, QVPoint(62, 0));
  EXPECT_EQ(found[0].lastPoint, QVPoint(105, 0));
}

}  // namespace
}  // namespace quorvex::qcr
