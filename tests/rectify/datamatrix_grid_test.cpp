#include <gmock/gmock.h>

#include "rectify/datamatrix_resister.h"
#include "support/code_areas.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;

constexpr int kDatamatrixGridModule = 10;

struct DatamatrixGridDrawn {
  test::Picture picture;
  QCR_CodeArea area;
};

DatamatrixGridDrawn DatamatrixGridDataMatrix(const std::string& data, int quietZone = 3) {
  test::Picture picture = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = data, .option3 = DM_SQUARE},
                                           kDatamatrixGridModule, quietZone);
  QCR_CodeArea area = test::UprightArea(picture, family::kDataMatrix, kDatamatrixGridModule);
  return {std::move(picture), std::move(area)};
}

TEST(DataMatrixGrid, FindsOneGridLinePerModuleBoundaryOfAFlatSymbol) {
  // 16 x 16 modules, one region.
  const DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix("Grid lines 16");
  const ResistDeformationDataMatrix resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                             kDatamatrixGridModule);
  ASSERT_FALSE(resister.UsesOuterQuad());
  EXPECT_GE(resister.SolidSideGroups()[0], 0);
  EXPECT_GE(resister.SolidSideGroups()[1], 0);
  EXPECT_GE(resister.TimingSideGroups()[0], 0);
  EXPECT_GE(resister.TimingSideGroups()[1], 0);
  ASSERT_TRUE(resister.GridLinesAssigned());
  const int side = static_cast<int>(std::lround((drawn.picture.corners[1].x - drawn.picture.corners[0].x + 1) /
                                                static_cast<double>(kDatamatrixGridModule)));
  EXPECT_THAT(resister.ModuleCounts(), ElementsAre(side, side));
  ASSERT_TRUE(resister.HasFittedCorners());
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(resister.GetFittedCorners()[i].x, drawn.picture.corners[i].x, 2) << i;
    EXPECT_NEAR(resister.GetFittedCorners()[i].y, drawn.picture.corners[i].y, 2) << i;
  }

  // Rectified to ten pixels a module with a module of margin, the code's corners a module in.
  QCR_CodeArea area = drawn.area;
  QVMatrix rectified;
  ASSERT_TRUE(resister.RectifyByGrid(area, rectified, 1));
  EXPECT_EQ(rectified.GetCols(), (side + 2) * kDatamatrixGridModule);
  EXPECT_EQ(area.GetVertices()[0], QVPoint(kDatamatrixGridModule, kDatamatrixGridModule));
}

TEST(DataMatrixGrid, TakesASolidSideReachingTwoThirdsOfTheAreaSideInWholePixels) {
  // The bottom side of the area is stretched to the right until the symbol's own solid bottom line is too short for
  // it: a line of extent E still serves an area side L while E >= trunc(2 L / 3).
  const DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix("Grid lines 16", 12);
  const auto solidBottom = [&](int stretch) {
    QCR_CodeArea area = drawn.area;
    QuadPoints corners = area.GetVertices();
    corners[1].x += stretch;
    corners[2].x += stretch;
    area.SetVertices(corners);
    return ResistDeformationDataMatrix(drawn.picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                       kDatamatrixGridModule);
  };
  const ResistDeformationDataMatrix upright = solidBottom(0);
  ASSERT_GE(upright.SolidSideGroups()[0], 0);
  const GroupLineSegment& line = upright.GetLineGroups()[upright.SolidSideGroups()[0]];
  const int extent = line.Back().x - line.Front().x;
  const QuadPoints& corners = drawn.area.GetVertices();
  const int side = corners[2].x - corners[3].x;
  const int longest = (3 * extent + 2) / 2;  // the longest side with trunc(2 L / 3) == extent
  ASSERT_GT(longest, side);
  EXPECT_GE(solidBottom(longest - side).SolidSideGroups()[0], 0);
  EXPECT_LT(solidBottom(longest - side + 1).SolidSideGroups()[0], 0);
}

TEST(DataMatrixGrid, CountsTheRegionsOfALargerSymbolFromItsTimingSides) {
  // 32 x 32 modules: two by two regions of 14.
  const DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix(std::string(60, '7') + "grid regions of a larger symbol");
  const ResistDeformationDataMatrix resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                             kDatamatrixGridModule);
  const int side = static_cast<int>(std::lround((drawn.picture.corners[1].x - drawn.picture.corners[0].x + 1) /
                                                static_cast<double>(kDatamatrixGridModule)));
  ASSERT_GE(side, 32);
  ASSERT_TRUE(resister.GridLinesAssigned());
  EXPECT_THAT(resister.ModuleCounts(), ElementsAre(side, side));
}

TEST(DataMatrixGrid, CountsTheDataRegionsAcrossAndDownFromTheEdgesOnEachSide) {
  // zint's size choice, the symbol's modules across and down, and the data regions each way.
  struct Case {
    int size;
    int across, down;
    int regionsAcross, regionsDown;
  };
  for (const Case& c : {Case{1, 10, 10, 1, 1}, Case{9, 26, 26, 1, 1}, Case{10, 32, 32, 2, 2}, Case{14, 48, 48, 2, 2},
                        Case{16, 64, 64, 4, 4}, Case{29, 36, 16, 2, 1}}) {
    const test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "rg", .option2 = c.size}, kDatamatrixGridModule, 3);
    const QCR_CodeArea area = test::UprightArea(picture, family::kDataMatrix, kDatamatrixGridModule);
    const ResistDeformationDataMatrix resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                               kDatamatrixGridModule);
    EXPECT_THAT(resister.RegionCounts(), ElementsAre(c.regionsAcross, c.regionsDown)) << c.size;
    EXPECT_THAT(resister.ModuleCounts(), ElementsAre(c.across, c.down)) << c.size;
    EXPECT_TRUE(resister.GridLinesAssigned()) << c.size;
  }
}

TEST(DataMatrixGrid, LeavesTheCornersUnfittedWithoutTheTopTimingSide) {
  // The top row wiped but for the finder's corner module: the grid comes from the long lines that remain.
  DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix("Grid lines 16");
  const QuadPoints& corners = drawn.picture.corners;
  for (int y = corners[0].y; y < corners[0].y + kDatamatrixGridModule; ++y) {
    for (int x = corners[0].x + kDatamatrixGridModule; x <= corners[1].x; ++x) drawn.picture.gray.at(x, y) = 255;
  }
  const ResistDeformationDataMatrix resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                             kDatamatrixGridModule);
  EXPECT_GE(resister.SolidSideGroups()[0], 0);
  EXPECT_GE(resister.SolidSideGroups()[1], 0);
  EXPECT_EQ(resister.TimingSideGroups()[0], -1);
  EXPECT_FALSE(resister.GridLinesAssigned());
  EXPECT_FALSE(resister.HasFittedCorners());
  QCR_CodeArea area = drawn.area;
  QVMatrix rectified;
  EXPECT_TRUE(resister.RectifyByGrid(area, rectified, 1));
}

TEST(DataMatrixGrid, TracksStopAtTheImageAndFindNoBorderBesideTooFewPoints) {
  const DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix("Grid lines 16");
  ResistDeformationDataMatrix resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                       kDatamatrixGridModule);
  std::vector<QVPoint> points{QVPoint(5, 5)};
  std::vector<int> ids{7};
  const QVPoint none(-1, -1);
  EXPECT_TRUE(resister.TraceModuleTrack(points, ids, true, 0, -1, ResistDeformationDataMatrix::SideCheck::None,
                                        QVPoint(-50, -50), none, none));
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(resister.FindTrackBorderGroup({QVPoint(1, 1), QVPoint(2, 2), QVPoint(3, 3), QVPoint(4, 4)}, true, true, 0),
            -1);
  EXPECT_EQ(resister.FindTrackCrossing({QVPoint(0, 10)}, true, {QVPoint(5, 0), QVPoint(5, 20)}, true), none);
  EXPECT_EQ(resister.FindTrackCrossing({QVPoint(0, 10), QVPoint(20, 10)}, true, {QVPoint(5, 20), QVPoint(5, 0)}, false),
            QVPoint(5, 10));
}

}  // namespace
}  // namespace quorvex::qcr
