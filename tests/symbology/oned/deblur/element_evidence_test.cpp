#include <gtest/gtest.h>

#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/element_evidence.h"

namespace quorvex::qcr {
namespace {

constexpr double kAreaModule = 4;
constexpr int kAreaElements = 21;

// An area of 21 elements with assigned counts, and the same primary counts unless the area is as the driver holds it
// during its run repair, where the primary counts are still cleared. Bars alternate between two modules at level 250
// and one module at 150; spaces between two modules at level 0 and one module at 60. Every element is drawn as wide
// as its count.
OneD_Debluring LevelledArea(bool primaryCounts = true) {
  std::vector<int> counts;
  std::vector<float> levels;
  for (int k = 0; k < kAreaElements; ++k) {
    const bool wide = k % 4 < 2;
    counts.push_back(wide ? 2 : 1);
    levels.push_back(k % 2 == 0 ? (wide ? 250.0f : 150.0f) : (wide ? 0.0f : 60.0f));
  }
  std::vector<int> widths;
  for (int c : counts) widths.push_back(c * static_cast<int>(kAreaModule));
  OneD_Debluring deblurring(test::BarsImage(widths));
  deblurring.m_bars = test::ElementRecords(widths, kAreaModule);
  for (int k = 0; k < kAreaElements; ++k) {
    OnedDeblurBar& e = deblurring.m_bars[k];
    e.assignedCount = counts[k];
    e.count = primaryCounts ? counts[k] : 0;
    e.peakLevel = levels[k];
    e.centre = (e.startPixel + e.endPixel) / 2.0;
    e.startPos = e.startPixel;
    e.endPos = e.endPixel + 1;
    e.fixed = counts[k] == 1;
  }
  return deblurring;
}

TEST(ElementEvidence, LevelClassesFollowTheNearerMeanWithinTheTolerance) {
  // Element 10 is a one-module bar and element 11 a one-module space; their own levels are set per case. The
  // one-module bars peak at 150 and the wide ones at 250; the one-module spaces at 60 and the wide ones at 0.
  struct Case {
    int k;
    float level;
    float tolerance;
    bool classifySpaces;
    int expected;
  };
  const Case cases[] = {
      {10, 140, 0.0f, true, 1},   // below the one-module mean
      {10, 255, 0.0f, true, 2},   // above the wide mean
      {10, 240, 0.35f, true, 2},  // a tenth of the way from the wide mean
      {10, 240, 0.05f, true, 0},  // ... which the tolerance does not allow
      {10, 170, 0.35f, true, 1},  // a fifth of the way from the one-module mean
      {10, 200, 0.35f, true, 0},  // half-way: too far from either
      {10, 200, 0.5f, true, 2},   // half-way, a tie goes to the wide mean for a bar
      {11, 0, 0.0f, true, 2},     // a space as dark as the wide spaces
      {11, 0, 0.0f, false, 0},    // spaces are not classified by level when that is off
      {11, 70, 0.0f, true, 1},    // a space lighter than the one-module spaces
  };
  // The classes are the same whether the counts are primary or only assigned.
  for (bool primaryCounts : {true, false}) {
    for (const Case& c : cases) {
      OneD_Debluring area = LevelledArea(primaryCounts);
      area.m_classifySpaces = c.classifySpaces;
      area.m_bars[c.k].peakLevel = c.level;
      EXPECT_EQ(area.ClassifyElementByLevel(area.m_bars, c.k, c.tolerance), c.expected)
          << "element " << c.k << " at level " << c.level << ", tolerance " << c.tolerance
          << (primaryCounts ? "" : ", assigned counts only");
    }
  }

  // With only two wide bars anywhere in the area, bars stay undecided.
  OneD_Debluring fewWide = LevelledArea();
  for (int k = 8; k < kAreaElements; k += 4) fewWide.m_bars[k].count = fewWide.m_bars[k].assignedCount = 1;
  fewWide.m_bars[10].peakLevel = 255;
  EXPECT_EQ(fewWide.ClassifyElementByLevel(fewWide.m_bars, 10, 0.5f), 0);

  // Spread one-module levels leave room only when the mean gap is well above the spread: bar 10 at 240 lies a tenth
  // of the way from the wide bars, which a spread of 40 (against a gap of 100) still allows and one of 70 does not.
  for (const auto& [spread, expected] : {std::pair{40.0f, 2}, std::pair{70.0f, 0}}) {
    OneD_Debluring spreadArea = LevelledArea();
    for (int k : {2, 14}) spreadArea.m_bars[k].peakLevel = 150 - spread;
    for (int k : {6, 18}) spreadArea.m_bars[k].peakLevel = 150 + spread;
    spreadArea.m_bars[10].peakLevel = 240;
    EXPECT_EQ(spreadArea.ClassifyElementByLevel(spreadArea.m_bars, 10, 0.35f), expected) << "spread " << spread;
  }
}

// An area of 71 one-module elements (bars at 150, spaces at 60), but for three wide bars at 250. Bar 10 looks 30
// elements about it, then grows the window by one element a side for 15 steps: to element 45.
TEST(ElementEvidence, LevelClassesLookFifteenElementsPastTheirWindow) {
  for (const auto& [widest, expected] : {std::pair{44, 2}, std::pair{46, 0}}) {
    const std::vector<int> widths(71, 4);
    OneD_Debluring area(test::BarsImage(widths));
    area.m_bars = test::ElementRecords(widths, 4.0);
    for (int k = 0; k < 71; ++k) {
      OnedDeblurBar& e = area.m_bars[k];
      e.assignedCount = 1;
      e.fixed = true;
      e.peakLevel = k % 2 == 0 ? 150.0f : 60.0f;
    }
    for (int k : {widest - 4, widest - 2, widest}) {
      area.m_bars[k].assignedCount = 2;
      area.m_bars[k].fixed = false;
      area.m_bars[k].peakLevel = 250;
    }
    area.m_bars[10].peakLevel = 255;
    EXPECT_EQ(area.ClassifyElementByLevel(area.m_bars, 10, 0.5f), expected) << widest;
  }
}

// Element 1, modules of 4: a neighbour nearer than 1.3 modules, centre to centre, crowds it; a fixed neighbour also
// when its own half-extent leaves less than half a module.
TEST(ElementEvidence, NeighboursTooNearLeaveNoRoom) {
  struct Case {
    double distance;  // from the left neighbour's centre
    bool leftFixed;
    bool isolated;
  };
  for (const Case c :
       {Case{5.0, false, false}, Case{5.4, false, true}, Case{5.4, true, false}, Case{6.4, true, true}}) {
    std::vector<OnedDeblurBar> records = test::ElementRecords({8, 4, 8}, 4.0);
    records[0] = {};
    records[0].localModuleSize = 4.0;
    records[0].assignedCount = 2;
    records[0].fixed = c.leftFixed;
    records[1].centre = 20;
    records[0].centre = 20 - c.distance;
    records[2].centre = 30;
    EXPECT_EQ(IsElementIsolated(records, 1, 0), c.isolated) << c.distance << " " << c.leftFixed;
  }
}

TEST(ElementEvidence, RunRepairNarrowsCrowdedDimTwoModuleBarsAndKeepsBrightOnesWide) {
  OneD_Debluring area = LevelledArea(false);
  // Bar 8 is counted two modules but peaks like a one-module bar and is drawn 1.5 modules wide, so its neighbours
  // crowd it; bar 12 peaks like the wide bars.
  OnedDeblurBar& dim = area.m_bars[8];
  dim.peakLevel = 150;
  dim.endPixel -= 2;
  area.m_bars[9].startPixel -= 2;
  dim.centre = (dim.startPixel + dim.endPixel) / 2.0;
  area.m_bars[9].centre = (area.m_bars[9].startPixel + area.m_bars[9].endPixel) / 2.0;
  area.RepairRunCounts();

  EXPECT_EQ(dim.assignedCount, 1);
  EXPECT_TRUE(dim.fixed);
  EXPECT_DOUBLE_EQ(dim.startPos, dim.centre - kAreaModule / 2);
  EXPECT_DOUBLE_EQ(dim.endPos, dim.centre + kAreaModule / 2);

  OnedDeblurBar& bright = area.m_bars[12];
  EXPECT_EQ(bright.assignedCount, 2);
  EXPECT_TRUE(bright.keepWide);
  // A wide-kept element is not narrowed to one module later, once the driver has made the assigned counts primary.
  for (OnedDeblurBar& e : area.m_bars) e.count = e.assignedCount;
  EXPECT_FALSE(area.TryStepElementCount(false, true, area.m_bars, 12, 2, false, true, true));
  EXPECT_EQ(bright.count, 2);
}

// A dim two-module bar is judged against the one-module bars only once three of them are known. Bar 14 is narrowed
// for its weakness late in the first round; bar 0, judged before it, is undecided then and narrowed in the second.
TEST(ElementEvidence, RunRepairTakesAnotherRoundForWhatALaterElementSettled) {
  const std::vector<int> counts = {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 2, 1, 2};
  std::vector<int> widths;
  for (int c : counts) widths.push_back(c * static_cast<int>(kAreaModule));
  OneD_Debluring area(test::BarsImage(widths));
  area.m_bars = test::ElementRecords(widths, kAreaModule);
  area.m_classifySpaces = false;
  for (int k = 0; k < static_cast<int>(counts.size()); ++k) {
    OnedDeblurBar& e = area.m_bars[k];
    e.assignedCount = counts[k];
    e.peakLevel = k % 2 == 1 ? 0.0f : counts[k] == 1 ? 150.0f : 250.0f;
    e.fixed = k % 2 == 0 && counts[k] == 1;
    e.centre = (e.startPixel + e.endPixel + 1) / 2.0;
  }
  area.m_bars[0].peakLevel = 160;   // dim, but past the weakness limit
  area.m_bars[14].peakLevel = 140;  // weak
  area.RepairRunCounts();
  EXPECT_EQ(area.m_bars[14].assignedCount, 1);
  EXPECT_EQ(area.m_bars[0].assignedCount, 1);
  EXPECT_TRUE(area.m_bars[0].fixed);
  for (int k : {2, 4, 6, 8, 16, 18, 20}) EXPECT_EQ(area.m_bars[k].assignedCount, 2) << k;
}

TEST(ElementEvidence, CountStepsInBinaryModeAndTheirRefusals) {
  OneD_Debluring area = LevelledArea();
  OnedDeblurBar& e = area.m_bars[10];
  e.count = 1;
  // Binary steps allow 1.2 modules of difference: an element two modules wide grows to three.
  e.endPos = e.startPos + 2 * kAreaModule;
  EXPECT_TRUE(area.StepElementCount(area.m_bars, 10, 0, true, true, false, false));
  EXPECT_EQ(e.count, 3);
  EXPECT_EQ(e.lastStep, 1);

  e.endPos = e.startPos + kAreaModule;
  EXPECT_TRUE(area.StepElementCount(area.m_bars, 10, 0, true, false, true, false));
  EXPECT_EQ(e.count, 1);
  EXPECT_EQ(e.lastStep, -1);

  // Outside binary mode a width of three modules is too far from two, unless the step is committed.
  e.endPos = e.startPos + 3 * kAreaModule + 0.5;
  e.count = 1;
  EXPECT_FALSE(area.StepElementCount(area.m_bars, 10, 0, false, true, false, false));
  EXPECT_EQ(e.count, 1);
  EXPECT_TRUE(area.StepElementCount(area.m_bars, 10, 0, false, true, false, true));
  EXPECT_EQ(e.count, 2);
  EXPECT_EQ(e.altCount, 1);  // the refused width keeps its old count as the alternative

  // An element once found to hold an inner edge pair is not shrunk again, unless the caller skips that test.
  OnedDeblurBar& wide = area.m_bars[16];
  wide.hasInnerPair = true;
  EXPECT_FALSE(area.TryStepElementCount(false, true, area.m_bars, 16, 2, false, false, true));
  EXPECT_EQ(wide.count, 2);
  EXPECT_TRUE(area.TryStepElementCount(false, true, area.m_bars, 16, 2, false, true, true));
  EXPECT_EQ(wide.count, 1);
}

}  // namespace
}  // namespace quorvex::qcr
