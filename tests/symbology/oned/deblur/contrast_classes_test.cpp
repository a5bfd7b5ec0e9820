#include <gtest/gtest.h>

#include "element_fixture.h"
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

}  // namespace
}  // namespace quorvex::qcr
