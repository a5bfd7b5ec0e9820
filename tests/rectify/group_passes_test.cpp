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

TEST(GroupPasses, RootsAcrossAGapAreConnected) {
  // Two pieces of one row boundary in the right half, far apart, each grown toward the other.
  GroupPassesScene scene(
      {QV_ContourLine(QVPoint(150, 50), QVPoint(190, 50)), QV_ContourLine(QVPoint(105, 51), QVPoint(125, 51))});
  scene.groups[0].frontPoints = {QVPoint(145, 50), QVPoint(140, 50), QVPoint(135, 51), QVPoint(130, 51)};
  scene.groups[1].backPoints = {QVPoint(130, 51), QVPoint(135, 51), QVPoint(140, 50)};
  scene.groups[1].frontObstacles = {0};
  scene.groups[0].backObstacles = {1};
  scene.groups[1].backObstacles = {0};
  ConnectRootGroups(scene.context, nullptr);
  EXPECT_THAT(scene.groups[0].lineIndices, ElementsAre(1, 0));
  EXPECT_EQ(scene.groups[1].parent, 0);
}

}  // namespace
}  // namespace quorvex::qcr
