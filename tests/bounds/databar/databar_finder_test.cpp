#include "bounds/databar/databar_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "bounds/databar/databar_probe_lines.h"
#include "symbology/databar/character_value.h"

namespace quorvex::qcr {
namespace {

// Bars of 3 pixels every 6 from x = 10 to 42; five lines from x = 5 to 31 across them, the first two or three of them
// cut down to a point. A prolongation takes in the last four runs of its line and what follows to the end of the next
// run, its ends settled on run ends; its shift maps its positions onto the base line. The points get none but add
// their reach of 0 to the consensus, and half of the sets must get a line.
TEST(DataBarProbeLines, ProlongTheLinesOverTheirLastRunsAndMapThemOntoTheBaseLine) {
  QVMatrix image(20, 60);
  for (int x = 10; x <= 40; x += 6) image.Fill({x, 0, 3, 20}, kInk);
  const DataBarProber prober(image, false);
  // With three points the consensus reach is 0 and the segments shrink to points, which settle on nothing useful.
  constexpr struct {
    ProbeLineKind kind;
    int points;
    bool built;
    int from, to, shift;
  } kCases[] = {
      {ProbeLineKind::Forward, 2, true, 22, 36, 17},
      {ProbeLineKind::Backward, 2, true, 10, 18, -5},
      {ProbeLineKind::Forward, 3, false},
      {ProbeLineKind::Backward, 3, false},
  };
  for (const auto& [kind, points, built, from, to, shift] : kCases) {
    SCOPED_TRACE(testing::Message() << (kind == ProbeLineKind::Forward ? "forward, " : "backward, ") << points);
    std::vector<DataBarProbeLineSet> sets;
    for (int y = 3; y <= 15; y += 3) {
      const bool point = static_cast<int>(sets.size()) < points;
      sets.emplace_back(prober.Probe({point ? 31 : 5, y}, {31, y}));
    }
    EXPECT_EQ(BuildExtendedProbeLines(prober, sets, kind, -1.0f), built);
    if (!built) continue;
    for (size_t i = 0; i < sets.size(); ++i) {
      const auto& line = sets[i].Get(kind);
      ASSERT_EQ(line.has_value(), static_cast<int>(i) >= points) << i;
      if (!line) continue;
      const int y = 3 + 3 * static_cast<int>(i);
      EXPECT_EQ(line->probe.Start(), QVPoint(from, y));
      EXPECT_EQ(line->probe.End(), QVPoint(to, y));
      EXPECT_EQ(line->shift, shift);
    }
  }
}

// The same bars, the first of the five lines shortened to start at x = 24 or 25. From 24 it crosses four runs and, once
// prolonged by 5 pixels, five, as many as a finder has, so it gets a line; from 25 it crosses three, and four once
// prolonged, and gets none. Either way the other four lines carry the consensus.
TEST(DataBarProbeLines, ProlongOnlyALineWithTheRunsOfAFinderOnceProlonged) {
  QVMatrix image(20, 60);
  for (int x = 10; x <= 40; x += 6) image.Fill({x, 0, 3, 20}, kInk);
  const DataBarProber prober(image, false);
  for (const auto& [start, prolonged] : {std::pair(24, true), std::pair(25, false)}) {
    SCOPED_TRACE(start);
    std::vector<DataBarProbeLineSet> sets;
    for (int y = 3; y <= 15; y += 3) sets.emplace_back(prober.Probe({y == 3 ? start : 5, y}, {31, y}));
    EXPECT_TRUE(BuildExtendedProbeLines(prober, sets, ProbeLineKind::Forward, -1.0f));
    EXPECT_EQ(sets[0].Get(ProbeLineKind::Forward).has_value(), prolonged);
    for (size_t i = 1; i < sets.size(); ++i) EXPECT_TRUE(sets[i].Get(ProbeLineKind::Forward).has_value()) << i;
  }
}

// Lines from x = 5 to 31 across bars of 3 pixels every 6 from x = 10, the bars of each line's row shifted right by
// its own offset; with `blankLength`, two more lines of that length on blank rows, which get no prolongation but add
// their reaches to the consensus. Gives the start and end x of each prolonged line, -1 for a set without one.
struct Prolonged {
  bool built;
  std::vector<std::pair<int, int>> ends;
};

Prolonged ProlongForward(std::span<const int> offsets, int blankLength, float module) {
  QVMatrix image(40, 70);
  const DataBarProber prober(image, false);
  std::vector<DataBarProbeLineSet> sets;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const int y = 2 + 3 * static_cast<int>(i);
    for (int x = 10 + offsets[i]; x <= 46; x += 6) image.Fill({x, y - 1, 3, 3}, kInk);
    sets.emplace_back(prober.Probe({5, y}, {31, y}));
  }
  if (blankLength > 0) {
    for (const int y : {32, 36}) sets.emplace_back(prober.Probe({5, y}, {5 + blankLength, y}));
  }
  Prolonged prolonged{BuildExtendedProbeLines(prober, sets, ProbeLineKind::Forward, module), {}};
  for (const DataBarProbeLineSet& set : sets) {
    const auto& line = set.Get(ProbeLineKind::Forward);
    prolonged.ends.emplace_back(line ? line->probe.Start().x : -1, line ? line->probe.End().x : -1);
  }
  return prolonged;
}

// Reaches within the tolerance (5 pixels with the module unmeasured, twice a module of 3) are averaged into the
// consensus, which moves the start back into the base line; of two groups as large the first one's mean is taken. An
// end off the colour of most ends goes to the nearer run of it, the further side on a tie; on a tie of the colours the
// ends go to ink. Half of the sets, 2 of 4, must get a line.
TEST(DataBarProbeLines, SettleThePartsOfEachProlongationByTheConsensus) {
  using Ends = std::vector<std::pair<int, int>>;
  const struct {
    std::vector<int> offsets;
    int blankLength;
    float module;
    Ends ends;
  } kCases[] = {
      {{0, 0, 0}, 14, -1.0f, {{19, 36}, {19, 36}, {19, 36}, {-1, -1}, {-1, -1}}},
      {{0, 0, 0}, 15, -1.0f, {{22, 36}, {22, 36}, {22, 36}, {-1, -1}, {-1, -1}}},
      {{0, 0, 0}, 15, 3.0f, {{19, 36}, {19, 36}, {19, 36}, {-1, -1}, {-1, -1}}},
      // Twice a module of 2.3 is cut to a tolerance of 4, which keeps the blank lines' reaches apart.
      {{0, 0, 0}, 14, 2.3f, {{22, 36}, {22, 36}, {22, 36}, {-1, -1}, {-1, -1}}},
      {{0, 0, 0, 0, 4}, 0, -1.0f, {{22, 36}, {22, 36}, {22, 36}, {22, 36}, {20, 40}}},
      {{0, 4}, 0, -1.0f, {{22, 39}, {20, 37}}},
      {{0, 0}, 14, -1.0f, {}},
      {{0, 0}, 15, -1.0f, {{22, 36}, {22, 36}, {-1, -1}, {-1, -1}}},
  };
  for (const auto& [offsets, blankLength, module, ends] : kCases) {
    SCOPED_TRACE(testing::Message() << offsets.size() << " lines, blank " << blankLength << ", module " << module);
    const Prolonged prolonged = ProlongForward(offsets, blankLength, module);
    EXPECT_TRUE(prolonged.built);
    if (!ends.empty()) {
      EXPECT_EQ(prolonged.ends, ends);
    }
  }
}

TEST(DataBarElementTolerance, NarrowCountsAreTighterAndOnlyTabledCountsSetAWeight) {
  struct Case {
    int count, tolerance, weight;
  };
  constexpr int kUnseen = -1;
  for (const Case& c :
       {Case{1, 70, 5}, Case{2, 80, 6}, Case{3, 90, 7}, Case{4, 100, kUnseen}, Case{9, 100, kUnseen}, Case{10, 1000, 8},
        Case{15, 1000, 9}, Case{20, 1000, 10}, Case{25, 1000, 12}, Case{30, 1000, 14}, Case{12, 1000, kUnseen}}) {
    int tolerance = 0, weight = kUnseen;
    DataBarElementTolerance(c.count, 100, tolerance, weight);
    EXPECT_EQ(tolerance, c.tolerance) << c.count;
    EXPECT_EQ(weight, c.weight) << c.count;
  }
}

TEST(DataBarFinderScore, PenalisesDeviationAndRefusesAnElementBeyondItsTolerance) {
  struct Case {
    int unit;
    FinderWidths measured, expected;
    int score;
  };
  const FinderWidths first = DataBarOmniFinderTable[0];
  for (const Case& c : {
           Case{100, {300, 800, 200, 100, 100}, first, 99},  // exact: only the summed-deviation penalty
           Case{10, {30, 80, 20, 10, 10}, first, 97},
           Case{100, {300, 800, 200, 100, 170}, first, 56},  // a one-module element 0.7 modules off is still taken
           Case{100, {300, 800, 200, 100, 171}, first, 0},
           Case{100, {300, 800, 200, 100, 100}, DataBarOmniFinderTable[1], 0},
           Case{100, {450, 100, 100, 100, 100}, {4, 1, 1, 1, 1}, 97},  // no weight yet: the deviation costs nothing
           Case{10, {21, 70, 15, 7, 17}, first, 40},
           Case{10, {150, 100, 100, 100, 100}, {10, 10, 10, 10, 10}, 51},  // tenths: the deviation weighs a fifth
       }) {
    EXPECT_EQ(CalcDataBarFinderScore(c.unit, c.measured, c.expected), c.score) << c.measured[4];
  }
}

TEST(DataBarFinderScore, TheBestRowMustScoreForty) {
  const auto pass = FindBestDataBarFinder(DataBarKind::Omnidirectional, 10, {21, 70, 15, 7, 17});
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->row, 0);
  EXPECT_EQ(pass->score, 40);
  EXPECT_FALSE(FindBestDataBarFinder(DataBarKind::Omnidirectional, 10, {21, 70, 15, 6, 17}));  // scores 39

  const auto tie = FindBestDataBarFinder(DataBarKind::Omnidirectional, 10, {12, 21, 80, 10, 17});  // rows 6 and 8
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->row, 6);
  EXPECT_EQ(tie->score, 44);

  for (int row = 0; row < std::ssize(DataBarOmniFinderTable); ++row) {
    FinderWidths widths = DataBarOmniFinderTable[row];
    for (int& width : widths) width *= 100;
    const auto best = FindBestDataBarFinder(DataBarKind::Omnidirectional, 100, widths);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->row, row);
    EXPECT_EQ(best->score, 99);
  }
}

TEST(DataBarFinderRatio, WideMiddleFiveToSixTimesTheNarrowEnd) {
  struct Case {
    FinderWidths widths;
    int score;
  };
  for (const Case& c : {Case{{3, 8, 2, 1, 1}, 100}, Case{{1, 6, 6, 1, 1}, 100}, Case{{1, 7, 7, 1, 1}, 83},
                        Case{{1, 2, 3, 1, 1}, 50}, Case{{1, 4, 5, 1, 1}, 90}}) {
    EXPECT_EQ(CalcDataBarFinderRatioScore(c.widths), c.score) << c.widths[1] << " " << c.widths[2];
  }
}

TEST(DataBarFinderMatch, ReadsAFinderEitherWayAndGivesAnExpandedFinderTheParityOfItsFirstElement) {
  const auto forwards = MatchDataBarFinderPattern(DataBarKind::Omnidirectional, 100, {300, 800, 200, 100, 100}, false);
  ASSERT_TRUE(forwards);
  EXPECT_EQ(forwards->value, 0);
  EXPECT_FALSE(forwards->reversed);
  EXPECT_EQ(forwards->widthScore, 99);
  EXPECT_EQ(forwards->score, 99);  // 0.6 x 99 + 0.4 x a ratio score of 100

  const auto backwards = MatchDataBarFinderPattern(DataBarKind::Omnidirectional, 100, {100, 100, 200, 800, 300}, false);
  ASSERT_TRUE(backwards);
  EXPECT_EQ(backwards->value, 0);
  EXPECT_TRUE(backwards->reversed);

  // Ink spread moves the edges but not the distances between similar edges, which still tell finder A; the widths
  // themselves are too far off for it, so rescoring them refuses the match.
  const FinderWidths spread = {180, 720, 480, 20, 180};
  const auto trusted = MatchDataBarFinderPattern(DataBarKind::Expanded, 100, spread, true, true);
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->value, 0);
  EXPECT_EQ(trusted->modules, ExpandedFinderWidths(0));
  EXPECT_FALSE(MatchDataBarFinderPattern(DataBarKind::Expanded, 100, spread, true, false));

  // The similar-edge distances of finder 0 with a last element that sets the ratio of the middle to the narrow end:
  // 4 blends its score of 80 with the trusted width score, 2.5 scores 50 and is refused.
  const auto blended =
      MatchDataBarFinderPattern(DataBarKind::Omnidirectional, 100, {300, 800, 200, 100, 150}, false, true);
  ASSERT_TRUE(blended);
  EXPECT_EQ(blended->widthScore, 99);
  EXPECT_EQ(blended->score, 91);  // 0.6 x 99 + 0.4 x 80
  EXPECT_FALSE(MatchDataBarFinderPattern(DataBarKind::Omnidirectional, 100, {300, 800, 200, 100, 300}, false, true));

  struct Case {
    FinderWidths widths;
    bool startsWithSpace, reversed;
    int value;
  };
  for (const Case& c :
       {Case{{100, 800, 400, 100, 100}, true, false, 0}, Case{{100, 800, 400, 100, 100}, false, false, 1},
        Case{{100, 100, 400, 800, 100}, false, true, 1}, Case{{100, 100, 400, 800, 100}, true, true, 0},
        Case{{200, 200, 900, 100, 100}, true, false, 10}}) {
    const auto match = MatchDataBarFinderPattern(DataBarKind::Expanded, 100, c.widths, c.startsWithSpace);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->value, c.value) << c.widths[1];
    EXPECT_EQ(match->reversed, c.reversed) << c.widths[1];
    EXPECT_EQ(match->modules, ExpandedFinderWidths((c.value & ~1) + (c.reversed ? 1 : 0))) << c.widths[1];
  }
}

TEST(DataBarElementWidths, PairSumsFixTheWidthsUpToTheNarrowestOfOneParity) {
  struct Case {
    std::vector<int> sums;
    int total;
    ElementParity parity;
    std::vector<int> widths;
  };
  for (const Case& c : {Case{{3, 10}, 14, ElementParity::Odd, {1, 2, 8, 3}},
                        Case{{4, 6, 3, 4, 6, 3}, 17, ElementParity::Odd, {1, 3, 3, 0, 4, 2, 1, 3}},
                        Case{{3, 4, 3, 4, 5, 3}, 17, ElementParity::Odd, {1, 2, 2, 1, 3, 2, 1, 5}},
                        Case{{2, 3, 4, 3}, 13, ElementParity::Even, {1, 1, 2, 2, 1, 6}},
                        Case{{4, 5, 4, 3}, 13, ElementParity::Even, {2, 2, 3, 1, 2, 3}},
                        Case{{4, 5, 5, 3}, 13, ElementParity::Even, {3, 1, 4, 1, 2, 2}},
                        // The last element is the narrowest of its parity and sets the shift.
                        Case{{5, 6, 6, 6}, 15, ElementParity::Even, {2, 3, 3, 3, 3, 1}}}) {
    std::vector<int> widths(c.sums.size() + 2);
    DeriveDataBarElementWidths(c.sums, c.total, c.parity, widths);
    EXPECT_EQ(widths, c.widths) << c.sums[0] << " " << c.sums[1];
  }
}

TEST(DataBarWidthsValue, RanksAWidthListAmongThoseOfItsLengthAndSum) {
  const auto value = [](std::vector<int> widths, int widest, NarrowElement narrow) {
    return CalcDataBarWidthsValue(widths, widest, narrow);
  };
  EXPECT_EQ(value({5}, 8, NarrowElement::Optional), 0);
  EXPECT_EQ(value({1, 1, 3}, 8, NarrowElement::Optional), 0);
  EXPECT_EQ(value({3, 1, 1}, 8, NarrowElement::Optional), 5);
  EXPECT_EQ(value({3, 1, 3}, 8, NarrowElement::Optional), 9);
  EXPECT_EQ(value({3, 1, 3}, 8, NarrowElement::Required), 7);     // 2 2 3 and 2 3 2 lack a narrow element
  EXPECT_EQ(value({3, 1, 3}, 3, NarrowElement::Optional), 3);     // after 1 3 3, 2 2 3 and 2 3 2
  EXPECT_EQ(value({5, 5, 5, 5}, 8, NarrowElement::Optional), 0);  // twenty modules
  EXPECT_EQ(value({4, 5, 5, 5}, 8, NarrowElement::Optional), 127);
  // Lists outside the limits get the number the ranking gives them, here that of 1 2 2.
  EXPECT_EQ(value({1, 3, 1}, 2, NarrowElement::Optional), 1);
}

// Every list within the limits of a character subset, in lexicographic order, ranks 0, 1, 2, ...
TEST(DataBarWidthsValue, RanksEveryListOfASubsetInOrder) {
  struct Case {
    int elements, modules, widest;
    NarrowElement narrow;
    int lists;
  };
  for (const Case& c : {Case{4, 12, 8, NarrowElement::Optional, 161}, Case{4, 10, 6, NarrowElement::Required, 70},
                        Case{4, 8, 3, NarrowElement::Required, 18}, Case{7, 17, 6, NarrowElement::Optional, 6538},
                        Case{7, 9, 3, NarrowElement::Required, 28}, Case{6, 8, 3, NarrowElement::Optional, 21}}) {
    std::vector<int> widths(c.elements, 1);
    int expected = 0;
    const auto visit = [&](auto&& self, int index, int left) -> void {
      if (index + 1 == c.elements) {
        widths[index] = left;
        const bool narrowFound = std::ranges::find(widths, 1) != widths.end();
        if (left < 1 || left > c.widest || (c.narrow == NarrowElement::Required && !narrowFound)) return;
        EXPECT_EQ(CalcDataBarWidthsValue(widths, c.widest, c.narrow), expected++) << c.modules << " " << c.widest;
        return;
      }
      for (int width = 1; width <= c.widest && width <= left; ++width) {
        widths[index] = width;
        self(self, index + 1, left - width);
      }
    };
    visit(visit, 0, c.modules);
    EXPECT_EQ(expected, c.lists) << c.modules << " " << c.widest;
  }
}

// An even subset of an outside Omnidirectional character must have a one-module element: 2 2 3 3 is no character.
TEST(DataBarCharacterValue, RefusesASubsetBeyondItsGroupsLimits) {
  EXPECT_EQ(CalcCharacterValue(DataBarCharacterSet::OmniOutside, std::vector{1, 2, 1, 2, 2, 3, 2, 3}), std::nullopt);
  EXPECT_EQ(CalcCharacterValue(DataBarCharacterSet::OmniOutside, std::vector{1, 2, 1, 1, 2, 3, 2, 4}),
            2015 + 1 * 70 + 27);
  EXPECT_EQ(CalcCharacterValue(DataBarCharacterSet::OmniOutside, std::vector{4, 1, 1, 2, 1, 3, 0, 4}), std::nullopt);
}

}  // namespace
}  // namespace quorvex::qcr
