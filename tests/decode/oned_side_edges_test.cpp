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
  // 4 lies as near to 3 as to 5: the first of them, 3, is taken, (150 - 20) and (150 - 30).
  EXPECT_DOUBLE_EQ(MeanEdgeSlope({4, 0, 0}, maxima, minima, profile), (130 + 120) / 2.0);
  EXPECT_DOUBLE_EQ(MeanEdgeSlope({5, 0, 0}, {}, minima, profile), 0.0);
}

// Side edges that lean against the bars are turned towards them; edges along the bars stay.
TEST(OnedSideEdges, TurnsLeaningSideEdgesAlongTheBars) {
  struct Case {
    int lean;           // pixels by which the top ends of both sides moved along the symbol
    float height;       // in modules; 0 for the symbol's own
    bool endsOnBorder;  // the picture ends where the right side's top end lies, one past its last column
  };
  const Case kCases[] = {
      {0, 0, false},
      {6, 0, false},
      // A vertex on the image's last column plus one still counts as inside the image.
      {6, 0, true},
      // On a short edge a one-degree turn moves no end point; a larger one must take its place.
      {2, 8, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.lean << " " << c.height << " " << c.endsOnBorder);
    const test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Side edges 0123456789", .height = c.height}, 3, 10);
    const QuadPoints& q = picture.corners;
    QVMatrix blurred = test::Blurred(picture, 1.5).gray;
    if (c.endsOnBorder) blurred = blurred.Crop({0, 0, q[1].x + c.lean, blurred.GetRows()});
    QCR_CodeArea area(blurred.GetCols(), blurred.GetRows());
    area.SetVertices({q[0] + QVPoint{c.lean, 0}, q[1] + QVPoint{c.lean, 0}, q[2], q[3]});
    area.moduleSize = 3;
    const int before = Lean(area.GetEdge(1));
    const bool turned = RefineOnedSideEdges(blurred, area, 1.0f);
    EXPECT_EQ(area.imageWidth, blurred.GetCols());
    if (c.lean == 0) {
      EXPECT_FALSE(turned);
      continue;
    }
    EXPECT_TRUE(turned);
    EXPECT_LT(Lean(area.GetEdge(1)), before);
    EXPECT_LT(Lean(area.GetEdge(3)), before);
  }
}

// The area of a blurred Code 128 symbol of the given height in modules (0 for its own), whose top ends of both sides
// have moved `lean` pixels along it, after its side edges were refined.
QCR_CodeArea RefinedLeaningArea(float height, int lean) {
  const test::Picture picture =
      test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Side edges 0123456789", .height = height}, 3, 10);
  const QuadPoints& q = picture.corners;
  const QVMatrix blurred = test::Blurred(picture, 1.5).gray;
  QCR_CodeArea area(blurred.GetCols(), blurred.GetRows());
  area.SetVertices({q[0] + QVPoint{lean, 0}, q[1] + QVPoint{lean, 0}, q[2], q[3]});
  area.moduleSize = 3;
  EXPECT_TRUE(RefineOnedSideEdges(blurred, area, 1.0f)) << height << " " << lean;
  return area;
}

bool HasUprightSides(const QCR_CodeArea& area) {
  return area.GetVertex(0).x == area.GetVertex(3).x && area.GetVertex(1).x == area.GetVertex(2).x;
}

// The band beside a side of a tall symbol is cut to 64 rows of the normalised image, from both ends alike, which keeps
// its projection sharp: a side leaning 9 pixels over 150 rows turns to within a pixel of the bars. A shorter band
// leaves it 3 pixels off.
TEST(OnedSideEdges, TurnsTheSideOfATallSymbolUpright) {
  for (const int lean : {-9, 9}) {
    const QCR_CodeArea area = RefinedLeaningArea(0, lean);
    EXPECT_LE(std::abs(area.GetVertex(0).x - area.GetVertex(3).x), 1) << lean;
  }
  // The turns of a direction stop once the measure has failed to rise by more than 0.05 at each of the last two tries:
  // sides leaning 6 pixels end exactly upright, where a try more would turn the right side past the bars.
  EXPECT_TRUE(HasUprightSides(RefinedLeaningArea(0, 6)));
}

// On a side only 11 rows long the smallest turns move no end point. Such a turn is replaced by a larger one twice, and
// the third is taken whatever it gives: so the tries reach far enough to set upright sides that lean 2 pixels, which
// tries replaced only once do not.
TEST(OnedSideEdges, ReplacesATurnThatMovesNoEndPointTwiceAtMost) {
  EXPECT_TRUE(HasUprightSides(RefinedLeaningArea(4, 2)));
}

}  // namespace
}  // namespace quorvex::qcr
