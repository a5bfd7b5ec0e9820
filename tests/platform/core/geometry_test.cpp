/*
 * Pins down the conventions of the geometry types: rounding, the direction of angles, the sides of
 * a line, and how a quad's edges and vertices depend on each other. y grows downwards, so angles
 * run clockwise on screen, and the right side of each edge of a clockwise quad is its inside. Most
 * cases use short segments or the shared box kBox, whose results can be checked by hand.
 * Pixelation is compared with a plain version of its formula instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/core/quad.h"

namespace quorvex {
namespace {

using Line = QV_LineSegmentEnhanced;

// Clockwise on screen from the top left corner, 40 wide and 20 high. Edge i runs from vertex i to
// the next one, so edge 1 is the right side.
const QV_Quad kBox({10, 10}, {50, 10}, {50, 30}, {10, 30});

TEST(Rounding, GoesAwayFromZeroAndIsDefinedForEveryValue) {
  EXPECT_EQ(MathUtils::round(2.5), 3);
  EXPECT_EQ(MathUtils::round(-2.5), -3);
  EXPECT_EQ(MathUtils::trunc(-2.7), -2);
  // Converting NaN or a value beyond the range of int is undefined in C++, so both must be caught
  // before the cast: NaN gives 0 and -1e30 the lower limit.
  EXPECT_EQ(MathUtils::round(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(MathUtils::round(-1e30), -MathUtils::kIntLimit);
}

TEST(LineSegment, AnglesRunClockwiseOnScreen) {
  const Line right({0, 0}, {10, 0});
  const Line up({0, 0}, {0, -10});
  EXPECT_EQ(up.GetAngle(), 270);
  // An undirected angle ignores which end is the start, so 270 becomes 270 - 180 = 90.
  EXPECT_EQ(up.GetAngle(AngleDomain::Undirected), 90);
  EXPECT_EQ(right.CalcAngleBetweenLines(up, AngleDomain::Full), 270);
  // The second line points to 135 degrees; the acute angle between the two lines is 180 - 135 =
  // 45.
  EXPECT_EQ(right.CalcAngleBetweenLines(Line({0, 0}, {-10, 10}), AngleDomain::Acute), 45);
  Line turned = right;
  turned.Rotate(Alignment::Start, 90);
  EXPECT_EQ(turned, Line({0, 0}, 90, 10));
  EXPECT_EQ(turned.End(), QVPoint(0, 10));
}

TEST(LineSegment, ImageDirectionsMoveAlongTheScreenWhicheverWayTheSegmentRuns) {
  struct Case {
    Line line;
    int status;  // 0 mainly along x, 1 mainly along y
  };
  // The extents differ by one pixel only, 10 against 9, so the status must follow the longer one,
  // in either running direction.
  const Case cases[] = {{Line({20, 20}, {30, 29}), 0},
                        {Line({30, 29}, {20, 20}), 0},
                        {Line({20, 20}, {29, 30}), 1},
                        {Line({29, 30}, {20, 20}), 1}};
  for (const auto& [line, status] : cases) {
    EXPECT_EQ(line.GetLineDirectionStatus(), status) << line.End().x;
    const QVPoint start = line.Start();
    EXPECT_EQ(line.Translated(Direction::ImageUp, 3).Start(), start + QVPoint(0, -3));
    EXPECT_EQ(line.Translated(Direction::ImageDown, 3).Start(), start + QVPoint(0, 3));
    EXPECT_EQ(line.Translated(Direction::ImageLeft, 3).Start(), start + QVPoint(-3, 0));
    EXPECT_EQ(line.Translated(Direction::ImageRight, 3).Start(), start + QVPoint(3, 0));
    // Right and Left go to opposite sides of the line, by the distance asked.
    const QVPoint right = line.Translated(Direction::Right, 4).GetMidPoint();
    const QVPoint left = line.Translated(Direction::Left, 4).GetMidPoint();
    EXPECT_EQ(line.CalcPointPositionStatus(right), LineSide::Right);
    EXPECT_EQ(line.CalcPointPositionStatus(left), LineSide::Left);
    // The moved midpoint is rounded to whole pixels, hence the tolerance of 1.
    EXPECT_NEAR(line.CalcAbsDistanceToPoint(right), 4, 1);
    EXPECT_NEAR(line.CalcAbsDistanceToPoint(left), 4, 1);
  }
}

TEST(LineSegment, RightOfEveryEdgeIsInsideAClockwiseQuad) {
  for (int i = 0; i < 4; ++i) {
    const Line& edge = kBox.GetEdge(i);
    EXPECT_EQ(edge.CalcPointPositionStatus(kBox.CalcCentralPoint()), LineSide::Right);
    EXPECT_GT(edge.CalcDistanceToPoint(kBox.CalcCentralPoint()), 0);
    EXPECT_EQ(kBox.CalcPointPositionRelation(edge.Translated(Direction::Right, 1).GetMidPoint()), QuadRelation::Inside);
    EXPECT_EQ(kBox.CalcPointPositionRelation(edge.GetMidPoint()), QuadRelation::OnEdge);
    EXPECT_EQ(kBox.CalcPointPositionRelation(edge.Translated(Direction::Left, 1).GetMidPoint()), QuadRelation::Outside);
    // Outward equals Left only because kBox is clockwise.
    EXPECT_EQ(kBox.GetTranslatedEdge(i, EdgeMove::Outward, 3), edge.Translated(Direction::Left, 3));
  }
}

TEST(LineSegment, StretchingMovesTheNamedEnd) {
  const struct {
    Alignment end;
    double amount;
    StretchMode mode;
    // Length 30 in each case. A share of 2.0 adds 60 at the end; -10 pixels cut the start to x =
    // 10; a share of -0.6667 takes off 20, half of it at each end, which leaves 10 to 20.
    Line expected;
  } kCases[] = {{Alignment::End, 2.0, StretchMode::ShareOfLength, {{0, 0}, {90, 0}}},
                {Alignment::Start, -10, StretchMode::Pixels, {{10, 0}, {30, 0}}},
                {Alignment::Middle, -0.6667, StretchMode::ShareOfLength, {{10, 0}, {20, 0}}}};
  for (const auto& c : kCases) {
    Line line({0, 0}, {30, 0});
    line.StretchLength(c.end, c.amount, c.mode);
    EXPECT_EQ(line, c.expected);
  }
}

TEST(LineSegment, PixelatesFromEndToEndAndClipsAlongItself) {
  const Line line({7, 9}, {-6, 4});
  const std::vector<QVPoint> pixels = line.Pixelate();
  // The length counts both end pixels along the longer extent: 13 steps in x make 14 pixels.
  ASSERT_EQ(std::ssize(pixels), line.GetPixelLength());
  EXPECT_EQ(Line(pixels.front(), pixels.back()), line);
  // A step of 4 keeps pixels 0, 4, 8, so the third one equals pixel 8 of the full list.
  EXPECT_EQ(line.Pixelate(4)[2], pixels[8]);

  Line diagonal({-10, -5}, {30, 15});
  // The limits are exclusive: with a width of 21 the last x is 20. The line falls by half a pixel
  // per column, so clipping x to 0 and 20 gives y = 0 and 10.
  EXPECT_TRUE(diagonal.MakeLineInBounds(21, 100));
  EXPECT_EQ(diagonal, Line({0, 0}, {20, 10}));
  EXPECT_FALSE(Line({-9, 0}, {-1, 50}).MakeLineInBounds(21, 100));
  // A horizontal line has no single x for a given y; the largest float stands for that.
  EXPECT_EQ(Line({0, 3}, {9, 3}).CalcX(5), std::numeric_limits<float>::max());
}

// Every step-th pixel of a segment straight by its fixed-point formula, one product a coordinate.
std::vector<QVPoint> PixelsByFormula(const Line& line, int step) {
  // Coordinates carry 32 fraction bits. Adding half of kOne before the shift rounds to the nearest
  // pixel: a slope of 255 / 512 gives 0.498 after one step, which becomes 0, and 0.996 after two,
  // which becomes 1.
  constexpr std::int64_t kOne = std::int64_t{1} << 32;
  const int span = line.GetPixelLength() - 1;
  // A segment of a single pixel has span 0; its slope is set to 0 so as not to divide by it.
  const std::int64_t slopeX = span > 0 ? line.Delta().x * kOne / span : 0;
  const std::int64_t slopeY = span > 0 ? line.Delta().y * kOne / span : 0;
  std::vector<QVPoint> pixels;
  for (std::int64_t along = 0; along <= span; along += step) {
    pixels.push_back(line.Start() + QVPoint(static_cast<int>((along * slopeX + kOne / 2) >> 32),
                                            static_cast<int>((along * slopeY + kOne / 2) >> 32)));
  }
  return pixels;
}

// Long segments are made in several batches, two pixels at a time, with an odd one at the end.
TEST(LineSegment, PixelatesAsTheFormulaAtEveryLengthAndStepAppendingToTheList) {
  std::mt19937 random(2499);
  std::uniform_int_distribution<int> coordinate(-900, 900);
  std::vector<Line> lines = {Line({3, 4}, {3, 4}), Line({0, 0}, {1, 0}), Line({0, 0}, {-512, 255}),
                             Line({-5, 7}, {250, -3}), Line({100, 100}, {100, -413})};
  for (int i = 0; i < 300; ++i) {
    lines.emplace_back(QVPoint(coordinate(random), coordinate(random)),
                       QVPoint(coordinate(random), coordinate(random)));
  }
  for (const Line& line : lines) {
    for (const int step : {1, 2, 3, 8, 5000}) {
      // The entry made beforehand must survive, as Pixelate adds to the list. Spans reach 1800 at
      // most, so a step of 5000 adds the start pixel alone.
      std::vector<QVPoint> pixels = {{-1, -1}};
      line.Pixelate(pixels, step);
      std::vector<QVPoint> expected = PixelsByFormula(line, step);
      expected.insert(expected.begin(), QVPoint(-1, -1));
      ASSERT_EQ(pixels, expected) << line.Start().x << "," << line.Start().y << " " << line.End().x << ","
                                  << line.End().y << " step " << step;
    }
  }
}

TEST(Quad, VerticesFollowEditedEdgesOnlyAtInitQuad) {
  QV_Quad quad = kBox;
  quad.TranslateEdge(1, EdgeMove::Outward, 5);
  EXPECT_EQ(quad.GetVertices(), kBox.GetVertices());
  // Moving the right side by 5 changes the vertices only once InitQuad intersects the edges again,
  // which puts vertex 2 at x = 55.
  EXPECT_TRUE(quad.InitQuad());
  EXPECT_EQ(quad.GetVertex(2), QVPoint(55, 30));
  // Edge 1 becomes parallel to edge 0; the two have no corner in common, and InitQuad fails.
  quad.SetEdge(1, quad.GetEdge(0).Translated(Direction::Right, 4));
  EXPECT_FALSE(quad.InitQuad());
}

TEST(Quad, OneLeaningEdgeTurnsAnOblongButNotASquare) {
  EXPECT_EQ(QV_Quad(QuadPoints{{{0, 0}, {40, 4}, {40, 40}, {0, 40}}}).GetOrientationAngle(), 0);
  EXPECT_EQ(QV_Quad(QuadPoints{{{40, 0}, {40, 40}, {4, 40}, {0, 0}}}).GetOrientationAngle(), 90);
  EXPECT_EQ(QV_Quad(QuadPoints{{{0, 0}, {40, 0}, {48, 40}, {8, 40}}}).GetOrientationAngle(), 0);
  // The top leans by atan(4 / 40), about 5.7 degrees, and the bottom not at all; their mean, 2.9,
  // rounds to 3. The first quad has the same top, but its sides are about as long as its width,
  // and it stays at 0.
  EXPECT_EQ(QV_Quad(QuadPoints{{{0, 0}, {40, 4}, {40, 20}, {0, 20}}}).GetOrientationAngle(), 3);
}

TEST(Quad, OrientationAndRelativeCoordinatesFollowVertexZero) {
  QV_Quad quad = kBox;
  quad.ReorderVertices(1);
  EXPECT_EQ(quad.GetOrientationAngle(), 90);
  // With (50, 10) as vertex 0, the first share runs down the right side and the second to the
  // left: y = 10 + 0.5 * 20 = 20 and x = 50 - 0.25 * 40 = 40.
  EXPECT_EQ(quad.CalcPointFromRelativeCoord(0.5f, 0.25f), QVPoint(40, 20));
}

TEST(Quad, ExpandsOutwardWhicheverWayItRuns) {
  QV_Quad anticlockwise(kBox.GetVertex(0), kBox.GetVertex(3), kBox.GetVertex(2), kBox.GetVertex(1));
  anticlockwise.ExpandQuad(2);
  EXPECT_FALSE(anticlockwise.IsClockWise());
  EXPECT_EQ(anticlockwise.GetBoundingRect(), QVRect::FromCorners({8, 8}, {52, 32}));
}

TEST(Quad, ListsEveryCellItTouches) {
  const QV_Quad sliver({-5, 3}, {70, 58}, {69, 61}, {-6, 5});
  const std::vector<QVPoint> cells = sliver.GetAllPixels(3, 64, 64);
  // A shift of 3 lists cells of 8 x 8 pixels. Each pixel's cell must occur exactly once, which
  // rules out both gaps and duplicates; the bound below keeps the list from simply holding all 64
  // cells.
  for (const QVPoint pixel : sliver.GetAllPixels(0, 64, 64)) EXPECT_EQ(std::ranges::count(cells, pixel / 8), 1);
  EXPECT_LT(cells.size(), 24u);
  // Border pixels belong to the quad on all sides, hence 41 x 21 and not 40 x 20.
  EXPECT_EQ(kBox.GetAllPixels(0, 64, 64).size(), 41u * 21);
}

}  // namespace
}  // namespace quorvex
