#include <gtest/gtest.h>

#include "element_fixture.h"
#include "symbology/oned/deblur/contrast_lists.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

// Elements of even contrast (no level splits), modules of 4: after the classes, a three-module element more than 3.5
// modules wide gets 4 as its alternative, and one whose span runs into its neighbour's by more than 0.3 of its own
// gets one module less; with the binary-width flag no alternative is proposed.
TEST(ContrastClasses, AlternativesForVeryWideAndOverlappingElements) {
  const std::vector<int> widths = {4, 4, 15, 4, 13, 4, 8, 4, 9, 4, 4};
  const std::vector<int> counts = {1, 1, 3, 1, 3, 1, 2, 1, 2, 1, 1};
  for (const bool binary : {false, true}) {
    OneD_Debluring deblurring(test::BarsImage(widths));
    deblurring.ComputeProjection();
    deblurring.m_bars = test::ElementRecords(widths, 4.0);
    deblurring.m_targetFormat = BF_CODE_128;
    for (size_t k = 0; k < widths.size(); ++k) {
      OnedDeblurBar& e = deblurring.m_bars[k];
      e.count = e.assignedCount = counts[k];
      e.peakLevel = k % 2 == 0 ? 100.0f : 20.0f;
      e.startPos = e.startPixel;
      e.endPos = e.endPixel + 1;
    }
    // Element 6 (8 samples) runs 3.5 samples into element 5, element 8 (9 samples) 2 into element 7.
    deblurring.m_bars[6].startPos -= 3.5;
    deblurring.m_bars[8].startPos -= 2;
    deblurring.RefineCountsByContrast(binary);
    std::vector<int> alternatives;
    for (size_t k = 0; k < widths.size(); ++k) alternatives.push_back(deblurring.m_bars[k].altCount);
    EXPECT_EQ(alternatives,
              binary ? std::vector<int>(widths.size(), 0) : (std::vector<int>{0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0}))
        << binary;
  }
}

// Records of the given widths (modules of 4) with their counts and peak levels, spans and centres from their samples.
std::vector<OnedDeblurBar> LevelledRecords(const std::vector<int>& widths, const std::vector<int>& counts,
                                           const std::vector<float>& levels) {
  std::vector<OnedDeblurBar> records = test::ElementRecords(widths, 4.0);
  for (size_t k = 0; k < widths.size(); ++k) {
    OnedDeblurBar& e = records[k];
    e.count = e.assignedCount = counts[k];
    e.peakLevel = levels[k];
    e.startPos = e.startPixel;
    e.endPos = e.endPixel + 1;
    e.centre = 0.5 * (e.startPos + e.endPos);
  }
  return records;
}

std::vector<int> CountsOf(const std::vector<OnedDeblurBar>& records) {
  std::vector<int> counts;
  for (size_t k = 0; k + 1 < records.size(); ++k) counts.push_back(records[k].count);
  return counts;
}

// One-module elements, bars at 100, spaces at 60 to 68 and space 9 far deeper (10): that space is widened, committed
// as it lies more than 40 below its class, only when its neighbours' centres lie at least 1.3 modules away.
TEST(ContrastClasses, ADeepOneModuleSpaceGrowsOnlyWhenIsolated) {
  for (const bool isolated : {false, true}) {
    std::vector<float> levels;
    for (int k = 0; k < 21; ++k) levels.push_back(k % 2 == 0 ? 100.0f : 60.0f + static_cast<float>(k / 2));
    levels[9] = 10.0f;
    OneD_Debluring deblurring(test::BarsImage(std::vector<int>(21, 4)));
    deblurring.ComputeProjection();
    deblurring.m_bars = LevelledRecords(std::vector<int>(21, 4), std::vector<int>(21, 1), levels);
    deblurring.m_targetFormat = BF_CODE_128;
    if (isolated) {
      deblurring.m_bars[8].centre -= 2;
      deblurring.m_bars[10].centre += 2;
    }
    deblurring.RefineCountsByContrast(false);
    std::vector<int> expected(21, 1);
    if (isolated) expected[9] = 2;
    EXPECT_EQ(CountsOf(deblurring.m_bars), expected) << isolated;
    EXPECT_EQ(deblurring.m_bars[9].altCount, isolated ? 1 : 0) << isolated;
  }
}

// One-module bars split at a level gap; the bars above it are widened without a far level only when the bar levels
// have contrast: their quantile means (or, in reading mode 6, the weakest and strongest bar) differ by 35 or more, or
// the brighter mean reaches 150.
TEST(ContrastClasses, BrightOneModuleBarsGrowWhenTheBarLevelsHaveContrast) {
  struct Case {
    const char* name;
    std::vector<float> bars;
    int readingMode;
    bool grown;
  };
  const Case kCases[] = {
      {"means 102.5 and 143", {100, 101, 102, 103, 104, 140, 141, 142, 143, 144}, 1, true},
      {"means 102.5 and 123", {100, 101, 102, 103, 104, 120, 121, 122, 123, 124}, 1, false},
      {"means 102.5 and 135", {100, 101, 102, 103, 104, 130, 131, 132, 133, 140}, 1, false},
      {"weakest 100, strongest 140", {100, 101, 102, 103, 104, 130, 131, 132, 133, 140}, 6, true},
  };
  for (const Case& c : kCases) {
    std::vector<float> levels;
    for (int k = 0; k < 19; ++k) levels.push_back(k % 2 == 0 ? c.bars[k / 2] : 20.0f);
    OneD_Debluring deblurring(test::BarsImage(std::vector<int>(19, 4)));
    deblurring.ComputeProjection();
    deblurring.m_bars = LevelledRecords(std::vector<int>(19, 4), std::vector<int>(19, 1), levels);
    deblurring.m_targetFormat = BF_CODE_128;
    deblurring.m_readingMode = c.readingMode;
    deblurring.RefineCountsByContrast(false);
    std::vector<int> expected(19, 1);
    if (c.grown) {
      for (int k = 10; k < 19; k += 2) expected[k] = 2;
    }
    EXPECT_EQ(CountsOf(deblurring.m_bars), expected) << c.name;
  }
}

// Marked elements step in pairs. A wide element between two elements to shrink grows while they shrink; a one-module
// element to grow pairs with a neighbour to shrink, but a two-module element to grow leaves the pairing to its
// neighbour's class, so beside a three-module element nothing steps.
TEST(ContrastClasses, MarkedElementsStepInPairs) {
  struct Case {
    const char* name;
    std::vector<int> widths;
    std::vector<int> counts;
    std::vector<float> levels;
    std::vector<int> shrinkMarked;
    std::vector<int> growMarked;
    std::vector<int> after;
  };
  const Case kCases[] = {
      {"a bright bar between", {4, 4, 8, 4, 4}, {1, 2, 1, 2, 1}, {100, 20, 200, 20, 100}, {1, 3}, {}, {1, 1, 2, 1, 1}},
      {"a dim bar between", {4, 4, 8, 4, 4}, {1, 2, 1, 2, 1}, {100, 20, 100, 20, 100}, {1, 3}, {}, {1, 2, 1, 2, 1}},
      {"one side marked", {4, 4, 8, 4, 4}, {1, 2, 1, 2, 1}, {100, 20, 200, 20, 100}, {1}, {}, {1, 2, 1, 2, 1}},
      {"a one-module space to grow",
       {4, 8, 4, 4, 4},
       {1, 1, 2, 1, 1},
       {100, 20, 100, 20, 100},
       {2},
       {1},
       {1, 2, 1, 1, 1}},
      {"a two-module space to grow",
       {4, 12, 8, 4, 4},
       {1, 2, 3, 1, 1},
       {100, 20, 100, 20, 100},
       {2},
       {1},
       {1, 2, 3, 1, 1}},
  };
  for (const Case& c : kCases) {
    OneD_Debluring deblurring(test::BarsImage(c.widths));
    deblurring.ComputeProjection();
    deblurring.m_bars = LevelledRecords(c.widths, c.counts, c.levels);
    deblurring.SortBarAndSpaceLevels();
    for (int k : c.shrinkMarked) deblurring.m_bars[k].shrinkMark = true;
    for (int k : c.growMarked) deblurring.m_bars[k].growMark = true;
    deblurring.PairMarkedElements(deblurring.m_bars, false);
    EXPECT_EQ(CountsOf(deblurring.m_bars), c.after) << c.name;
  }
}

// An element of one sample has no inside to test for a turn of the gradient and counts as holding an inner edge pair.
TEST(ContrastClasses, AOneSampleElementHoldsAnInnerEdgePair) {
  OneD_Debluring deblurring(test::BarsImage({4, 1, 4}));
  deblurring.ComputeProjection();
  std::vector<OnedDeblurBar> records = test::ElementRecords({4, 1, 4}, 4.0);
  deblurring.FlagInnerEdgeTurn(records[1]);
  EXPECT_TRUE(records[1].hasInnerPair);
}

// The turn of the gradient inside an element (samples 2 to 12, edges of 40 and -40 unless given; no inner edge pair
// stands out at this steepness). The inside, two samples in from each edge (three for four modules or more), must be
// quieter than min(12, 0.28 x the edges' difference); the gradient must then turn by more than 0.1 against its first
// step, taken from the next pair of samples when the first two are equal.
TEST(ContrastClasses, AnElementHoldsAnInnerEdgePairWhereItsQuietGradientTurns) {
  struct Case {
    const char* name;
    std::vector<double> inside;  // samples 2 to 12
    int modules;
    bool flagged;
  };
  const Case kCases[] = {
      {"a turn", {40, 25, 8, 2, -4, -1, 3, -6, -25, -32, -40}, 3, true},
      {"no turn", {40, 25, 8, 4, 2, 0, -2, -4, -25, -32, -40}, 3, false},
      {"a turn of 0.05", {40, 25, 8, 2, -4, -3.95, -5, -6, -25, -32, -40}, 3, false},
      {"a turn after two equal samples", {40, 40, 8, 2, -4, -1, 3, -6, -25, -32, -40}, 3, true},
      {"a strong sample two in", {40, 25, 15, 2, -4, -1, 3, -6, -25, -32, -40}, 3, false},
      {"a strong sample two in, four modules", {40, 25, 15, 2, -4, -1, 3, -6, -25, -32, -40}, 4, true},
      {"weak edges: 11.5 inside is not quiet", {20, 15, 11.5, 2, -4, -1, 3, -6, -15, -18, -20}, 3, false},
  };
  for (const Case& c : kCases) {
    OneD_Debluring deblurring(test::BarsImage({4}));
    std::vector<double> gradient(16, 0.0);
    std::copy(c.inside.begin(), c.inside.end(), gradient.begin() + 2);
    deblurring.m_gradient = std::make_shared<const std::vector<double>>(gradient);
    deblurring.m_edgeSteepness = 200;
    OnedDeblurBar e;
    e.startPixel = 2;
    e.endPixel = 12;
    e.assignedCount = c.modules;
    deblurring.FlagInnerEdgeTurn(e);
    EXPECT_EQ(e.hasInnerPair, c.flagged) << c.name;
  }
}

// Without a target format, a three-module bar (8 samples, modules of 4) loses a module when it is dimmer than 1.04
// times the bar threshold (100 + 0.3 x 100 = 130, from the first bar at 100 and the rest at 200); a bright one keeps
// its count. A bright one of 12 samples that carries its own count as alternative has no evidence either, and still
// takes the step that neither grows nor shrinks: the duplicate alternative is folded into the count, with its width.
TEST(ContrastClasses, ADimWideBarIsNarrowed) {
  struct Case {
    const char* name;
    int width;
    float level;
    int alternative;
    int count;
    float countWidth;
  };
  const Case kCases[] = {
      {"dim", 8, 100.0f, 0, 2, 8.0f},
      {"bright", 8, 200.0f, 0, 3, 8.0f},
      {"bright with a duplicate alternative", 12, 200.0f, 3, 3, 11.0f},
  };
  for (const Case& c : kCases) {
    std::vector<int> widths(19, 4);
    widths[8] = c.width;
    std::vector<int> counts(19, 1);
    counts[8] = 3;
    std::vector<float> levels;
    for (int k = 0; k < 19; ++k) levels.push_back(k % 2 == 0 ? 200.0f : 20.0f);
    levels[0] = 100.0f;
    levels[8] = c.level;
    OneD_Debluring deblurring(test::BarsImage(widths));
    deblurring.ComputeProjection();
    deblurring.m_bars = LevelledRecords(widths, counts, levels);
    deblurring.m_bars[8].countWidth = static_cast<float>(c.width);
    deblurring.m_bars[8].altCount = c.alternative;
    deblurring.m_bars[8].altWidth = 11.0f;
    deblurring.RefineCountsByContrast(false);
    const OnedDeblurBar& bar = deblurring.m_bars[8];
    EXPECT_EQ(bar.count, c.count) << c.name;
    EXPECT_EQ(bar.altCount, 0) << c.name;
    EXPECT_FLOAT_EQ(bar.countWidth, c.countWidth) << c.name;
    EXPECT_FALSE(bar.hasInnerPair) << c.name;
  }
}

// Without a target format, two-module bars with level sums of 500, after a dim one at 100, give the bar sum limit
// 500; the bar levels make one jump (100 to the rest), so the limit is 0.6 x 500. A three-module bar of 12 samples
// (modules of 4) whose level sum lies below that has sum evidence to lose a module, but two modules do not fit its
// width. When the wide bars are bright (200, against the threshold 100 + 0.6 x 100) the contrast flag is set: the bar
// keeps three modules and gets two as its alternative, with its counted width. With a level sum above the limit, or
// with dimmer wide bars (150) and so no flag, it keeps three modules alone.
TEST(ContrastClasses, AWideBarBelowTheTwoModuleSumsThatCannotShrinkGetsTheNarrowerCountAsAlternative) {
  struct Case {
    float wideLevel;
    float levelSum;
    int alternative;
  };
  const Case kCases[] = {{200.0f, 200.0f, 2}, {200.0f, 350.0f, 0}, {150.0f, 200.0f, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.wideLevel << " " << c.levelSum);
    std::vector<int> widths(19, 4);
    std::vector<int> counts(19, 1);
    std::vector<float> levels;
    for (int k = 0; k < 19; ++k) levels.push_back(k % 2 == 0 ? 200.0f : 20.0f);
    for (int k : {2, 4, 6, 10}) {
      widths[k] = 8;
      counts[k] = 2;
      levels[k] = c.wideLevel;
    }
    levels[2] = 100.0f;
    widths[8] = 12;
    counts[8] = 3;
    OneD_Debluring deblurring(test::BarsImage(widths));
    deblurring.ComputeProjection();
    deblurring.m_bars = LevelledRecords(widths, counts, levels);
    for (int k : {4, 6, 10}) deblurring.m_bars[k].levelSum = 500.0f;
    deblurring.m_bars[8].levelSum = c.levelSum;
    deblurring.m_bars[8].countWidth = 12.0f;
    deblurring.RefineCountsByContrast(false);
    const OnedDeblurBar& bar = deblurring.m_bars[8];
    EXPECT_EQ(bar.count, 3);
    EXPECT_EQ(bar.altCount, c.alternative);
    EXPECT_FLOAT_EQ(bar.altWidth, c.alternative > 0 ? 12.0f : 0.0f);
  }
}

ContrastList BarList(const std::vector<float>& levels) {
  std::vector<IndexedLevel> entries;
  for (size_t t = 0; t < levels.size(); ++t) entries.emplace_back(static_cast<int>(2 * t), levels[t]);
  return MakeContrastList(std::move(entries));
}

// One-module bars split where their sorted levels jump by more than twice the typical gap and at least 5, and only
// when the bars up to the jump are more than 45 % of the class.
TEST(LevelSplits, AOneModuleClassSplitsAtAClearGapWithEnoughOfTheClassBelowIt) {
  struct Case {
    std::vector<float> levels;
    int high;
  };
  const Case kCases[] = {
      {{100, 101, 102, 103, 104, 150, 151, 152, 153, 154}, 5},
      {{100, 101, 102, 150, 151, 152, 153, 154, 155, 156}, -1},
      {{100, 101, 102, 103, 104, 108.9f, 110, 111, 112, 113}, -1},
  };
  OneD_Debluring deblurring(QVMatrix(2, 40, 255));
  for (const Case& c : kCases) {
    const ContrastList levels = BarList(c.levels);
    int low = 7;
    int high = 7;
    deblurring.FindLevelSplit(levels, levels, low, high, {}, 1, true, false);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, c.high) << c.levels[3];
  }
}

TEST(LevelSplits, WithoutWideBarsTheBarsCountAsSaturatedAndTheFlagStaysClear) {
  OneD_Debluring deblurring(QVMatrix(2, 40, 255));
  std::vector<OnedDeblurBar> records = test::ElementRecords({4, 4, 4, 4, 4}, 4.0);
  for (size_t k = 0; k + 1 < records.size(); ++k) records[k].count = 1;
  deblurring.m_bars = records;
  deblurring.SortBarAndSpaceLevels();
  deblurring.m_contrastFlag = true;
  EXPECT_TRUE(deblurring.CheckWideBarSaturation(records));
  EXPECT_FALSE(deblurring.m_contrastFlag);
}

// Wider bars split off a class of two-module bars at the largest level gap (B) when it leaves 45 % of the class on
// one side: a lower side no larger than the upper one marks the bars past the gap as high, unless they run to the
// end; a lower side larger than the upper one counts the bars beyond the one-module bar level (120) on each side, and
// the side with more of them is cut off. Smaller gaps beside B first bound the sides; when they leave neither side
// large enough, only gaps of at least half of B's do.
TEST(LevelSplits, WiderBarsSplitOffAtTheLargestGapOnTheSideItLeaves) {
  struct Case {
    const char* name;
    std::vector<float> levels;
    float oneModuleBar;
    int low;
    int high;
  };
  const Case kCases[] = {
      {"even sides, the upper to the end", {100, 101, 102, 103, 104, 140, 141, 142, 143, 144}, 120, 4, -1},
      {"a gap of 6, above the least of 5", {100, 100.5, 101, 101.5, 102, 108, 108.5, 109, 109.5, 110}, 120, 4, -1},
      {"a gap of 4.5", {100, 100.5, 101, 101.5, 102, 106.5, 107, 107.5, 108, 108.5}, 120, -1, -1},
      {"a larger lower side, the upper beyond", {100, 101, 102, 103, 104, 105, 106, 140, 141, 142}, 120, 6, -1},
      {"a larger lower side, the lower beyond", {100, 101, 102, 103, 104, 105, 106, 140, 141, 142}, 90, -1, 7},
      {"sides bounded by smaller gaps at first", {100, 101, 110, 111, 112, 150, 151, 160, 161, 162}, 120, 4, -1},
  };
  OneD_Debluring deblurring(QVMatrix(2, 40, 255));
  for (const Case& c : kCases) {
    const ContrastList levels = BarList(c.levels);
    int low = 7;
    int high = 7;
    deblurring.FindLevelSplit(levels, levels, low, high, {.bar = c.oneModuleBar, .space = 30}, 2, true, false);
    EXPECT_EQ(low, c.low) << c.name;
    EXPECT_EQ(high, c.high) << c.name;
  }
}

// Saturated two-module bars, levels 100-104 and 140-144, split at the level gap (L = 4); their level sums, 10-14 and
// 40-44, jump by 26. The bars past the level gap are high from that jump only when it exceeds a quarter of the local
// module size times the mean level past the level gap (142), and only when the sums past it exceed the largest sum
// of the bars up to the level gap.
TEST(LevelSplits, SaturatedBarsSplitAgainWhereTheirLevelSumsJump) {
  const struct {
    float sumUpToGap;
    double moduleSize;
    int high;
  } kCases[] = {{5, 0.1, 5}, {50, 0.1, -1}, {5, 1, -1}};
  const ContrastList levels = BarList({100, 101, 102, 103, 104, 140, 141, 142, 143, 144});
  const ContrastList sums = BarList({10, 11, 12, 13, 14, 40, 41, 42, 43, 44});
  for (const auto& c : kCases) {
    OneD_Debluring deblurring(QVMatrix(2, 40, 255));
    deblurring.m_bars = test::ElementRecords(std::vector(20, 4), c.moduleSize);
    for (int k = 0; k <= 8; k += 2) deblurring.m_bars[k].levelSum = c.sumUpToGap;
    deblurring.m_barLevels = levels.entries;
    int low = 7;
    int high = 7;
    deblurring.FindLevelSplit(levels, sums, low, high, {}, 2, true, true);
    EXPECT_EQ(low, 4) << c.sumUpToGap << " " << c.moduleSize;
    EXPECT_EQ(high, c.high) << c.sumUpToGap << " " << c.moduleSize;
  }
}

// Bars 0 to 8 (modules of 4, spaces at 20): the wide ones saturate when the mean of their levels from 30 % to 50 % of
// their sorted list reaches 60 % of the way from the weakest to the strongest bar, and no one-module bar (without a
// grow mark) goes past that; the flag tells only the first.
TEST(LevelSplits, WideBarsSaturateWhereNoOneModuleBarReaches) {
  struct Case {
    const char* name;
    std::vector<float> levels;  // of bars 0, 2, 4, 6, 8
    std::vector<int> counts;
    int growMarked = -1;
    int oneAlternative = -1;  // a bar whose alternative is one module
    bool saturated;
    bool flag;
  };
  const Case kCases[] = {
      // t = 100 + 0.6 x 120 = 172; wide mean (200 + 210) / 2
      {"saturated", {100, 150, 200, 210, 220}, {1, 1, 2, 2, 2}, -1, -1, true, true},
      {"a one-module bar past it", {100, 180, 200, 210, 220}, {1, 1, 2, 2, 2}, -1, -1, false, true},
      {"... with a grow mark", {100, 180, 200, 210, 220}, {1, 1, 2, 2, 2}, 2, -1, true, true},
      {"a dim bar of two modules that may be one", {100, 150, 120, 210, 220}, {1, 1, 2, 2, 2}, -1, 4, true, true},
      // wide mean (180 + 190) / 2 = 185, not counting the strongest
      {"wide bars just past it", {100, 150, 180, 190, 220}, {1, 1, 2, 2, 2}, -1, -1, true, true},
      {"wide bars short of it", {100, 150, 160, 170, 220}, {1, 1, 2, 2, 2}, -1, -1, false, false},
  };
  for (const Case& c : kCases) {
    OneD_Debluring deblurring(QVMatrix(2, 40, 255));
    std::vector<OnedDeblurBar> records = test::ElementRecords(std::vector<int>(10, 4), 4.0);
    for (size_t k = 0; k + 1 < records.size(); ++k) {
      records[k].count = k % 2 == 0 ? c.counts[k / 2] : 1;
      records[k].peakLevel = k % 2 == 0 ? c.levels[k / 2] : 20.0f;
    }
    if (c.growMarked >= 0) records[c.growMarked].growMark = true;
    if (c.oneAlternative >= 0) records[c.oneAlternative].altCount = 1;
    deblurring.m_bars = records;
    deblurring.SortBarAndSpaceLevels();
    EXPECT_EQ(deblurring.CheckWideBarSaturation(records), c.saturated) << c.name;
    EXPECT_EQ(deblurring.m_contrastFlag, c.flag) << c.name;
  }
}

// Two gaps of 20 among one-module bars, both past the middle level of the bars (so neither side is more extreme):
// the gap whose bar below it is no wider than a module wins; bar 10, below the first gap, is a module and a half.
TEST(LevelSplits, OfTwoEqualGapsTheOneBelowANarrowerBarWins) {
  const std::vector<float> levels = {100, 140, 141, 142, 143, 144, 164, 165, 185, 186};
  for (const int barTenWidth : {4, 6}) {
    std::vector<int> widths(19, 4);
    widths[10] = barTenWidth;
    OneD_Debluring deblurring(QVMatrix(2, 40, 255));
    deblurring.m_bars = test::ElementRecords(widths, 4.0);
    for (size_t t = 0; t < levels.size(); ++t) deblurring.m_bars[2 * t].peakLevel = levels[t];
    deblurring.SortBarAndSpaceLevels();
    const ContrastList list = BarList(levels);
    EXPECT_EQ(deblurring.ChooseLevelSplit(true, {{5, 20.0f}, {7, 20.0f}}, list, 1), barTenWidth == 4 ? 5 : 7);
  }
}

// Wider bars (class 2) at levels 100 to 215, the middle at 157.5: the gap below bar 8 (level 155, 4 of 100 towards the
// weakest bar) is too near the middle to split at; of the rest, gaps above 0.7 of the largest compete, and the one
// whose bar is nearer the weakest wins.
TEST(LevelSplits, TwoModuleSplitsKeepTheGapsNearTheLargestAwayFromTheMiddle) {
  const std::vector<float> levels = {100, 101, 102, 123, 124, 125, 153, 154, 155, 215};
  struct Case {
    std::vector<std::pair<int, float>> candidates;
    int chosen;
  };
  const Case kCases[] = {
      {{{2, 21.0f}, {5, 28.0f}}, 2},  // 21 is above 0.7 x 28; bar 2 lies at 96, bar 5 at 56
      {{{2, 19.0f}, {5, 28.0f}}, 5},  // 19 is not
      {{{5, 28.0f}, {8, 60.0f}}, 5},  // the largest gap lies at bar 8 and is passed over
  };
  OneD_Debluring deblurring(QVMatrix(2, 40, 255));
  deblurring.m_bars = test::ElementRecords(std::vector<int>(19, 4), 4.0);
  for (size_t t = 0; t < levels.size(); ++t) deblurring.m_bars[2 * t].peakLevel = levels[t];
  deblurring.SortBarAndSpaceLevels();
  const ContrastList list = BarList(levels);
  for (const Case& c : kCases) {
    EXPECT_EQ(deblurring.ChooseLevelSplit(true, c.candidates, list, 2), c.chosen) << c.candidates[0].second;
  }
}

}  // namespace
}  // namespace quorvex::qcr
