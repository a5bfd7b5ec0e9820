#include "decode/oned_side_edges.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

// The angle between a side edge and the bars, which run down the picture.
int Lean(const QV_LineSegmentEnhanced& edge) {
  const QVPoint d = edge.Delta();
  return static_cast<int>(std::lround(std::atan2(std::abs(d.x), std::abs(d.y)) * 180 / 3.141592653));
}

TEST(OnedSideEdges, RanksTheStrongestPositionsAndMeasuresTheirSlopes) {
  const std::vector<double> profile{10, 200, 20, 150, 30, 250, 40};
  const std::vector<int> maxima{1, 3, 5};
  const std::vector<int> minima{2, 4, 6};
  EXPECT_EQ(SelectStrongestEdges(maxima, profile), (std::array<int, 3>{5, 1, 3}));
  // Fewer positions leave zeros, which the slope skips.
  EXPECT_EQ(SelectStrongestEdges({3}, profile), (std::array<int, 3>{3, 0, 0}));
  // 5: (250 - 30) and (250 - 40); 1: no falling position before it, (200 - 20) after; 3: (150 - 20), (150 - 30).
  EXPECT_DOUBLE_EQ(MeanEdgeSlope({5, 1, 3}, maxima, minima, profile), (220 + 210 + 180 + 130 + 120) / 5.0);
  EXPECT_DOUBLE_EQ(MeanEdgeSlope({0, 0, 0}, maxima, minima, profile), 0.0);
  EXPECT_DOUBLE_EQ(MeanEdgeSlope({5, 0, 0}, {}, minima, profile), 0.0);
}

// Side edges that lean against the bars are turned towards them; edges along the bars stay.
TEST(OnedSideEdges, TurnsLeaningSideEdgesAlongTheBars) {
  const test::Picture picture =
      test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Side edges 0123456789"}, 3, 10);
  const QVMatrix blurred = test::Blurred(picture, 1.5).gray;
  const QuadPoints& c = picture.corners;
  for (const int lean : {0, 6}) {
    SCOPED_TRACE(lean);
    QCR_CodeArea area(blurred.GetCols(), blurred.GetRows());
    // The top ends of the sides moved along the symbol: both sides lean by `lean` pixels.
    area.SetVertices({c[0] + QVPoint{lean, 0}, c[1] + QVPoint{lean, 0}, c[2], c[3]});
    area.moduleSize = 3;
    const int before = std::max(Lean(area.GetEdge(1)), Lean(area.GetEdge(3)));
    const bool turned = RefineOnedSideEdges(blurred, area, 1.0f);
    EXPECT_EQ(area.imageWidth, blurred.GetCols());
    if (lean == 0) {
      EXPECT_FALSE(turned);
      continue;
    }
    EXPECT_TRUE(turned);
    EXPECT_LT(std::max(Lean(area.GetEdge(1)), Lean(area.GetEdge(3))), before);
  }
}

}  // namespace
}  // namespace quorvex::qcr
