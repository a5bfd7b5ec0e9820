#include <gmock/gmock.h>

#include "rectify/group_passes.h"
#include "rectify/line_scene.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;

using GroupPassesScene = test::BlankLineScene;

TEST(GroupPasses, BridgesTakeInTheLooseLinesAlongThemInOrder) {
  // A row boundary in four pieces: the second and third are too short to be found, but lie along the bridge.
  GroupPassesScene scene(
      {QV_ContourLine(QVPoint(100, 50), QVPoint(140, 50)), QV_ContourLine(QVPoint(85, 50), QVPoint(88, 50)),
       QV_ContourLine(QVPoint(91, 50), QVPoint(94, 50)), QV_ContourLine(QVPoint(40, 50), QVPoint(80, 50))});
  GroupLineSegment& group = scene.groups[0];
  EXPECT_FALSE(group.AbsorbLinesAlongBridge({QVPoint(99, 50), QVPoint(99, 50)}, true));
  group.GrowByBridges(15, 10);
  EXPECT_THAT(group.lineIndices, ElementsAre(3, 1, 2, 0));
  for (int line = 0; line < 4; ++line) EXPECT_EQ(scene.infos[line].groupIndex, 0) << line;
}

TEST(GroupPasses, GroupsAreOrderedAcrossTheirLines) {
  GroupPassesScene scene({QV_ContourLine(QVPoint(10, 60), QVPoint(150, 62)),
                          QV_ContourLine(QVPoint(50, 30), QVPoint(190, 31)),
                          QV_ContourLine(QVPoint(60, 10), QVPoint(65, 90))});
  EXPECT_TRUE(CompareGroupLineSegments(scene.groups, 1, 0));
  EXPECT_FALSE(CompareGroupLineSegments(scene.groups, 0, 1));
  std::array<std::vector<int>, 2> families{std::vector<int>{0, 1}, std::vector<int>{2}};
  scene.groups[1].parent = 0;
  ResolveFamilyGroups(scene.groups, families);
  EXPECT_THAT(families[0], ElementsAre(0, 0));
}

TEST(GroupPasses, RootsGrowAlongTheFieldToTheBorderAndNeighboursAreFoundBeside) {
  GroupPassesScene scene({QV_ContourLine(QVPoint(60, 50), QVPoint(140, 50)),
                          QV_ContourLine(QVPoint(70, 55), QVPoint(130, 55)),
                          QV_ContourLine(QVPoint(100, 70), QVPoint(102, 70))});
  EXPECT_EQ(ExtendRootGroups(scene.context, nullptr), 3);
  const GroupLineSegment& group = scene.groups[0];
  ASSERT_FALSE(group.frontPoints.empty());
  EXPECT_EQ(group.frontPoints.back(), QVPoint(0, 50));
  EXPECT_EQ(group.backPoints.back(), QVPoint(199, 50));
  EXPECT_TRUE(scene.groups[2].frontPoints.empty());  // too short to grow

  QV_LineSegmentEnhanced probe = scene.lines[0];
  std::vector<int> beside{7};
  FindGroupsBeside(scene.context, 0, probe, LineSide::Right, beside);
  EXPECT_THAT(beside, ElementsAre(1));
  EXPECT_EQ(probe.Start(), QVPoint(60, 55));
  probe = scene.lines[0];
  FindGroupsBeside(scene.context, 0, probe, LineSide::Left, beside);
  EXPECT_THAT(beside, testing::IsEmpty());
}

TEST(GroupPasses, GroupsBesideLieOnTheSideWithinAModuleAndAThirdOfTheGroup) {
  // Module 5: a second row boundary below (right of) the first is kept from 1 pixel up to 6.5 pixels away.
  struct Case {
    int y;
    LineSide side;
    bool kept;
  };
  for (const Case& c :
       {Case{55, LineSide::Right, true}, Case{56, LineSide::Right, true}, Case{57, LineSide::Right, false},
        Case{56, LineSide::Left, false}, Case{44, LineSide::Left, true}, Case{43, LineSide::Left, false}}) {
    GroupPassesScene scene(
        {QV_ContourLine(QVPoint(60, 50), QVPoint(140, 50)), QV_ContourLine(QVPoint(70, c.y), QVPoint(130, c.y))});
    QV_LineSegmentEnhanced probe = scene.lines[0];
    std::vector<int> beside;
    FindGroupsBeside(scene.context, 0, probe, c.side, beside);
    EXPECT_EQ(beside, c.kept ? std::vector<int>{1} : std::vector<int>{}) << c.y << " " << static_cast<int>(c.side);
  }
}

TEST(GroupPasses, RootsAcrossAGapAreConnected) {
  // Two pieces of one row boundary, far apart, each grown toward the other. In the right half the later piece looks
  // for a continuation before it; moved 100 pixels into the left half it does so only with an obstacle before it.
  // Without obstacles behind the pieces, their open ends cost the one link 10 of its 50 points: above 25 it still
  // joins them.
  struct Case {
    int shift;
    bool obstacle;
    bool connected;
    bool backObstacles = true;
  };
  for (const Case& c :
       {Case{0, false, true}, Case{-100, false, false}, Case{-100, true, true}, Case{0, true, true, false}}) {
    const auto at = [&](int x, int y) { return QVPoint(x + c.shift, y); };
    GroupPassesScene scene({QV_ContourLine(at(150, 50), at(190, 50)), QV_ContourLine(at(105, 51), at(125, 51))});
    scene.groups[0].frontPoints = {at(145, 50), at(140, 50), at(135, 51), at(130, 51)};
    scene.groups[1].backPoints = {at(130, 51), at(135, 51), at(140, 50)};
    scene.groups[1].frontObstacles = {0};
    if (c.backObstacles) {
      scene.groups[0].backObstacles = {1};
      scene.groups[1].backObstacles = {0};
    }
    if (c.obstacle) scene.groups[0].frontObstacles = {1};
    ConnectRootGroups(scene.context, nullptr);
    EXPECT_EQ(scene.groups[1].parent, c.connected ? 0 : 1) << c.shift << c.obstacle << c.backObstacles;
    if (c.connected) {
      EXPECT_THAT(scene.groups[0].lineIndices, ElementsAre(1, 0)) << c.shift << c.obstacle;
    }
  }
}

TEST(GroupPasses, PiecesOfARowBesideALongOneAreLinkedAlongIt) {
  // Three pieces of the row boundary a module below a long one, too far apart to bridge; lines longest first.
  GroupPassesScene scene(
      {QV_ContourLine(QVPoint(20, 50), QVPoint(180, 50)), QV_ContourLine(QVPoint(80, 55), QVPoint(100, 55)),
       QV_ContourLine(QVPoint(130, 55), QVPoint(150, 55)), QV_ContourLine(QVPoint(30, 55), QVPoint(45, 55))});
  LinkNeighbourGroups(scene.context, nullptr);
  std::vector<int> roots;
  for (int g = 0; g < 4; ++g) {
    int root = g;
    FindRootGroup(scene.groups, root);
    roots.push_back(root);
  }
  EXPECT_THAT(roots, ElementsAre(0, 1, 1, 1));
}

}  // namespace
}  // namespace quorvex::qcr
