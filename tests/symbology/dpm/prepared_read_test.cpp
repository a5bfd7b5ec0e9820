/*
 * Encodes a Data Matrix, places it as dots on a skewed quadrilateral and hands the reader its
 * corners, dots and edges ready made, so only the read itself is tested, not the search for the
 * mark.
 */
#include "symbology/dpm/prepared_read.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/dotted_marks.h"

namespace quorvex::qcr::dpm {
namespace {

TEST(DpmPreparedRead, ReadsASkewedDottedDataMatrixWithItsCornersInTheCallersImage) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "part 0815"});
  const int pitch = 10;
  const test::PlacedDots placed =
      test::PlaceDots(modules, pitch, {QVPointF(70, 40), QVPointF(240, 60), QVPointF(230, 240), QVPointF(55, 215)});
  const QVMatrix& grey = placed.grey;
  const QuadPoints& corners = placed.corners;
  const std::vector<QVPoint>& dots = placed.dots;
  const std::array<QV_LineSegmentEnhanced, 4>& edges = placed.edges;
  // The text takes 14 x 14 modules and the sides are 171 to 180 pixels long, so a step of 12
  // pixels is close to one module.
  const auto result = ReadPreparedArea({.grey = grey,
                                        .corners = corners,
                                        .dots = dots,
                                        .edges = edges,
                                        .edgeSteps = {12, 12, 12, 12},
                                        .moduleSizeX = 12,
                                        .moduleSizeY = 12,
                                        .sides = {{2, 3}, {0, 1}}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "part 0815");
  EXPECT_EQ(result->format, BF_DATAMATRIX);
  EXPECT_TRUE(result->isDpm);
  // Clockwise from the symbol's own top left: the corner after the one where the solid sides meet.
  for (int k = 0; k < 4; ++k) {
    // The solid left and bottom sides meet at corners[3], so the result starts at corners[0] and
    // the indices match; 4 pixels is about a third of a module.
    EXPECT_NEAR(result->points[k].x, corners[k].x, 4) << k;
    EXPECT_NEAR(result->points[k].y, corners[k].y, 4) << k;
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
