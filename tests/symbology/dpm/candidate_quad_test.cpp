#include "symbology/dpm/candidate_quad.h"

#include <gtest/gtest.h>

#include "platform/imaging/image_process.h"
#include "support/dotted_marks.h"
#include "symbology/dpm/rectified_read.h"

namespace quorvex::qcr::dpm {
namespace {

TEST(DpmCandidateQuad, RectifiesASkewedDottedDataMatrixSoThatItReads) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "skewed 42"});
  const int pitch = 10;
  const test::PlacedDots placed =
      test::PlaceDots(modules, pitch, {QVPointF(60, 50), QVPointF(230, 70), QVPointF(220, 250), QVPointF(45, 220)});
  const QVMatrix& grey = placed.grey;
  const QuadPoints& corners = placed.corners;
  const std::vector<QVPoint>& dots = placed.dots;
  const std::array<QV_LineSegmentEnhanced, 4>& edges = placed.edges;
  const auto candidate = BuildCandidateQuad({.grey = grey, .corners = corners, .dots = dots, .edges = edges});
  ASSERT_TRUE(candidate);
  // Every side is now exactly horizontal or vertical.
  for (const QV_LineSegmentEnhanced& edge : candidate->quad.GetEdges()) {
    EXPECT_TRUE(edge.Delta().x == 0 || edge.Delta().y == 0);
  }
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(candidate->image);
  const float module = static_cast<float>(candidate->range.right - candidate->range.left) / modules.GetCols();
  const int step = MathUtils::round(module);
  const auto read = ReadRectifiedSymbol({.binary = binary,
                                         .grey = candidate->image,
                                         .range = candidate->range,
                                         .dots = candidate->dots,
                                         .edgeSteps = {step, step, step, step},
                                         .moduleSizeX = module,
                                         .moduleSizeY = module});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decoded.text, "skewed 42");
}

TEST(DpmCandidateQuad, RefusesOtherFamiliesAndDegenerateQuads) {
  const QVMatrix grey(100, 100, 128);
  const QuadPoints square{QVPoint(20, 20), QVPoint(80, 20), QVPoint(80, 80), QVPoint(20, 80)};
  EXPECT_FALSE(BuildCandidateQuad({.grey = grey, .corners = square, .family = static_cast<Family>(2)}));
  const QuadPoints flat{QVPoint(20, 20), QVPoint(50, 20), QVPoint(80, 20), QVPoint(20, 21)};
  EXPECT_FALSE(BuildCandidateQuad({.grey = grey, .corners = flat}));
  EXPECT_TRUE(BuildCandidateQuad({.grey = grey, .corners = square, .family = Family::QrCode}));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
