#include "symbology/dotcode/dot_grid_search.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/dot_codes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DotPicture;
using quorvex::test::DrawDots;
using quorvex::test::EncodeModules;
using testing::ElementsAre;

struct DotGridSearchDotScene {
  QVMatrix grey;
  std::vector<QVPoint> centres;
  QuadPoints corners;
  int rows = 0;
  int columns = 0;
};

// Black dots of 0.8 modules on white, in a quiet zone of four modules.
DotGridSearchDotScene DrawSymbol(const std::string& data, int pitch, double degrees = 0) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = data});
  const DotPicture dots = DrawDots(modules, pitch, pitch * 2 / 5, 4 * pitch, degrees);
  DotGridSearchDotScene scene{QVMatrix(dots.binary.GetRows(), dots.binary.GetCols(), 255), dots.centres, dots.corners,
                              modules.GetRows(), modules.GetCols()};
  for (int y = 0; y < scene.grey.GetRows(); ++y) {
    for (int x = 0; x < scene.grey.GetCols(); ++x) {
      if (dots.binary.at(x, y) == kInk) scene.grey.at(x, y) = 0;
    }
  }
  return scene;
}

DotGridSearchState StateOver(const QVMatrix& image, const QuadPoints& corners, float moduleSize,
                             const std::vector<QVPoint>& dots) {
  DotGridSearchState state;
  InitDotGridSearch(state, image, corners, moduleSize, dots);
  return state;
}

const QuadPoints kWholeImage{QVPoint{0, 0}, QVPoint{199, 0}, QVPoint{199, 199}, QVPoint{0, 199}};

TEST(DotGridPrimitives, RingsAreClippedToTheGrid) {
  const QVMatrix image(200, 200, 255);
  const DotGridSearchState state = StateOver(image, kWholeImage, 5, {});
  ASSERT_EQ(state.minLevel, 4);
  EXPECT_THAT(RingCells(state, 4, {40, 20}), ElementsAre(MarkIndexCell{1, 2}));
  // Half-width 1 around the corner cell: the walk starts at the top row and the left column is the grid's edge.
  const auto corner = RingCells(state, 5, {3, 3});
  EXPECT_THAT(corner, ElementsAre(MarkIndexCell{0, 0}, MarkIndexCell{0, 1}, MarkIndexCell{1, 1}, MarkIndexCell{1, 0}));
  // 200 / 16 = 12 whole cells: the ring of half-width 2 around the last one ends on row and column 12, which hold no
  // dots.
  const auto last = RingCells(state, 6, {199, 199});
  for (const MarkIndexCell& cell : last) {
    EXPECT_GE(cell.row, 10);
    EXPECT_LE(cell.row, 12);
    EXPECT_GE(cell.column, 10);
    EXPECT_LE(cell.column, 12);
  }
  EXPECT_EQ(last.size(), 8u);
}

TEST(DotGridPrimitives, DotsNearALineAreThoseWithinHalfAPitch) {
  const QVMatrix image(200, 200, 255);
  // Half a pitch of 5: the dot 5 below the line is not taken, nor the one outside the band's cells.
  DotGridSearchState state =
      StateOver(image, kWholeImage, 5, {{20, 100}, {60, 104}, {100, 105}, {140, 96}, {150, 150}, {142, 40}});
  state.pitch = 10;
  state.halfPitch = 5;
  const QV_LineSegmentEnhanced line({0, 100}, {199, 100});
  CollectDotsNearLine(state, line, true, false, 10);
  EXPECT_THAT(state.nearIds, testing::UnorderedElementsAre(0, 1, 3));
  ASSERT_EQ(state.nearIds.size(), state.nearPoints.size());
  for (size_t i = 0; i < state.nearIds.size(); ++i) EXPECT_EQ(state.nearPoints[i], state.dots[state.nearIds[i]]);

  state.records[1].assigned = true;
  CollectDotsNearLine(state, line, true, true, 10);
  EXPECT_THAT(state.nearIds, testing::UnorderedElementsAre(0, 3));

  // Along a column only dots that a row holds are taken: not the one at (142, 40).
  state.placed[3] = true;
  CollectDotsNearLine(state, QV_LineSegmentEnhanced({140, 0}, {140, 199}), false, false, 10);
  EXPECT_THAT(state.nearIds, ElementsAre(3));
  // A band leaving the image finds the dots inside it.
  state.placed[0] = true;
  CollectDotsNearLine(state, QV_LineSegmentEnhanced({20, -50}, {20, 250}), false, false, 10);
  EXPECT_THAT(state.nearIds, ElementsAre(0));
}

TEST(DotGridPrimitives, GreyTestsCompareTheDotsWithTheirSurroundings) {
  QVMatrix image(100, 100, 200);
  for (int y = 48; y < 53; ++y)
    for (int x = 48; x < 53; ++x) image.at(x, y) = 10;
  DotGridSearchState state = StateOver(image, {QVPoint{0, 0}, QVPoint{99, 0}, QVPoint{99, 99}, QVPoint{0, 99}}, 8, {});
  state.halfPitch = 4;  // a square of 4 x 4 pixels
  state.B = 8;
  EXPECT_EQ(MeanGreyAround(state, {50, 50}), 10);
  EXPECT_EQ(MeanGreyAround(state, {-3, 50}), 255);
  EXPECT_EQ(MeanGreyAround(state, {0, 0}), 200);  // only the quarter inside
  const QVPoint dark{50, 50};
  EXPECT_TRUE(LooksLikeDot(state, dark, dark, dark));
  EXPECT_FALSE(LooksLikeDot(state, dark, dark, {20, 20}));
  // Alike on both sides is no dot.
  EXPECT_FALSE(LooksLikeDot(state, {20, 20}, {20, 20}, {20, 20}));
  // Far outside, the point reads 255, no neighbour is inside (0), and the dots read 10: |245| < |255|.
  state.B = 500;
  EXPECT_TRUE(LooksLikeDot(state, dark, dark, {-300, -300}));
}

TEST(DotGridPrimitives, NearXAndPointArithmetic) {
  const std::vector<QVPoint> row{{10, 7}, {30, 7}};
  EXPECT_FALSE(HasDotNearX({20, 7}, {}, 5));
  EXPECT_FALSE(HasDotNearX({20, 7}, row, 5));
  EXPECT_TRUE(HasDotNearX({24, 7}, row, 5));  // 30 - 24 <= 6
  EXPECT_TRUE(HasDotNearX({16, 7}, row, 5));
  EXPECT_FALSE(HasDotNearX({40, 7}, row, 5));
  EXPECT_EQ(MidPoint({-3, 4}, {0, 1}), QVPoint(-1, 2));
  EXPECT_EQ(ReflectFirst({10, 10}, {14, 12}), QVPoint(6, 8));
  EXPECT_EQ(ReflectSecond({10, 10}, {14, 12}), QVPoint(18, 14));
  EXPECT_TRUE(ContainsPoint(row, {30, 7}));
  EXPECT_FALSE(ContainsPoint(row, {30, 8}));
}

TEST(DotSpacing, IsTheLowerQuartileOfTheNearestLaterNeighbours) {
  const QVMatrix image(200, 200, 255);
  // Module size 10: neighbours within 40 pixels to the right; directions only under 25 pixels.
  const std::vector<QVPoint> dots{{20, 20}, {45, 20}, {60, 35}, {150, 150}};
  const DotGridSearchState state = StateOver(image, kWholeImage, 10, dots);
  std::array<int, 180> histogram{};
  // Nearest later: 25, 21.2 at 45 degrees, none, none; the quartile is the second. Only the pair at 45 degrees is
  // nearer than 2.5 modules: neither 25 nor 42.7 (from the first dot to the third) counts.
  EXPECT_EQ(EstimateDotSpacing(*state.index, kWholeImage, state.dots, 10, &histogram), 25.0);
  std::array<int, 180> expected{};
  expected[45] = 1;
  EXPECT_EQ(histogram, expected);
  // More than three quarters without neighbours.
  const std::vector<QVPoint> lone{{20, 20}, {100, 20}, {20, 100}, {100, 100}};
  const DotGridSearchState sparse = StateOver(image, kWholeImage, 5, lone);
  EXPECT_EQ(EstimateDotSpacing(*sparse.index, kWholeImage, sparse.dots, 5, nullptr), 2147483647.0);
  const DotGridSearchState empty = StateOver(image, kWholeImage, 7, {});
  EXPECT_EQ(EstimateDotSpacing(*empty.index, kWholeImage, empty.dots, 7, nullptr), 7.0);
}

TEST(DotDirections, PeaksOfTheSmoothedHistogram) {
  std::array<int, 180> smoothed{};
  EXPECT_EQ(FindDotDirectionPeak(smoothed, 30), 15);
  smoothed[40] = smoothed[45] = smoothed[50] = 9;
  smoothed[44] = 3;
  EXPECT_EQ(FindDotDirectionPeak(smoothed, 30), 41);
  // Past 180 the bins wrap, the angle does not.
  EXPECT_EQ(FindDotDirectionPeak(smoothed, 210), 221);
  std::array<int, 180> histogram{};
  histogram[0] = 10;
  histogram[90] = 10;
  const auto result = SmoothDotDirections(histogram);
  EXPECT_EQ(result[90], 10);
  EXPECT_EQ(result[93], 7);
  EXPECT_EQ(result[96], 0);
  EXPECT_EQ(result[2], 8);  // the mirror gives bin 0 no second share
  EXPECT_EQ(result[179], 0);
  EXPECT_EQ(result[95], 5);  // five bins either side, the fifth at half weight
  std::array<int, 180> nearLast{};
  nearLast[178] = 10;
  // Mirrored about the last bin, bin 178 is read once more past it.
  EXPECT_EQ(SmoothDotDirections(nearLast)[179], 18);
  // A count of 90 three bins away weighs 0.7: 63, not one less.
  std::array<int, 180> ninety{};
  ninety[93] = 90;
  EXPECT_EQ(SmoothDotDirections(ninety)[90], 63);
  EXPECT_EQ(SmoothDotDirections(ninety)[96], 63);
}

// Module sizes from 10 pixels on index the dots in cells of 32 pixels, smaller ones in cells of 16.
TEST(DotSpacing, CellSizeFollowsTheModuleSize) {
  const QVMatrix image(200, 200, 255);
  for (const auto& [moduleSize, level] : {std::pair{9.9f, 4}, {10.0f, 5}, {14.0f, 5}}) {
    EXPECT_EQ(StateOver(image, kWholeImage, moduleSize, {}).minLevel, level) << moduleSize;
  }
}

// The module offsets measure the first diagonal against the top edge, not the quad's orientation, and the diagonal
// lines are 1.414 times as long as the right edge.
TEST(DotDirections, OffsetsAgainstTheTopEdgeAndDiagonalsAsLongAsTheRightEdgeAcross) {
  const QVMatrix image(200, 200, 255);
  const QuadPoints tilted{QVPoint{0, 0}, QVPoint{199, 40}, QVPoint{199, 199}, QVPoint{0, 199}};
  // Three pairs 10 pixels apart both ways: a diagonal of 14.1 pixels at 45 degrees.
  const std::vector<QVPoint> dots{{50, 100}, {60, 110}, {120, 60}, {130, 70}, {40, 150}, {50, 160}};
  DotGridSearchState state = StateOver(image, tilted, 10, dots);
  ASSERT_TRUE(EstimateLatticeDirections(state));
  EXPECT_EQ(state.dir1, 45);
  // The top edge rises by 11 degrees: the first diagonal lies 34 degrees from it.
  EXPECT_NEAR(state.A, std::cos(34 * 3.141592653 / 180) * std::sqrt(200.0), 0.01);
  EXPECT_NEAR(state.B, std::sin(34 * 3.141592653 / 180) * std::sqrt(200.0), 0.01);
  // The right edge is 159 pixels long.
  EXPECT_NEAR(state.line1.GetRealLength(), 224, 1.5);
  EXPECT_NEAR(state.line2.GetRealLength(), 224, 1.5);
}

// The centre is the dot nearest to the quad's centre (149, 99), its own cell included; distances are compared with
// the best so far cut to whole pixels, so of two dots 5.66 and 5.39 away, or two at 5 each, the first found stays.
TEST(DotDirections, CentreDotIsTheFirstNearestInWholePixels) {
  const QVMatrix image(200, 300, 255);
  const QuadPoints wide{QVPoint{0, 0}, QVPoint{299, 0}, QVPoint{299, 199}, QVPoint{0, 199}};
  struct Case {
    std::vector<QVPoint> dots;
    QVPoint centre;
  };
  const Case kCases[] = {
      {{{151, 98}}, {151, 98}},
      {{{153, 103}, {154, 97}}, {153, 103}},
      {{{153, 96}, {146, 103}}, {153, 96}},
  };
  // Pairs along both diagonals far from the centre set the diagonals' directions.
  const std::vector<QVPoint> diagonals{{20, 20},  {26, 26},  {20, 40},  {26, 46},  {20, 60},  {26, 66},
                                       {280, 20}, {274, 26}, {280, 40}, {274, 46}, {280, 60}, {274, 66}};
  for (const Case& c : kCases) {
    std::vector<QVPoint> dots = c.dots;
    dots.insert(dots.end(), diagonals.begin(), diagonals.end());
    DotGridSearchState state = StateOver(image, wide, 5, dots);
    ASSERT_TRUE(EstimateLatticeDirections(state));
    ASSERT_TRUE(AnchorCentreDiagonals(state));
    EXPECT_EQ(state.centre, c.centre) << testing::PrintToString(c.dots);
  }
}

// A symbol of square modules, upright and turned, in the order of the search: the spacing is a diagonal step and the
// directions are the lattice's diagonals; the sweep makes one row per module row and puts every dot into it; the
// diagonals through the middle dot reach from the top edge to the bottom.
TEST(DotGridSearch, LatticeRowsAndCentreOfASymbol) {
  for (const double degrees : {0.0, 8.0}) {
    SCOPED_TRACE(degrees);
    const DotGridSearchDotScene scene = DrawSymbol("Lattice 2026", 8, degrees);
    DotGridSearchState state = StateOver(scene.grey, scene.corners, 8, scene.centres);
    ASSERT_TRUE(EstimateLatticeDirections(state));
    EXPECT_NEAR(state.nn, 8 * 1.414, 1.0);
    EXPECT_NEAR(state.pitch, 8, 0.7);
    EXPECT_NEAR(state.dir1, 45 + degrees, 3);
    EXPECT_NEAR(state.dir2, 135 + degrees, 3);
    EXPECT_NEAR(state.A, 8, 1);
    EXPECT_NEAR(state.B, 8, 1);

    ASSERT_TRUE(SweepDotRows(state));
    EXPECT_EQ(static_cast<int>(state.rowLines.size()), scene.rows);
    size_t placed = 0;
    for (size_t row = 0; row < state.rowPoints.size(); ++row) {
      placed += state.rowIds[row].size();
      for (const int id : state.rowIds[row]) EXPECT_EQ(state.records[id].row, static_cast<int>(row));
      EXPECT_TRUE(std::is_sorted(state.rowPoints[row].begin(), state.rowPoints[row].end(),
                                 [](QVPoint a, QVPoint b) { return a.x < b.x; }));
    }
    EXPECT_EQ(placed, state.dots.size());
    for (size_t id = 0; id < state.dots.size(); ++id) EXPECT_TRUE(state.placed[id] && state.records[id].assigned);

    ASSERT_TRUE(AnchorCentreDiagonals(state));
    EXPECT_TRUE(ContainsPoint(state.dots, state.centre));
    EXPECT_LT(state.centre.DistanceTo(state.quadCentre), 12);
    for (const auto& line : {state.line1, state.line2}) {
      EXPECT_LE(state.quad.GetEdge(0).CalcAbsDistanceToPoint(line.Start()), 1.5);
      EXPECT_LE(state.quad.GetEdge(2).CalcAbsDistanceToPoint(line.End()), 1.5);
      EXPECT_LE(line.CalcAbsDistanceToPoint(state.centre), 1.5);
    }
  }
}

// Dots with no neighbour in reach give an unbounded spacing; the search goes on and finds no row.
TEST(DotLattice, DotsWithoutNeighboursGiveNoGrid) {
  const QVMatrix image(200, 200, 255);
  const std::vector<QVPoint> dots{{20, 20}, {100, 20}, {20, 100}, {100, 100}};
  DotGridSearchState state = StateOver(image, kWholeImage, 5, dots);
  EXPECT_TRUE(EstimateLatticeDirections(state));
  EXPECT_EQ(state.nn, 2147483647.0);
  EXPECT_FALSE(SweepDotRows(state));
  EXPECT_FALSE(SearchDotGrid(image, kWholeImage, 5, dots, nullptr));
}

// A quad that leans so far that the strongest dot direction stands square to its top edge: no step along a row.
TEST(DotLattice, FailsWhenTheDiagonalIsSquareToTheTopEdge) {
  const QVMatrix image(400, 200, 255);
  const QuadPoints leaning{QVPoint{0, 0}, QVPoint{100, 0}, QVPoint{40, 400}, QVPoint{0, 300}};
  std::vector<QVPoint> dots;
  for (const QVPoint top : {QVPoint{10, 100}, QVPoint{10, 160}, QVPoint{30, 200}, QVPoint{10, 240}}) {
    dots.insert(dots.end(), {top, top + QVPoint{0, 8}});
  }
  DotGridSearchState state = StateOver(image, leaning, 5, dots);
  EXPECT_FALSE(EstimateLatticeDirections(state));
  EXPECT_EQ(state.dir1, 90);
}

// The rows and the two diagonals through the centre dot, on which the column walk starts.
bool RowsAndCentreDiagonals(DotGridSearchState& state) {
  return EstimateLatticeDirections(state) && SweepDotRows(state) && AnchorCentreDiagonals(state);
}

// Upright, the column lines of both families complete every row to the lattice: a position every two modules, dot or
// not, starting one module further in on every other row.
TEST(DotColumns, CompleteTheRowsToTheLattice) {
  const DotGridSearchDotScene scene = DrawSymbol("Lattice 2026", 8);
  DotGridSearchState state = StateOver(scene.grey, scene.corners, 8, scene.centres);
  ASSERT_TRUE(RowsAndCentreDiagonals(state));
  ASSERT_TRUE(WalkDotColumns(state));
  EXPECT_GT(state.goodColumns[0].size(), 1u);
  EXPECT_GT(state.goodColumns[1].size(), 1u);
  EXPECT_EQ(state.colStep, 16);
  ASSERT_TRUE(CompleteDotRows(state));
  ASSERT_EQ(static_cast<int>(state.rowPoints.size()), scene.rows);
  constexpr int kFirst = 4 * 8 + 4;  // the centre of the first module, after the quiet zone
  for (int row = 0; row < scene.rows; ++row) {
    SCOPED_TRACE(row);
    const auto& points = state.rowPoints[row];
    ASSERT_EQ(static_cast<int>(points.size()), scene.columns / 2);
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      EXPECT_EQ(points[i].x, kFirst + (row % 2) * 8 + 16 * i);
      EXPECT_EQ(points[i].y, kFirst + 8 * row);
    }
  }
  // Every dot lay on a column of each family and stays.
  for (const DotRecord& record : state.records) EXPECT_GE(record.column, 2);

  // Regular rows stay as they are.
  const auto completed = state.rowPoints;
  ASSERT_TRUE(RegulariseDotRows(state));
  EXPECT_EQ(state.rowPoints, completed);

  // Every module centre, and every dot matched to its module.
  const auto grid = BuildDotModuleGrid(state);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->rows, scene.rows);
  EXPECT_EQ(grid->columns, scene.columns);
  ASSERT_EQ(grid->gridPoints.size(), static_cast<size_t>(scene.rows * scene.columns));
  for (int r = 0; r < scene.rows; ++r) {
    for (int c = 0; c < scene.columns; ++c) {
      EXPECT_EQ(grid->gridPoints[r * scene.columns + c], QVPointF(kFirst + 8 * c, kFirst + 8 * r)) << r << " " << c;
    }
  }
  EXPECT_EQ(grid->matchedIds.size(), state.dots.size());
  for (const int id : grid->matchedIds) {
    EXPECT_EQ(QVPoint(kFirst + 8 * grid->records[id].column, kFirst + 8 * grid->records[id].row), state.dots[id]);
  }
  EXPECT_EQ(grid->sizeCandidates.front(), std::make_pair(scene.rows, scene.columns));
}

// With only the first and last rows' dots placed, every column carries two dots from top to bottom: too few for a good
// line, so the walk keeps only sparse lines and the centre diagonals stay the only good ones.
TEST(DotColumns, ColumnsWithTooFewDotsLeaveTheCentreDiagonals) {
  const DotGridSearchDotScene scene = DrawSymbol("Lattice 2026", 8);
  DotGridSearchState state = StateOver(scene.grey, scene.corners, 8, scene.centres);
  ASSERT_TRUE(RowsAndCentreDiagonals(state));
  const int last = static_cast<int>(state.rowLines.size()) - 1;
  for (size_t id = 0; id < state.dots.size(); ++id) {
    const int row = state.records[id].row;
    if (row != 0 && row != last) state.placed[id] = false;
  }
  ASSERT_TRUE(WalkDotColumns(state));
  EXPECT_THAT(state.goodColumns[0], ElementsAre(state.line1));
  EXPECT_THAT(state.goodColumns[1], ElementsAre(state.line2));
  size_t withDots = 0;
  for (const auto& phase : state.weakColumns) {
    EXPECT_FALSE(phase.empty());
    for (const auto& weak : phase) {
      EXPECT_LE(weak.ids.size(), 2u);
      withDots += weak.ids.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(withDots, 0u);
}

TEST(DotGridSearch, WholeSearchAndItsFailures) {
  const DotGridSearchDotScene scene = DrawSymbol("Lattice 2026", 8);
  const auto grid = SearchDotGrid(scene.grey, scene.corners, 8, scene.centres);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->rows, scene.rows);
  EXPECT_EQ(grid->columns, scene.columns);
  EXPECT_EQ(grid->gridPoints.size(), static_cast<size_t>(scene.rows * scene.columns));
  // Counter-clockwise corners, no dots, a spent time.
  const QuadPoints reversed{scene.corners[3], scene.corners[2], scene.corners[1], scene.corners[0]};
  EXPECT_FALSE(SearchDotGrid(scene.grey, reversed, 8, scene.centres));
  EXPECT_FALSE(SearchDotGrid(scene.grey, scene.corners, 8, {}));
  const QVTimeoutChecker spent(-1);
  EXPECT_FALSE(SearchDotGrid(scene.grey, scene.corners, 8, scene.centres, &spent));
}

// Rows of the lattice, A = 5: leading rows start at x = 20, the others at 25, dots 10 apart.
struct GridCase {
  bool lead0;
  std::vector<int> counts;
  int columns;  // -1: the search fails
  std::vector<int> countsAfter;
};

// Rows of that many dots each; row r lies at y = 20 + 5 r.
DotGridSearchState LatticeState(const QVMatrix& image, bool lead0, const std::vector<int>& counts) {
  DotGridSearchState state = StateOver(image, kWholeImage, 5, {});
  state.A = 5;
  state.lead0 = lead0;
  for (size_t r = 0; r < counts.size(); ++r) {
    const int y = 20 + 5 * static_cast<int>(r);
    const bool leading = (r % 2 == 0) == lead0;
    state.rowLines.emplace_back(QVPoint{0, y}, QVPoint{399, y});
    state.rowPoints.emplace_back();
    for (int i = 0; i < counts[r]; ++i) state.rowPoints.back().push_back({(leading ? 20 : 25) + 10 * i, y});
  }
  return state;
}

TEST(DotModuleGrid, ColumnCountAndRowLengths) {
  const std::vector<GridCase> cases{
      {true, {15, 15, 15, 14, 15, 15, 15}, 30, {15, 15, 15, 15, 15, 15, 15}},  // one short is completed
      {true, {16, 15, 16, 15, 16, 15}, 31, {16, 15, 16, 15, 16, 15}},          // leading first row
      {false, {15, 16, 15, 16, 15, 16}, 31, {15, 16, 16, 16, 16, 16}},         // trailing first row
      {true, {15, 13, 15, 15, 15, 15, 15}, -1, {}},                            // two short
      {false, {15, 16, 15, 14, 15, 16}, -1, {}},                               // two short of the trailing length
  };
  const QVMatrix image(200, 400, 255);
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.columns);
    DotGridSearchState state = LatticeState(image, c.lead0, c.counts);
    const auto grid = BuildDotModuleGrid(state);
    if (c.columns < 0) {
      EXPECT_FALSE(grid);
      continue;
    }
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->rows, static_cast<int>(c.counts.size()));
    EXPECT_EQ(grid->columns, c.columns);
    std::vector<int> counts;
    for (const auto& points : state.rowPoints) counts.push_back(static_cast<int>(points.size()));
    EXPECT_EQ(counts, c.countsAfter);
    // No dot was matched: no extent is proposed.
    EXPECT_EQ(grid->sizeCandidates.front(), std::make_pair(grid->rows, grid->columns));
  }
}

// Beside the size found: the extent of the matched dots when its sides differ in parity, the widest seven-row size
// when a size lies near it, and the next column count when the row lengths do not alternate as the row count wants.
TEST(DotModuleGrid, ProposesFurtherSizes) {
  using Size = std::pair<int, int>;
  struct Case {
    std::vector<int> counts;
    std::vector<QVPoint> dotCells;  // (column, row) of matched dots
    std::vector<Size> sizes;
  };
  const std::vector<Case> cases{
      {{15, 15, 15, 15, 15, 15, 15}, {}, {{7, 30}}},
      {{15, 16, 15, 16, 15, 16, 15}, {}, {{7, 30}, {7, 32}}},  // seven rows should be of one length
      {{16, 15, 16, 15, 16, 15}, {}, {{6, 31}}},
      {{16, 16, 16, 16, 16, 16}, {}, {{6, 31}, {6, 33}}},  // six rows should alternate
      {{28, 28, 28, 28, 28, 28, 28}, {}, {{7, 56}, {7, 58}}},
      {{29, 29, 29, 29, 29, 29, 29, 29, 29}, {}, {{9, 58}}},
      {{15, 15, 15, 15, 15, 15, 15}, {{3, 1}, {3, 3}, {8, 2}}, {{7, 30}, {3, 6}}},
      {{15, 15, 15, 15, 15, 15, 15}, {{3, 1}, {9, 3}}, {{7, 30}}},  // three by seven: the same parity
  };
  const QVMatrix image(200, 400, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counts.size() << " rows of " << c.counts[0]);
    DotGridSearchState state = LatticeState(image, true, c.counts);
    state.rowIds.resize(c.counts.size());
    for (const QVPoint cell : c.dotCells) {
      state.rowIds[cell.y].push_back(static_cast<int>(state.dots.size()));
      state.dots.push_back({20 + 5 * cell.x, 20 + 5 * cell.y});
      state.records.emplace_back();
    }
    const auto grid = BuildDotModuleGrid(state);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->sizeCandidates, c.sizes);
    EXPECT_EQ(grid->matchedIds.size(), c.dotCells.size());
  }
}

TEST(DotRowRegularisation, EndsAndWideGapsGetDotsAtTheRowSpacing) {
  struct Case {
    int left, right;
    std::vector<int> xs;
    std::vector<int> expected;
  };
  const std::vector<Case> cases{
      {4, 95, {48, 68, 88}, {8, 28, 48, 68, 88}},  // 4.4 A: two dots, the one on the left end is not added
      {0, 100, {50}, {10, 30, 50}},                // a single dot: only towards the left
      {5, 85, {10, 80}, {10, 28, 45, 63, 80}},     // a gap of 7 A: four steps of 1.75 A
      {5, 45, {10, 40}, {10, 40}},                 // a gap of exactly 3 A
      {5, 60, {27, 47}, {27, 47}},                 // 2.2 A to the left end: within the end gap of 2.5 A
  };
  const QVMatrix image(200, 200, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xs.front());
    DotGridSearchState state = StateOver(image, kWholeImage, 10, {});
    state.A = 10;
    state.rowLines.emplace_back(QVPoint{0, 30}, QVPoint{199, 30});
    state.rowEnds.push_back({QVPoint{c.left, 30}, QVPoint{c.right, 30}});
    state.rowPoints.emplace_back();
    for (const int x : c.xs) state.rowPoints[0].push_back({x, 30});
    FillRowEndsAndGaps(state, 0);
    std::vector<int> xs;
    for (const QVPoint& p : state.rowPoints[0]) {
      xs.push_back(p.x);
      EXPECT_EQ(p.y, 30);
    }
    EXPECT_EQ(xs, c.expected);
  }
}

// Level rows 20 pixels apart holding dots at the given x, each row from `left` to x = 65; the first x of each row
// after the regularisation.
std::vector<int> RegularisedRowStarts(const std::vector<std::vector<int>>& rows, int left) {
  const QVMatrix image(200, 200, 255);
  DotGridSearchState state = StateOver(image, kWholeImage, 10, {});
  state.A = 10;
  for (size_t row = 0; row < rows.size(); ++row) {
    const int y = 20 + 20 * static_cast<int>(row);
    state.rowLines.emplace_back(QVPoint{0, y}, QVPoint{199, y});
    state.rowEnds.push_back({QVPoint{left, y}, QVPoint{65, y}});
    state.rowPoints.emplace_back();
    for (const int x : rows[row]) state.rowPoints.back().push_back({x, y});
  }
  if (!RegulariseDotRows(state)) return {};
  std::vector<int> firsts;
  for (const auto& points : state.rowPoints) firsts.push_back(points.front().x);
  return firsts;
}

TEST(DotRowRegularisation, RowStartsAlternate) {
  const QVMatrix image(200, 200, 255);
  // Row 0 leads; row 3 has a stray dot left of row 2's start.
  EXPECT_THAT(RegularisedRowStarts({{20, 40, 60}, {30, 50}, {20, 40, 60}, {10, 30, 50}, {20, 40, 60}}, 15),
              ElementsAre(20, 30, 20, 30, 20));
  // Row 1 leads: a row between two leading ones loses the dots left of the start of the one below it.
  EXPECT_THAT(RegularisedRowStarts({{30, 50}, {10, 30, 50}, {10, 30, 50}, {20, 40, 60}, {30, 50}}, 5),
              ElementsAre(30, 10, 30, 20, 30));
  // A single row is no symbol.
  DotGridSearchState lonely = StateOver(image, kWholeImage, 10, {});
  lonely.A = 10;
  lonely.rowLines.emplace_back(QVPoint{0, 20}, QVPoint{199, 20});
  lonely.rowEnds.push_back({QVPoint{15, 20}, QVPoint{65, 20}});
  lonely.rowPoints.push_back({{20, 20}});
  EXPECT_FALSE(RegulariseDotRows(lonely));
}

// A gap wider than 2 A but within the 3 A of the end and gap rules takes the points halfway between the neighbour
// row's dots that lie inside it; the first row looks to the second.
TEST(DotRowRegularisation, GapsTakeTheMiddlesOfTheNeighbourRowsDots) {
  const QVMatrix image(200, 200, 255);
  DotGridSearchState state = StateOver(image, kWholeImage, 10, {});
  state.A = 10;
  const std::vector<std::vector<int>> rows = {{20, 32, 44, 60}, {30, 55}};
  for (size_t row = 0; row < rows.size(); ++row) {
    const int y = 20 + 20 * static_cast<int>(row);
    state.rowLines.emplace_back(QVPoint{0, y}, QVPoint{199, y + 20});
    state.rowEnds.push_back({QVPoint{15, y}, QVPoint{65, y}});
    state.rowPoints.emplace_back();
    for (const int x : rows[row]) state.rowPoints.back().push_back({x, y});
  }
  ASSERT_TRUE(RegulariseDotRows(state));
  EXPECT_EQ(state.rowPoints[0].size(), 4u);
  // (32 + 44) / 2; its y is the row line's at x = 38, 43.8, truncated.
  EXPECT_EQ(state.rowPoints[1], (std::vector<QVPoint>{{30, 40}, {38, 43}, {55, 40}}));
}

// Six level rows 20 pixels apart and a column through (50, 80) on row 3 and (70, 120) on row 5; the image is dark at
// those dots and between them.
struct ColumnFixture {
  QVMatrix image{200, 200, 200};
  DotGridSearchState state;
  QV_LineSegmentEnhanced column{QVPoint{10, 0}, QVPoint{80, 140}};

  ColumnFixture() : ColumnFixture({{{50, 80}, 3}, {{70, 120}, 5}}, {{60, 100}}) {}

  // The given dots in their rows, dark with the further points.
  ColumnFixture(const std::vector<std::pair<QVPoint, int>>& dots, const std::vector<QVPoint>& dark) {
    std::vector<QVPoint> centres;
    for (const auto& dot : dots) centres.push_back(dot.first);
    std::vector<QVPoint> inked = centres;
    inked.insert(inked.end(), dark.begin(), dark.end());
    for (const QVPoint p : inked) {
      for (int y = p.y - 4; y < p.y + 4; ++y)
        for (int x = p.x - 4; x < p.x + 4; ++x) image.at(x, y) = 10;
    }
    InitDotGridSearch(state, image, kWholeImage, 10, centres);
    state.A = 10;
    state.B = 10;
    state.halfPitch = 5;
    for (int row = 0; row < 6; ++row) {
      const int y = 20 + 20 * row;
      state.rowLines.emplace_back(QVPoint{0, y}, QVPoint{199, y});
      state.rowEnds.push_back({QVPoint{10, y}, QVPoint{190, y}});
      state.rowPoints.emplace_back();
    }
    state.rowEnds[0][0].x = 25;  // the column crosses row 0 at x = 20, outside it
    for (size_t id = 0; id < dots.size(); ++id) {
      state.records[id] = {.row = dots[id].second, .assigned = true};
      state.rowPoints[dots[id].second].push_back(state.dots[id]);
    }
  }
};

TEST(DotColumns, ACompletionPredictsTheDotBetweenAndTestsCrossings) {
  ColumnFixture first;
  ASSERT_TRUE(CompleteRowsFromColumn(first.state, first.column, {0, 1}, false));
  EXPECT_THAT(first.state.rowPoints[4], ElementsAre(QVPoint(60, 100)));
  // Crossings on bright paper do not look like the column's dots.
  EXPECT_TRUE(first.state.rowPoints[1].empty());
  EXPECT_TRUE(first.state.rowPoints[2].empty());
  EXPECT_EQ(first.state.records[0].column, 1);
  EXPECT_EQ(first.state.records[1].column, 1);

  // Along the second family crossings are taken untested, but only inside the row's ends.
  ColumnFixture second;
  ASSERT_TRUE(CompleteRowsFromColumn(second.state, second.column, {0, 1}, true));
  EXPECT_TRUE(second.state.rowPoints[0].empty());
  EXPECT_THAT(second.state.rowPoints[1], ElementsAre(QVPoint(30, 40)));
  EXPECT_THAT(second.state.rowPoints[2], ElementsAre(QVPoint(40, 60)));
}

// A pair of neighbouring rows next to a dot rows away predicts the dot one step beyond the pair, but not within half a
// pitch of the sides; a column with more dots than half the rows takes its crossings without the grey test.
TEST(DotColumns, ACompletionPredictsDotsBeyondAPairAndTrustsDenseColumns) {
  const QV_LineSegmentEnhanced upright{QVPoint{150, 0}, QVPoint{150, 199}};
  const QV_LineSegmentEnhanced slanted{QVPoint{10, 0}, QVPoint{80, 140}};
  struct Case {
    const char* name;
    std::vector<std::pair<QVPoint, int>> dots;
    std::vector<QVPoint> dark;
    QV_LineSegmentEnhanced column;
    int row;
    std::vector<QVPoint> expected;
  };
  const std::vector<Case> cases = {
      {"beyond the first", {{{15, 20}, 0}, {{60, 100}, 4}, {{70, 120}, 5}}, {{50, 80}}, upright, 3, {{50, 80}}},
      {"beyond the second", {{{50, 80}, 3}, {{60, 100}, 4}, {{180, 20}, 0}}, {{70, 120}}, upright, 5, {{70, 120}}},
      {"beyond, at the side", {{{12, 20}, 0}, {{15, 100}, 4}, {{25, 120}, 5}}, {{5, 80}}, upright, 3, {}},
      {"half the rows and one", {{{20, 20}, 0}, {{30, 40}, 1}, {{40, 60}, 2}, {{50, 80}, 3}}, {}, slanted, 5, {}},
      {"more than half the rows and one",
       {{{20, 20}, 0}, {{30, 40}, 1}, {{40, 60}, 2}, {{50, 80}, 3}, {{60, 100}, 4}},
       {},
       slanted,
       5,
       {{70, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnFixture fixture(c.dots, c.dark);
    std::vector<int> ids(c.dots.size());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
    ASSERT_TRUE(CompleteRowsFromColumn(fixture.state, c.column, ids, false));
    EXPECT_EQ(fixture.state.rowPoints[c.row], c.expected);
  }
}

TEST(DotColumns, DotsOnFewerThanTwoColumnLinesLeaveTheirRows) {
  // The fixture's two dots in rows 3 and 5, with no column lines to walk: only the column counts decide.
  for (const auto& [count, stays] : {std::pair{0, false}, {1, false}, {2, true}}) {
    ColumnFixture fixture;
    fixture.state.records[0].column = count;
    fixture.state.records[1].column = 2;
    ASSERT_TRUE(CompleteDotRows(fixture.state));
    EXPECT_EQ(fixture.state.rowPoints[3].size(), stays ? 1u : 0u) << count;
    EXPECT_THAT(fixture.state.rowPoints[5], ElementsAre(QVPoint(70, 120)));
  }
}

TEST(DotRowSweep, PredictsADotMissingInARowWhereTheImageShowsOne) {
  const DotGridSearchDotScene scene = DrawSymbol("Rows of dots", 8);
  // Drop a dot with neighbours two modules to either side from the list: the image still shows it.
  std::vector<QVPoint> centres = scene.centres;
  const auto inner = std::find_if(centres.begin(), centres.end(), [&](QVPoint c) {
    return ContainsPoint(centres, c - QVPoint{16, 0}) && ContainsPoint(centres, c + QVPoint{16, 0});
  });
  ASSERT_NE(inner, centres.end());
  const QVPoint dropped = *inner;
  centres.erase(inner);
  DotGridSearchState state = StateOver(scene.grey, scene.corners, 8, centres);
  ASSERT_TRUE(EstimateLatticeDirections(state));
  ASSERT_TRUE(SweepDotRows(state));
  bool found = false;
  for (const auto& points : state.rowPoints) {
    for (const QVPoint& p : points) found = found || p.DistanceTo(dropped) <= 2;
  }
  EXPECT_TRUE(found);
}

TEST(DotRowSweep, FillsSingleGapsAndRowEndsNextToWideGaps) {
  struct Case {
    const char* name;
    std::vector<int> xs;
    int right;  // the row's right end
    int spot;   // a dark spot where a dot may be missing
    std::vector<int> expected;
  };
  const Case kCases[] = {
      {"4 A: the middle", {40, 80}, 199, 60, {40, 60, 80}},
      {"5 A: nothing", {40, 90}, 199, 65, {40, 90}},
      {"2.8 A exactly: nothing", {40, 68}, 199, 54, {40, 68}},
      {"beyond a pair after a wide gap", {10, 70, 90}, 199, 50, {10, 50, 70, 90}},
      {"beyond a pair after a narrow gap: nothing", {40, 70, 90}, 199, 50, {40, 70, 90}},
      {"beyond a pair before a wide gap", {10, 30, 90}, 199, 50, {10, 30, 50, 90}},
      {"beyond the row's end: nothing", {10, 30, 90}, 45, 50, {10, 30, 90}},
  };
  for (const auto& [name, xs, right, spot, expected] : kCases) {
    QVMatrix image(200, 100, 200);
    std::vector<int> dark = xs;
    dark.push_back(spot);
    for (const int x : dark) {
      for (int y = 47; y < 53; ++y)
        for (int u = x - 3; u < x + 3; ++u) image.at(u, y) = 10;
    }
    DotGridSearchState state =
        StateOver(image, {QVPoint{0, 0}, QVPoint{199, 0}, QVPoint{199, 99}, QVPoint{0, 99}}, 10, {});
    state.A = 10;
    state.B = 10;
    state.halfPitch = 4;
    state.rowLines.emplace_back(QVPoint{0, 50}, QVPoint{199, 50});
    state.rowEnds.push_back({QVPoint{0, 50}, QVPoint{right, 50}});
    state.rowPoints.emplace_back();
    for (const int x : xs) state.rowPoints[0].push_back({x, 50});
    FillRowGaps(state, 0);
    std::vector<int> got;
    for (const QVPoint& p : state.rowPoints[0]) got.push_back(p.x);
    std::ranges::sort(got);
    EXPECT_EQ(got, expected) << name;
  }
}

TEST(DotRowSweep, FailsWhenNoRowStarts) {
  const QVMatrix image(200, 200, 255);
  DotGridSearchState state = StateOver(image, kWholeImage, 5, {{20, 20}, {30, 30}});
  state.pitch = 2;
  state.halfPitch = 1;
  state.dir1 = 45;
  state.dir2 = 135;
  state.A = 2;
  EXPECT_FALSE(SweepDotRows(state));
  // Two dots never make a first row: the sweep gives up after 51 steps of one pixel, long before the bottom.
}

}  // namespace
}  // namespace quorvex::qcr
