/*
 * Checks the judgement whether the bars of a run list, and in some modes its gaps, are of one
 * width. One test takes the runs from a line probed across an image; the others write them as
 * plain widths through InkFirst. The table places cases just on either side of a limit, so
 * changing a limit in the judgement shows up in a named row. The last part checks the score
 * itself, not only the verdict.
 */
#include "platform/analysis/uniform_bars.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvex {
namespace {

// One track of a two-track pharmacode, along a line that begins just before its first bar.
TEST(UniformBars, ASliverAtTheEndOfTheLineIsNoNarrowSpace) {
  // The bars leave gaps of 8 and 72 pixels, a ratio of 9. The single background pixel at x = 0
  // would make it 72 if it counted as the narrowest gap, beyond the ratio of 30 at which gaps are
  // refused.
  QVMatrix image(1, 120);
  for (const int x : {1, 17, 97}) image.Fill({x, 0, 8, 1}, kInk);
  const QV_BinaryImageProbeLine line(image, QVPoint(0, 0), QVPoint(119, 0));
  EXPECT_TRUE(JudgeUniformBarRuns(line.GetSegmentInfoVector(), true, UniformityMode::IgnoreSpaces).uniform);
}

// Runs of ink and background by turns, ink first.
std::vector<SegmentInfo> InkFirst(std::initializer_list<int> widths) {
  std::vector<SegmentInfo> runs;
  // The colour is taken from the size before the run is added, so runs 0, 2, 4 and so on are ink.
  for (const int width : widths) runs.push_back({.length = width, .color = runs.size() % 2 == 0 ? kInk : kPaper});
  return runs;
}

TEST(UniformBars, BarsAndGapsOfOneWidth) {
  constexpr auto kBoth = UniformityMode::ScoreBoth;
  constexpr auto kBars = UniformityMode::IgnoreSpaces;
  // Evenness is the mean, over the bars, of the smaller of width and mean width divided by the
  // larger. Bars of 4, 6, 8, 8, 8 have the mean 6.8 and give (4 / 6.8 + 6 / 6.8 + 3 * 6.8 / 8) / 5
  // = 0.8041, the value held against the bound in the last rows.
  const struct {
    const char* what;
    std::vector<SegmentInfo> runs;
    // Without this flag two bars are too few, while three are enough, as the row with gaps 30
    // times apart shows.
    bool allowFewBars;
    UniformityMode mode;
    bool uniform;
  } kCases[] = {
      {"even", InkFirst({4, 4, 4, 4, 4, 4, 4, 4, 4}), false, kBoth, true},
      {"two bars", InkFirst({4, 4, 4}), false, kBoth, false},
      {"two bars allowed", InkFirst({4, 4, 4}), true, kBoth, true},
      {"two one-pixel bars of six are specks", InkFirst({4, 4, 4, 4, 4, 4, 4, 4, 1, 4, 1}), false, kBoth, true},
      {"three of seven are bars", InkFirst({4, 4, 4, 4, 4, 4, 4, 4, 1, 4, 1, 4, 1}), false, kBoth, false},
      {"hairlines far apart", InkFirst({1, 4, 1, 4, 1, 4, 1, 4, 1}), false, kBoth, false},
      {"gaps 30 times apart", InkFirst({4, 1, 4, 30, 4}), false, kBars, true},
      {"gaps 31 times apart", InkFirst({4, 1, 4, 31, 4}), false, kBars, false},
      // The widest gap is also held against the mean bar: 30 times 2 pixels, whatever the narrowest gap.
      {"a gap 30 mean bars wide", InkFirst({2, 3, 2, 60, 2}), false, kBars, true},
      {"a gap over 30 mean bars wide", InkFirst({2, 3, 2, 61, 2}), false, kBars, false},
      {"five bars do not excuse it", InkFirst({4, 1, 4, 31, 4, 1, 4, 31, 4}), false, kBars, false},
      {"nor do six", InkFirst({4, 1, 4, 31, 4, 1, 4, 31, 4, 1, 4}), false, kBars, false},
      {"seven bars do", InkFirst({4, 1, 4, 31, 4, 1, 4, 31, 4, 1, 4, 31, 4}), false, kBars, true},
      {"uneven gaps", InkFirst({4, 3, 4, 5, 4, 3, 4, 5, 4}), false, kBoth, false},
      {"uneven gaps, bars alone", InkFirst({4, 3, 4, 5, 4, 3, 4, 5, 4}), false, kBars, true},
      {"uneven bars", InkFirst({2, 4, 5, 4, 2, 4, 5, 4, 2}), false, kBars, false},
      // The bars' bound, 0.85 - 0.32 / mean: 0.8041 against 0.8029 at a mean of 6.8, 0.7924 against 0.7929 at 5.6.
      {"bars just even enough", InkFirst({4, 4, 6, 4, 8, 4, 8, 4, 8}), false, kBars, true},
      {"bars just too uneven", InkFirst({4, 4, 4, 4, 6, 4, 7, 4, 7}), false, kBars, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(JudgeUniformBarRuns(c.runs, c.allowFewBars, c.mode).uniform, c.uniform) << c.what;
  }

  const std::vector<SegmentInfo> runs = InkFirst({4, 4, 4, 4, 4, 4, 4, 5, 4});
  // The gaps 4, 4, 4, 5 have the mean 4.25; three score 4 / 4.25 and one 4.25 / 5, on average
  // 0.918. The bars are all 4 wide and score 1, so both together give about 0.959.
  const float gaps = (3 * 4 / 4.25f + 4.25f / 5) / 4;
  EXPECT_NEAR(JudgeUniformBarRuns(runs, false, kBoth).score, (1 + gaps) / 2, 1e-5);
  EXPECT_NEAR(JudgeUniformBarRuns(runs, false, UniformityMode::ScoreBars).score, 1, 1e-5);
}

}  // namespace
}  // namespace quorvex
