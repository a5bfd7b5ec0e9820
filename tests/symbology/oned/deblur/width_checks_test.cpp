#include <gtest/gtest.h>

#include "codemodel/code_area.h"
#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::BarsImage;
using quorvex::test::ElementRecords;

// Elements of 4 samples, modules of 4, with the given peak levels.
OneD_Debluring WithLevels(const std::vector<float>& levels) {
  const std::vector<int> widths(levels.size(), 4);
  OneD_Debluring deblurring(BarsImage(widths));
  deblurring.ComputeProjection();
  deblurring.m_bars = ElementRecords(widths, 4.0);
  for (size_t k = 0; k < levels.size(); ++k) {
    deblurring.m_bars[k].peakLevel = levels[k];
    deblurring.m_bars[k].peakPosition = deblurring.m_bars[k].startPixel + 1;
  }
  return deblurring;
}

// Bars split at the first level gap above 0.7 of the largest and above 15; spaces at the last gap above half the
// largest, the lighter ones being narrow. Levels all within 15 of each other split nothing.
TEST(WidthChecks, NarrowElementsSplitOffByTheirLevels) {
  struct Case {
    bool bars;
    std::vector<float> levels;  // of the elements of that kind, in order
    bool split;
    std::vector<int> narrow;  // element indices that became one module
  };
  const Case kCases[] = {
      {true, {100, 101, 120, 102, 125}, true, {0, 2, 6}},
      {true, {100, 110, 114, 105, 101}, false, {}},
      {false, {20, 41, 21, 54, 42}, true, {7}},
  };
  for (const Case& c : kCases) {
    std::vector<float> levels;
    for (float v : c.levels) {
      if (!c.bars) levels.push_back(200);
      levels.push_back(v);
      if (c.bars) levels.push_back(10);
    }
    if (!c.bars) levels.push_back(200);
    if (c.bars) levels.pop_back();
    OneD_Debluring deblurring = WithLevels(levels);
    std::vector<std::pair<int, float>> wide;
    EXPECT_EQ(deblurring.SplitNarrowByLevel(c.bars, 0, static_cast<int>(levels.size()) - 1, wide), c.split);
    std::vector<int> narrow;
    for (size_t k = c.bars ? 0 : 1; k < levels.size(); k += 2) {
      if (deblurring.m_bars[k].count == 1) narrow.push_back(static_cast<int>(k));
    }
    EXPECT_EQ(narrow, c.narrow) << c.bars << " " << c.levels[1];
  }
}

// A two-module bar of 12 samples among two-module bars of 8 (modules of 4) is wider than 8 + 0.7 x 4 and becomes a
// fixed three-module bar, but only with three other two-module bars in its window of 16 elements.
TEST(WidthChecks, ATwoModuleBarWiderThanItsKindBecomesThree) {
  for (const bool threeOthers : {true, false}) {
    std::vector<int> widths(41, 4);
    for (int k : {12, 14, 26}) widths[k] = 8;
    widths[20] = 12;
    OneD_Debluring deblurring(BarsImage(widths));
    deblurring.ComputeProjection();
    deblurring.m_bars = ElementRecords(widths, 4.0);
    deblurring.m_targetFormat = BF_CODE_128;
    for (size_t k = 0; k + 1 < deblurring.m_bars.size(); ++k) deblurring.m_bars[k].assignedCount = 1;
    for (int k : {12, 14, 20}) deblurring.m_bars[k].assignedCount = 2;
    if (threeOthers) deblurring.m_bars[26].assignedCount = 2;
    deblurring.m_bars[20].peakLevel = 200;
    deblurring.PromoteWideTwoModuleBars();
    EXPECT_EQ(deblurring.m_bars[20].assignedCount, threeOthers ? 3 : 2);
    EXPECT_EQ(deblurring.m_bars[20].fixed, threeOthers);
  }
}

// Two-module bars whose plateau is as long as that of saturated three-module bars become three modules with two as
// the alternative, once more than five three-module bars exist and the brightest of them reaches 160.
TEST(WidthChecks, SaturatedTwoModuleBarsBecomeThree) {
  struct Case {
    int threes;
    float level;
    bool promoted;
  };
  for (const Case c : {Case{6, 180, true}, Case{5, 255, false}, Case{6, 150, false}}) {
    std::vector<int> widths;
    for (int b = 0; b <= c.threes; ++b) {
      widths.push_back(12);
      widths.push_back(4);
    }
    widths.pop_back();
    OneD_Debluring deblurring(BarsImage(widths));
    deblurring.ComputeProjection();
    deblurring.m_bars = ElementRecords(widths, 4.0);
    for (size_t k = 0; k + 1 < deblurring.m_bars.size(); ++k) {
      deblurring.m_bars[k].assignedCount = k % 2 == 0 ? 3 : 1;
      deblurring.m_bars[k].peakLevel = k % 2 == 0 ? c.level : 0;
    }
    deblurring.m_bars[0].assignedCount = 2;
    deblurring.PromoteSaturatedBars();
    EXPECT_EQ(deblurring.m_bars[0].count, c.promoted ? 3 : 0) << c.threes << " " << c.level;
    EXPECT_EQ(deblurring.m_bars[0].altCount, c.promoted ? 2 : 0);
  }
}

// Bars counted three modules outnumber the two-module counts, so the tallies read the area as narrow and wide. The
// fuller test refuses that when the bright bars of more than one module are of widths more than a module apart.
TEST(WidthChecks, BrightWideElementsOfSeveralWidthsAreNoTwoWidthCode) {
  struct Case {
    int extraWidth;  // samples added to bar 2, modules being 4
    bool secondForm;
    bool binary;
    bool mayBeNarrow = false;  // bar 2 has one module as its alternative, and so is not weighed
  };
  for (const Case c : {Case{0, true, true}, Case{4, true, true}, Case{5, true, false}, Case{5, false, true},
                       Case{5, true, true, true}}) {
    OneD_Debluring deblurring = WithLevels({100, 0, 100, 0, 100, 0, 100, 0, 100});
    for (size_t k = 0; k + 1 < deblurring.m_bars.size(); ++k) deblurring.m_bars[k].count = k % 2 == 0 ? 3 : 1;
    deblurring.m_bars[2].endPixel += c.extraWidth;
    if (c.mayBeNarrow) deblurring.m_bars[2].altCount = 1;
    deblurring.m_barLevels = {{0, 50.0f}, {2, 100.0f}};
    EXPECT_EQ(deblurring.IsBinaryWidthPattern(c.secondForm), c.binary)
        << c.extraWidth << " " << c.secondForm << " " << c.mayBeNarrow;
  }
}

// Two of five bars counted three modules and three counted two: the tallies do not read two widths, but the fuller
// test does when the two-module bars are as bright as the wide ones: above 0.9 of their level and within 0.08 of the
// full level range (20.4).
TEST(WidthChecks, TwoModuleBarsAsBrightAsTheWideOnesMakeATwoWidthCode) {
  struct Case {
    float wideLevel;
    float twoLevel;
    bool binary;
  };
  for (const Case c : {Case{250, 232, true}, Case{250, 226, false}, Case{100, 95, true}, Case{100, 88, false}}) {
    const float w = c.wideLevel;
    OneD_Debluring deblurring = WithLevels({w, 0, c.twoLevel, 0, w, 0, c.twoLevel, 0, c.twoLevel});
    for (size_t k = 0; k + 1 < deblurring.m_bars.size(); ++k) deblurring.m_bars[k].count = k % 2 == 0 ? 2 : 1;
    for (int k : {0, 4}) deblurring.m_bars[k].count = 3;
    EXPECT_EQ(deblurring.IsBinaryWidthPattern(true), c.binary) << c.twoLevel;
    EXPECT_FALSE(deblurring.IsBinaryWidthPattern(false)) << c.twoLevel;
  }
}

TEST(WidthChecks, ADataBarAreaIsNeverReadAsTwoWidths) {
  OneD_Debluring deblurring = WithLevels(std::vector<float>(9, 100));
  for (size_t k = 0; k + 1 < deblurring.m_bars.size(); ++k) deblurring.m_bars[k].count = k % 2 == 0 ? 3 : 1;
  EXPECT_TRUE(deblurring.IsBinaryWidthPattern(true));
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(family::kOneD | family::kDataBar);
  deblurring.m_codeArea = &area;
  EXPECT_FALSE(deblurring.IsBinaryWidthPattern(true));
}

}  // namespace
}  // namespace quorvex::qcr
