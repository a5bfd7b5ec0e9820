#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "blurred_pictures.h"
#include "symbology/twod/deblur/boundary_segment.h"
#include "symbology/twod/deblur/code_boundary.h"

namespace quorvex::qcr {
namespace {

constexpr int kCodeBoundaryModule = 6;

test::Picture BlurredQr(double degrees) {
  const test::Picture sharp =
      test::DrawSymbol({.symbology = BARCODE_QRCODE, .data = "EDGES 12345"}, kCodeBoundaryModule, 6);
  return test::Blurred(degrees == 0 ? sharp : test::Turned(sharp, degrees), {.sigma = 3.5f});
}

DeblurRect BoxOf(const QuadPoints& corners, int grow) {
  const QVRect bounds = QVRect::FromCorners(corners[0], corners[2]);
  return {bounds.y - grow, bounds.Bottom() - 1 + grow, bounds.x - grow, bounds.Right() - 1 + grow};
}

float Distance(QVPointF a, QVPoint b) { return static_cast<float>(ToFloat(b).DistanceTo(a)); }

// The sides of a rectangle a module too large move onto the edges of a blurred, slightly turned code.
TEST(CodeBoundary, MovesTheSidesOntoTheEdgesOfABlurredCode) {
  struct Case {
    const char* name;
    BoundaryMode mode;
    FormatFamily family;
    double degrees;
  };
  const Case kCases[] = {{"per side, binarised first", BoundaryMode::PerSide, family::kQr, 0},
                         {"per side, grey only", BoundaryMode::PerSide, family::kAztec, 0},
                         {"per side, turned", BoundaryMode::PerSide, family::kQr, 3},
                         {"iterative", BoundaryMode::Iterative, family::kNone, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const test::Picture picture = BlurredQr(c.degrees);
    BoundarySearchContext context(picture.gray, nullptr);
    const CodeBoundaryRequest request{.rect = BoxOf(picture.corners, kCodeBoundaryModule),
                                      .window = 3 * kCodeBoundaryModule,
                                      .mode = c.mode,
                                      .family = c.family};
    const std::optional<CodeCornersF> corners = RefineCodeBoundary(context, request);
    ASSERT_TRUE(corners);
    // Blur moves the steepest grey slope beside a thin module outward, and a side whose outer modules are all light
    // tilts; within most of a module is right.
    const auto& p = picture.corners;
    const float tolerance = 0.7f * kCodeBoundaryModule;
    EXPECT_LT(Distance(corners->topLeft, p[0]), tolerance);
    EXPECT_LT(Distance(corners->topRight, p[1]), tolerance);
    EXPECT_LT(Distance(corners->bottomRight, p[2]), tolerance);
    EXPECT_LT(Distance(corners->bottomLeft, p[3]), tolerance);
  }
}

TEST(CodeBoundary, RefusesRectanglesWhoseWindowLeavesTheImage) {
  const QVMatrix gray(100, 100, 200);
  BoundarySearchContext context(gray, nullptr);
  CodeBoundaryRequest request{.rect = {-10, 50, 20, 80}, .window = 9, .mode = BoundaryMode::Iterative};
  EXPECT_FALSE(RefineCodeBoundary(context, request));
  request.rect.top = -9;  // exactly the window: still searched
  BoundarySearchContext again(gray, nullptr);
  EXPECT_NE(again.sides.polarities[CodeSide::Right], EdgePolarity::LightAfter);
  RefineCodeBoundary(again, request);
  EXPECT_EQ(again.sides.polarities[CodeSide::Right], EdgePolarity::LightAfter);
}

// On a flat image every candidate scores alike, so each step keeps its first candidate inside the image and the
// corners show the passes. From rows and columns 0 to 99 with a window of 9: the shifts leave the top and left sides
// and move the right and bottom ones 9 inward; the square they make, 0 to 90, tilts its right and bottom sides by 7
// at each end (90 x 0.088, truncated), while the top and left ones cannot tilt and stop; pass 1 shifts the right and
// bottom sides 9 further in and tilts them by 7 again, and the shift of pass 2 is not taken. The right side then runs
// from (95, 0) to (67, 90). From 10 to 89 every side moves and the top-right corner lies 0.08 above the image, inside
// the tenth of the image that a corner may lie outside it.
TEST(CodeBoundary, AnIterativeSearchOnAFlatImageShowsItsPasses) {
  const QVMatrix flat(100, 100, 200);
  const struct {
    DeblurRect rect;
    CodeCornersF corners;
  } kCases[] = {
      {{0, 99, 0, 99}, {{0, 0}, {95, 0}, {72.46f, 72.46f}, {0, 95}}},
      {{10, 89, 10, 89}, {{1.98f, 1.98f}, {83.33f, -0.08f}, {63.89f, 63.89f}, {-0.08f, 83.33f}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rect.top);
    BoundarySearchContext context(flat, nullptr);
    const std::optional<CodeCornersF> corners =
        RefineCodeBoundary(context, {.rect = c.rect, .window = 9, .mode = BoundaryMode::Iterative});
    ASSERT_TRUE(corners);
    const auto near = [](QVPointF a, QVPointF b) { return std::abs(a.x - b.x) < 0.01f && std::abs(a.y - b.y) < 0.01f; };
    EXPECT_TRUE(near(corners->topLeft, c.corners.topLeft));
    EXPECT_TRUE(near(corners->topRight, c.corners.topRight));
    EXPECT_TRUE(near(corners->bottomRight, c.corners.bottomRight));
    EXPECT_TRUE(near(corners->bottomLeft, c.corners.bottomLeft));
  }
}

// The side-by-side search needs the rectangle, less the window and the reach of a 10-degree tilt over the image
// (100 x tan 10 degrees / 2 = 8.8 pixels), to touch the image: it then sets the reference level, the mean of the
// middle two of the four strips' thresholds, and gives back the kind it switched for a DataMatrix's sides.
TEST(CodeBoundary, SearchesSideBySideWhereTheTiltedWindowReachesTheImage) {
  QVMatrix gray(100, 100, 200);
  gray.Fill({0, 0, 50, 50}, 40);
  gray.Fill({50, 50, 50, 50}, 90);
  const struct {
    DeblurRect rect;
    bool searched;
  } kCases[] = {{{-18, 80, 20, 80}, false}, {{-17, 80, 20, 80}, true},  {{20, 118, 20, 80}, false},
                {{20, 117, 20, 80}, true},  {{20, 80, -18, 80}, false}, {{20, 80, -17, 80}, true},
                {{20, 80, 20, 118}, false}, {{20, 80, 20, 117}, true}};
  for (const auto& c : kCases) {
    BoundarySearchContext context(gray, nullptr);
    const CodeBoundaryRequest request{
        .rect = c.rect, .window = 9, .kind = BoundaryScoreKind::Lenient, .family = family::kDataMatrix};
    RefineCodeBoundary(context, request);
    EXPECT_EQ(context.kind, BoundaryScoreKind::Lenient);
    if (!c.searched) {
      EXPECT_EQ(context.referenceLevel, -1) << c.rect.top << " " << c.rect.bottom;
      continue;
    }
    std::vector<int> thresholds;
    for (DeblurRect strip : SideWindows(c.rect, 9, std::nullopt).values) {
      const auto levels = CalcCriticalGreyLevelsInRect(gray, strip);
      thresholds.push_back(levels ? levels->threshold : 255);
    }
    std::ranges::sort(thresholds);
    EXPECT_EQ(context.referenceLevel, (thresholds[1] + thresholds[2]) / 2) << c.rect.top << " " << c.rect.bottom;
  }
}

// A sharp dark square of half side 22, turned by 12 degrees about (50, 50), on a light image.
QVMatrix TurnedSquare() {
  QVMatrix gray(100, 100, 200);
  const double radians = 12 * M_PI / 180;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const double u = (x - 50) * std::cos(radians) + (y - 50) * std::sin(radians);
      const double v = (y - 50) * std::cos(radians) - (x - 50) * std::sin(radians);
      if (std::abs(u) < 22 && std::abs(v) < 22) gray.at(x, y) = 40;
    }
  }
  return gray;
}

// A tilt reaches at most 0.088 of a side's length at each end, less than a 12-degree side needs. The shift after it
// leaves each side where it was (given back with its ends in the other order), so the side stops there: the corners
// keep the tilt of one pass, under 8 degrees, and no further pass tilts a side to 10.
TEST(CodeBoundary, AnIterativeSideThatAShiftLeavesInPlaceTiltsNoFurther) {
  const QVMatrix square = TurnedSquare();  // the context keeps a pointer to its image
  BoundarySearchContext context(square, nullptr);
  const std::optional<CodeCornersF> corners =
      RefineCodeBoundary(context, {.rect = {25, 75, 25, 75}, .window = 5, .mode = BoundaryMode::Iterative});
  ASSERT_TRUE(corners);
  const auto degrees = [](QVPointF from, QVPointF to) {
    return std::atan2(std::abs(to.y - from.y), std::abs(to.x - from.x)) * 180 / M_PI;
  };
  for (const double turn :
       {degrees(corners->topLeft, corners->topRight), degrees(corners->bottomLeft, corners->bottomRight),
        90 - degrees(corners->topLeft, corners->bottomLeft), 90 - degrees(corners->topRight, corners->bottomRight)}) {
    EXPECT_GT(turn, 7.0);
    EXPECT_LT(turn, 8.0);
  }
}

// A DataMatrix's solid sides (bottom, left) take the strict counting score once their first refinement is refused,
// its timing sides (top, right) the lenient one, whatever kind the caller gave. Outside the bottom of a dark square, on
// a dim surround, lie two light rows: row 71 (150) over row 73 (90), a clean edge 60 deep, and row 74 (150) over row
// 76, in which the light and the darkest blocks alternate, an edge 65 deep whose dark side is half above the strip's
// threshold (95). The band of the first refinement is dim, so the side is searched again, with its polarity
// reversed: the strict score refuses the alternating edge and the side lands on row 72, the lenient one takes it and
// lands on row 75. Mirrored above the square, the top side lands on row 24, the mirror of 75.
TEST(CodeBoundary, ADataMatrixRefinesItsSolidSidesStrictlyAndItsTimingSidesLeniently) {
  const struct {
    bool above;
    BoundaryScoreKind kind;
    int side;  // the row the refined side lands on
  } kCases[] = {{false, BoundaryScoreKind::Lenient, 72}, {true, BoundaryScoreKind::Strict, 24}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.above ? "top" : "bottom");
    QVMatrix gray(100, 100, 200);
    const auto rows = [&](int first, int count, int level) {
      gray.Fill({0, c.above ? 100 - first - count : first, 100, count}, level);
    };
    gray.Fill({30, 30, 40, 40}, 40);
    rows(70, 30, 70);
    rows(71, 1, 150);
    rows(73, 1, 90);
    rows(74, 1, 150);
    const int alternating = c.above ? 23 : 76;
    for (int x = 0; x < 100; x += 8) {
      gray.Fill({x, alternating, 4, 1}, 150);
      gray.Fill({x + 4, alternating, 4, 1}, 20);
    }
    BoundarySearchContext context(gray, nullptr);
    const std::optional<CodeCornersF> corners = RefineCodeBoundary(
        context, {.rect = {30, 69, 30, 69}, .window = 9, .kind = c.kind, .family = family::kDataMatrix});
    ASSERT_TRUE(corners);
    const float y = c.above ? corners->topLeft.y : corners->bottomLeft.y;
    EXPECT_FLOAT_EQ(y, static_cast<float>(c.side));
    EXPECT_EQ(context.kind, c.kind);
  }
}

// Each strip reaches 10 pixels either side of its side; a quadrilateral keeps its outer bound a pixel inside the
// matching edge, taken at the rectangle's ends and truncated: y = 15.06 and 16.94 on the top edge, x = 82.09 and
// 83.91 on the right one, y = 84.88 and 83.12 on the bottom one, x = 17.86 and 16.14 on the left one. An upright
// edge bounds the strip by its column.
TEST(CodeBoundary, KeepsTheSideStripsInsideTheLimitingCorners) {
  const DeblurRect rect{20, 80, 20, 80};
  const struct {
    std::optional<CodeCornersI> corners;
    SideArray<DeblurRect> strips;  // top, bottom, left, right each
  } kCases[] = {
      {std::nullopt, {{{{10, 30, 20, 80}, {20, 80, 70, 90}, {70, 90, 20, 80}, {20, 80, 10, 30}}}}},
      {CodeCornersI{{18, 15}, {82, 17}, {84, 83}, {16, 85}},
       {{{{17, 30, 20, 80}, {20, 80, 70, 81}, {70, 82, 20, 80}, {20, 80, 18, 30}}}}},
      {CodeCornersI{{18, 15}, {85, 15}, {85, 85}, {18, 85}},
       {{{{16, 30, 20, 80}, {20, 80, 70, 84}, {70, 84, 20, 80}, {20, 80, 19, 30}}}}},
  };
  for (const auto& c : kCases) {
    const SideArray<DeblurRect> strips = SideWindows(rect, 10, c.corners);
    for (CodeSide side : kCodeSides) EXPECT_EQ(strips[side], c.strips[side]) << static_cast<int>(side);
  }
}

// A side found on the binarised strip counts only with some ink just inside it; a few stripes of ink are enough.
TEST(CodeBoundary, TakesAPixelBoundaryThatHasInkJustInsideIt) {
  struct Case {
    const char* name;
    int inkRowPeriod;  // every how many rows ink starts at column 30; 0 for none
    bool taken;
  };
  const Case kCases[] = {{"solid ink", 1, true}, {"one row in four", 4, true}, {"no ink", 0, false}};
  constexpr int kInkColumn = 30;
  const DeblurRect window{100, 139, 200, 259};  // top, bottom, left, right
  const QV_LineSegmentEnhanced input(QVPoint(205, 102), QVPoint(205, 137));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix binary(40, 60);
    for (int y = 0; c.inkRowPeriod > 0 && y < binary.GetRows(); y += c.inkRowPeriod) {
      for (int x = kInkColumn; x < binary.GetCols(); ++x) binary.at(x, y) = kInk;
    }
    QV_LineSegmentEnhanced output;
    EXPECT_EQ(RefineSideByPixBoundDetector(binary, window, input, output, CodeSide::Left), c.taken);
    if (c.taken) {
      EXPECT_NEAR(output.Start().x, window.left + kInkColumn, 1);
      EXPECT_NEAR(output.End().x, window.left + kInkColumn, 1);
    } else {
      EXPECT_EQ(output.Start(), input.Start());
      EXPECT_EQ(output.End(), input.End());
    }
  }
}

TEST(BoundarySegment, ScoresAndShiftRanges) {
  const test::Picture picture = BlurredQr(0);
  BoundarySearchContext context(picture.gray, nullptr);
  const QVPoint topLeft = picture.corners[0], topRight = picture.corners[1];
  EXPECT_EQ(ScoreBoundaryLine(context, EdgePolarity::LightBefore, BoundaryScoreKind::Strict, 128,
                              QV_LineSegmentEnhanced(topLeft, topLeft), true, 1),
            INT_MIN);
  // From a line two modules inside the top edge, only moves outward (decreasing y) can reach the edge.
  const QV_LineSegmentEnhanced inside({topLeft.x, topLeft.y + 2 * kCodeBoundaryModule},
                                      {topRight.x, topRight.y + 2 * kCodeBoundaryModule});
  struct Case {
    ShiftDirections shifts;
    bool reachesEdge;
  };
  for (const Case& c : {Case{ShiftDirections::Both, true}, Case{ShiftDirections::DecreasingOnly, true},
                        Case{ShiftDirections::IncreasingOnly, false}, Case{ShiftDirections::None, false}}) {
    EdgePolarity polarity = EdgePolarity::LightBefore;
    QV_LineSegmentEnhanced output;
    const SegmentRefinement refinement{
        .maxShift = 3 * kCodeBoundaryModule, .threshold = 128, .shifts = c.shifts, .deep = true};
    RefineBoundarySegment(context, polarity, refinement, inside, output);
    EXPECT_EQ(std::abs(output.GetMidPoint().y - topLeft.y) <= 2, c.reachesEdge) << static_cast<int>(c.shifts);
  }
}

// Every score of one pass along a line equals that of the line moved across by as much, scored alone.
void ExpectShiftedScoresAsOneByOne(const BoundarySearchContext& context, const QV_LineSegmentEnhanced& line,
                                   int shifts) {
  const bool horizontal = line.GetLineDirectionStatus() == 0;
  const auto moved = [&](QVPoint p, int shift) { return horizontal ? p + QVPoint(0, shift) : p + QVPoint(shift, 0); };
  for (const EdgePolarity polarity : {EdgePolarity::LightBefore, EdgePolarity::LightAfter}) {
    for (const auto& [deep, depth] : {std::pair{false, 1}, std::pair{true, 1}, std::pair{true, 3}}) {
      const auto scores =
          ScoreShiftedBoundaryLines(context, polarity, BoundaryScoreKind::Lenient, 60, line, shifts, deep, depth);
      ASSERT_EQ(scores.size(), static_cast<size_t>(shifts));
      for (int shift = 0; shift < shifts; ++shift) {
        const QV_LineSegmentEnhanced one(moved(line.Start(), shift), moved(line.End(), shift));
        EXPECT_EQ(scores[shift], ScoreBoundaryLine(context, polarity, BoundaryScoreKind::Lenient, 60, one, deep, depth))
            << line.Start().x << " " << shift << " " << deep << depth;
      }
    }
  }
}

QVMatrix RandomGrey(int rows, int cols, std::uint32_t seed, int darkColumns) {
  QVMatrix gray(rows, cols);
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) {
      seed = seed * 1103515245 + 12345;
      gray.at(x, y) = static_cast<std::uint8_t>(x < darkColumns ? seed >> 25 : 128 + (seed >> 25));
    }
  }
  return gray;
}

// One pass along a line scores it moved across as far as the lines each score alone, on either axis, for both
// polarities, with and without the deep score, also where the lines run near, across or beyond the image's border.
TEST(BoundarySegment, ScoresShiftedLinesInOnePassAsOneByOne) {
  const QVMatrix gray = RandomGrey(70, 90, 7, 45);
  BoundarySearchContext context(gray, nullptr);
  const QV_LineSegmentEnhanced kLines[] = {{{4, 20}, {80, 25}},  {{40, 3}, {36, 60}},  {{60, 30}, {50, 39}},
                                           {{4, 2}, {80, 2}},    {{10, -3}, {60, -1}}, {{-5, 66}, {95, 68}},
                                           {{88, 10}, {86, 60}}, {{-2, 75}, {1, 5}}};
  for (const QV_LineSegmentEnhanced& line : kLines) ExpectShiftedScoresAsOneByOne(context, line, 6);
}

// A long line down a bright image, with shifts that span more than one word of pixels: the sums of many samples of
// nearly 255 are carried over before they overflow.
TEST(BoundarySegment, ScoresLongLinesDownTheImageAsOneByOne) {
  const QVMatrix gray = RandomGrey(700, 40, 11, 0);
  BoundarySearchContext context(gray, nullptr);
  for (const QV_LineSegmentEnhanced& line :
       {QV_LineSegmentEnhanced({8, 5}, {12, 690}), QV_LineSegmentEnhanced({5, 0}, {5, 699})}) {
    ExpectShiftedScoresAsOneByOne(context, line, 13);
  }
}

// A side whose band is dark and flat has lost the edge: its polarity is reversed and it stays where it was.
TEST(BoundarySegment, ReversesThePolarityOfASideThatLosesTheContrast) {
  QVMatrix gray(60, 60, 30);
  BoundarySearchContext context(gray, nullptr);
  context.referenceLevel = 200;
  EdgePolarity polarity = EdgePolarity::LightBefore;
  const QV_LineSegmentEnhanced top({10, 20}, {50, 20});
  QV_LineSegmentEnhanced output;
  const SegmentRefinement refinement{.maxShift = 4, .tiltDegrees = 10, .threshold = 100, .side = CodeSide::Top};
  EXPECT_EQ(RefineBoundarySegment(context, polarity, refinement, top, output), RefineOutcome::Kept);
  EXPECT_EQ(polarity, EdgePolarity::LightAfter);
  EXPECT_EQ(output, top);
  EXPECT_EQ(context.sides.levels[CodeSide::Top], (SideLevels{30, 30}));
}

// The top side of a dark code, light above: it loses the edge when its band is dim (light below 0.7 of the reference
// level) and flat (light at most three times dark), or when it moved inward from a band that is no lighter than the
// new dark side plus 5 and has less than half its contrast. It then keeps where it was and reverses its polarity.
TEST(BoundarySegment, ChecksTheContrastOfTheBandThatATopSideFound) {
  const struct {
    const char* why;
    std::vector<std::pair<int, int>> bands;  // (first row, grey level) from the top down
    int maxShift;
    SideLevels levels;
    bool reversed;
  } kCases[] = {
      {"dim and flat", {{0, 139}, {20, 47}}, 0, {47, 139}, true},
      {"dim, light exactly three times dark", {{0, 135}, {20, 45}}, 0, {45, 135}, true},
      {"dim, not flat", {{0, 139}, {20, 40}}, 0, {40, 139}, false},
      {"flat, not dim", {{0, 141}, {20, 47}}, 0, {47, 141}, false},
      {"inward from a flat band", {{0, 100}, {24, 250}, {28, 120}}, 10, {120, 250}, true},
      {"inward from a band lighter than the new dark side", {{0, 100}, {24, 250}, {28, 95}}, 10, {95, 250}, false},
      {"inward from a band less than 5 lighter than the new dark side",
       {{0, 100}, {24, 250}, {28, 97}},
       10,
       {97, 250},
       true},
  };
  for (const auto& c : kCases) {
    QVMatrix gray(60, 60, 0);
    for (const auto& [row, level] : c.bands) gray.Fill({0, row, 60, 60 - row}, level);
    BoundarySearchContext context(gray, nullptr);
    context.referenceLevel = 200;
    EdgePolarity polarity = EdgePolarity::LightBefore;
    const QV_LineSegmentEnhanced top({10, 20}, {50, 20});
    QV_LineSegmentEnhanced output;
    const SegmentRefinement refinement{
        .maxShift = c.maxShift, .tiltDegrees = 10, .threshold = 100, .side = CodeSide::Top};
    const RefineOutcome outcome = RefineBoundarySegment(context, polarity, refinement, top, output);
    EXPECT_EQ(context.sides.levels[CodeSide::Top], c.levels) << c.why;
    EXPECT_EQ(polarity == EdgePolarity::LightAfter, c.reversed) << c.why;
    if (c.reversed) {
      EXPECT_EQ(outcome, RefineOutcome::Kept) << c.why;
      EXPECT_EQ(output, top) << c.why;
    }
  }
}

// A line along row 20 from column 10 to 50 (41 samples, 20 in its first half) with light row 19 (200) above dark row
// 21 (50), threshold 100. A clean line, whose light side lies above the threshold in at least 0.7 of its length,
// evenly in both halves, and whose dark side is above it in few samples, evenly too, scores its contrast weighted by
// the light samples over the length; any other scores a fifth of its contrast. The strict kind allows 0.2 of the
// length for the dark side and 0.1 between its halves, the lenient one 0.7 and 0.3.
TEST(BoundarySegment, CountingScoreWeighsOnlyCleanLines) {
  const struct {
    const char* why;
    std::vector<int> dimLight;    // columns where the light row is 50
    std::vector<int> brightDark;  // columns where the dark row is 200
    BoundaryScoreKind kind;
    int score;
  } kCases[] = {
      {"clean", {}, {}, BoundaryScoreKind::Strict, 41 * -6150 / 40},
      {"light halves 3 apart", {10, 11}, {}, BoundaryScoreKind::Strict, 39 * -5850 / 40},
      {"light halves 4 apart", {10, 11, 12}, {}, BoundaryScoreKind::Strict, -5700 / 5},
      {"light in 0.7 of the length only",
       {10, 11, 12, 13, 14, 15, 30, 31, 32, 33, 34, 35, 36},
       {},
       BoundaryScoreKind::Strict,
       -4200 / 5},
      {"dark halves 2 apart", {}, {10, 11, 12, 30}, BoundaryScoreKind::Strict, 41 * -5550 / 40},
      {"dark halves 4 apart", {}, {10, 11, 12, 13}, BoundaryScoreKind::Strict, -5550 / 5},
      {"8 dark, strict", {}, {10, 11, 12, 13, 14, 30, 31, 32}, BoundaryScoreKind::Strict, -4950 / 5},
      {"8 dark, lenient", {}, {10, 11, 12, 13, 14, 30, 31, 32}, BoundaryScoreKind::Lenient, 41 * -4950 / 40},
  };
  for (const auto& c : kCases) {
    QVMatrix gray(60, 60, 120);
    gray.Fill({0, 19, 60, 1}, 200);
    gray.Fill({0, 21, 60, 1}, 50);
    for (const int x : c.dimLight) gray.at(x, 19) = 50;
    for (const int x : c.brightDark) gray.at(x, 21) = 200;
    const BoundarySearchContext context(gray, nullptr);
    EXPECT_EQ(ScoreBoundaryLine(context, EdgePolarity::LightBefore, c.kind, 100,
                                QV_LineSegmentEnhanced({10, 20}, {50, 20}), false, 1),
              c.score)
        << c.why;
  }
}

// On a flat image every candidate scores alike and the first one generated is kept: the smallest shift, then the
// smallest tilt, which moves the end of larger coordinate along by tilt + shift and the other by shift - tilt. With 10
// degrees the tilt reaches half a side's length times tan 10 degrees (8 for 100 pixels), at most the shift; without an
// angle it reaches the shift, and both ends stay within the shift of the segment. A side reaching beyond the image is
// cut at its border first. Tilting alone reaches half the length times tan 10 degrees as well.
TEST(BoundarySegment, EqualScoresKeepTheFirstCandidate) {
  const QVMatrix flat(60, 120, 120);
  BoundarySearchContext context(flat, nullptr);
  const struct {
    const char* why;
    QV_LineSegmentEnhanced segment;
    std::optional<int> degrees;
    EdgePolarity polarity;
    QV_LineSegmentEnhanced output;
  } kCases[] = {
      {"10 degrees", {{0, 30}, {100, 30}}, 10, EdgePolarity::LightBefore, {{100, 12}, {0, 28}}},
      {"10 degrees, light after", {{0, 30}, {100, 30}}, 10, EdgePolarity::LightAfter, {{100, 12}, {0, 28}}},
      {"10 degrees, beyond the image", {{0, 30}, {130, 30}}, 10, EdgePolarity::LightBefore, {{119, 10}, {0, 30}}},
      {"no angle", {{0, 30}, {100, 30}}, std::nullopt, EdgePolarity::LightBefore, {{100, 20}, {0, 20}}},
  };
  for (const auto& c : kCases) {
    EdgePolarity polarity = c.polarity;
    QV_LineSegmentEnhanced output;
    const SegmentRefinement refinement{.maxShift = 10, .tiltDegrees = c.degrees, .threshold = 100, .deep = true};
    EXPECT_EQ(RefineBoundarySegment(context, polarity, refinement, c.segment, output), RefineOutcome::Refined);
    EXPECT_EQ(output, c.output) << c.why;
  }
  QV_LineSegmentEnhanced tilted;
  EXPECT_TRUE(TiltBoundaryLine(context, EdgePolarity::LightBefore, {{0, 30}, {100, 30}}, 100, tilted));
  EXPECT_EQ(tilted, QV_LineSegmentEnhanced({100, 22}, {0, 38}));
  QV_LineSegmentEnhanced shifted;
  EXPECT_TRUE(ShiftBoundaryLine(context, EdgePolarity::LightBefore, {{100, 30}, {0, 30}}, 4, 100, shifted));
  EXPECT_EQ(shifted, QV_LineSegmentEnhanced({0, 26}, {100, 26}));
  // Shifted lines stay on the rows of the image: of rows 59 to 67 only the first is one, of 60 to 68 none.
  EXPECT_TRUE(ShiftBoundaryLine(context, EdgePolarity::LightBefore, {{0, 63}, {100, 63}}, 4, 100, shifted));
  EXPECT_EQ(shifted, QV_LineSegmentEnhanced({0, 59}, {100, 59}));
  EXPECT_FALSE(ShiftBoundaryLine(context, EdgePolarity::LightBefore, {{0, 64}, {100, 64}}, 4, 100, shifted));
  EXPECT_EQ(shifted, QV_LineSegmentEnhanced({0, 64}, {100, 64}));
}

TEST(BoundarySegment, MeanOfSortedRange) {
  const std::vector<uint8_t> values{1, 2, 3, 10};
  EXPECT_EQ(MeanOfSortedRange(values, 0, 0), 1);
  EXPECT_EQ(MeanOfSortedRange(values, 1, 4), 5);
  EXPECT_EQ(MeanOfSortedRange({}, 0, 0), 0);
  EXPECT_EQ(MeanOfSortedRange(values, 3, 1), 0);
}

}  // namespace
}  // namespace quorvex::qcr
