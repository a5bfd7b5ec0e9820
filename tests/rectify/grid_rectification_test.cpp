#include <gmock/gmock.h>

#include "rectify/deformation_resister.h"

namespace quorvex::qcr {
namespace {

// A resister on the grid road that is handed its grid.
class GivenGrid final : public ResistDeformationByLines {
 public:
  // With `fittedCorners` the code's corners count as fitted, as a grid builder that found them leaves them.
  GivenGrid(const QVMatrix& gray, const QCR_CodeArea& area, GridPointPositionInfo grid, bool fittedCorners = false)
      : ResistDeformationByLines(gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, 4.0f) {
    SetGridPoints(std::move(grid));
    if (fittedCorners) SetFittedCorners(area.GetVertices());
  }
};

GridPointPositionInfo RegularGrid(int rows, int columns, int spacing) {
  GridPointPositionInfo grid{rows, columns, {}};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) grid.points.emplace_back(c * spacing, r * spacing);
  }
  return grid;
}

QCR_CodeArea GridRectificationAreaOf(const QVMatrix& gray) {
  QCR_CodeArea area(gray.GetCols(), gray.GetRows());
  area.SetVertices({QVPoint(0, 0), QVPoint(gray.GetCols() - 1, 0), QVPoint(gray.GetCols() - 1, gray.GetRows() - 1),
                    QVPoint(0, gray.GetRows() - 1)});
  return area;
}

TEST(GridRectification, CapsTheModuleAtTenPixelsAndPutsTheCodeOneModuleIn) {
  QVMatrix gray(80, 80, 255);
  for (int y = 12; y < 24; ++y) {
    for (int x = 0; x < 12; ++x) gray.at(x, y) = 0;  // the cell of row 1, column 0
  }
  QCR_CodeArea area = GridRectificationAreaOf(gray);
  const GivenGrid resister(gray, area, RegularGrid(6, 6, 12));
  QVMatrix rectified;
  ASSERT_TRUE(resister.RectifyByGrid(area, rectified, 1));
  EXPECT_EQ(rectified.GetCols(), 50);
  EXPECT_EQ(rectified.GetRows(), 50);
  EXPECT_THAT(area.GetVertices(),
              testing::ElementsAre(QVPoint(10, 10), QVPoint(40, 10), QVPoint(40, 40), QVPoint(10, 40)));
  EXPECT_EQ(area.moduleSize, 10.0f);
  EXPECT_EQ(rectified.at(5, 15), 0);
  EXPECT_EQ(rectified.at(15, 15), 255);
}

TEST(GridRectification, FinePointsKeepTheirSizeAndTooFewCellsAreRefused) {
  const QVMatrix gray(40, 40, 128);
  QCR_CodeArea area = GridRectificationAreaOf(gray);
  QVMatrix rectified;
  ASSERT_TRUE(GivenGrid(gray, area, RegularGrid(6, 6, 3)).RectifyByGrid(area, rectified, 1));
  EXPECT_EQ(rectified.GetCols(), 16);  // 16 / 5 = 3.2 pixels a module
  EXPECT_FLOAT_EQ(area.moduleSize, 3.2f);

  QCR_CodeArea untouched = GridRectificationAreaOf(gray);
  QVMatrix none;
  EXPECT_FALSE(GivenGrid(gray, untouched, RegularGrid(5, 40, 3)).RectifyByGrid(untouched, none, 1));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(untouched.GetVertices(), GridRectificationAreaOf(gray).GetVertices());
}

TEST(GridRectification, ABlockWhoseGridPointsCollapsedKeepsTheBackground) {
  const QVMatrix gray(80, 80, 0);
  GridPointPositionInfo grid = RegularGrid(6, 6, 12);
  grid.points[0] = grid.points[1] = grid.points[6];  // three corners of the first cell on one point
  QCR_CodeArea area = GridRectificationAreaOf(gray);
  QVMatrix rectified;
  ASSERT_TRUE(GivenGrid(gray, area, grid).RectifyByGrid(area, rectified, 1));
  EXPECT_EQ(rectified.at(2, 2), 255);
  EXPECT_EQ(rectified.at(25, 25), 0);
}

// Once the code's corners are fitted, a grid of 61 x 61 cells is warped in blocks of 3 x 3 cells: only the grid points
// at block corners place the picture, and the last block of each row and column is clipped at the grid's edge.
TEST(GridRectification, FittedCornersWarpInBlocksOfAThirtiethOfTheGrid) {
  QVMatrix gray(250, 250, 0);
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y) = static_cast<uint8_t>(x);
  }
  QCR_CodeArea area = GridRectificationAreaOf(gray);
  const auto rectify = [&](bool fitted, int moved) {
    GridPointPositionInfo grid = RegularGrid(62, 62, 4);
    if (moved >= 0) grid.points[moved * 62 + moved].x += 8;
    QCR_CodeArea out = area;
    QVMatrix rectified;
    EXPECT_TRUE(GivenGrid(gray, out, std::move(grid), fitted).RectifyByGrid(out, rectified, 1));
    return rectified;
  };
  struct Case {
    bool fitted;
    int moved;  // the grid point (moved, moved) is moved 8 pixels right
    bool follows;
  };
  for (const Case& c : {Case{true, 3, true}, Case{true, 2, false}, Case{true, 60, true}, Case{false, 2, true}}) {
    const QVMatrix plain = rectify(c.fitted, -1);
    const QVMatrix moved = rectify(c.fitted, c.moved);
    ASSERT_EQ(plain.GetCols(), 245);
    // The output pixel on the moved point's target takes the picture 8 pixels further right only when it counts.
    const int at = MathUtils::round(static_cast<float>(c.moved) * 245.0f / 61.0f);
    EXPECT_EQ(moved.at(at, at) - plain.at(at, at) > 4, c.follows) << c.fitted << " " << c.moved;
    // The clipped last block reaches the grid's far corner.
    EXPECT_GT(plain.at(244, 244), 200);
    EXPECT_LT(plain.at(244, 244), 255);
  }
}

}  // namespace
}  // namespace quorvex::qcr
