#include "symbology/oned/deblur/deblurring.h"

#include <gtest/gtest.h>

#include "blurred_profiles.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

QVMatrix Stripes() {
  QVMatrix image(4, 40, 255);
  for (int x = 10; x < 30; x += 4) image.Fill({x, 0, 2, 4}, 0);
  return image;
}

TEST(DeblurringImages, RescalingComposesAndReusesEachScale) {
  OneD_Debluring deblurring(Stripes());
  deblurring.ResampleImage(2.0);
  ASSERT_EQ(deblurring.m_images.size(), 2u);
  EXPECT_EQ(deblurring.m_image.GetCols(), 80);
  deblurring.ComputeProjection();
  const auto cached = deblurring.m_projection;

  deblurring.ResampleImage(0.5);
  EXPECT_EQ(deblurring.m_currentImage, 0);
  EXPECT_FLOAT_EQ(deblurring.m_scale, 1.0f);
  deblurring.ResampleImage(1.05);
  EXPECT_EQ(deblurring.m_currentImage, 0);
  deblurring.ResampleImage(2.0);
  deblurring.ComputeProjection();
  EXPECT_EQ(deblurring.m_images.size(), 2u);
  EXPECT_EQ(deblurring.m_projection, cached);
}

// A step lands on the first image of the list whose scale lies within a tenth of the target; only a target farther
// from every scale makes a new image.
TEST(DeblurringImages, AStepReusesTheFirstImageWithinATenthOfItsScale) {
  struct Case {
    std::vector<double> factors;
    int current;
    size_t images;
  };
  const Case cases[] = {
      {{1.09}, 0, 1},
      {{1.12}, 1, 2},
      {{0.91}, 0, 1},
      {{0.88}, 1, 2},
      // 1.075 lies within a tenth of both 1.0 and 1.15: the area image comes first.
      {{1.15, 1.075 / 1.15}, 0, 2},
      {{1.15, 1.2 / 1.15}, 1, 2},
  };
  for (const Case& c : cases) {
    OneD_Debluring deblurring(Stripes());
    for (double factor : c.factors) deblurring.ResampleImage(factor);
    EXPECT_EQ(deblurring.m_currentImage, c.current) << c.factors.back();
    EXPECT_EQ(deblurring.m_images.size(), c.images) << c.factors.back();
    EXPECT_FLOAT_EQ(deblurring.m_scale, deblurring.m_images[c.current].scale);
  }
}

// The pixels of one row of an image, for comparing images whole.
std::vector<uint8_t> RowOf(const QVMatrix& image, int y) {
  std::vector<uint8_t> row;
  for (int x = 0; x < image.GetCols(); ++x) row.push_back(image.at(x, y));
  return row;
}

// A binary image is rescaled by the nearest pixel, not by thresholding a linear blend, and stays binary.
TEST(DeblurringImages, ABinaryImageRescalesByTheNearestPixel) {
  QVMatrix binary(2, 9, kPaper);
  for (int x = 0; x < 9; x += 2) binary.Fill({x, 0, 1, 2}, kInk);
  binary.SetBinary(true);
  const QVMatrix nearest = QVTransform::Scale(binary, 1.5, 1.5, Interpolation::Nearest);
  ASSERT_NE(RowOf(nearest, 0), RowOf(QVTransform::Scale(binary, 1.5, 1.5, Interpolation::Linear), 0));
  OneD_Debluring deblurring(binary);
  deblurring.ResampleImage(1.5);
  EXPECT_TRUE(deblurring.m_image.IsBinary());
  EXPECT_EQ(RowOf(deblurring.m_image, 0), RowOf(nearest, 0));
}

TEST(DeblurringImages, ResetReturnsToTheAreaImageAndTheDefaults) {
  OneD_Debluring deblurring(Stripes());
  deblurring.ResampleImage(3.0);
  deblurring.ComputeProjection();
  deblurring.m_bars.resize(3);
  deblurring.m_peaks = {4, 8};
  deblurring.m_barLevels = {{0, 120.0f}};
  deblurring.m_spaceLevels = {{1, 40.0f}};
  deblurring.m_moduleRecords.resize(2);
  deblurring.m_latticeBars.resize(2);
  deblurring.m_latticeWork.resize(2);
  // Only the address of the area is kept and compared.
  const QCR_CodeArea* area = reinterpret_cast<const QCR_CodeArea*>(&deblurring);
  const std::vector<DirectionHint> hints(1);
  deblurring.m_spreadFactor = 3.0f;
  deblurring.m_minModuleSize = 5.0f;
  deblurring.m_readingMode = 4;
  deblurring.m_preparationMode = 5;
  deblurring.m_refitFlag = true;
  deblurring.m_hintRecords = &hints;
  deblurring.m_direction = -1;
  deblurring.m_targetFormat = BF_CODE_128;
  deblurring.m_areaFlag = true;
  deblurring.m_meanEdgeAmplitude = 12.0f;
  deblurring.m_classifySpaces = false;
  deblurring.m_widthBias = 1.5f;
  deblurring.m_lowQuantile = 0.2f;
  deblurring.m_highQuantile = 0.6f;
  deblurring.m_levelFraction = 0.5f;
  deblurring.m_contrastFlag = true;
  deblurring.m_resampleFactor = 3;
  deblurring.m_edgeSteepness = 40;
  deblurring.m_lowLevel = 30.0f;
  deblurring.m_highLevel = 200.0f;
  deblurring.m_maxBarCount = 9;
  deblurring.m_maxSpaceCount = 9;
  deblurring.m_dataBarArgument = 2;
  deblurring.m_codeArea = area;
  deblurring.m_binaryWidth = true;
  deblurring.ResetParameters();
  EXPECT_FLOAT_EQ(deblurring.m_spreadFactor, 10.0f);
  EXPECT_EQ(deblurring.m_preparationMode, 0);
  EXPECT_FALSE(deblurring.m_refitFlag);
  EXPECT_EQ(deblurring.m_hintRecords, nullptr);
  EXPECT_EQ(deblurring.m_direction, 0);
  EXPECT_EQ(deblurring.m_targetFormat, BF_NULL);
  EXPECT_FALSE(deblurring.m_areaFlag);
  EXPECT_FLOAT_EQ(deblurring.m_meanEdgeAmplitude, 0.0f);
  EXPECT_TRUE(deblurring.m_classifySpaces);
  EXPECT_FLOAT_EQ(deblurring.m_widthBias, 0.0f);
  EXPECT_FLOAT_EQ(deblurring.m_lowQuantile, 0.1f);
  EXPECT_FLOAT_EQ(deblurring.m_highQuantile, 0.3f);
  EXPECT_FLOAT_EQ(deblurring.m_levelFraction, 0.25f);
  EXPECT_FALSE(deblurring.m_contrastFlag);
  EXPECT_EQ(deblurring.m_resampleFactor, 1);
  EXPECT_FLOAT_EQ(deblurring.m_lowLevel, 0.0f);
  EXPECT_FLOAT_EQ(deblurring.m_highLevel, 255.0f);
  EXPECT_EQ(deblurring.m_maxSpaceCount, 4);
  EXPECT_EQ(deblurring.m_dataBarArgument, -1);
  EXPECT_EQ(deblurring.m_codeArea, nullptr);
  EXPECT_FALSE(deblurring.m_binaryWidth);
  EXPECT_TRUE(deblurring.Gradient().empty());
  EXPECT_TRUE(deblurring.m_barLevels.empty());
  EXPECT_TRUE(deblurring.m_spaceLevels.empty());
  EXPECT_TRUE(deblurring.m_moduleRecords.empty());
  EXPECT_TRUE(deblurring.m_latticeBars.empty());
  EXPECT_TRUE(deblurring.m_latticeWork.empty());
  // The records, the extrema and the image list stay for the next pass.
  EXPECT_EQ(deblurring.m_bars.size(), 3u);
  EXPECT_EQ(deblurring.m_peaks, (std::vector<int>{4, 8}));
  EXPECT_TRUE(deblurring.m_images[1].projection);
  EXPECT_EQ(deblurring.m_images.size(), 2u);
  EXPECT_EQ(deblurring.m_currentImage, 0);
  EXPECT_FLOAT_EQ(deblurring.m_scale, 1.0f);
  EXPECT_EQ(deblurring.m_image.GetCols(), 40);
  EXPECT_FLOAT_EQ(deblurring.m_minModuleSize, 4.0f);
  EXPECT_EQ(deblurring.m_readingMode, 1);
  EXPECT_EQ(deblurring.m_edgeSteepness, -1);
  EXPECT_EQ(deblurring.m_maxBarCount, 4);
  EXPECT_FALSE(deblurring.m_projection);
}

TEST(DeblurringImages, ProjectionIsHighOnBarsWithAForwardGradient) {
  OneD_Debluring deblurring(Stripes());
  deblurring.ComputeProjection();
  const auto p = deblurring.Projection();
  const auto g = deblurring.Gradient();
  ASSERT_EQ(p.size(), 40u);
  ASSERT_EQ(g.size(), 40u);
  EXPECT_DOUBLE_EQ(p[10], 255.0);
  EXPECT_DOUBLE_EQ(p[12], 0.0);
  EXPECT_DOUBLE_EQ(g[11], -255.0);
  EXPECT_DOUBLE_EQ(g[39], 0.0);
}

// Every row of the image counts: a bar that covers only half the rows projects half as dark.
TEST(DeblurringImages, ProjectionAveragesEveryRow) {
  QVMatrix image(4, 6, 255);
  image.Fill({2, 0, 1, 2}, 0);
  image.Fill({4, 2, 1, 2}, 0);
  OneD_Debluring deblurring(image);
  deblurring.ComputeProjection();
  const auto p = deblurring.Projection();
  EXPECT_DOUBLE_EQ(p[2], 127.5);
  EXPECT_DOUBLE_EQ(p[4], 127.5);
  EXPECT_DOUBLE_EQ(p[3], 0.0);
}

TEST(DeblurringRecords, ReinitialisingRestoresTheSavedEdgesOnceNotCumulatively) {
  OneD_Debluring deblurring(Stripes());
  OnedDeblurBar record;
  record.savedStartPixel = 10;
  record.savedEndPixel = 14;
  record.count = 3;
  record.assignedCount = 2;
  record.locked = 1;
  record.active = false;
  record.peakLevel = 200;
  record.countWidth = record.altWidth = 9;
  record.altCount = 2;
  record.fixed = record.keepWide = true;
  deblurring.m_bars = {record};
  deblurring.PrepareBarRecords(true);
  deblurring.PrepareBarRecords(true);
  const OnedDeblurBar& again = deblurring.m_bars[0];
  EXPECT_EQ(again.startPixel, 11);
  EXPECT_EQ(again.endPixel, 14);
  EXPECT_EQ(again.savedStartPixel, 10);
  EXPECT_EQ(again.count, 0);
  EXPECT_EQ(again.assignedCount, 0);
  EXPECT_EQ(again.locked, 0);
  EXPECT_TRUE(again.active);
  EXPECT_EQ(again.altCount, 0);
  EXPECT_FLOAT_EQ(again.countWidth, 0);
  EXPECT_FLOAT_EQ(again.altWidth, 0);
  EXPECT_FALSE(again.fixed);
  EXPECT_FALSE(again.keepWide);
  EXPECT_FLOAT_EQ(again.peakLevel, 200);
}

// Sharp elements of these widths in modules, a bar first, `lead` light samples before and `trail` after them.
QVMatrix SharpElements(const std::vector<int>& modules, int samplesPerModule, int lead, int trail) {
  int width = lead + trail;
  for (int m : modules) width += m * samplesPerModule;
  QVMatrix image(4, width, 255);
  int x = lead;
  for (size_t k = 0; k < modules.size(); ++k) {
    if (k % 2 == 0) image.Fill({x, 0, modules[k] * samplesPerModule, 4}, 0);
    x += modules[k] * samplesPerModule;
  }
  return image;
}

const std::vector<int> kMixedWidths = {1, 1, 2, 1, 3, 2, 1, 1, 2, 3, 1, 2, 1, 1, 3, 1, 2};

// Sharp elements measure one sample more than they are wide. The fit wants modules of 4 to 10 samples: below it
// rescales by ceil(4 / m), above by a half (the factor truncated), and only once, whatever the module is then.
TEST(DeblurringRecords, ASmallOrLargeModuleRescalesTheImageOnce) {
  struct Case {
    int samplesPerModule;
    float scale;
    int factor;
  };
  const Case cases[] = {{1, 2.0f, 2}, {2, 2.0f, 2}, {3, 1.0f, 1}, {9, 1.0f, 1}, {10, 0.5f, 0}};
  for (const Case& c : cases) {
    OneD_Debluring deblurring(SharpElements(kMixedWidths, c.samplesPerModule, 30, 30));
    deblurring.m_preparationMode = 1;
    deblurring.PrepareBarRecords(false);
    EXPECT_FLOAT_EQ(deblurring.m_scale, c.scale) << c.samplesPerModule;
    EXPECT_EQ(deblurring.m_resampleFactor, c.factor) << c.samplesPerModule;
    EXPECT_EQ(deblurring.m_bars.size(), kMixedWidths.size() + 1) << c.samplesPerModule;
  }
}

// With more than ten records, a last bar that the picture ends after within max(half a module, 2) samples goes with
// the space before it; with ten records or fewer it stays. Modules of 9 samples measure 10.
TEST(DeblurringRecords, ALastBarAtThePictureEdgeIsDropped) {
  struct Case {
    size_t elements;
    int trail;
    size_t records;
  };
  const Case cases[] = {{17, 4, 16}, {17, 5, 18}, {9, 4, 10}};
  for (const Case& c : cases) {
    const std::vector<int> widths(kMixedWidths.begin(), kMixedWidths.begin() + static_cast<std::ptrdiff_t>(c.elements));
    OneD_Debluring deblurring(SharpElements(widths, 9, 30, c.trail));
    deblurring.m_preparationMode = 1;
    deblurring.PrepareBarRecords(false);
    EXPECT_EQ(deblurring.m_bars.size(), c.records) << c.elements << " " << c.trail;
  }
}

}  // namespace
}  // namespace quorvex::qcr
