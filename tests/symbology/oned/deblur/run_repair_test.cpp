#include <gtest/gtest.h>

#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

constexpr double kModule = 4;

// Bars of one module at level 150, of two modules at 250 and two bars counted 3 that peak no higher than the
// one-module bars: elements 12 and 14 of an area of 19 elements.
OneD_Debluring DimThreeModuleBars(BarcodeFormat format, int direction) {
  std::vector<int> counts(19, 1);
  std::vector<float> levels(19, 20.0f);
  for (int k : {0, 4, 8}) {
    counts[k] = 2;
    levels[k] = 250.0f;
  }
  for (int k : {2, 6, 10, 16, 18}) levels[k] = 150.0f;
  for (int k : {12, 14}) {
    counts[k] = 3;
    levels[k] = 140.0f;
  }
  std::vector<int> widths;
  for (int c : counts) widths.push_back(c == 1 ? 4 : 8);
  OneD_Debluring deblurring(test::BarsImage(widths));
  deblurring.m_bars = test::ElementRecords(widths, kModule);
  for (size_t k = 0; k < counts.size(); ++k) {
    OnedDeblurBar& e = deblurring.m_bars[k];
    e.assignedCount = counts[k];  // the primary counts are still cleared while the driver repairs runs
    e.peakLevel = levels[k];
    e.centre = (e.startPixel + e.endPixel) / 2.0;
    e.savedStartPixel = e.startPixel;
    e.savedEndPixel = e.endPixel;
  }
  deblurring.m_targetFormat = format;
  deblurring.m_direction = direction;
  return deblurring;
}

TEST(RunRepair, ThreeModuleElementsThatPeakLikeOneModuleAreNarrowedOutsideTheCode128Start) {
  // Read backwards, the start symbol of Code 128 is the last six elements, 13 to 18.
  OneD_Debluring reversed = DimThreeModuleBars(BF_CODE_128, -1);
  reversed.RepairRunCounts();
  EXPECT_EQ(reversed.m_bars[12].assignedCount, 1);
  EXPECT_TRUE(reversed.m_bars[12].fixed);
  EXPECT_EQ(reversed.m_bars[14].assignedCount, 3);

  // Read forwards, the start symbol is elements 0 to 5, so both are narrowed.
  OneD_Debluring forward = DimThreeModuleBars(BF_CODE_128, 1);
  forward.RepairRunCounts();
  EXPECT_EQ(forward.m_bars[12].assignedCount, 1);
  EXPECT_EQ(forward.m_bars[14].assignedCount, 1);
}

}  // namespace
}  // namespace quorvex::qcr
