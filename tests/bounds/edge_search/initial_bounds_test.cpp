#include "bounds/edge_search/initial_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bounds/binary_colors.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

constexpr int kCanvas = 300;
constexpr int kFrameHalf = 92;  // outer half-side of the symbol's border
constexpr int kFrameWidth = 4;
constexpr int kBullseyeHalf = 30;
constexpr int kGrowth = 2 * kBullseyeHalf;  // without measured sizes, the area's own width and height
constexpr int kShrink = 9;                  // 15 % of the growth

// A square border of ink turned by `degrees` about `centre`, as the outline of a MaxiCode symbol turned so. With a
// `cornerReach`, only that much of each side from either corner is inked.
QVMatrix TurnedFrame(QVPoint centre, double degrees, int cornerReach = kFrameHalf, int frameHalf = kFrameHalf) {
  QVMatrix image(kCanvas, kCanvas, kPaper);
  const double cosine = std::cos(degrees * M_PI / 180), sine = std::sin(degrees * M_PI / 180);
  for (int y = 0; y < kCanvas; ++y) {
    for (int x = 0; x < kCanvas; ++x) {
      const double dx = x - centre.x, dy = y - centre.y;
      const double u = std::abs(dx * cosine + dy * sine), v = std::abs(dy * cosine - dx * sine);
      const double reach = std::max(u, v);
      const bool nearCorner = std::min(u, v) >= frameHalf - cornerReach;
      if (reach <= frameHalf && reach > frameHalf - kFrameWidth && nearCorner) image.at(x, y) = kInk;
    }
  }
  return image;
}

QuadPoints TurnedSquare(QVPoint centre, int half, double degrees) {
  const double cosine = std::cos(degrees * M_PI / 180), sine = std::sin(degrees * M_PI / 180);
  QuadPoints square;
  const QVPointF corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i) {
    const QVPointF d = corners[i] * static_cast<float>(half);
    square[i] = centre + RoundPoint(d.x * cosine - d.y * sine, d.x * sine + d.y * cosine);
  }
  return square;
}

// Without measured sizes the area grows by its own width and height, turns to the border only when a clearly better
// angle lies within 35 degrees of the diagonal, and shrinks by 15 % of its growth. Only the outer third of each side
// is measured: a border inked 25 pixels from each corner scores about 0.4 a side there, enough to turn; one inked 20
// pixels scores 1.26 in all, just past the 1.2 that an angle needs, and one inked 18 pixels 1.11. An angle whose
// turned copies leave the image counts for nothing: beside the border, a frame at 45 degrees is not turned to. Over
// an upright border inked near its corners as well, the area counts as aligned once that border scores more than 1.5
// unturned (22 pixels from the corners: 1.55), and looks no further; inked 20 pixels, it scores 1.42 and the frame
// at 30 degrees wins.
TEST(MaxiCodeInitialBounds, GrowsTurnsOnlyNearTheDiagonalAndShrinks) {
  const QVPoint middle{kCanvas / 2, kCanvas / 2};
  const struct {
    const char* name;
    QVPoint centre;
    double frameAngle, expectedTurn;
    int expectedHalf;
    int cornerReach = kFrameHalf;
    int uprightReach = 0;    // of a second border drawn as well, none at 0
    double secondAngle = 0;  // of that border
  } kCases[] = {
      {"upright", middle, 0, 0, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 30 degrees", middle, 30, 30, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 60 degrees", middle, 60, 60, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 5 degrees, too near upright", middle, 5, 0, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 85 degrees, too near upright", middle, 85, 0, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 10 degrees, too near upright", middle, 10, 0, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 80 degrees, too near upright", middle, 80, 0, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 30 degrees, inked near the corners only", middle, 30, 30, kBullseyeHalf + kGrowth - kShrink, 25},
      {"turned by 30 degrees, inked 20 from the corners", middle, 30, 30, kBullseyeHalf + kGrowth - kShrink, 20},
      {"turned by 30 degrees, inked 18 from the corners", middle, 30, 0, kBullseyeHalf + kGrowth - kShrink, 18},
      {"turned by 30 degrees over a faint upright border", middle, 30, 30, kBullseyeHalf + kGrowth - kShrink,
       kFrameHalf, 20},
      {"turned by 30 degrees over an upright border", middle, 30, 0, kBullseyeHalf + kGrowth - kShrink, kFrameHalf, 22},
      // The copies turn 5 degrees at a time from their rounded ends, and are scored where that leaves them: copies
      // turned from the unturned edges by the whole angle would turn the first of these and not the second.
      {"turned by 13 degrees", middle, 13, 0, kBullseyeHalf + kGrowth - kShrink},
      {"turned by 14 degrees, inked 20 from the corners", middle, 14, 15, kBullseyeHalf + kGrowth - kShrink, 20},
      // Unturned 1.16, above 1.1: the frame at 30 degrees must gain more than 0.35 on it.
      {"gaining 0.32 on an upright border", middle, 30, 0, kBullseyeHalf + kGrowth - kShrink, 24, 19},
      {"gaining 0.39 on an upright border", middle, 30, 30, kBullseyeHalf + kGrowth - kShrink, 25, 19},
      {"turned by 45 degrees beside the left border", {125, 150}, 45, 0, kBullseyeHalf + kGrowth - kShrink},
      // The search ends at an angle that scores 2 or more: inked 30 from the corners, the frame at 30 degrees scores
      // 2.07 and is taken before a whole frame at 60; inked 28, it scores 1.96 and the search goes on to that frame.
      {"a frame at 30 degrees scoring 2.07 before one at 60", middle, 30, 30, kBullseyeHalf + kGrowth - kShrink, 30,
       kFrameHalf, 60},
      {"a frame at 30 degrees scoring 1.96 before one at 60", middle, 30, 60, kBullseyeHalf + kGrowth - kShrink, 28,
       kFrameHalf, 60},
  };
  for (const auto& [name, centre, frameAngle, expectedTurn, expectedHalf, cornerReach, uprightReach, secondAngle] :
       kCases) {
    SCOPED_TRACE(name);
    QVMatrix image = TurnedFrame(centre, frameAngle, cornerReach);
    if (uprightReach > 0) {
      const QVMatrix upright = TurnedFrame(centre, secondAngle, uprightReach);
      for (int y = 0; y < kCanvas; ++y) {
        for (int x = 0; x < kCanvas; ++x) image.at(x, y) = std::max(image.at(x, y), upright.at(x, y));
      }
    }
    QCR_CodeArea area(kCanvas, kCanvas);
    area.SetVertices(TurnedSquare(centre, kBullseyeHalf, 0));
    area.format.Add(family::kMaxiCode);
    CodeAreaBdInfo input(area);
    EstimateInitialBounds(input, image);
    const QuadPoints expected = TurnedSquare(centre, expectedHalf, expectedTurn);
    for (int vertex = 0; vertex < 4; ++vertex) {
      EXPECT_LE(area.GetVertex(vertex).DistanceTo(expected[vertex]), 4) << "vertex " << vertex;
    }
  }
}

// Measured sizes grow the area instead, the larger one across the longer dimension whichever way it was measured;
// with only one of them measured, twice the bullseye radius (truncated) grows every side. On a blank image nothing
// turns the area, and it shrinks back by 15 % of its growth.
TEST(MaxiCodeInitialBounds, GrowsByTheMeasuredSizes) {
  const QVMatrix blank(kCanvas, kCanvas, kPaper);
  const struct {
    int vertical, horizontal;
    float radius;
    QuadPoints expected;
  } kCases[] = {
      // Out by 50 and back by 8 to the sides, out by 30 and back by 5 at top and bottom.
      {30, 50, 0, {{{78, 105}, {222, 105}, {222, 195}, {78, 195}}}},
      {50, 30, 0, {{{78, 105}, {222, 105}, {222, 195}, {78, 195}}}},
      // Out by 24 and back by 4 everywhere.
      {30, 0, 12.3f, {{{100, 110}, {200, 110}, {200, 190}, {100, 190}}}},
  };
  for (const auto& [vertical, horizontal, radius, expected] : kCases) {
    SCOPED_TRACE(testing::Message() << vertical << " by " << horizontal << ", radius " << radius);
    QCR_CodeArea area(kCanvas, kCanvas);
    area.SetVertices({{{120, 130}, {180, 130}, {180, 170}, {120, 170}}});  // 60 wide, 40 high
    area.format.Add(family::kMaxiCode);
    area.maxiCode.verticalExtent = vertical;
    area.maxiCode.horizontalExtent = horizontal;
    area.maxiCode.bullseyeRadius = radius;
    CodeAreaBdInfo input(area);
    EstimateInitialBounds(input, blank);
    EXPECT_EQ(area.GetVertices(), expected);
  }
}

// With measured sizes the lines that look for the border spread by a sixteenth of the growth to either side: grown by
// 60 to a half side of 90, they reach 3 pixels out and meet a border turned by 30 degrees whose ink begins 3 pixels
// beyond the grown edges. Without them the lines keep to a pixel either side: they miss that border at 30 degrees and
// score best where their ends cross it, at 25.
TEST(MaxiCodeInitialBounds, MeasuredSizesSpreadTheLinesThatLookForTheBorder) {
  const QVPoint middle{kCanvas / 2, kCanvas / 2};
  const struct {
    bool measured;
    double expectedTurn;
  } kCases[] = {{true, 30}, {false, 25}};
  constexpr int kFrameBeyond = 90 + 3 + kFrameWidth;
  const QVMatrix image = TurnedFrame(middle, 30, kFrameBeyond, kFrameBeyond);
  for (const auto& [measured, expectedTurn] : kCases) {
    SCOPED_TRACE(measured);
    QCR_CodeArea area(kCanvas, kCanvas);
    area.SetVertices(TurnedSquare(middle, kBullseyeHalf, 0));
    area.format.Add(family::kMaxiCode);
    if (measured) area.maxiCode.verticalExtent = area.maxiCode.horizontalExtent = kGrowth;
    CodeAreaBdInfo input(area);
    EstimateInitialBounds(input, image);
    const QuadPoints expected = TurnedSquare(middle, kBullseyeHalf + kGrowth - kShrink, expectedTurn);
    for (int vertex = 0; vertex < 4; ++vertex) {
      EXPECT_LE(area.GetVertex(vertex).DistanceTo(expected[vertex]), 4) << "vertex " << vertex;
    }
  }
}

// An area whose image size is unknown has its grown corners outside that size: it keeps the grown quad, neither
// turned nor shrunk.
TEST(MaxiCodeInitialBounds, AnAreaOutsideItsImageKeepsTheGrownQuad) {
  const QVMatrix blank(kCanvas, kCanvas, kPaper);
  QCR_CodeArea area;
  area.SetVertices({{{120, 130}, {180, 130}, {180, 170}, {120, 170}}});  // 60 wide, 40 high
  area.format.Add(family::kMaxiCode);
  CodeAreaBdInfo input(area);
  EstimateInitialBounds(input, blank);
  EXPECT_EQ(area.GetVertices(), (QuadPoints{{{60, 90}, {240, 90}, {240, 210}, {60, 210}}}));
}

// An area that statistics found starts as a small box in its middle: half its extent along each axis, and a third of
// its shorter side across, that third shrunk again by the ratio of the sides. Coordinates round half away from nought.
TEST(StatisticsInitialBounds, StartAsACentredBoxShrunkAcrossTheShorterSide) {
  struct Case {
    QVPoint origin;
    int width, height;
    QuadEdges edges;
  };
  const Case kCases[] = {
      {{0, 0}, 60, 30, {{{{15, 13}, {45, 13}}, {{40, 8}, {40, 23}}, {{45, 18}, {15, 18}}, {{20, 23}, {20, 8}}}}},
      {{10, 20}, 30, 60, {{{{18, 40}, {33, 40}}, {{28, 35}, {28, 65}}, {{33, 60}, {18, 60}}, {{23, 65}, {23, 35}}}}},
      {{5, 5}, 36, 36, {{{{14, 17}, {32, 17}}, {{29, 14}, {29, 32}}, {{32, 29}, {14, 29}}, {{17, 32}, {17, 14}}}}},
      // Edge 1 lies at 27 + 4.5 exactly, which rounds up to 32.
      {{0, 0}, 54, 108, {{{{14, 36}, {41, 36}}, {{32, 27}, {32, 81}}, {{41, 72}, {14, 72}}, {{23, 81}, {23, 27}}}}}};
  const QVMatrix image(120, 120, kPaper);
  for (const auto& [origin, width, height, edges] : kCases) {
    SCOPED_TRACE(testing::Message() << width << 'x' << height);
    QCR_CodeArea area(120, 120);
    area.SetVertices(
        {{origin, origin + QVPoint(width, 0), origin + QVPoint(width, height), origin + QVPoint(0, height)}});
    area.localizationMode = LM_STATISTICS;
    area.format.Add(family::kDataMatrix);
    CodeAreaBdInfo input(area);
    EstimateInitialBounds(input, image);
    for (int edge = 0; edge < 4; ++edge) EXPECT_EQ(area.GetEdge(edge), edges[edge]) << edge;
  }
}

// Only an area of bars found by its shape (connected blocks or lines) with the one-dimensional family starts with its
// long edges further in by a sixteenth of the two short edges' lengths together (90 / 16: 5 pixels); a statistics area
// is shrunk to its middle unless it is a QR area that a finder pattern scoring more than 10 placed. Others are left.
TEST(InitialBounds, MoveInOnlyTheAreasThatTheirLocatorLeftLoose) {
  const QuadPoints kBox{{{10, 10}, {70, 10}, {70, 55}, {10, 55}}};
  const QuadEdges kInset{{{{10, 15}, {70, 15}}, {{70, 10}, {70, 55}}, {{70, 50}, {10, 50}}, {{10, 55}, {10, 10}}}};
  const QuadEdges kCentred{{{{25, 27}, {55, 27}}, {{50, 21}, {50, 44}}, {{55, 38}, {25, 38}}, {{30, 44}, {30, 21}}}};
  const QV_Quad box(kBox);
  const struct Case {
    const char* what;
    FormatFamily families;
    LocalizationMode mode;
    int finderScore;  // of a QR area's first finder pattern; -1 none
    QuadEdges edges;
  } kCases[] = {
      {"bars found by lines", family::kOneD, LM_LINES, -1, kInset},
      {"bars found by connected blocks", family::kOneD | family::kDataBar, LM_CONNECTED_BLOCKS, -1, kInset},
      {"bars found by a scan", family::kOneD, LM_SCAN_DIRECTLY, -1, box.GetEdges()},
      {"bars found by statistics", family::kOneD, LM_STATISTICS, -1, box.GetEdges()},
      {"DataBar alone found by lines", family::kDataBar, LM_LINES, -1, box.GetEdges()},
      {"QR by statistics, finder scoring 10", family::kQr, LM_STATISTICS, 10, kCentred},
      {"QR by statistics, finder scoring 11", family::kQr, LM_STATISTICS, 11, box.GetEdges()},
      {"DataMatrix by lines", family::kDataMatrix, LM_LINES, -1, box.GetEdges()},
  };
  const QVMatrix image(120, 120, kPaper);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    QCR_CodeArea area(120, 120);
    area.SetVertices(kBox);
    area.localizationMode = c.mode;
    area.format.Add(c.families);
    area.qr.finders[0].score = c.finderScore;
    CodeAreaBdInfo input(area);
    EstimateInitialBounds(input, image);
    for (int edge = 0; edge < 4; ++edge) EXPECT_EQ(area.GetEdge(edge), c.edges[edge]) << edge;
  }
}

}  // namespace
}  // namespace quorvex::qcr
