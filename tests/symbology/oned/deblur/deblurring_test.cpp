#include "symbology/oned/deblur/deblurring.h"

#include <gtest/gtest.h>

#include "blurred_profiles.h"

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

TEST(DeblurringImages, ResetReturnsToTheAreaImageAndTheDefaults) {
  OneD_Debluring deblurring(Stripes());
  deblurring.ResampleImage(3.0);
  deblurring.m_minModuleSize = 5.0f;
  deblurring.m_readingMode = 4;
  deblurring.m_edgeSteepness = 40;
  deblurring.m_maxBarCount = 9;
  deblurring.ResetParameters();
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
  EXPECT_FLOAT_EQ(again.peakLevel, 200);
}

}  // namespace
}  // namespace quorvex::qcr
