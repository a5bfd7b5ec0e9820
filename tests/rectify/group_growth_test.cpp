#include <gmock/gmock.h>

#include "rectify/line_scene.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A 200 x 100 picture with a module of 5 pixels.
struct GroupGrowthScene : test::LineScene {
  explicit GroupGrowthScene(std::vector<QV_ContourLine> drawn) : LineScene(200, 100, 5.0f, std::move(drawn)) {}
};

TEST(GroupGrowth, AWalkThatLeavesTheImageEndsOnItsBorder) {
  GroupGrowthScene scene(
      {QV_ContourLine(QVPoint(3, 50), QVPoint(40, 50)), QV_ContourLine(QVPoint(0, 70), QVPoint(40, 70))});
  EXPECT_FALSE(scene.groups[0].ExtendFrontByField(-1));
  EXPECT_THAT(scene.groups[0].frontPoints, ElementsAre(QVPoint(0, 50)));
  EXPECT_FALSE(scene.groups[1].ExtendFrontByField(-1));
  EXPECT_THAT(scene.groups[1].frontPoints, IsEmpty());
}

TEST(GroupGrowth, AWalkAlongTheFieldTakesInTheGroupItReaches) {
  // A row boundary broken by a gap of two modules, and its continuation of two lines.
  GroupGrowthScene scene({QV_ContourLine(QVPoint(100, 50), QVPoint(150, 50)),
                          QV_ContourLine(QVPoint(60, 51), QVPoint(80, 51)),
                          QV_ContourLine(QVPoint(82, 51), QVPoint(91, 51))});
  scene.groups[1].MergeGroup(2, false);
  EXPECT_THAT(scene.groups[1].lineIndices, ElementsAre(1, 2));
  EXPECT_EQ(scene.groups[2].parent, 1);
  GroupLineSegment& group = scene.groups[0];
  int steps = 0;
  while (group.ExtendFrontByField(-1) && ++steps < 10) {
  }
  EXPECT_THAT(group.lineIndices, ElementsAre(1, 2, 0));
  EXPECT_EQ(scene.infos[1].groupIndex, 0);
  EXPECT_EQ(scene.groups[1].parent, 0);
  // Merging a group of the same root again changes nothing.
  group.MergeGroup(2, true);
  EXPECT_THAT(group.lineIndices, ElementsAre(1, 2, 0));
}

TEST(GroupGrowth, AWalkTowardsATargetGoesOnUntilItPassesTheTargetsEnd) {
  // The target's end lies one module below the walk, so no snap reaches it; the walk goes on while it stands level
  // with that end and stops one step beyond.
  GroupGrowthScene scene(
      {QV_ContourLine(QVPoint(100, 50), QVPoint(150, 50)), QV_ContourLine(QVPoint(40, 55), QVPoint(80, 55))});
  std::vector<bool> goesOn;
  for (int step = 0; step < 6; ++step) goesOn.push_back(scene.groups[0].ExtendFrontByField(1));
  EXPECT_THAT(goesOn, ElementsAre(true, true, true, true, false, false));
  EXPECT_EQ(scene.groups[0].frontPoints.at(3), QVPoint(80, 50));
  EXPECT_THAT(scene.groups[0].lineIndices, ElementsAre(0));
}

TEST(GroupGrowth, AWalkTowardsATargetMergesWhatLiesBeforeItAndStopsOnTheTarget) {
  // Line 1 starts where the target ends, so it lies before the target and is taken in on the way.
  GroupGrowthScene scene({QV_ContourLine(QVPoint(100, 50), QVPoint(150, 50)),
                          QV_ContourLine(QVPoint(60, 50), QVPoint(85, 50)),
                          QV_ContourLine(QVPoint(20, 50), QVPoint(60, 50))});
  GroupLineSegment& group = scene.groups[0];
  EXPECT_TRUE(group.ExtendFrontByField(2));
  EXPECT_TRUE(group.ExtendFrontByField(2));
  EXPECT_TRUE(group.ExtendFrontByField(2));
  EXPECT_THAT(group.lineIndices, ElementsAre(1, 0));
  // Taking in the target itself ends the walk.
  GroupGrowthScene direct(
      {QV_ContourLine(QVPoint(100, 50), QVPoint(150, 50)), QV_ContourLine(QVPoint(40, 50), QVPoint(85, 50))});
  EXPECT_TRUE(direct.groups[0].ExtendFrontByField(1));
  EXPECT_TRUE(direct.groups[0].ExtendFrontByField(1));
  EXPECT_FALSE(direct.groups[0].ExtendFrontByField(1));
  EXPECT_THAT(direct.groups[0].lineIndices, ElementsAre(1, 0));
}

TEST(GroupGrowth, TheSnapPrefersItsTargetAndStopsAtGroupsAcrossTheWay) {
  GroupGrowthScene scene(
      {QV_ContourLine(QVPoint(100, 50), QVPoint(150, 50)), QV_ContourLine(QVPoint(80, 52), QVPoint(96, 52)),
       QV_ContourLine(QVPoint(40, 70), QVPoint(60, 70)), QV_ContourLine(QVPoint(62, 70), QVPoint(90, 70)),
       QV_ContourLine(QVPoint(92, 70), QVPoint(99, 70)), QV_ContourLine(QVPoint(100, 70), QVPoint(101, 70))});
  int out = -5;
  EXPECT_TRUE(scene.groups[0].FindSegmentToConnect({97, 51}, true, out, 1));
  EXPECT_EQ(out, 1);
  // A line of no group is weighed as a group of one line; the snap finds it but names no group.
  scene.infos[1].groupIndex = -1;
  out = -5;
  EXPECT_TRUE(scene.groups[0].FindSegmentToConnect({97, 51}, true, out, -1));
  EXPECT_EQ(out, -1);
  scene.infos[1].groupIndex = 1;
  // Only the middle line of another group lies across the way.
  scene.groups[2].MergeGroup(3, false);
  scene.groups[2].MergeGroup(4, false);
  out = -5;
  EXPECT_FALSE(scene.groups[5].FindSegmentToConnect({75, 70}, true, out, -1));
  EXPECT_EQ(out, -2);
  EXPECT_THAT(scene.groups[5].frontObstacles, ElementsAre(2));
  // A lone line shorter than 0.7 modules continues nothing.
  out = -5;
  EXPECT_FALSE(scene.groups[4].FindSegmentToConnect({101, 70}, false, out, 5));
  EXPECT_EQ(out, -1);
}

TEST(GroupGrowth, MergingAtTheBackKeepsTheFrontAndTakesTheBack) {
  GroupGrowthScene scene(
      {QV_ContourLine(QVPoint(10, 50), QVPoint(50, 50)), QV_ContourLine(QVPoint(60, 50), QVPoint(90, 50))});
  GroupLineSegment& group = scene.groups[0];
  group.frontPoints = {QVPoint(5, 50)};
  group.backPoints = {QVPoint(55, 50)};
  group.sideLines[0] = {7, 3};
  scene.groups[1].backPoints = {QVPoint(95, 50)};
  scene.groups[1].sideLines[0] = {3, 9};
  scene.groups[1].companions = {4, 2};
  group.MergeGroup(1, false);
  EXPECT_THAT(group.frontPoints, ElementsAre(QVPoint(5, 50)));
  EXPECT_THAT(group.backPoints, ElementsAre(QVPoint(95, 50)));
  EXPECT_THAT(group.sideLines[0], ElementsAre(7, 3, 9));
  EXPECT_THAT(group.companions, ElementsAre(2, 4));
}

TEST(GroupGrowth, MergingFollowsRootsAndNeverJoinsATreeToItself) {
  GroupGrowthScene scene(
      {QV_ContourLine(QVPoint(10, 50), QVPoint(30, 50)), QV_ContourLine(QVPoint(40, 50), QVPoint(60, 50)),
       QV_ContourLine(QVPoint(70, 50), QVPoint(90, 50)), QV_ContourLine(QVPoint(100, 50), QVPoint(120, 50))});
  std::vector<GroupLineSegment>& groups = scene.groups;
  groups[1].MergeGroup(2, false);
  groups[0].MergeGroup(1, false);
  // Groups 1 and 2 hang under 0. Merging within that tree would repeat lines, and merging the root into a group
  // below it would close a cycle of parents.
  groups[2].MergeGroup(0, true);
  groups[0].MergeGroup(2, false);
  groups[0].MergeGroup(0, true);
  EXPECT_THAT(groups[0].lineIndices, ElementsAre(0, 1, 2));
  for (int g : {0, 1, 2}) {
    int root = g;
    FindRootGroup(groups, root);
    EXPECT_EQ(root, 0) << g;
  }
  // Naming a group of another tree takes in that whole tree.
  groups[3].MergeGroup(2, true);
  EXPECT_THAT(groups[3].lineIndices, ElementsAre(0, 1, 2, 3));
  EXPECT_EQ(groups[0].parent, 3);
  for (int line = 0; line < 4; ++line) EXPECT_EQ(scene.infos[line].groupIndex, 3) << line;
}

TEST(GroupGrowth, ExtrapolatedEndsReachTheBorderInWholeSteps) {
  // Two references at rows 0 and 4; the group stands at row 1, a quarter of the way from the first.
  GroupGrowthScene scene(
      {QV_ContourLine(QVPoint(0, 20), QVPoint(199, 20)), QV_ContourLine(QVPoint(0, 60), QVPoint(199, 60)),
       QV_ContourLine(QVPoint(4, 30), QVPoint(192, 30)), QV_ContourLine(QVPoint(5, 30), QVPoint(196, 30)),
       QV_ContourLine(QVPoint(8, 30), QVPoint(195, 30))});
  const auto positions = [](const std::vector<QVPoint>& points) {
    std::vector<int> xs;
    for (QVPoint p : points) xs.push_back(p.x);
    return xs;
  };
  GroupLineSegment& near = scene.groups[2];
  near.ExtrapolateBetweenGroups(1, scene.groups[0], 0, scene.groups[1], 4);
  EXPECT_THAT(near.frontPoints, IsEmpty());
  EXPECT_THAT(positions(near.backPoints), ElementsAre(197, 199));
  EXPECT_EQ(near.backPoints[0].y, 30);
  scene.groups[3].ExtrapolateBetweenGroups(1, scene.groups[0], 0, scene.groups[1], 4);
  EXPECT_THAT(positions(scene.groups[3].frontPoints), ElementsAre(0));
  scene.groups[4].ExtrapolateBetweenGroups(1, scene.groups[0], 0, scene.groups[1], 4);
  EXPECT_THAT(positions(scene.groups[4].frontPoints), ElementsAre(3, 0));
}

TEST(GroupGrowth, LooseLinesAlongABridgeAreCollectedInItsOrder) {
  GroupGrowthScene scene(
      {QV_ContourLine(QVPoint(10, 50), QVPoint(30, 50)), QV_ContourLine(QVPoint(60, 51), QVPoint(70, 51)),
       QV_ContourLine(QVPoint(40, 50), QVPoint(50, 50)), QV_ContourLine(QVPoint(40, 56), QVPoint(50, 56)),
       QV_ContourLine(QVPoint(95, 50), QVPoint(120, 50)),
       // Slanted: one end on the bridge, the other two pixels off (between a third and half a module).
       QV_ContourLine(QVPoint(72, 50), QVPoint(82, 52)),
       // Both ends two pixels off.
       QV_ContourLine(QVPoint(32, 52), QVPoint(38, 52)),
       // Two lines of one group are no longer loose.
       QV_ContourLine(QVPoint(84, 50), QVPoint(88, 50)), QV_ContourLine(QVPoint(89, 50), QVPoint(93, 50))});
  scene.groups[7].MergeGroup(8, false);
  std::vector<int> found{42};
  const QV_LineSegmentEnhanced bridge(QVPoint(30, 50), QVPoint(100, 50));
  EXPECT_TRUE(scene.groups[0].CollectSegmentsAlongLine(bridge, false, found));
  EXPECT_THAT(found, ElementsAre(2, 1, 5));
  EXPECT_TRUE(scene.groups[0].CollectSegmentsAlongLine(bridge, true, found));
  EXPECT_THAT(found, ElementsAre(5, 1, 2));
}

// A lone line continues the front only when it is at least 0.7 module sizes long (3.5 pixels), even when its group is
// the one asked for.
TEST(GroupGrowth, ALoneLineShorterThanSevenTenthsOfAModuleContinuesNothing) {
  struct Case {
    int length;
    int expected;
  };
  for (const Case c : {Case{3, -1}, Case{4, 1}}) {
    GroupGrowthScene scene({QV_ContourLine(QVPoint(100, 50), QVPoint(150, 50)),
                            QV_ContourLine(QVPoint(97 - c.length, 50), QVPoint(97, 50))});
    int out = -5;
    EXPECT_EQ(scene.groups[0].FindSegmentToConnect({97, 50}, true, out, 1), c.expected >= 0) << c.length;
    EXPECT_EQ(out, c.expected) << c.length;
  }
}

// Of two lines ending near the new front point, the one turned 12 degrees from the field ends nearer (score 50) but
// loses a quarter, so the straight one (score 40) is taken.
TEST(GroupGrowth, ALineTurnedFromTheFieldLosesAQuarterOfItsScore) {
  GroupGrowthScene scene({QV_ContourLine(QVPoint(100, 50), QVPoint(150, 50)),
                          QV_ContourLine(QVPoint(70, 50), QVPoint(94, 50)),
                          QV_ContourLine(QVPoint(72, 46), QVPoint(96, 51))});
  // The field is learnt from the two straight lines only.
  scene.infos[2].usable = false;
  for (int i = 0; i < 5; ++i) scene.field->EstimateFromLines(scene.infos, false, QV_Quad());
  scene.infos[2].usable = true;
  int strength = -1;
  ASSERT_EQ(scene.field->GetOrientationAt({96, 50}, 0, &strength), 0);
  ASSERT_GE(strength, 12);  // strong enough to let the turned line be weighed at all
  int out = -5;
  EXPECT_TRUE(scene.groups[0].FindSegmentToConnect({96, 50}, true, out, -1));
  EXPECT_EQ(out, 1);
}

}  // namespace
}  // namespace quorvex::qcr
