#include <gmock/gmock.h>

#include "rectify/line_scene.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;

using GroupBridgesScene = test::BlankLineScene;

TEST(GroupBridges, AGapIsBridgedToTheLineThatContinuesTheEnd) {
  // Line 1 continues line 0 two modules on; line 2 of a three-line group lies in the wedge too, but in its middle.
  GroupBridgesScene scene(
      {QV_ContourLine(QVPoint(40, 50), QVPoint(80, 50)), QV_ContourLine(QVPoint(90, 50), QVPoint(120, 51)),
       QV_ContourLine(QVPoint(60, 60), QVPoint(85, 60)), QV_ContourLine(QVPoint(10, 90), QVPoint(30, 90)),
       QV_ContourLine(QVPoint(130, 52), QVPoint(150, 52))});
  int out = -5;
  scene.groups[0].FindBridgeSegment(scene.lines[0], false, 15, 10, out);
  EXPECT_EQ(out, 1);
  out = -5;
  scene.groups[4].FindBridgeSegment(scene.lines[4], true, 15, 10, out);
  EXPECT_EQ(out, 1);

  // Taken into the middle of a group, the same line is never a continuation.
  scene.groups[2].PushBackLine(1);
  scene.groups[2].PushBackLine(4);
  out = -5;
  scene.groups[0].FindBridgeSegment(scene.lines[0], false, 15, 10, out);
  EXPECT_EQ(out, -1);
}

// Of two lines that continue the end about as straight, the one less offset from the end's line scores higher: the
// score falls by 20 for each module size of offset, here 4 for the line a pixel off, which comes first.
TEST(GroupBridges, TheContinuationNearerToTheEndsLineWins) {
  GroupBridgesScene scene({QV_ContourLine(QVPoint(40, 50), QVPoint(80, 50)),
                           QV_ContourLine(QVPoint(100, 51), QVPoint(130, 51)),
                           QV_ContourLine(QVPoint(102, 50), QVPoint(128, 50))});
  int out = -5;
  scene.groups[0].FindBridgeSegment(scene.lines[0], false, 30, 10, out);
  EXPECT_EQ(out, 2);
}

TEST(GroupBridges, ALineOnAShortBridgeThatTheColoursRuleOutStillCountsAcrossOtherBridges) {
  // Beyond the end of row boundary 0 (module 10): line 1 lies on a short bridge, which the blank binary image rules
  // out; line 2 crosses that bridge and drives it below 0. Line 1 in turn crosses the long bridge to line 3 and
  // counts against it, so line 4 is taken instead.
  test::LineScene scene(
      200, 100, 10.0f,
      {QV_ContourLine(QVPoint(40, 50), QVPoint(80, 50)), QV_ContourLine(QVPoint(82, 49), QVPoint(101, 61)),
       QV_ContourLine(QVPoint(80, 48), QVPoint(82, 49)), QV_ContourLine(QVPoint(101, 50), QVPoint(120, 50)),
       QV_ContourLine(QVPoint(95, 48), QVPoint(106, 46))});
  const QVMatrix binary(100, 200, 0);
  scene.context.binaryImage = &binary;
  int out = -5;
  scene.groups[0].FindBridgeSegment(scene.lines[0], false, 30, 10, out);
  EXPECT_EQ(out, 4);
}

// A line two pixels on and parallel would continue the slanted end line over a short bridge along x; the field says
// rows run along x here, further from the end line than its strength allows, so nothing is searched.
TEST(GroupBridges, AnEndLineAgainstTheFieldFindsNothing) {
  GroupBridgesScene scene(
      {QV_ContourLine(QVPoint(40, 40), QVPoint(80, 60)), QV_ContourLine(QVPoint(82, 60), QVPoint(122, 80))});
  int out = -5;
  scene.groups[0].FindBridgeSegment(scene.lines[0], false, 15, 10, out);
  EXPECT_EQ(out, -1);
  // Without a field the same search takes the line.
  scene.context.orientationField = nullptr;
  scene.groups[0].FindBridgeSegment(scene.lines[0], false, 15, 10, out);
  EXPECT_EQ(out, 1);
}

// Without a field a long bridge is judged by its angles alone. The candidates run along the bridge from the end of a
// row boundary (module 10); a bridge turned 18 degrees from the end line is taken, one turned 21 degrees is not.
TEST(GroupBridges, ALongBridgeTurnedTwentyDegreesFromTheEndLineIsRefused) {
  struct Case {
    QVPoint start, end;
    int expected;
  };
  for (const Case c : {Case{{89, 53}, {98, 56}, 1}, Case{{88, 53}, {96, 56}, -1}}) {
    test::LineScene scene(200, 100, 10.0f,
                          {QV_ContourLine(QVPoint(40, 50), QVPoint(80, 50)), QV_ContourLine(c.start, c.end)});
    const QVMatrix binary(100, 200, 0);
    scene.context.binaryImage = &binary;
    scene.context.orientationField = nullptr;
    int out = -5;
    scene.groups[0].FindBridgeSegment(scene.lines[0], false, 30, 25, out);
    EXPECT_EQ(out, c.expected) << c.start.x;
  }
}

// A line running beside the end line within 1.3 module sizes (6.5 pixels) is remembered as a side line.
TEST(GroupBridges, LinesBesideTheEndWithinAModuleAndAThirdAreSideLines) {
  struct Case {
    int y;
    bool beside;
  };
  for (const Case c : {Case{56, true}, Case{57, false}}) {
    GroupBridgesScene scene(
        {QV_ContourLine(QVPoint(40, 50), QVPoint(80, 50)), QV_ContourLine(QVPoint(60, c.y), QVPoint(85, c.y))});
    int out = -5;
    scene.groups[0].FindBridgeSegment(scene.lines[0], false, 15, 10, out);
    const auto& side = scene.groups[0].sideLines;
    EXPECT_EQ(side[0].size() + side[1].size(), c.beside ? 1u : 0u) << c.y;
  }
}

TEST(GroupBridges, AWalkTowardATargetTakesItInWhateverElseLiesThere) {
  GroupBridgesScene scene({QV_ContourLine(QVPoint(20, 50), QVPoint(40, 50)),
                           QV_ContourLine(QVPoint(70, 51), QVPoint(90, 51)),
                           QV_ContourLine(QVPoint(68, 49), QVPoint(72, 49))});
  EXPECT_TRUE(scene.groups[0].ExtendTowardGroups({40, 50}, {70, 51}, 1, -1, {-1, -1}));
  EXPECT_THAT(scene.groups[0].lineIndices, ElementsAre(0, 1));
  EXPECT_EQ(scene.groups[2].parent, 2);
}

TEST(GroupBridges, AWalkThatTheFieldTurnsAwayFromItsTargetEndsAtTheBorder) {
  // The row boundary at y = 50 was traced right to left, so the field there points away from the target.
  GroupBridgesScene scene({QV_ContourLine(QVPoint(195, 50), QVPoint(5, 50)),
                           QV_ContourLine(QVPoint(20, 90), QVPoint(40, 90)),
                           QV_ContourLine(QVPoint(150, 52), QVPoint(170, 52))});
  scene.field->EstimateFromLines(scene.infos, false, QV_Quad());
  ASSERT_EQ(scene.field->GetOrientationAt({100, 50}, 0, nullptr), 180);
  EXPECT_TRUE(scene.groups[1].ExtendTowardGroups({100, 50}, {150, 52}, 2, -1, {-1, -1}));
  EXPECT_THAT(scene.groups[1].lineIndices, ElementsAre(1));
  EXPECT_EQ(scene.groups[2].parent, 2);
}

TEST(GroupBridges, AWalkBesideAFittedNeighbourTakesInTheGroupsAModuleAway) {
  // A fitted row boundary at y = 40; the group at y = 45 continues, past a gap, at x = 80.
  GroupBridgesScene scene({QV_ContourLine(QVPoint(0, 40), QVPoint(199, 40)),
                           QV_ContourLine(QVPoint(20, 45), QVPoint(60, 45)),
                           QV_ContourLine(QVPoint(80, 45), QVPoint(120, 45))});
  GroupLineSegment& group = scene.groups[1];
  EXPECT_FALSE(group.ConnectToGroups({}, false, true, 1, false));
  EXPECT_FALSE(group.ConnectToGroups({0, -1}, false, true, 1, false));
  EXPECT_FALSE(group.ConnectToGroups({0}, false, true, 4, false));
  EXPECT_TRUE(group.ConnectToGroups({0}, false, true, 1, false));
  EXPECT_THAT(group.lineIndices, ElementsAre(1, 2));
  // On the other side of the neighbour there is nothing to take in.
  GroupBridgesScene other({QV_ContourLine(QVPoint(0, 40), QVPoint(199, 40)),
                           QV_ContourLine(QVPoint(20, 45), QVPoint(60, 45)),
                           QV_ContourLine(QVPoint(80, 45), QVPoint(120, 45))});
  EXPECT_TRUE(other.groups[1].ConnectToGroups({0}, false, false, 1, false));
  EXPECT_THAT(other.groups[1].lineIndices, ElementsAre(1));
}

// A line that starts at the group's end, beyond the spacing that the fitted neighbour sets, scores 0 by distance; ends
// that nearly touch, of lines longer than 0.6 module sizes, take it in all the same.
TEST(GroupBridges, AWalkBesideANeighbourTakesInALineThatStartsAtTheEnd) {
  GroupBridgesScene scene({QV_ContourLine(QVPoint(0, 40), QVPoint(199, 40)),
                           QV_ContourLine(QVPoint(20, 45), QVPoint(60, 45)),
                           QV_ContourLine(QVPoint(61, 47), QVPoint(100, 52))});
  GroupLineSegment& group = scene.groups[1];
  EXPECT_TRUE(group.ConnectToGroups({0}, false, true, 1, false));
  EXPECT_THAT(group.lineIndices, ElementsAre(1, 2));
}

}  // namespace
}  // namespace quorvex::qcr
