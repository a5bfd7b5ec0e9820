/*
 * Checks the geometric building blocks of the rectification on inputs small enough to work out by
 * hand. The warp checks mostly use an identity matrix, so source and target positions coincide and
 * the target's fill value shows which pixels were left alone. The curve checks fit points and then
 * evaluate the result, passing one coefficient array from fit to fit. The rest calls free
 * functions with literal values, so no check depends on another.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "rectify/block_warps.h"
#include "rectify/curve_fit.h"
#include "rectify/deformation_resister.h"

namespace quorvex::qcr {
namespace {

// Each pixel encodes its position as x + 10 * y, so (5, 7) holds 75. At 12 x 12 the largest value
// is 121; values past 255 would wrap in the cast.
QVMatrix Ramp(int rows, int cols) {
  QVMatrix image(rows, cols, 0);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) image.at(x, y) = static_cast<uint8_t>(x + 10 * y);
  }
  return image;
}

TEST(BlockWarps, CopyThroughTheIdentityAndLeaveUnreachedPixels) {
  const QVMatrix source = Ramp(12, 12);
  QVMatrix target(12, 12, 7);
  // The block covers x from 2 up to but not including 6, and y from 3 up to but not including 8,
  // which makes (5, 7) its last pixel.
  WarpPerspectiveBlock(source, target, Matrix3(), 2, 3, 6, 8);
  EXPECT_EQ(target.at(2, 3), source.at(2, 3));
  EXPECT_EQ(target.at(5, 7), source.at(5, 7));
  EXPECT_EQ(target.at(6, 7), 7);  // the end is excluded

  QVMatrix untouched(12, 12, 7);
  // A shift of 100 takes every position outside the 12-pixel source, so the target keeps its fill
  // of 7.
  WarpPerspectiveBlock(source, untouched, Matrix3::Translation(100, 0), 0, 0, 12, 12);
  EXPECT_EQ(untouched.at(0, 0), 7);
  EXPECT_EQ(untouched.at(11, 11), 7);
}

TEST(BlockWarps, ACornerCellReachesTheImageBorder) {
  const QVMatrix source(30, 30, 200);
  QVMatrix target(30, 30, 0);
  // Unlike the block warp, this one includes the cell's far corner: (10, 10) is written and (11,
  // 11) is not.
  PerspectiveRowSampler(source, target, Matrix3(), RectangleCorners(4, 4, 10, 10), CellPosition::TopLeft);
  EXPECT_EQ(target.at(0, 0), 200);
  EXPECT_EQ(target.at(10, 10), 200);
  EXPECT_EQ(target.at(5, 0), 200);
  EXPECT_EQ(target.at(11, 11), 0);

  QVMatrix interior(30, 30, 0);
  PerspectiveRowSampler(source, interior, Matrix3(), RectangleCorners(4, 4, 10, 10), CellPosition::Interior);
  EXPECT_EQ(interior.at(4, 4), 200);
  EXPECT_EQ(interior.at(3, 4), 0);

  // A slanted right edge: a row's span ends at its crossing raised by 0.9 and cut, so x = 10.4 on row 2 reaches 11.
  QVMatrix slanted(30, 30, 0);
  // The right edge runs from x = 10 at row 0 to x = 12 at row 10, hence 10 + 2 * 2 / 10 = 10.4 on
  // row 2.
  const QuadPointsF quad{QVPointF{2, 0}, QVPointF{10, 0}, QVPointF{12, 10}, QVPointF{2, 10}};
  PerspectiveRowSampler(source, slanted, Matrix3(), quad, CellPosition::Interior);
  EXPECT_EQ(slanted.at(11, 2), 200);
  EXPECT_EQ(slanted.at(12, 2), 0);
  EXPECT_EQ(slanted.at(2, 2), 200);
  EXPECT_EQ(slanted.at(1, 2), 0);
}

TEST(BlockWarps, ABorderCellStretchesItsOuterSidesToTheImageBorder) {
  // The cell from (10, 10) to (20, 20) of a 30 x 30 image; which of the image's corners and side middles it reaches.
  struct Case {
    CellPosition position;
    std::vector<QVPoint> reached, missed;
  };
  // A side facing another cell stays at 10 or 20 even in a border cell: Top reaches row 0 but
  // misses x = 9 and x = 21.
  const Case kCases[] = {
      {CellPosition::Interior, {{10, 10}, {20, 20}}, {{9, 15}, {21, 15}, {15, 9}, {15, 21}}},
      {CellPosition::TopLeft, {{0, 0}, {15, 0}, {0, 15}}, {{29, 0}, {0, 29}, {21, 15}}},
      {CellPosition::Top, {{15, 0}}, {{0, 0}, {29, 0}, {9, 15}, {21, 15}}},
      {CellPosition::TopRight, {{29, 0}, {15, 0}, {29, 15}}, {{0, 0}, {29, 29}, {9, 15}}},
      {CellPosition::Left, {{0, 15}}, {{0, 0}, {0, 29}, {15, 9}, {15, 21}}},
      {CellPosition::Right, {{29, 15}}, {{29, 0}, {29, 29}, {15, 9}, {15, 21}}},
      {CellPosition::BottomLeft, {{0, 29}, {15, 29}, {0, 15}}, {{0, 0}, {29, 29}, {21, 15}}},
      {CellPosition::Bottom, {{15, 29}}, {{0, 29}, {29, 29}, {9, 15}, {21, 15}}},
      {CellPosition::BottomRight, {{29, 29}, {15, 29}, {29, 15}}, {{29, 0}, {0, 29}, {9, 15}}},
  };
  const QVMatrix source(30, 30, 200);
  for (const Case& c : kCases) {
    QVMatrix target(30, 30, 0);
    PerspectiveRowSampler(source, target, Matrix3(), RectangleCorners(10, 10, 20, 20), c.position);
    for (const QVPoint& p : c.reached)
      EXPECT_EQ(target.at(p.x, p.y), 200) << static_cast<int>(c.position) << " at " << p.x << "," << p.y;
    for (const QVPoint& p : c.missed)
      EXPECT_EQ(target.at(p.x, p.y), 0) << static_cast<int>(c.position) << " at " << p.x << "," << p.y;
  }
}

TEST(BlockWarps, CellPositionsFollowTheGridBorder) {
  // Each pair holds row and column, counted from 1, so {1, 3} is the top right cell although the
  // row travels in the point's x.
  const std::pair<QVPoint, CellPosition> kCases[] = {
      {{1, 1}, CellPosition::TopLeft},    {{1, 3}, CellPosition::TopRight},    {{1, 2}, CellPosition::Top},
      {{3, 1}, CellPosition::BottomLeft}, {{3, 3}, CellPosition::BottomRight}, {{3, 2}, CellPosition::Bottom},
      {{2, 1}, CellPosition::Left},       {{2, 3}, CellPosition::Right},       {{2, 2}, CellPosition::Interior}};
  for (const auto& [cell, position] : kCases) EXPECT_EQ(PositionOfCell(cell.x, cell.y, 3, 3), position);
}

TEST(CurveFit, RecoversEachModelAndRefusesDegeneratePoints) {
  CurveCoefficients c{};
  // The points lie on y = 5 + 2x, and evaluating at 30 extrapolates past the last one.
  ASSERT_TRUE(FitCurveToPoints(std::vector<QVPoint>{{0, 5}, {10, 25}, {20, 45}}, c, CurveModel::Line));
  EXPECT_NEAR(EvaluateCurve(c, CurveModel::Line, 30), 65, 1e-6);

  ASSERT_TRUE(
      FitCurveToPoints(std::vector<QVPoint>{{0, 0}, {10, 100}, {20, 400}, {30, 900}}, c, CurveModel::Quadratic));
  EXPECT_NEAR(EvaluateCurve(c, CurveModel::Quadratic, 5), 25, 1e-6);

  // Points on the lower half of a circle of radius 500 about (100, 40).
  std::vector<QVPoint> arc;
  // Rounding to whole pixels moves the points slightly off the circle, so the centre is only
  // compared within a tolerance.
  for (int u : {0, 100, 250, 400, 520}) {
    arc.emplace_back(u, MathUtils::round(40 + std::sqrt(250000 - (u - 100.0) * (u - 100.0))));
  }
  ASSERT_TRUE(FitCurveToPoints(arc, c, CurveModel::Circle));
  EXPECT_NEAR(c[0], 100, 0.5);
  EXPECT_NEAR(c[1], 40, 1.0);
  // The last coefficient is the sign of the root: 1 takes the branch with v above the centre's.
  EXPECT_EQ(c[3], 1.0);
  bool reached = true;
  // 1000 lies 900 from the centre, beyond the radius of 500, so there is no root; the centre's v
  // comes back and the flag is cleared.
  EXPECT_EQ(EvaluateCurve(c, CurveModel::Circle, 1000, &reached), c[1]);
  EXPECT_FALSE(reached);

  // A refused fit must leave the caller's coefficients as they were, which the final comparison
  // checks after all three refusals.
  const CurveCoefficients before{1, 2, 3, 4};
  c = before;
  EXPECT_FALSE(FitCurveToPoints(std::vector<QVPoint>{{5, 1}, {5, 2}, {5, 3}}, c, CurveModel::Line));
  // The circle fit refuses a straight axis-parallel edge.
  EXPECT_FALSE(FitCurveToPoints(std::vector<QVPoint>{{0, 7}, {10, 7}, {20, 7}}, c, CurveModel::Circle));
  // A singular quadratic system is a failed fit, not one with coefficients that are not finite.
  EXPECT_FALSE(FitCurveToPoints(std::vector<QVPoint>{{5, 1}, {5, 2}, {5, 3}, {5, 4}}, c, CurveModel::Quadratic));
  EXPECT_EQ(c, before);
}

TEST(CheckSinglePeak, AcceptsOneClearPeakOnly) {
  std::pair<int, int> maximum;
  EXPECT_FALSE(CheckSinglePeak({5, 9}, maximum, 2));
  // A flat histogram passes, and the tie goes to the first bin; the pair holds bin index and
  // value.
  EXPECT_TRUE(CheckSinglePeak({4, 4, 4, 4}, maximum, 2));
  EXPECT_EQ(maximum, std::make_pair(0, 4));
  EXPECT_TRUE(CheckSinglePeak({0, 1, 9, 1, 0, 0, 0}, maximum, 2));
  EXPECT_EQ(maximum, std::make_pair(2, 9));
  // A second peak two bins away.
  EXPECT_FALSE(CheckSinglePeak({0, 9, 0, 8, 0, 0}, maximum, 2));
  EXPECT_FALSE(CheckSinglePeak({0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0}, maximum, 1));
}

TEST(RoadChoice, TilesAndVariance) {
  const QuadPoints square{QVPoint(0, 0), QVPoint(70, 0), QVPoint(70, 70), QVPoint(0, 70)};
  EXPECT_EQ(InterpolateQuadPoint(square, 2, 2, 1, 1), QVPoint(35, 35));
  // An index equal to the division count gives the corner itself.
  EXPECT_EQ(InterpolateQuadPoint(square, 7, 7, 7, 0), QVPoint(70, 0));
  EXPECT_EQ(CalcIntVariance({}), 0.0f);
  // The mean is 0 and the squares sum to 200, divided by the count of 2 rather than by one less.
  EXPECT_FLOAT_EQ(CalcIntVariance({-10, 10}), 100.0f);
}

}  // namespace
}  // namespace quorvex::qcr
