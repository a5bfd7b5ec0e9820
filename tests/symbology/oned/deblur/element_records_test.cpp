#include <gtest/gtest.h>

#include <cmath>

#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/module_counts.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::BarsImage;
using quorvex::test::ElementRecords;

TEST(ModuleCounts, NearestCountAndNarrowOrWide) {
  EXPECT_EQ(ElementModuleCount(false, 4, 12.5f, 5.0f), 2);  // 2 and 3 are equally near: the smaller wins
  EXPECT_EQ(ElementModuleCount(false, 4, 40.0f, 5.0f), 4);
  EXPECT_EQ(ElementModuleCount(false, 20, 100.0f, 5.0f), 9);
  EXPECT_EQ(ElementModuleCount(false, 0, 10.0f, 5.0f), 0);
  EXPECT_EQ(ElementModuleCount(true, 4, 9.95f, 5.0f), 1);
  EXPECT_EQ(ElementModuleCount(true, 4, 10.0f, 5.0f), 3);
}

TEST(ModuleCounts, QuantileMeanCoversItsIndexRange) {
  const std::vector<float> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_FLOAT_EQ(QuantileMean(ten, 0.1f, 0.3f), 3.0f);
  EXPECT_FLOAT_EQ(QuantileMean({4, 8}, 0.1f, 0.3f), 4.0f);
}

TEST(ModuleSize, GuardsAreConsultedOnlyInTheGuardReadingModes) {
  // 59 elements of 6 samples, the two outer guards and the centre guard of 3 samples a module.
  std::vector<int> widths(59, 6);
  for (int k : {0, 1, 2, 27, 28, 29, 30, 31, 56, 57, 58}) widths[k] = 3;
  OneD_Debluring deblurring(BarsImage(widths, 400));
  deblurring.ComputeProjection();
  const auto records = ElementRecords(widths);
  deblurring.m_targetFormat = BF_EAN_13 | BF_UPC_A;
  // Quantiles 0.1 to 0.3: three guard widths and four digit widths, for bars and spaces alike.
  EXPECT_FLOAT_EQ(deblurring.EstimateModuleSize(records, -1, -1), 33.0f / 7);
  deblurring.m_readingMode = 0;
  EXPECT_FLOAT_EQ(deblurring.EstimateModuleSize(records, -1, -1), 3.0f);
  EXPECT_FLOAT_EQ(deblurring.m_widthBias, 0.0f);
  // Guard spaces two or three times as wide as the guard bars give their difference as the bias; four times, none.
  for (const int spaceWidth : {6, 9, 12}) {
    std::vector<int> biased = widths;
    for (int k : {1, 27, 29, 31, 57}) biased[k] = spaceWidth;
    deblurring.EstimateModuleSize(ElementRecords(biased), -1, -1);
    EXPECT_FLOAT_EQ(deblurring.m_widthBias, spaceWidth < 12 ? spaceWidth - 3.0f : 0.0f) << spaceWidth;
  }
}

TEST(ModuleSize, ElementCountsThatDoNotFitTheFormatForgetIt) {
  struct Case {
    BarcodeFormat format;
    int elements;
    BarcodeFormat kept;
  };
  const Case kCases[] = {{BF_CODE_39, 29, BF_CODE_39}, {BF_CODE_39, 28, BF_NULL}, {BF_CODE_39, 19, BF_CODE_39},
                         {BF_UPC_E, 33, BF_UPC_E},     {BF_UPC_E, 34, BF_NULL},   {BF_CODE_128, 25, BF_CODE_128},
                         {BF_CODE_128, 13, BF_NULL},   {BF_ITF, 20, BF_ITF}};
  for (const Case& c : kCases) {
    OneD_Debluring deblurring(QVMatrix(2, 400, 255));
    deblurring.m_targetFormat = c.format;
    const float size = deblurring.EstimateModuleSizeFromGuards(ElementRecords(std::vector<int>(c.elements, 4)));
    EXPECT_EQ(deblurring.m_targetFormat, c.kept) << c.format << " " << c.elements;
    if (c.format == BF_UPC_E || c.format == BF_ITF || c.kept == BF_NULL) {
      EXPECT_FLOAT_EQ(size, -1.0f);
    }
  }
}

// Start C is 2 1 1 2 3 2 and counts 14 bar modules with the stop 2 3 3 1 1 1 2; start A (2 1 1 4 1 2) and a start
// whose third bar is no wider than the space before it count 12. One character between them, 3 samples a module, the
// first bar a sample wider.
TEST(ModuleSize, Code128StartCodeCCountsFourteenBarModules) {
  struct Case {
    std::vector<int> start;
    float size;
    float widthBias;
  };
  const Case kCases[] = {{{2, 1, 1, 2, 3, 2}, (34.0f / 11 + 39.0f / 13) / 2, 30.0f / 10 - 43.0f / 14},
                         {{2, 1, 1, 4, 1, 2}, (34.0f / 11 + 39.0f / 13) / 2, 36.0f / 12 - 37.0f / 12},
                         {{2, 1, 1, 2, 2, 2}, (31.0f / 11 + 39.0f / 13) / 2, 30.0f / 12 - 40.0f / 12}};
  for (const Case& c : kCases) {
    std::vector<int> modules = c.start;
    modules.insert(modules.end(), {1, 1, 2, 2, 2, 2, 2, 3, 3, 1, 1, 1, 2});
    std::vector<int> widths;
    for (int m : modules) widths.push_back(3 * m);
    widths[0] += 1;
    OneD_Debluring deblurring(BarsImage(widths, 300));
    const std::vector<DirectionHint> hints = {{.leftEvidence = 5, .rightEvidence = 1, .formats = BF_CODE_128}};
    deblurring.m_hintRecords = &hints;
    deblurring.m_targetFormat = BF_CODE_128;
    const float size = deblurring.EstimateModuleSizeFromGuards(ElementRecords(widths));
    EXPECT_NEAR(size, c.size, 1e-4) << c.start[3] << c.start[4];
    EXPECT_NEAR(deblurring.m_widthBias, c.widthBias, 1e-4) << c.start[3] << c.start[4];
  }
}

// Widths longer than the projection are no elements' widths.
TEST(ModuleSize, WidthsBeyondTheProjectionAreLeftOut) {
  const std::vector<int> widths = {4, 6, 4, 6, 4, 6, 500, 6};
  OneD_Debluring deblurring(BarsImage({4, 6, 4}, 400));
  deblurring.ComputeProjection();
  EXPECT_FLOAT_EQ(deblurring.EstimateModuleSize(ElementRecords(widths), 0.0f, 0.99f), 5.0f);
}

// 25 elements, the first 13 of 4 samples and the last 12 of 10: which end holds the start pattern decides which
// spans are divided by which module counts; without a direction Code 128 refuses ends more than twice apart.
TEST(ModuleSize, GuardSpansFollowTheReadingDirection) {
  std::vector<int> widths(25, 4);
  for (int k = 13; k < 25; ++k) widths[k] = 10;
  struct Case {
    BarcodeFormat format;
    int direction;
    float size;
  };
  const Case kCases[] = {{BF_CODE_93, 1, (24.0f / 9 + 70.0f / 10) / 2},
                         {BF_CODE_93, -1, (28.0f / 10 + 60.0f / 9) / 2},
                         {BF_CODE_93, 0, -1.0f},
                         {BF_CODE_128, -1, (28.0f / 13 + 60.0f / 11) / 2},
                         {BF_CODE_128, 0, -1.0f}};
  for (const Case& c : kCases) {
    OneD_Debluring deblurring(BarsImage(widths, 300));
    const std::vector<DirectionHint> hints = {{.leftEvidence = c.direction < 0 ? 0 : c.direction,
                                               .rightEvidence = c.direction < 0 ? 1 : 0,
                                               .formats = BF_CODE_128}};
    deblurring.m_hintRecords = &hints;
    deblurring.m_direction = c.direction;
    deblurring.m_targetFormat = c.format;
    EXPECT_NEAR(deblurring.EstimateModuleSizeFromGuards(ElementRecords(widths)), c.size, 1e-4)
        << c.format << " " << c.direction;
  }
}

// Code 39 and Code 93 trust a scan line's start evidence only above 20 hits, and then no longer ask for a refit.
TEST(ModuleSize, DirectionHintsNeedEnoughEvidence) {
  struct Case {
    BarcodeFormat format;
    int left;
    int right;
    int direction;
  };
  const Case kCases[] = {{BF_CODE_39, 20, 0, 0},
                         {BF_CODE_39, 21, 0, 1},
                         {BF_CODE_93, 3, 21, -1},
                         {BF_CODE_93, 20, 20, 0},
                         {BF_CODE_128, 1, 0, 1}};
  for (const Case& c : kCases) {
    OneD_Debluring deblurring(QVMatrix(2, 40, 255));
    const std::vector<DirectionHint> hints = {{.leftEvidence = c.left, .rightEvidence = c.right, .formats = c.format}};
    deblurring.m_hintRecords = &hints;
    deblurring.m_targetFormat = c.format;
    deblurring.m_refitFlag = true;
    EXPECT_EQ(deblurring.FindDirectionFromHints(), c.direction) << c.format << " " << c.left;
    EXPECT_EQ(deblurring.m_refitFlag, c.format == BF_CODE_128 || c.direction == 0) << c.format << " " << c.left;
  }
}

TEST(ElementTrimming, AWideElementCutsOffTheNearerEnd) {
  struct Case {
    int records;
    int wide;
    int kept;  // records left, the closing record among them
  };
  const Case kCases[] = {{40, 3, 36}, {40, 2, 36}, {40, 30, 30}, {40, 31, 32}};
  for (const Case& c : kCases) {
    std::vector<int> widths(c.records - 1, 4);
    widths[c.wide] = 200;
    OneD_Debluring deblurring(QVMatrix(2, 600, 255));
    deblurring.m_bars = ElementRecords(widths);
    deblurring.TrimAtWideElement(4.0f);
    EXPECT_EQ(static_cast<int>(deblurring.m_bars.size()), c.kept) << c.wide;
    EXPECT_EQ(deblurring.m_bars.size() % 2, 0u);
  }
}

// A known EAN-13/UPC-A span (preparation 5) of at most 60 records keeps a wide element that lies more than five
// records from its start and more than ten from its end: there it is a bar or space run together.
TEST(ElementTrimming, AKnownEanSpanKeepsAWideElementInside) {
  struct Case {
    int records;
    int wide;
    int kept;
  };
  const Case kCases[] = {{40, 5, 34}, {40, 6, 40}, {40, 29, 40}, {40, 30, 30}, {62, 7, 54}};
  for (const Case& c : kCases) {
    std::vector<int> widths(c.records - 1, 4);
    widths[c.wide] = 200;
    OneD_Debluring deblurring(QVMatrix(2, 900, 255));
    deblurring.m_preparationMode = 5;
    deblurring.m_bars = ElementRecords(widths);
    deblurring.TrimAtWideElement(4.0f);
    EXPECT_EQ(static_cast<int>(deblurring.m_bars.size()), c.kept) << c.records << " " << c.wide;
  }
}

TEST(ElementTrimming, TheElementCountNamesTheFormat) {
  struct Case {
    int elements;
    BarcodeFormat format;
  };
  const Case kCases[] = {{59, BF_EAN_13 | BF_UPC_A}, {33, BF_UPC_E}, {19, BF_CODE_128}, {31, BF_CODE_128}, {13, 0}};
  for (const Case& c : kCases) {
    std::vector<int> widths(c.elements + 1, 4);
    widths[c.elements] = 300;
    OneD_Debluring deblurring(QVMatrix(2, 900, 255));
    deblurring.m_bars = ElementRecords(widths);
    deblurring.TrimAtWideElement(4.0f);
    EXPECT_EQ(deblurring.m_targetFormat, c.format) << c.elements;
  }
}

TEST(ElementSplitting, IntoAnOddNumberOfSingleModules) {
  for (const auto& [assigned, parts] : {std::pair{4, 3}, std::pair{1, 3}, std::pair{5, 5}}) {
    OneD_Debluring deblurring(BarsImage({4, 15, 4}, 60));
    deblurring.ComputeProjection();
    auto records = ElementRecords({4, 15, 4});
    records[1].assignedCount = assigned;
    records[1].localModuleSize = 3;
    deblurring.SplitIntoModules(records, 1);
    ASSERT_EQ(static_cast<int>(records.size()), 4 + parts - 1);
    EXPECT_EQ(records[1].startPixel, 14);
    EXPECT_EQ(records[parts].endPixel, 28);
    for (int j = 1; j <= parts; ++j) EXPECT_EQ(records[j].count, 1);
  }
}

TEST(ElementSplitting, AtAnInnerEdgePairWithCountsFromTheWidths) {
  OneD_Debluring deblurring(BarsImage({4, 30, 4}, 60));
  deblurring.ComputeProjection();
  auto records = ElementRecords({4, 30, 4});
  records[1].innerEdgeA = 22;
  records[1].innerEdgeB = 25;
  records[1].localModuleSize = 3;
  deblurring.SplitAtInnerEdges(records, 1);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[1].count, 3);  // 9 samples
  EXPECT_EQ(records[2].count, 1);  // 4 samples, below two and a half modules
  EXPECT_EQ(records[3].count, 6);  // 19 samples
}

TEST(ModuleWindow, FindsTheDarkestModuleAndRefusesAnUnusableRange) {
  OneD_Debluring deblurring(BarsImage({3, 6, 3}, 40));
  deblurring.ComputeProjection();
  EXPECT_DOUBLE_EQ(deblurring.LocateModuleWindow(1, true, 14, 22, 3.0), 19 + 1.5);
  EXPECT_DOUBLE_EQ(deblurring.LocateModuleWindow(1, false, 9, 16, 3.0), 13 + 1.5);
  EXPECT_DOUBLE_EQ(deblurring.LocateModuleWindow(1, true, 45, 50, 3.0), -1.0);
}

TEST(WidthAtLevel, InterpolatesTheCrossingsAndSurvivesAFlatEnd) {
  // A bar from 10 to 13 in a white picture, and one that runs to the end of the picture.
  OneD_Debluring deblurring(BarsImage({4, 6, 10}, 30));
  deblurring.ComputeProjection();
  deblurring.m_highestSpaceLevel = 100;
  auto records = ElementRecords({4, 6, 10});
  EXPECT_FLOAT_EQ(deblurring.MeasureWidthAtLevel(records, 0), 3 + 2 * (255 - 105) / 255.0f);
  const float toTheEnd = deblurring.MeasureWidthAtLevel(records, 2);
  EXPECT_TRUE(std::isfinite(toTheEnd));
  EXPECT_GT(toTheEnd, 8.0f);
}

}  // namespace
}  // namespace quorvex::qcr
