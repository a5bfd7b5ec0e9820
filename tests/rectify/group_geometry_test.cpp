#include <gmock/gmock.h>

#include <climits>

#include "rectify/line_scene.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A 200 x 200 picture with a module of 10 pixels.
struct GroupGeometryScene : test::LineScene {
  explicit GroupGeometryScene(std::vector<QV_ContourLine> drawn) : LineScene(200, 200, 10.0f, std::move(drawn)) {}
  // Moves the lines of group `from` to the back of group `to`.
  void Join(int to, int from) {
    for (int line : groups[from].lineIndices) groups[to].PushBackLine(line);
    groups[from].lineIndices.clear();
    groups[from].parent = to;
  }
};

// A row boundary of two pieces with a gap, rising by 2 pixels over the gap, and points added beyond its front.
struct RowBoundary : GroupGeometryScene {
  RowBoundary()
      : GroupGeometryScene({QV_ContourLine(QVPoint(50, 100), QVPoint(90, 100)),
                            QV_ContourLine(QVPoint(100, 102), QVPoint(150, 102))}) {
    Join(0, 1);
    groups[0].frontPoints = {QVPoint(35, 98), QVPoint(20, 96)};
  }
};

TEST(GroupGeometry, CrossCoordinatesFollowTheChainAndItsAddedPoints) {
  RowBoundary scene;
  const GroupLineSegment& group = scene.groups[0];
  EXPECT_EQ(group.CalcCrossCoordinate(5), 96);  // before the farthest front point
  EXPECT_EQ(group.CalcCrossCoordinate(95), 101);
  EXPECT_EQ(group.CalcCrossCoordinate(170), 102);
  // Over the gap the plain coordinate is cut toward zero, the extended one rounded: 100.6 gives 100 and 101.
  EXPECT_EQ(group.CalcCrossCoordinate(93), 100);
  EXPECT_EQ(group.CalcCrossCoordinateExtended(93), 101);
  // One module before the first line the line itself goes on; beyond that, the front points; beyond them, nothing.
  EXPECT_EQ(group.CalcCrossCoordinateExtended(40), 100);
  EXPECT_EQ(group.CalcCrossCoordinateExtended(28), 97);
  EXPECT_EQ(group.CalcCrossCoordinateExtended(10), -1);
  EXPECT_EQ(group.CalcCrossCoordinateExtended(175), -1);  // no back points
}

TEST(GroupGeometry, DistancesAndLengthsCountTheChainOnly) {
  RowBoundary scene;
  const GroupLineSegment& group = scene.groups[0];
  EXPECT_FLOAT_EQ(group.CalcDistanceToPoint({60, 104}), 4.0f);
  EXPECT_FLOAT_EQ(group.CalcDistanceToPoint({151, 102}), -1.0f);
  EXPECT_FLOAT_EQ(group.CalcTracedLength(), 40.0f + std::hypot(10.0f, 2.0f) + 50.0f);

  QVPoint point;
  ASSERT_TRUE(group.GetPointAtFraction(0, point));
  EXPECT_EQ(point, QVPoint(50, 100));
  ASSERT_TRUE(group.GetPointAtFraction(1, point));
  EXPECT_EQ(point, QVPoint(150, 102));
  point = {-7, -7};
  EXPECT_FALSE(group.GetPointAtFraction(1.5f, point));
  EXPECT_EQ(point, QVPoint(-7, -7));

  std::vector<QVPoint> resampled;
  scene.groups[1].ResamplePoints(scene.lines, resampled, {});
  EXPECT_THAT(resampled, IsEmpty());
  GroupGeometryScene single({QV_ContourLine(QVPoint(10, 10), QVPoint(50, 30))});
  single.groups[0].ResamplePoints(single.lines, resampled, {0.5f, 0.5f});
  EXPECT_THAT(resampled, ElementsAre(QVPoint(10, 10), QVPoint(30, 20), QVPoint(50, 30)));

  // The mean distance of a group whose middles all lie beyond the chain is unknown.
  GroupGeometryScene apart({QV_ContourLine(QVPoint(10, 10), QVPoint(50, 10)),
                            QV_ContourLine(QVPoint(60, 14), QVPoint(90, 14)),
                            QV_ContourLine(QVPoint(10, 16), QVPoint(50, 16))});
  EXPECT_FLOAT_EQ(apart.groups[0].CalcMeanDistanceToGroup(apart.groups[1]), -1.0f);
  EXPECT_FLOAT_EQ(apart.groups[0].CalcMeanDistanceToGroup(apart.groups[2]), 6.0f);
}

TEST(GroupGeometry, TheCrossingOfTwoFamiliesIsFoundBeyondThePiecesItStartsOn) {
  // A column boundary that leans a little, and the row boundary of two pieces.
  GroupGeometryScene scene(
      {QV_ContourLine(QVPoint(50, 100), QVPoint(90, 100)), QV_ContourLine(QVPoint(100, 110), QVPoint(150, 110)),
       QV_ContourLine(QVPoint(120, 40), QVPoint(124, 80)), QV_ContourLine(QVPoint(125, 90), QVPoint(128, 130))});
  scene.Join(0, 1);
  scene.Join(2, 3);
  QVPoint crossing;
  EXPECT_TRUE(scene.groups[0].CalcIntersection(scene.groups[2], crossing));
  EXPECT_NEAR(crossing.x, 126, 1);
  EXPECT_NEAR(crossing.y, 110, 1);
  // The walk starts again where it ended.
  EXPECT_TRUE(scene.groups[0].CalcIntersection(scene.groups[2], crossing));
  EXPECT_NEAR(crossing.x, 126, 1);

  EXPECT_FALSE(scene.groups[0].CalcIntersection(scene.groups[0], crossing));
  EXPECT_EQ(crossing, QVPoint(INT_MIN, INT_MIN));
}

TEST(GroupGeometry, ParallelPiecesHaveNoCrossingAndGiveTheMiddleOfTheOwnPiece) {
  GroupGeometryScene scene(
      {QV_ContourLine(QVPoint(20, 40), QVPoint(60, 80)), QV_ContourLine(QVPoint(100, 40), QVPoint(140, 80))});
  scene.groups[0].family = 0;
  scene.groups[1].family = 1;
  QVPoint crossing;
  EXPECT_FALSE(scene.groups[0].CalcIntersection(scene.groups[1], crossing));
  EXPECT_EQ(crossing, QVPoint(40, 60));
}

TEST(GroupGeometry, PolylineOffsetsAreTakenAtTheMiddleOfTheOverlap) {
  EXPECT_EQ(CalcPolylineOffset({}, {QVPoint(0, 0)}, 0), 0);
  const std::vector<QVPoint> upper{QVPoint(0, 10), QVPoint(20, 11), QVPoint(40, 12)};
  const std::vector<QVPoint> lower{QVPoint(10, 30), QVPoint(30, 30), QVPoint(50, 31)};
  EXPECT_EQ(CalcPolylineOffset(upper, lower, 0), -18);
  EXPECT_EQ(CalcPolylineOffset(lower, upper, 0), 18);
}

TEST(GroupGeometry, ContinuationsBeyondTheFrontAreFoundAndChained) {
  // Group 1 ends a gap before group 0 starts, on the same row; group 2 runs a module below.
  GroupGeometryScene scene(
      {QV_ContourLine(QVPoint(100, 100), QVPoint(150, 100)), QV_ContourLine(QVPoint(30, 101), QVPoint(80, 101)),
       QV_ContourLine(QVPoint(60, 111), QVPoint(140, 111)), QV_ContourLine(QVPoint(70, 121), QVPoint(140, 121))});
  scene.Join(2, 3);
  GroupLineSegment& group = scene.groups[0];
  std::vector<GroupLineSegment::ConnectionChain> chains;
  EXPECT_TRUE(group.BuildConnectionChains(chains));
  EXPECT_THAT(chains, IsEmpty());
  EXPECT_FALSE(group.FindNeighbourCandidates());

  group.frontPoints = {QVPoint(90, 100), QVPoint(84, 101)};
  scene.groups[1].backPoints = {QVPoint(88, 101), QVPoint(95, 100)};
  for (QVPoint p : scene.groups[1].backPoints) scene.pointIndex.AddPoint(p, 1, false);
  ASSERT_TRUE(group.FindNeighbourCandidates());
  EXPECT_THAT(group.frontCandidates, ElementsAre(1));
  EXPECT_THAT(scene.groups[1].backCandidates, ElementsAre(0));
  // Group 1 has no obstacles and its points lie in the box: a companion as well, and then the group below, found from
  // its lines, is not taken.
  EXPECT_THAT(group.companions, ElementsAre(1));

  ASSERT_TRUE(group.BuildConnectionChains(chains));
  ASSERT_EQ(chains.size(), 1u);
  ASSERT_FALSE(chains[0].links.empty());
  EXPECT_EQ(chains[0].links[0].frontGroup, 0);
  EXPECT_EQ(chains[0].links[0].backGroup, 1);
  // No companion distance to compare: the neutral score, less the penalty for the open back end of group 1.
  EXPECT_EQ(chains[0].links[0].score, 40);
}

// Without points of another group in the box, the nearest group of two lines or more that runs alongside within a
// module and a fifth is the companion.
TEST(GroupGeometry, AGroupAlongsideIsTheCompanionWhenNoPointsAreNear) {
  GroupGeometryScene scene(
      {QV_ContourLine(QVPoint(100, 100), QVPoint(150, 100)), QV_ContourLine(QVPoint(60, 111), QVPoint(140, 111)),
       QV_ContourLine(QVPoint(70, 121), QVPoint(140, 121)), QV_ContourLine(QVPoint(60, 100), QVPoint(90, 100))});
  scene.Join(1, 2);
  GroupLineSegment& group = scene.groups[0];
  group.frontPoints = {QVPoint(90, 100), QVPoint(84, 101)};
  ASSERT_TRUE(group.FindNeighbourCandidates());
  EXPECT_THAT(group.companions, ElementsAre(1));
  EXPECT_THAT(group.frontCandidates, IsEmpty());
}

// Two groups continue the front on rows a pixel and five pixels below; a long companion runs beneath all of them. The
// link scores compare each candidate's distance to the companion with the group's own (12 pixels): 11 gives 90 and 7
// gives 50, each less 10 for the candidate's open end. The chains are sorted by their totals, the best last.
TEST(GroupGeometry, ChainsOfTwoContinuationsAreScoredByTheCompanionAndSortedBestLast) {
  GroupGeometryScene scene(
      {QV_ContourLine(QVPoint(100, 100), QVPoint(150, 100)), QV_ContourLine(QVPoint(30, 112), QVPoint(160, 112)),
       QV_ContourLine(QVPoint(30, 101), QVPoint(80, 101)), QV_ContourLine(QVPoint(40, 105), QVPoint(85, 105))});
  GroupLineSegment& group = scene.groups[0];
  group.frontPoints = {QVPoint(90, 100), QVPoint(84, 101)};
  scene.pointIndex.AddPoint(QVPoint(95, 107), 1, true);
  scene.groups[2].backPoints = {QVPoint(88, 101), QVPoint(95, 100)};
  scene.groups[3].backPoints = {QVPoint(90, 105), QVPoint(96, 105)};
  for (const int g : {2, 3}) {
    for (const QVPoint p : scene.groups[g].backPoints) scene.pointIndex.AddPoint(p, g, false);
  }
  ASSERT_TRUE(group.FindNeighbourCandidates());
  EXPECT_THAT(group.companions, ElementsAre(1, 2, 3));
  std::vector<GroupLineSegment::ConnectionChain> chains;
  ASSERT_TRUE(group.BuildConnectionChains(chains));
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].totalScore, 40);
  ASSERT_EQ(chains[0].links.size(), 1u);
  EXPECT_EQ(chains[0].links[0].backGroup, 3);
  EXPECT_EQ(chains[1].totalScore, 80);
  ASSERT_EQ(chains[1].links.size(), 1u);
  EXPECT_EQ(chains[1].links[0].backGroup, 2);
}

// Group 0 starts at x = 100 with a module of 10: a candidate that ends up to one module past that start still continues
// it; one pixel more and it overlaps the group instead.
TEST(GroupGeometry, ACandidateMayRunOnAModulePastTheStartAndNoFarther) {
  struct Case {
    int candidateEnd;
    bool kept;
  };
  for (const Case c : {Case{95, true}, Case{110, true}, Case{111, false}}) {
    GroupGeometryScene scene({QV_ContourLine(QVPoint(100, 100), QVPoint(150, 100)),
                              QV_ContourLine(QVPoint(30, 101), QVPoint(c.candidateEnd, 101))});
    GroupLineSegment& group = scene.groups[0];
    group.frontCandidates = {1};
    std::vector<GroupLineSegment::ConnectionChain> chains;
    ASSERT_TRUE(group.BuildConnectionChains(chains));
    EXPECT_EQ(chains.size(), c.kept ? 1u : 0u) << c.candidateEnd;
    EXPECT_EQ(group.frontCandidates.size(), c.kept ? 1u : 0u) << c.candidateEnd;
  }
}

// Group 0's front is continued by group 1; group 2 competes for group 1's back end and is blocked at its own front.
struct CompetingEnds : GroupGeometryScene {
  CompetingEnds()
      : GroupGeometryScene({QV_ContourLine(QVPoint(100, 100), QVPoint(150, 100)),
                            QV_ContourLine(QVPoint(30, 101), QVPoint(80, 101)),
                            QV_ContourLine(QVPoint(96, 95), QVPoint(150, 95))}) {
    groups[0].frontPoints = {QVPoint(90, 100), QVPoint(84, 101)};
    groups[1].backPoints = {QVPoint(88, 101), QVPoint(95, 100)};
    groups[1].backCandidates = {0, 2};
    groups[2].frontPoints = {QVPoint(92, 95), QVPoint(86, 95)};
    groups[2].frontObstacles = {1};
  }
};

// The walk goes from group 0 over group 1 to its rival group 2 and ends at a blocked front while it scores: the last
// link (50, less 10 for group 1's open back) is halved. Walking on the unscored half of the turn doubles it instead.
TEST(GroupGeometry, AChainThatEndsAtABlockedEndHalvesOrDoublesItsLastLink) {
  CompetingEnds scene;
  std::vector<GroupLineSegment::ConnectionLink> chain;
  scene.groups[0].TraceConnectionChain(0, 1, true, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].frontGroup, 0);
  EXPECT_EQ(chain[0].backGroup, 1);
  EXPECT_EQ(chain[0].score, 20);

  scene.groups[2].frontObstacles.clear();
  scene.groups[1].backObstacles = {2};
  chain.clear();
  scene.groups[0].TraceConnectionChain(0, 1, true, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].score, 100);  // 50 with the back blocked, doubled
}

// A companion that lies a whole module nearer one group than the other scores the pair 0: a chain that already holds a
// link stops there, an empty one takes the link all the same.
TEST(GroupGeometry, AZeroScoreEndsAChainThatHasALink) {
  GroupGeometryScene scene({QV_ContourLine(QVPoint(100, 100), QVPoint(150, 100)),
                            QV_ContourLine(QVPoint(30, 110), QVPoint(80, 110)),
                            QV_ContourLine(QVPoint(20, 120), QVPoint(160, 120))});
  scene.groups[0].companions = {2};
  std::vector<GroupLineSegment::ConnectionLink> chain{{5, 6, 30}};
  scene.groups[0].TraceConnectionChain(0, 1, true, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].score, 30);
  chain.clear();
  scene.groups[0].TraceConnectionChain(0, 1, true, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].score, -10);
}

}  // namespace
}  // namespace quorvex::qcr
