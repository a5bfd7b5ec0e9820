#include <gmock/gmock.h>

#include <cmath>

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
  // zint's size choice, the symbol's modules across and down, and the data regions each way: 10 edges (the fewest a
  // timing side may have), then either side of 29, 58 and 112 edges. The grid has a line per module boundary and a
  // ring outside them, so the rectified picture is the symbol and a module all round.
  struct Case {
    int size;
    int across, down;
    int regionsAcross, regionsDown;
  };
  for (const Case& c :
       {Case{1, 10, 10, 1, 1}, Case{9, 26, 26, 1, 1}, Case{10, 32, 32, 2, 2}, Case{14, 48, 48, 2, 2},
        Case{16, 64, 64, 4, 4}, Case{21, 104, 104, 4, 4}, Case{22, 120, 120, 6, 6}, Case{29, 36, 16, 2, 1}}) {
    const test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "rg", .option2 = c.size}, kDatamatrixGridModule, 3);
    const QCR_CodeArea area = test::UprightArea(picture, family::kDataMatrix, kDatamatrixGridModule);
    const ResistDeformationDataMatrix resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                               kDatamatrixGridModule);
    EXPECT_THAT(resister.RegionCounts(), ElementsAre(c.regionsAcross, c.regionsDown)) << c.size;
    EXPECT_THAT(resister.ModuleCounts(), ElementsAre(c.across, c.down)) << c.size;
    EXPECT_TRUE(resister.GridLinesAssigned()) << c.size;
    QCR_CodeArea rectifiedArea = area;
    QVMatrix rectified;
    ASSERT_TRUE(resister.RectifyByGrid(rectifiedArea, rectified, 1)) << c.size;
    EXPECT_EQ(rectified.GetCols(), (c.across + 2) * kDatamatrixGridModule) << c.size;
    EXPECT_EQ(rectified.GetRows(), (c.down + 2) * kDatamatrixGridModule) << c.size;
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

TEST(DataMatrixGrid, TracesTheTopTimingRowEdgeByEdgeUntilItsLimitsOrStopLine) {
  // 16 x 16 modules from (30, 30) to (189, 30): the walk along the top row meets the outer edge first (light behind
  // it), then each of the 15 edges between the alternating modules.
  const DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix("Grid lines 16");
  ResistDeformationDataMatrix resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                       kDatamatrixGridModule);
  using SideCheck = ResistDeformationDataMatrix::SideCheck;
  const QVPoint none(-1, -1);
  const QVPoint start(30, 35);
  std::vector<QVPoint> row;
  std::vector<int> rowIds;
  ASSERT_TRUE(resister.TraceModuleTrack(row, rowIds, true, 0, -1, SideCheck::None, start, none, QVPoint(189, 30)));
  ASSERT_EQ(row.size(), 16u);
  ASSERT_EQ(rowIds.size(), 16u);
  for (size_t i = 0; i < row.size(); ++i) {
    EXPECT_NEAR(row[i].x, 30 + 10 * static_cast<int>(i), 1) << i;
    EXPECT_GE(rowIds[i], 0) << i;
  }

  struct Case {
    const char* name;
    int stopGroup;
    SideCheck side;
    QVPoint start, limitA, limitB;
    bool result;
    size_t count;
  };
  const int stop = rowIds[4];
  for (const Case& c : {
           // Past limitA on the walking axis the walk ends, edges ahead or not.
           Case{"limit A", -1, SideCheck::None, start, QVPoint(105, -1), none, true, 8},
           // The edge line of the stop group is the last point.
           Case{"stop group", stop, SideCheck::None, start, none, QVPoint(189, 30), true, 5},
           // Beyond limitB in a round with no edge ahead the walk has ended normally; with a stop group it goes on
           // and breaks off, too short for the way to limitB.
           Case{"limit B", -1, SideCheck::None, QVPoint(150, 35), none, QVPoint(195, 30), true, 4},
           Case{"limit B with a stop group", stop, SideCheck::None, QVPoint(150, 35), none, QVPoint(195, 30), false, 4},
           // The quiet zone above the row fails every side check: the third failure ends the walk.
           Case{"side check", -1, SideCheck::Before, start, none, QVPoint(189, 30), false, 3},
       }) {
    std::vector<QVPoint> points;
    std::vector<int> ids;
    EXPECT_EQ(resister.TraceModuleTrack(points, ids, true, 0, c.stopGroup, c.side, c.start, c.limitA, c.limitB),
              c.result)
        << c.name;
    EXPECT_EQ(points.size(), c.count) << c.name;
    EXPECT_EQ(ids.size(), points.size()) << c.name;
  }
}

TEST(DataMatrixGrid, TakesABoundaryWhoseTwoWalksPassTwoThirdsOfTheRegionSide) {
  // One region of 16 modules: the two walks through a point must record more than 10 edges between them.
  const DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix("Grid lines 16");
  ResistDeformationDataMatrix resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                       kDatamatrixGridModule);
  ASSERT_THAT(resister.ModuleCounts(), ElementsAre(16, 16));
  struct Case {
    QVPoint point;
    bool vertical;
    size_t first, second;
    bool taken;
  };
  for (const Case& c : {
           // Along the top timing row, both ways from its middle.
           Case{QVPoint(100, 35), false, 8, 8, true},
           Case{QVPoint(100, 100), false, 6, 6, true},
           // Down a data column from the top: ten edges are not more than ten.
           Case{QVPoint(65, 35), true, 0, 10, false},
       }) {
    std::vector<QVPoint> first;
    std::vector<QVPoint> second;
    EXPECT_EQ(resister.TraceBoundaryThroughPoint(c.point, c.vertical, false, first, second), c.taken) << c.point.x;
    EXPECT_EQ(first.size(), c.first) << c.point.x;
    EXPECT_EQ(second.size(), c.second) << c.point.x;
  }
}

TEST(DataMatrixGrid, GrowsABorderGroupByTheGroupsThatLieHalfAModuleFromTheTrack) {
  // Module 10. Two dark bars a module apart, the right one 8 pixels lower, so that their top edges are two groups.
  // A track runs 5 pixels under the left top edge and then dy under the right one; the right group is taken in when
  // its front scores above 20, 100 - round(100 |2 d / 10 - 1|) for its distance d from the nearest track point.
  test::Picture picture{QVMatrix(120, 200, 255),
                        {QVPoint(20, 40), QVPoint(169, 40), QVPoint(169, 87), QVPoint(20, 87)}};
  for (int y = 40; y < 80; ++y) {
    for (int x = 20; x < 80; ++x) picture.gray.at(x, y) = 0;
  }
  for (int y = 48; y < 88; ++y) {
    for (int x = 90; x < 170; ++x) picture.gray.at(x, y) = 0;
  }
  const QCR_CodeArea area = test::UprightArea(picture, family::kDataMatrix, kDatamatrixGridModule);
  struct Case {
    int firstX;  // track points every 10 pixels from here
    int dy;
    bool merged;
  };
  for (const Case& c : {
           Case{20, 5, true},    // d 5: 100
           Case{20, 2, true},    // d 2: 40
           Case{20, 8, true},    // d 8: 40
           Case{20, 1, false},   // d 1: exactly 20
           Case{20, 9, false},   // d 9: exactly 20
           Case{25, 7, true},    // x 85 (on the left height) and 95 tie: the later is nearest, d = sqrt(5^2 + 7^2): 28
           Case{20, -5, false},  // the track above the right edge: the border is not before it
       }) {
    ResistDeformationDataMatrix resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                         kDatamatrixGridModule);
    std::vector<QVPoint> points;
    for (int x = c.firstX; x < 170; x += 10) points.emplace_back(x, x < 90 ? 45 : 48 + c.dy);
    const int g = resister.FindTrackBorderGroup(points, true, true, 0);
    ASSERT_GE(g, 0) << c.dy;
    const GroupLineSegment& group = resister.GetLineGroups()[g];
    EXPECT_EQ(group.Front(), QVPoint(20, 40)) << c.firstX << " " << c.dy;
    EXPECT_EQ(group.Back(), c.merged ? QVPoint(169, 48) : QVPoint(79, 40)) << c.firstX << " " << c.dy;
  }
}

TEST(DataMatrixGrid, GrowsABorderGroupPastAStepThatLeavesTheImage) {
  // Module 10. The top edge of a left bar rises at 20 degrees to the picture's second row; a right bar a module on
  // lies flat, its top edge 5 pixels lower. The step from the left edge's end leads out of the picture, yet the right
  // edge lies within a module of where it ends, half a module above the track: it is taken in.
  test::Picture picture{QVMatrix(120, 200, 255), {QVPoint(20, 1), QVPoint(169, 1), QVPoint(169, 60), QVPoint(20, 60)}};
  const double slope = std::tan(20 * M_PI / 180);
  const auto leftEdge = [&](int x) { return 1 + static_cast<int>((79 - x) * slope); };
  for (int x = 20; x < 80; ++x) {
    for (int y = leftEdge(x); y < leftEdge(x) + 40; ++y) picture.gray.at(x, y) = 0;
  }
  for (int y = 6; y < 46; ++y) {
    for (int x = 90; x < 170; ++x) picture.gray.at(x, y) = 0;
  }
  const QCR_CodeArea area = test::UprightArea(picture, family::kDataMatrix, kDatamatrixGridModule);
  ResistDeformationDataMatrix resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kDatamatrixGridModule);
  std::vector<QVPoint> points;
  for (int x = 20; x < 170; x += 10) points.emplace_back(x, x < 80 ? leftEdge(x) + 5 : 11);
  const int g = resister.FindTrackBorderGroup(points, true, true, 0);
  ASSERT_GE(g, 0);
  EXPECT_EQ(resister.GetLineGroups()[g].Back(), QVPoint(169, 6));
}

TEST(DataMatrixGrid, CallsASquareMostlyCodePixelsOnlyWhenMoreThanHalfOfItsPixelsInsideTheImageAreDark) {
  // A dark stripe along the right edge of a 60 x 60 picture; a square of radius 19 about a point on that edge holds
  // 20 columns inside the picture, and the stripe's width of them.
  struct Case {
    int stripe;
    bool mostly;
  };
  for (const Case& c : {Case{9, false}, Case{10, false}, Case{11, true}}) {
    test::Picture picture{QVMatrix(60, 60, 255),
                          {QVPoint(60 - c.stripe, 5), QVPoint(59, 5), QVPoint(59, 54), QVPoint(60 - c.stripe, 54)}};
    for (int y = 5; y < 55; ++y) {
      for (int x = 60 - c.stripe; x < 60; ++x) picture.gray.at(x, y) = 0;
    }
    const QCR_CodeArea area = test::UprightArea(picture, family::kDataMatrix, kDatamatrixGridModule);
    const ResistDeformationDataMatrix resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                               kDatamatrixGridModule);
    ASSERT_TRUE(resister.IsMostlyCodePixels(QVPoint(60 - c.stripe, 30), 0)) << c.stripe;
    ASSERT_FALSE(resister.IsMostlyCodePixels(QVPoint(59 - c.stripe, 30), 0)) << c.stripe;
    EXPECT_EQ(resister.IsMostlyCodePixels(QVPoint(59, 30), 19), c.mostly) << c.stripe;
  }
}

// A row of 16 modules of 10 pixels from x 20, y 40 to 59, dark first. Each odd module index listed is narrowed to one
// pixel, its dark neighbour after it widened to keep the row's length.
test::Picture AlternatingRow(const std::vector<int>& hairlines) {
  test::Picture picture{QVMatrix(100, 220, 255),
                        {QVPoint(20, 40), QVPoint(179, 40), QVPoint(179, 59), QVPoint(20, 59)}};
  std::vector<int> widths(16, kDatamatrixGridModule);
  for (const int k : hairlines) {
    widths[k] = 1;
    widths[k + 1] = 2 * kDatamatrixGridModule - 1;
  }
  for (int k = 0, x = 20; k < 16; x += widths[k++]) {
    if (k % 2 != 0) continue;
    for (int y = 40; y < 60; ++y) {
      for (int i = 0; i < widths[k]; ++i) picture.gray.at(x + i, y) = 0;
    }
  }
  return picture;
}

struct AlternatingRowWalk {
  bool result;
  std::vector<QVPoint> points;
  std::vector<int> ids;
};

AlternatingRowWalk WalkAlternatingRow(const std::vector<int>& hairlines, QVPoint start) {
  const test::Picture picture = AlternatingRow(hairlines);
  const QCR_CodeArea area = test::UprightArea(picture, family::kDataMatrix, kDatamatrixGridModule);
  ResistDeformationDataMatrix resister(picture.gray, area, 1, {.mode = DRM_DEWRINKLE}, nullptr, kDatamatrixGridModule);
  AlternatingRowWalk walk;
  walk.result =
      resister.TraceModuleTrack(walk.points, walk.ids, true, 0, -1, ResistDeformationDataMatrix::SideCheck::None, start,
                                QVPoint(-1, -1), QVPoint(179, 50));
  return walk;
}

TEST(DataMatrixGrid, EndsATrackWalkAtItsSecondFilledGap) {
  // A hairline light module leaves an edge the walk has to fill in from where its step began; the second such gap
  // ends the walk as failed, however many edges it recorded.
  struct Case {
    std::vector<int> hairlines;
    bool result;
    size_t count;
  };
  for (const Case& c : {Case{{}, true, 16}, Case{{5}, true, 16}, Case{{5, 11}, false, 14}}) {
    const AlternatingRowWalk walk = WalkAlternatingRow(c.hairlines, QVPoint(20, 50));
    EXPECT_EQ(walk.result, c.result) << c.hairlines.size();
    EXPECT_EQ(walk.points.size(), c.count) << c.hairlines.size();
    // The filled edge has no line of its own.
    EXPECT_EQ(std::ranges::count(walk.ids, -1), std::ssize(c.hairlines)) << c.hairlines.size();
  }
}

TEST(DataMatrixGrid, TakesTheOuterEdgeAheadOrJustBehindAsTheFirstPoint) {
  // The outer edge of the row is the line at x 20. A walk takes its first point from a line ahead within 0.7 modules,
  // or behind by less than 0.2 modules; otherwise from the colours where it stands.
  struct Case {
    int startX;
    QVPoint first;
    bool fromLine;
  };
  for (const Case& c : {
           // 8 pixels before: out of reach, but half a module on it lies 3 ahead; a whole module would pass it by 2.
           Case{12, QVPoint(20, 50), true}, Case{21, QVPoint(20, 50), true},  // 1 pixel behind
           Case{22, QVPoint(22, 50), false},  // 2 pixels behind: light before, dark after
       }) {
    const AlternatingRowWalk walk = WalkAlternatingRow({}, QVPoint(c.startX, 50));
    ASSERT_FALSE(walk.points.empty()) << c.startX;
    EXPECT_EQ(walk.points.front(), c.first) << c.startX;
    EXPECT_EQ(walk.ids.front() >= 0, c.fromLine) << c.startX;
  }
}

TEST(DataMatrixGrid, TrackCrossingsBeyondAnEndLieOnAModuleOfExtension) {
  // Module 10. The horizontal track runs from x 0 to 40, the vertical one from y 0 to 20 at the x of the case.
  struct Case {
    int x;
    QVPoint crossing;
  };
  const DatamatrixGridDrawn drawn = DatamatrixGridDataMatrix("Grid lines 16");
  const ResistDeformationDataMatrix resister(drawn.picture.gray, drawn.area, 1, {.mode = DRM_DEWRINKLE}, nullptr,
                                             kDatamatrixGridModule);
  for (const Case& c : {Case{25, QVPoint(25, 10)}, Case{45, QVPoint(45, 10)}, Case{50, QVPoint(50, 10)},
                        Case{51, QVPoint(-1, -1)}, Case{-10, QVPoint(-10, 10)}, Case{-11, QVPoint(-1, -1)}}) {
    EXPECT_EQ(resister.FindTrackCrossing({QVPoint(40, 10), QVPoint(20, 10), QVPoint(0, 10)}, false,
                                         {QVPoint(c.x, 0), QVPoint(c.x, 20)}, true),
              c.crossing)
        << c.x;
  }
  // A horizontal track whose two points lie either side of the vertical one, the wrong way round: the walk runs off
  // its end and then, stepping back, off its start, and the module before the start holds the crossing.
  EXPECT_EQ(
      resister.FindTrackCrossing({QVPoint(22, 24), QVPoint(1, 25)}, true, {QVPoint(21, 1), QVPoint(21, 27)}, true),
      QVPoint(21, 24));
}

}  // namespace
}  // namespace quorvex::qcr
