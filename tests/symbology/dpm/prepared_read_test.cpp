#include "symbology/dpm/prepared_read.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/dotted_marks.h"

namespace quorvex::qcr::dpm {
namespace {

TEST(DpmPreparedRead, ReadsASkewedDottedDataMatrixWithItsCornersInTheCallersImage) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "part 0815"});
  const int pitch = 10;
  const test::Picture flat = test::DrawDots(modules, {.pixelsPerModule = pitch, .dotShare = 0.75f});
  const QuadPoints& c = flat.corners;
  const QuadPointsF source{ToFloat(c[0]), ToFloat(c[1]), ToFloat(c[2]), ToFloat(c[3])};
  const QuadPointsF placed{QVPointF(70, 40), QVPointF(240, 60), QVPointF(230, 240), QVPointF(55, 215)};
  const Matrix3 skew = *QVTransform::GetPerspectiveTransform(source, placed);
  const QVMatrix grey = QVTransform::QVWarpPerspective(flat.gray, skew, 300, 300, Interpolation::Linear, 170);
  std::vector<QVPoint> dots;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk)
        dots.push_back(skew.Map(c[0] + QVPoint(x * pitch + pitch / 2, y * pitch + pitch / 2)));
    }
  }
  const QuadPoints corners = skew.Map(c);
  std::array<QV_LineSegmentEnhanced, 4> edges;
  for (int k = 0; k < 4; ++k) edges[k] = {corners[k], corners[(k + 1) % 4]};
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
    EXPECT_NEAR(result->points[k].x, corners[k].x, 4) << k;
    EXPECT_NEAR(result->points[k].y, corners[k].y, 4) << k;
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
