#include <gtest/gtest.h>

#include "blurred_profiles.h"
#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::BarsImage;
using quorvex::test::ElementRecords;

std::vector<int> Assigned(const std::vector<OnedDeblurBar>& records) {
  std::vector<int> counts;
  for (size_t k = 0; k + 1 < records.size(); ++k) counts.push_back(records[k].assignedCount);
  return counts;
}

TEST(ModuleAssignment, TheWidthBiasWidensBarsAndNarrowsSpaces) {
  const std::vector<int> widths = {5, 5, 5, 5, 5};
  OneD_Debluring deblurring(BarsImage(widths));
  deblurring.ComputeProjection();
  deblurring.m_bars = ElementRecords(widths, 2.0);
  deblurring.m_widthBias = 2;
  deblurring.m_bars[4].forceSingle = true;
  deblurring.AssignModuleCounts(false);
  EXPECT_EQ(Assigned(deblurring.m_bars), (std::vector<int>{3, 2, 3, 2, 1}));
  EXPECT_TRUE(deblurring.m_bars[4].fixed);
  EXPECT_EQ(deblurring.m_bars.back().assignedCount, 5);
  EXPECT_GT(deblurring.m_bars[2].spanLevel, 100.0f);
}

// Modules of 4: an element of 7 is two modules (one short by 1, within 0.4 of a module) and placed 8 wide; one of
// 10 is two modules too (2 and 3 are equally near) but 2 short, so its window grows by half a module to 10.
TEST(ModuleAssignment, ElementsFarFromTheirCountGetHalfAModuleMore) {
  const std::vector<int> widths = {7, 10, 7, 10, 7};
  OneD_Debluring deblurring(BarsImage(widths));
  deblurring.ComputeProjection();
  deblurring.m_bars = ElementRecords(widths, 4.0);
  deblurring.AssignModuleCounts(false);
  EXPECT_EQ(Assigned(deblurring.m_bars), (std::vector<int>{2, 2, 2, 2, 2}));
  std::vector<double> spans;
  for (size_t k = 0; k < widths.size(); ++k)
    spans.push_back(deblurring.m_bars[k].endPos - deblurring.m_bars[k].startPos);
  EXPECT_EQ(spans, (std::vector<double>{8, 10, 8, 10, 8}));
}

TEST(ModuleAssignment, EanGuardsAreSingleModulesWhateverTheirWidth) {
  const std::vector<int> widths(59, 12);
  OneD_Debluring deblurring(BarsImage(widths));
  deblurring.ComputeProjection();
  deblurring.m_bars = ElementRecords(widths, 4.0);
  deblurring.m_targetFormat = BF_EAN_13 | BF_UPC_A;
  deblurring.AssignModuleCounts(false);
  const std::vector<int> counts = Assigned(deblurring.m_bars);
  for (int k : {0, 2, 27, 29, 31, 56, 58}) EXPECT_EQ(counts[k], 1) << k;
  for (int k : {3, 26, 32, 55}) EXPECT_EQ(counts[k], 3) << k;
}

TEST(ModuleAssignment, ReadsTheTrueCountsOfABlurredEan13) {
  const quorvex::test::SymbolRequest request{.symbology = BARCODE_EANX, .data = "501234567890"};
  const std::vector<int> truth = quorvex::test::RunWidths(quorvex::test::EncodeModules(request));
  OneD_Debluring deblurring(quorvex::test::BlurredSymbol(request, 5, 2.0));
  deblurring.PrepareBarRecords(false);
  ASSERT_EQ(deblurring.m_bars.size(), truth.size() + 1);
  deblurring.m_targetFormat = BF_EAN_13 | BF_UPC_A;
  const float moduleSize = deblurring.EstimateModuleSizeFromGuards(deblurring.m_bars);
  for (OnedDeblurBar& record : deblurring.m_bars) record.localModuleSize = moduleSize;
  deblurring.AssignModuleCounts(false);
  EXPECT_EQ(Assigned(deblurring.m_bars), truth);
}

TEST(NarrowWidth, NeedsNarrowBarsAndNarrowSpaces) {
  OneD_Debluring deblurring(QVMatrix(2, 400, 255));
  // Narrow bars of 4 and 5 samples; spaces all three modules wide.
  EXPECT_FLOAT_EQ(deblurring.EstimateNarrowWidth(ElementRecords({4, 12, 4, 12, 5, 12, 4}, 4), 4.2f), -1.0f);
  const float narrow = deblurring.EstimateNarrowWidth(ElementRecords({4, 4, 4, 5, 4, 4, 5, 12, 4}, 4), 4.2f);
  EXPECT_GT(narrow, 4.0f);
  EXPECT_LE(narrow, 4.2f);
}

// Narrow means within 0.3 of a module (6 is not, for 4.2); a most frequent narrow width must not have taken over
// from another one that holds more than 0.3 of the list, unless that one is a sample narrower.
TEST(NarrowWidth, TheDominantWidthMustStandClear) {
  struct Case {
    std::vector<int> bars;
    float narrow;
  };
  const Case kCases[] = {{{4, 6, 6, 6, 6, 4, 4}, 4.0f}, {{3, 3, 5, 5, 5}, -1.0f}, {{4, 4, 5, 5, 5}, 4.1f}};
  for (const Case& c : kCases) {
    std::vector<int> widths;
    for (size_t k = 0; k < c.bars.size(); ++k) {
      widths.push_back(c.bars[k]);
      if (k + 1 < c.bars.size()) widths.push_back(k < 3 ? 4 : 12);
    }
    OneD_Debluring deblurring(QVMatrix(2, 400, 255));
    EXPECT_FLOAT_EQ(deblurring.EstimateNarrowWidth(ElementRecords(widths, 4), 4.2f), c.narrow) << c.bars.size();
  }
}

TEST(WidthBias, FallsBackOnTheNarrowestElementsOfAKind) {
  OneD_Debluring deblurring(QVMatrix(2, 400, 255));
  auto records = ElementRecords({3, 6, 3, 6, 3, 9, 3, 6, 3}, 4);
  for (int k : {0, 2, 4, 6, 8}) records[k].assignedCount = 1;
  // No space has a count of one: the three narrowest spaces (6, 6, 6) stand in for them.
  deblurring.EstimateWidthBias(records);
  EXPECT_FLOAT_EQ(deblurring.m_widthBias, 3.0f);
  // One-module bars of 2 to 6 average over indices 1 to 3 (4); two one-module spaces are fewer than three, so the
  // three narrowest spaces (6, 6, 8) stand in, averaged over indices 0 and 1.
  records = ElementRecords({2, 8, 3, 6, 4, 9, 5, 6, 6}, 4);
  for (int k : {0, 1, 2, 4, 5, 6, 8}) records[k].assignedCount = 1;
  deblurring.EstimateWidthBias(records);
  EXPECT_FLOAT_EQ(deblurring.m_widthBias, 2.0f);
}

TEST(MeanProfileLevel, EmptyOrInvertedRangesAreZero) {
  OneD_Debluring deblurring(BarsImage({4}));
  deblurring.ComputeProjection();
  EXPECT_FLOAT_EQ(deblurring.MeanProfileLevel(10, 13), 255.0f);
  EXPECT_FLOAT_EQ(deblurring.MeanProfileLevel(12, 11), 0.0f);
  EXPECT_FLOAT_EQ(deblurring.MeanProfileLevel(-1, 3), 0.0f);
  EXPECT_FLOAT_EQ(deblurring.MeanProfileLevel(20, 40), 0.0f);
}

TEST(NarrowElements, BorrowFromTheirNeighboursButNotFromTheOuterEdges) {
  OneD_Debluring deblurring(QVMatrix(2, 400, 255));
  auto records = ElementRecords({8, 8, 1, 8, 8}, 4);
  deblurring.WidenNarrowElements(records);
  EXPECT_EQ(records[0].startPixel, 10);
  EXPECT_EQ(records[4].endPixel, 42);
  EXPECT_GE(records[2].Width(), 3);
  EXPECT_EQ(records[2].startPixel, records[1].endPixel);
  EXPECT_EQ(records[2].endPixel, records[3].startPixel);
}

// A neighbour gives only as much as leaves it half a module: modules of 10, a space of 1 between elements of 7 and
// 20 lacks 9, of which the 7 would give 2.33 and keep 4.67, so it keeps its edge; the 20 gives 7 of its 6.67 share.
TEST(NarrowElements, TakeFromANeighbourOnlyWhatLeavesItHalfAModule) {
  OneD_Debluring deblurring(QVMatrix(2, 400, 255));
  struct Case {
    std::vector<int> widths;
    int leftMove, rightMove;
  };
  for (const Case& c : {Case{{7, 1, 20}, 0, 7}, Case{{20, 1, 7}, 7, 0}}) {
    auto records = ElementRecords(c.widths, 10);
    const auto before = records;
    deblurring.WidenNarrowElements(records);
    EXPECT_EQ(before[0].endPixel - records[0].endPixel, c.leftMove) << c.widths[0];
    EXPECT_EQ(records[2].startPixel - before[2].startPixel, c.rightMove) << c.widths[0];
    EXPECT_EQ(records[1].startPixel, records[0].endPixel);
    EXPECT_EQ(records[1].endPixel, records[2].startPixel);
  }
}

}  // namespace
}  // namespace quorvex::qcr
