#include <gmock/gmock.h>

#include <cmath>

#include "rectify/bent_lines.h"
#include "rectify/line_scene.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

ResistContext ContextOf(const QVMatrix& gray, float moduleSize) {
  ResistContext context;
  context.grayImage = &gray;
  context.moduleSize = moduleSize;
  return context;
}

TEST(OrientationField, LaysItsCellsOneStepInFromEveryBorder) {
  struct Case {
    int width, height;
    float moduleSize;
    int rows, cols;
    float stepX, stepY;
  };
  for (const Case& c : {
           Case{400, 200, 3.0f, 40, 80, 400.0f / 81, 200.0f / 41},
           // The step is held as a float: 63 / 1.2 is 52.5 exactly but 52.499996 so, giving 52 rows, not 53.
           Case{48, 63, 1.0f, 52, 40, 48.0f / 41, 63.0f / 53},
           // A module wider than a fortieth of the shorter side sets the step; 57 / 2 rounds half away to 29 rows.
           Case{100, 57, 2.0f, 29, 50, 100.0f / 51, 57.0f / 30},
       }) {
    const QVMatrix gray(c.height, c.width, 255);
    const ResistContext context = ContextOf(gray, c.moduleSize);
    const OrientationVectorField field(&context, c.width, c.height);
    EXPECT_EQ(field.Rows(), c.rows) << c.width << " x " << c.height;
    EXPECT_EQ(field.Cols(), c.cols) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(field.StepX(), c.stepX) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(field.StepY(), c.stepY) << c.width << " x " << c.height;
  }

  const QVMatrix gray(200, 400, 255);
  const ResistContext context = ContextOf(gray, 3.0f);
  const OrientationVectorField field(&context, 400, 200);
  EXPECT_EQ(field.Cell(0, 0).position, QVPoint(5, 5));
  // Nothing estimated yet: the two families run along x and along y everywhere.
  int strength = 0;
  EXPECT_EQ(field.GetOrientationAt({200, 100}, 0, &strength), 0);
  EXPECT_NEAR(strength, 5, 1);  // the weighted sums are truncated as they grow
  EXPECT_EQ(field.GetOrientationAt({33, 150}, 1, &strength), 90);
  EXPECT_EQ(field.GetOrientationAtSide({33, 150}, 1, &strength, false), 90);
}

TEST(OrientationField, HasNoCellsWithoutAModuleSizeOrAnImage) {
  const QVMatrix gray(50, 50, 255);
  for (const auto& [moduleSize, side] : {std::pair{0.0f, 50}, {-1.0f, 50}, {3.0f, -1}}) {
    const ResistContext context = ContextOf(gray, moduleSize);
    const OrientationVectorField field(&context, side, side);
    int strength = 7;
    EXPECT_EQ(field.GetOrientationAt({10, 10}, 0, &strength), -1);
    EXPECT_EQ(strength, 7);
  }
}

// Three long lines sloping down by one in four near the middle of the image, and a short one that is too short to
// count.
struct SlopedLines : test::LineScene {
  SlopedLines()
      : LineScene(
            100, 100, 4.0f,
            {QV_ContourLine(QVPoint(30, 40), QVPoint(70, 50)), QV_ContourLine(QVPoint(30, 48), QVPoint(70, 58)),
             QV_ContourLine(QVPoint(30, 56), QVPoint(70, 66)), QV_ContourLine(QVPoint(50, 50), QVPoint(52, 51))}) {}
};

TEST(OrientationField, FollowsTheNearbyLinesAndGainsStrength) {
  SlopedLines scene;
  OrientationVectorField field(&scene.context, 100, 100);
  int before = 0;
  field.GetOrientationAt({50, 52}, 0, &before);
  scene.infos[1].groupIndex = -1;  // a line of no group weighs as a group of one
  field.EstimateFromLines(scene.infos, false, {});
  int strength = 0;
  EXPECT_NEAR(field.GetOrientationAt({50, 52}, 0, &strength), 14, 1);  // atan(10 / 40)
  EXPECT_GT(strength, before);
  // Family 1 saw no line and keeps its direction; a far corner saw nothing at all.
  EXPECT_EQ(field.GetOrientationAt({50, 52}, 1, nullptr), 90);
  EXPECT_EQ(field.GetOrientationAt({3, 3}, 0, nullptr), 0);

  // Refining weighs the same lines again, now that they have a group.
  scene.groups[0].PushBackLine(1);
  scene.groups[0].PushBackLine(2);
  field.RefineFromContributions(scene.infos);
  EXPECT_NEAR(field.GetOrientationAt({50, 52}, 0, nullptr), 14, 1);
  EXPECT_THAT(scene.infos[1].groupIndex, 0);
}

TEST(OrientationField, TakesTheDirectionsInsideAQuadFromItsEdges) {
  SlopedLines scene;
  OrientationVectorField field(&scene.context, 100, 100);
  // Tilted 45 degrees: its top edge runs down to the right, its right edge down to the left.
  const QV_Quad quad(QVPoint(50, 10), QVPoint(90, 50), QVPoint(50, 90), QVPoint(10, 50));
  field.EstimateFromLines(scene.infos, true, quad);
  EXPECT_EQ(field.GetOrientationAt({50, 30}, 0, nullptr), 45);
  EXPECT_EQ(field.GetOrientationAt({50, 30}, 1, nullptr), 135);
  // Lines alone inside the quad leave the other family untouched.
  OrientationVectorField inside(&scene.context, 100, 100);
  inside.EstimateInsideQuad(scene.infos, quad);
  EXPECT_NEAR(inside.GetOrientationAt({50, 52}, 0, nullptr), 14, 1);
  EXPECT_EQ(inside.GetOrientationAt({50, 52}, 1, nullptr), 90);
}

// Only the estimates from lines, and every refinement, make a cell surer of its direction; the estimate inside a
// quad does not.
TEST(OrientationField, GainsStrengthFromLineEstimatesAndRefinementsOnly) {
  SlopedLines scene;
  OrientationVectorField field(&scene.context, 100, 100);
  const QV_Quad everything(QVPoint(0, 0), QVPoint(99, 0), QVPoint(99, 99), QVPoint(0, 99));
  // The cell nearest the middle line, at (50, 54).
  const int row = static_cast<int>(std::lround(54 / field.StepY())) - 1;
  const int column = static_cast<int>(std::lround(50 / field.StepX())) - 1;
  const auto strengths = [&] { return field.Cell(row, column).strengths; };
  field.EstimateInsideQuad(scene.infos, everything);
  EXPECT_THAT(strengths(), ElementsAre(5, 5));
  field.EstimateFromLines(scene.infos, false, {});
  EXPECT_THAT(strengths(), ElementsAre(7, 5));
  field.RefineFromContributions(scene.infos);
  EXPECT_THAT(strengths(), ElementsAre(9, 5));
}

// Two lines crossing a cell's position at the same distance, one sloping down and one up: a line of a long group
// pulls the cell's direction toward its own.
TEST(OrientationField, WeighsALineByTheLengthOfItsGroup) {
  test::LineScene scene(
      100, 100, 4.0f,
      {QV_ContourLine(QVPoint(30, 45), QVPoint(70, 55)), QV_ContourLine(QVPoint(30, 55), QVPoint(70, 45))});
  const auto angleAt = [&] {
    OrientationVectorField field(&scene.context, 100, 100);
    field.EstimateFromLines(scene.infos, false, {});
    const int angle = field.GetOrientationAt({50, 50}, 0, nullptr);
    return angle > 180 ? angle - 360 : angle;
  };
  EXPECT_NEAR(angleAt(), 0, 1);
  scene.groups[0].lineIndices.assign(6, 0);  // the downward line now stands for a grid line of six
  EXPECT_GT(angleAt(), 3);
}

// One cell of a 100 x 100 field with a module of 4 and the lines drawn around its position.
TEST(OrientationField, ACellTakesLinesWithinTwoAndAHalfModulesWeighedByDistance) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> lines;  // (vertical offset from the cell, slope sign) of lines 40 pixels long
    QVPoint direction;                       // the cell's family-0 direction afterwards
  };
  const Case cases[] = {
      // Sloping one in four, 9 pixels below at the middle: 8.7 pixels away, inside 2.5 modules.
      // The weighted sums are truncated as they grow, so (97, 24) comes back as (96, 23).
      {"within reach", {{9, 1}}, QVPoint(96, 23)},
      // 11 pixels below: 10.7 away, beyond 10 pixels; the cell keeps its first direction.
      {"out of reach", {{11, 1}}, QVPoint(100, 0)},
      // Through the cell and two modules off, sloping the other way: weights 3^2 and 3^0, base 3 at strength 5.
      {"near outweighs far", {{0, 1}, {8, -1}}, QVPoint(96, 18)},
  };
  for (const Case& c : cases) {
    std::vector<QV_ContourLine> drawn;
    test::LineScene probe(100, 100, 4.0f, {});
    const QVPoint p = probe.field->Cell(12, 12).position;
    for (const auto& [offset, slope] : c.lines) {
      drawn.emplace_back(QVPoint(p.x - 20, p.y + offset - 5 * slope), QVPoint(p.x + 20, p.y + offset + 5 * slope));
    }
    test::LineScene scene(100, 100, 4.0f, drawn);
    scene.field->EstimateFromLines(scene.infos, false, {});
    EXPECT_EQ(scene.field->Cell(12, 12).directions[0], c.direction) << c.name;
  }
}

// A fresh field with family 0 turned to 90 degrees in the two cell rows below (50, 50) and family 1 turned to 0
// degrees in the two cell columns right of it.
TEST(OrientationField, ASideWindowReadsOnlyTheTwoCellRowsOrColumnsOnItsSide) {
  test::LineScene scene(100, 100, 4.0f, {});
  OrientationVectorField& field = *scene.field;
  const QVPoint point(50, 50);
  const int r0 = static_cast<int>(std::floor(50 / field.StepY())) - 1;
  const int c0 = static_cast<int>(std::floor(50 / field.StepX())) - 1;
  for (int r = 0; r < field.Rows(); ++r) {
    for (int c = 0; c < field.Cols(); ++c) {
      if (r > r0) field.Cell(r, c).directions[0] = {0, 100};
      if (c > c0) field.Cell(r, c).directions[1] = {100, 0};
    }
  }
  EXPECT_EQ(field.GetOrientationAtSide(point, 0, nullptr, true), 0);
  EXPECT_EQ(field.GetOrientationAtSide(point, 0, nullptr, false), 90);
  EXPECT_EQ(field.GetOrientationAtSide(point, 1, nullptr, true), 90);
  EXPECT_EQ(field.GetOrientationAtSide(point, 1, nullptr, false), 0);
  const int both = field.GetOrientationAt(point, 0, nullptr);
  EXPECT_TRUE(both > 0 && both < 90) << both;

  // Cells without a direction for the family take no part: not in the strength, and with none left no answer.
  for (int r = r0 - 1; r <= r0 + 2; ++r) {
    for (int c = c0 - 1; c <= c0 + 2; ++c) field.Cell(r, c).directions[0] = {0, 0};
  }
  int strength = 3;
  EXPECT_EQ(field.GetOrientationAt(point, 0, &strength), -1);
  EXPECT_EQ(strength, 3);
  field.Cell(r0, c0).directions[0] = {100, 0};
  field.Cell(r0, c0).strengths[0] = 9;
  EXPECT_EQ(field.GetOrientationAt(point, 0, &strength), 0);
  EXPECT_NEAR(strength, 9, 1);  // truncated as it is summed
}

TEST(PointIndex, FilesPointsByCellAndIgnoresThoseOutside) {
  SimpleSpatialIndexForPoint index(32, 100, 70);
  EXPECT_EQ(index.BlockRows(), 3);
  EXPECT_EQ(index.BlockCols(), 4);
  index.AddPoint({99, 69}, 3, true);
  index.AddPoint({100, 10}, 4, true);
  index.AddPoint({10, 70}, 4, false);
  index.AddPoint({-1, 5}, 4, false);
  ASSERT_EQ(index.PointsInBlock(2, 3).size(), 1u);
  EXPECT_EQ(index.PointsInBlock(2, 3)[0].groupIndex, 3);
  size_t filed = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) filed += index.PointsInBlock(r, c).size();
  }
  EXPECT_EQ(filed, 1u);
  SimpleSpatialIndexForPoint none(32, -1, -1);
  none.AddPoint({0, 0}, 1, true);
  EXPECT_EQ(none.BlockRows(), 0);
}

TEST(LineGroups, RootsAndSets) {
  std::vector<int> values{3, 1, 3, 2};
  SortAndUnique(values);
  EXPECT_THAT(values, ElementsAre(1, 2, 3));
  std::vector<int> empty;
  SortAndUnique(empty);
  EXPECT_THAT(empty, IsEmpty());

  SlopedLines scene;
  scene.groups[0].parent = 1;
  int index = 0;
  FindRootGroup(scene.groups, index);
  EXPECT_EQ(index, 1);
  index = -1;
  FindRootGroup(scene.groups, index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(scene.groups[2].family, 0);
  scene.groups[2].PushFrontLine(3);
  EXPECT_THAT(scene.groups[2].lineIndices, ElementsAre(3, 2));
  EXPECT_EQ(scene.infos[3].groupIndex, 2);
}

TEST(LineGroups, APowerKeepsTheFractionOfItsExponent) {
  // Direction weights fall off as 3^(2 - d / module), d rarely a whole number of modules.
  EXPECT_DOUBLE_EQ(PowIntFloat(3, 2.0f), 9.0);
  EXPECT_NEAR(PowIntFloat(3, 1.5f), 5.196152, 1e-6);
  EXPECT_NEAR(PowIntFloat(3, -0.25f), 0.759836, 1e-6);
}

TEST(PointToSegment, MeasuresToTheNearerEndBeyondIt) {
  const QV_LineSegmentEnhanced segment(QVPoint(0, 0), QVPoint(10, 0));
  bool onSegment = false;
  EXPECT_FLOAT_EQ(CalcDistanceFromPointToSegment({5, -3}, segment, &onSegment), 3.0f);
  EXPECT_TRUE(onSegment);
  EXPECT_FLOAT_EQ(CalcDistanceFromPointToSegment({13, 4}, segment, &onSegment), 5.0f);
  EXPECT_FALSE(onSegment);
  EXPECT_FLOAT_EQ(CalcDistanceFromPointToSegment({-3, -4}, segment, &onSegment), 5.0f);
  EXPECT_FALSE(onSegment);
}

// An open contour of 81 points from (0, 0) to (80, 0) that bulges by `bulge` pixels to one side at x = 40.
std::vector<QVPoint> BulgingContour(int bulge) {
  std::vector<QVPoint> points;
  for (int x = 0; x <= 80; ++x) points.emplace_back(x, bulge * (40 - std::abs(x - 40)) / 40);
  return points;
}

// The straight line from the first to the last point of contour 0, over all of its points.
QV_ContourLine LineOverContour(const std::vector<QVPoint>& points) {
  QV_ContourLine line(points.front(), points.back());
  line.contourIndex = 0;
  line.firstPoint = 0;
  line.pointCount = static_cast<int>(points.size());
  return line;
}

TEST(BentLines, ALineThatStraysFourPixelsIsCutAtItsFarthestPoint) {
  for (const auto& [bulge, pieces] : {std::pair{4, 2}, {-4, 2}, {3, 1}, {-3, 1}}) {
    const std::vector<QVPoint> points = BulgingContour(bulge);
    std::vector<QV_ContourLine> lines{LineOverContour(points)};
    const std::span<const QVPoint> contour(points);
    MeasureLineDeviation(lines[0], contour);
    EXPECT_EQ(std::max(lines[0].deviations[0].greatest, lines[0].deviations[1].greatest), std::abs(bulge));
    // Down on screen is to the right of a line that runs to the right.
    EXPECT_EQ(lines[0].deviations[bulge > 0 ? 0 : 1].greatest, std::abs(bulge));

    const std::vector<std::span<const QVPoint>> contours{contour};
    ASSERT_TRUE(SplitBentLines(lines, contours, nullptr));
    ASSERT_EQ(std::ssize(lines), pieces) << bulge;
    if (pieces == 2) {
      // The two pieces meet on the bulge and share its point.
      const QV_ContourLine& first = lines[0];
      const QV_ContourLine& second = lines[1];
      EXPECT_EQ(first.Start(), QVPoint(0, 0));
      EXPECT_EQ(second.End(), QVPoint(80, 0));
      EXPECT_EQ(first.End(), second.Start());
      EXPECT_GE(first.End().y * bulge, 9);
      EXPECT_EQ(second.firstPoint, first.End().x);
      EXPECT_EQ(first.pointCount + second.pointCount, 82);
      EXPECT_LT(std::max(first.deviations[0].greatest, first.deviations[1].greatest), 4);
    }
    if (bulge == 4) {
      EXPECT_EQ(lines[0].End(), QVPoint(40, 4));
    }
  }
}

TEST(BentLines, ALineBentEquallyToBothSidesIsCutFirstOnItsLeft) {
  // An S from (0, 0) to (80, 0): 5 pixels down at x = 20, 5 up at x = 60. With equal deviations the left (up) side
  // is cut first, and the first piece, which still bends, is cut again. The left side's refinement looks beside the
  // sampled point at x = 60, not at it, and takes the first of the farthest there.
  std::vector<QVPoint> points;
  for (int x = 0; x <= 80; ++x)
    points.emplace_back(x, x <= 40 ? 5 * (20 - std::abs(x - 20)) / 20 : -5 * (20 - std::abs(x - 60)) / 20);
  std::vector<QV_ContourLine> lines{LineOverContour(points)};
  const std::span<const QVPoint> contour(points);
  const std::vector<std::span<const QVPoint>> contours{contour};
  ASSERT_TRUE(SplitBentLines(lines, contours, nullptr));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].End(), QVPoint(20, 5));
  EXPECT_EQ(lines[1].Start(), QVPoint(56, -4));
  EXPECT_EQ(lines[2].Start(), QVPoint(20, 5));
}

}  // namespace
}  // namespace quorvex::qcr
