// The choice of warp blocks, the widening of border cells and the alignment of grid blocks at their seams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "symbology/twod/deblur/cell_warp.h"
#include "symbology/twod/deblur/grid_block_alignment.h"
#include "symbology/twod/deblur/single_block_layout.h"
#include "symbology/twod/deblur/warp_block_choice.h"

namespace quorvex::qcr {
namespace {

// Two regions each way, as a symbol of 2 x 2 data regions has: 3 x 3 junctions, the top row and right column of
// which stand for the border.
constexpr JunctionGridShape kTwoByTwo = {2, 2, 2, 2, 3};

std::vector<AlignmentPatternInfo> PlacedJunctions(std::initializer_list<int> unplaced = {}) {
  std::vector<AlignmentPatternInfo> junctions(9);
  for (int i = 0; i < 9; ++i) junctions[i].refined = {10 * (i % 3), 10 * (i / 3)};
  for (const int i : unplaced) junctions[i].refined = kUnsetGridPoint;
  return junctions;
}

struct Range {
  int r0, r1, c0, c1;
  bool interior;
};

Range RangeOf(const WarpBlock& block) { return {block.r0, block.r1, block.c0, block.c1, block.interior}; }

MATCHER_P(IsRange, expected, "") {
  return arg.r0 == expected.r0 && arg.r1 == expected.r1 && arg.c0 == expected.c0 && arg.c1 == expected.c1 &&
         arg.interior == expected.interior;
}

TEST(WarpBlockChoice, TakesTheSmallestBlockOfPlacedJunctions) {
  const struct {
    std::initializer_list<int> unplaced;
    int row, column;
    Range expected;
  } kCases[] = {
      {{}, 0, 0, {0, 1, 0, 1, true}},     // the cell's own corners
      {{}, 1, 1, {1, 2, 1, 2, false}},    // on the border, a block can only reach it
      {{4}, 0, 0, {0, 2, 0, 1, false}},   // the middle is missing: two cells, the taller one enumerated first
      {{0}, 0, 0, {0, 1, -1, 1, false}},  // the bottom-left corner is missing: the block reaches left of it
  };
  for (const auto& [unplaced, row, column, expected] : kCases) {
    const auto block = FindBestWarpBlock(row, column, kTwoByTwo, PlacedJunctions(unplaced));
    ASSERT_TRUE(block);
    EXPECT_THAT(RangeOf(*block), IsRange(expected)) << row << ", " << column;
  }
}

// Three regions each way without the junctions (1, 1), (1, 2) and (2, 1): for the first region a block of four real
// corners is taken before a smaller one that reaches the border.
TEST(WarpBlockChoice, TakesABlockOfFourJunctionsBeforeASmallerOneOnTheBorder) {
  constexpr JunctionGridShape kThreeByThree = {3, 3, 3, 3, 4};
  std::vector<AlignmentPatternInfo> junctions(16);
  for (int i = 0; i < 16; ++i) junctions[i].refined = {10 * (i % 4), 10 * (i / 4)};
  for (const int unplaced : {5, 6, 9}) junctions[unplaced].refined = kUnsetGridPoint;
  const auto block = FindBestWarpBlock(0, 0, kThreeByThree, junctions);
  ASSERT_TRUE(block);
  EXPECT_THAT(RangeOf(*block), IsRange(Range{0, 2, 0, 2, true}));  // not (0, 1, 0, 3) of area 3
}

TEST(WarpBlockChoice, GivesEachCellTheFirstBlockThatCoversIt) {
  std::vector<SubBlock> cells;
  std::vector<WarpBlock> blocks;
  ASSERT_TRUE(AssignWarpBlocks(kTwoByTwo, PlacedJunctions({4}), cells, blocks, nullptr));
  ASSERT_EQ(cells.size(), 4u);
  // (0, 2, 0, 1) serves both cells of the left column; the right ones get blocks of their own.
  EXPECT_EQ(cells[0].blockIndex, 0);
  EXPECT_EQ(cells[2].blockIndex, 0);
  EXPECT_THAT(RangeOf(blocks[0]), IsRange(Range{0, 2, 0, 1, false}));
  EXPECT_EQ(blocks.size(), 2u);
  EXPECT_EQ(cells[1].blockIndex, 1);
  EXPECT_EQ(cells[3].blockIndex, 1);
}

// Three places each way without the places (0, 2) and (1, 1). The blocks of the top-right and the bottom-right cell
// reach over cells that the first block already serves, and those keep it.
TEST(WarpBlockChoice, NeverHandsACellOverToALaterBlock) {
  constexpr JunctionGridShape kThreePlaces = {2, 2, 3, 3, 3};
  std::vector<AlignmentPatternInfo> junctions(9);
  for (int i = 0; i < 9; ++i) junctions[i].refined = {10 * (i % 3), 10 * (i / 3)};
  for (const int unplaced : {2, 4}) junctions[unplaced].refined = kUnsetGridPoint;
  std::vector<SubBlock> cells;
  std::vector<WarpBlock> blocks;
  ASSERT_TRUE(AssignWarpBlocks(kThreePlaces, junctions, cells, blocks, nullptr));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_THAT(RangeOf(blocks[0]), IsRange(Range{0, 2, 0, 1, true}));
  EXPECT_THAT(RangeOf(blocks[1]), IsRange(Range{0, 1, 0, 3, false}));
  EXPECT_THAT(RangeOf(blocks[2]), IsRange(Range{1, 2, 0, 2, true}));
  std::vector<int> indices;
  for (const SubBlock& cell : cells) indices.push_back(cell.blockIndex);
  EXPECT_THAT(indices, testing::ElementsAre(0, 1, 0, 2));
}

TEST(WarpBlockChoice, LeavesACellWithoutBlockWhenEveryBlockSpansTheSymbol) {
  // One row of two cells without a placed junction: every block reaches across the whole symbol.
  const JunctionGridShape shape = {1, 2, 1, 2, 3};
  const std::vector<AlignmentPatternInfo> junctions(6);
  EXPECT_FALSE(FindBestWarpBlock(0, 0, shape, junctions));
  std::vector<SubBlock> cells;
  std::vector<WarpBlock> blocks;
  ASSERT_TRUE(AssignWarpBlocks(shape, junctions, cells, blocks, nullptr));
  EXPECT_EQ(cells[0].blockIndex, -1);
  EXPECT_TRUE(blocks.empty());
}

TEST(CellWarp, WidensBorderCellsAlongTheirSides) {
  // A slanted cell whose left side runs from (10, 10) down to (12, 30), its right one from (30, 10) to (32, 30).
  QuadPointsF corners = {QVPointF{10, 10}, QVPointF{30, 10}, QVPointF{32, 30}, QVPointF{12, 30}};
  ASSERT_TRUE(WidenCellToBorders(corners, {.top = 0.0f, .left = 0.0f}));
  EXPECT_FLOAT_EQ(corners[0].y, 0.0f);  // the top moved to (9, 0) first, then the left to x 0
  EXPECT_FLOAT_EQ(corners[0].x, 0.0f);
  EXPECT_FLOAT_EQ(corners[1].x, 29.0f);
  EXPECT_FLOAT_EQ(corners[1].y, 0.0f);
  EXPECT_FLOAT_EQ(corners[3].x, 0.0f);
}

TEST(CellWarp, RefusesASideThatNeverReachesTheBorder) {
  // The left side lies flat, so no point of it has the top's y.
  QuadPointsF corners = {QVPointF{10, 30}, QVPointF{30, 10}, QVPointF{32, 30}, QVPointF{0, 30}};
  EXPECT_FALSE(WidenCellToBorders(corners, {.top = 0.0f}));
}

QVRef<GridBlock> Block(std::vector<int> rowLines, std::vector<int> columnLines) {
  GridPositions lines;
  lines[GridAxis::Rows] = std::move(rowLines);
  lines[GridAxis::Columns] = std::move(columnLines);
  return MakeRef<GridBlock>(std::move(lines));
}

// Four module rows of ten pixels over two columns; a block of the top two rows is placed one row too low.
GridBlockLayout MisplacedLayout(int rowOffset) {
  GridBlockLayout layout;
  SetSingleBlock(layout, Block({0, 10, 20, 30, 40}, {0, 10, 20}));
  auto lower = Block({20, 30, 40}, {0, 10});
  lower->rowOffset = 2;
  layout.AddBlock(lower);
  auto upper = Block({0, 10, 20}, {0, 10});
  upper->rowOffset = rowOffset;
  layout.AddBlock(upper);
  return layout;
}

TEST(GridBlockAlignment, ShiftsABlockWhoseSeamMissesItsNeighbour) {
  GridBlockLayout layout = MisplacedLayout(1);
  ASSERT_TRUE(AlignGridBlocks(layout, 10, std::vector<BlockSeams>{{2, true, false}}));
  EXPECT_EQ(layout.blocks[2]->rowOffset, 0);

  // The same turned a quarter: a block of the left two columns placed one column too far right, probed in the row
  // below it since it starts on the grid's top edge.
  GridBlockLayout turned;
  SetSingleBlock(turned, Block({0, 10, 20}, {0, 10, 20, 30, 40}));
  auto right = Block({0, 10, 20}, {20, 30, 40});
  right->columnOffset = 2;
  turned.AddBlock(right);
  auto left = Block({0, 10}, {0, 10, 20});
  left->columnOffset = 1;
  turned.AddBlock(left);
  ASSERT_TRUE(AlignGridBlocks(turned, 10, std::vector<BlockSeams>{{2, false, true}}));
  EXPECT_EQ(turned.blocks[2]->columnOffset, 0);
}

// Six module rows of ten pixels over two columns; a block of the lower three rows is placed right; a block of
// three rows in the first column is placed at `rowOffset` with its own row lines.
TEST(GridBlockAlignment, ShiftsByTheFirstLineThatMeetsItsNeighbourWithinAFifth) {
  const struct {
    const char* name;
    int moduleSize, rowOffset;
    std::vector<int> lines;
    int shiftedOffset;
  } kCases[] = {
      {"seam off by less than a third", 10, 0, {10, 20, 30, 33}, 0},
      {"seam off by a third", 10, 0, {10, 20, 30, 34}, 1},
      {"first line within a fifth", 10, 0, {12, 22, 32, 42}, 1},
      {"no line within a fifth", 10, 0, {13, 23, 33, 43}, 0},
      {"-1 before +1", 50, 1, {10, 20, 30, 60}, 0},
  };
  for (const auto& c : kCases) {
    GridBlockLayout layout;
    SetSingleBlock(layout, Block({0, 10, 20, 30, 40, 50, 60}, {0, 10, 20}));
    auto lower = Block({30, 40, 50, 60}, {0, 10, 20});
    lower->rowOffset = 3;
    layout.AddBlock(lower);
    auto upper = Block(c.lines, {0, 10});
    upper->rowOffset = c.rowOffset;
    layout.AddBlock(upper);
    ASSERT_TRUE(AlignGridBlocks(layout, c.moduleSize, std::vector<BlockSeams>{{2, true, false}}));
    EXPECT_EQ(layout.blocks[2]->rowOffset, c.shiftedOffset) << c.name;
  }
}

TEST(GridBlockAlignment, FailsWhenASeamLiesOutsideTheLayout) {
  GridBlockLayout layout = MisplacedLayout(3);
  EXPECT_FALSE(AlignGridBlocks(layout, 10, std::vector<BlockSeams>{{2, true, false}}));
  EXPECT_FALSE(AlignGridBlocks(layout, 10, std::vector<BlockSeams>{{7, true, false}}));
}

}  // namespace
}  // namespace quorvex::qcr
