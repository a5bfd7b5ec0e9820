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

}  // namespace
}  // namespace quorvex::qcr
