#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "quorvex/barcode_format.h"
#include "symbology/twod/deblur/grid_block.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<int> Lines(int first, int step, int count) {
  std::vector<int> lines;
  for (int i = 0; i < count; ++i) lines.push_back(first + i * step);
  return lines;
}

TEST(GridBlocks, FillUniformGridPositionsNeedsPositiveSteps) {
  GridPositions positions;
  EXPECT_TRUE(FillUniformGridPositions(positions, {0, 20, 0, 10}, {{10, 10}}));
  EXPECT_THAT(positions[GridAxis::Rows], ElementsAre(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20));
  // Steps of one pixel reach one line past the edge.
  EXPECT_EQ(positions[GridAxis::Columns].size(), 12u);

  GridPositions flat;
  EXPECT_FALSE(FillUniformGridPositions(flat, {0, 20, 5, 5}, {{10, 10}}));
  EXPECT_EQ(flat[GridAxis::Rows].size(), 11u);  // the rows were laid before the columns failed
  EXPECT_THAT(flat[GridAxis::Columns], IsEmpty());
  for (const auto& refused : {DeblurRect{20, 0, 0, 10}, DeblurRect{0, 20, 0, 10}}) {
    GridPositions none;
    const AxisPair<int> counts = refused.top > refused.bottom ? AxisPair<int>{{10, 10}} : AxisPair<int>{{-10, 10}};
    EXPECT_FALSE(FillUniformGridPositions(none, refused, counts));
    EXPECT_THAT(none[GridAxis::Rows], IsEmpty());
  }
}

// Reference points vote for the block's place in the whole grid.
TEST(GridBlocks, LocateTheBlockByItsReferencePoints) {
  GridBlock block(GridPositions{{Lines(100, 10, 6), Lines(200, 10, 6)}});
  const std::vector<QVPoint> points{{215, 115}, {235, 125}, {212, 142}, {200, 100}};
  const std::vector<ModuleCoord> modules{{7, 4}, {8, 6}, {9, 4}, {0, 0}};
  const GridBlock::Location found = block.LocateInModuleGrid(points, modules, BF_QR_CODE, false);
  EXPECT_FALSE(found.rowOffsetMissing);
  EXPECT_FALSE(found.columnOffsetMissing);
  EXPECT_EQ(block.rowOffset, 6);
  EXPECT_EQ(block.columnOffset, 3);

  // One vote each for row offsets 6 and 5: the first to appear wins.
  for (const bool reversed : {false, true}) {
    GridBlock tied(GridPositions{{Lines(100, 10, 6), Lines(200, 10, 6)}});
    std::vector<QVPoint> two{points[0], points[2]};
    std::vector<ModuleCoord> twoModules{modules[0], modules[2]};
    if (reversed) {
      std::ranges::reverse(two);
      std::ranges::reverse(twoModules);
    }
    tied.LocateInModuleGrid(two, twoModules, BF_QR_CODE, false);
    EXPECT_EQ(tied.rowOffset, reversed ? 5 : 6);
  }

  GridBlock lonely(GridPositions{{Lines(100, 10, 6), Lines(200, 10, 6)}});
  lonely.rowOffset = 99;
  const GridBlock::Location missing =
      lonely.LocateInModuleGrid(std::vector<QVPoint>{{100, 100}}, std::vector<ModuleCoord>{{0, 0}}, BF_QR_CODE, false);
  EXPECT_TRUE(missing.rowOffsetMissing && missing.columnOffsetMissing);
  EXPECT_EQ(lonely.rowOffset, 99);
  GridBlock single(GridPositions{{std::vector<int>{100}, Lines(200, 10, 6)}});
  EXPECT_TRUE(single.LocateInModuleGrid(points, modules, BF_QR_CODE, false).rowOffsetMissing);
}

// A module holds its first line and not its last. A point nearer the first row line is searched forward: on that line
// it lies in module row 0, above it in none. Nearer the last line it is searched backward: on that line or below it
// lies in none, a pixel above it in the last module row. The column, 225 between lines 220 and 230, is module 2.
TEST(GridBlocks, APointOnTheFirstLineCountsAndOnTheLastDoesNot) {
  const struct {
    int y;
    bool found;
    int rowOffset;
  } kCases[] = {{100, true, 7}, {99, false, -1}, {105, true, 7}, {149, true, 3}, {150, false, -1}, {151, false, -1}};
  for (const auto& c : kCases) {
    GridBlock block(GridPositions{{Lines(100, 10, 6), Lines(200, 10, 6)}});
    block.rowOffset = block.columnOffset = -1;
    const GridBlock::Location location =
        block.LocateInModuleGrid(std::vector<QVPoint>{{225, c.y}}, std::vector<ModuleCoord>{{7, 5}}, BF_QR_CODE, false);
    EXPECT_EQ(location.rowOffsetMissing, !c.found) << c.y;
    EXPECT_EQ(location.columnOffsetMissing, !c.found) << c.y;
    EXPECT_EQ(block.rowOffset, c.rowOffset) << c.y;
    EXPECT_EQ(block.columnOffset, c.found ? 3 : -1) << c.y;
  }
}

// A DataMatrix reference point, two pixels above a line, is moved a third of a module up and right into the module
// that it stands for, and its module row is taken one less.
TEST(GridBlocks, DataMatrixCornersAreMovedIntoTheirModules) {
  const std::vector<QVPoint> points{{36, 16}};
  const std::vector<ModuleCoord> modules{{5, 5}};
  for (const auto& [format, noNudge, rowOffset] :
       {std::tuple{BF_DATAMATRIX, false, 3}, std::tuple{BF_DATAMATRIX, true, 4}, std::tuple{BF_QR_CODE, false, 4}}) {
    GridBlock block(GridPositions{{Lines(0, 9, 11), Lines(0, 9, 11)}});
    block.LocateInModuleGrid(points, modules, format, noNudge);
    EXPECT_EQ(block.rowOffset, rowOffset);
    EXPECT_EQ(block.columnOffset, 1);
  }
  // A third of these 9-pixel modules is 3 pixels: a point 3 pixels below line 18 is moved onto it, into module row 2.
  GridBlock block(GridPositions{{Lines(0, 9, 11), Lines(0, 9, 11)}});
  block.LocateInModuleGrid(std::vector<QVPoint>{{36, 21}}, modules, BF_DATAMATRIX, false);
  EXPECT_EQ(block.rowOffset, 2);
}

// Each place in the list moves a DataMatrix point its own way, a third of a module: the point in the middle of a
// module column lands in the column before it or stays, and the module it stands for follows its place.
TEST(GridBlocks, DataMatrixPointsAreMovedByTheirPlaceInTheList) {
  const std::pair<int, int> kOffsets[] = {{2, 1}, {2, 0}, {3, 0}, {3, 1}, {3, 0}, {3, 0}};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // The points before it lie outside the lines and do not vote.
    std::vector<QVPoint> points(k, QVPoint{-100, -100});
    points.push_back({40, 21});
    const std::vector<ModuleCoord> modules(k + 1, ModuleCoord{5, 5});
    GridBlock block(GridPositions{{Lines(0, 9, 11), Lines(0, 9, 11)}});
    block.LocateInModuleGrid(points, modules, BF_DATAMATRIX, false);
    EXPECT_EQ(std::pair(block.rowOffset, block.columnOffset), kOffsets[k]);
  }
}

TEST(GridBlocks, LayoutCellsKeepTheirFirstBlock) {
  GridBlockLayout layout;
  layout.moduleRows = 4;
  layout.moduleColumns = 4;
  layout.AddBlock(MakeRef<GridBlock>(GridPositions{{Lines(0, 10, 5), Lines(0, 10, 5)}}));
  auto patch = MakeRef<GridBlock>(GridPositions{{Lines(0, 10, 3), Lines(0, 10, 3)}});
  patch->rowOffset = 1;
  patch->columnOffset = 1;
  layout.AddBlock(patch);
  auto third = MakeRef<GridBlock>(GridPositions{{Lines(0, 10, 3), Lines(0, 10, 3)}});
  third->rowOffset = 2;
  third->columnOffset = 2;
  layout.AddBlock(third);
  EXPECT_THAT(layout.Cell(2, 2), ElementsAre(0, 2, 1));
  EXPECT_THAT(layout.Cell(3, 3), ElementsAre(0, 2));
  EXPECT_EQ(third->clipped, (GridBlock::ClippedRange{0, 2, 0, 2}));

  layout.ShiftBlock(0, 1, 1);  // the root never moves
  EXPECT_THAT(layout.Cell(0, 0), ElementsAre(0));
  // Moving the patch down by one takes it off the module row that leaves its own range.
  layout.ShiftBlock(1, 1, 0);
  EXPECT_EQ(patch->rowOffset, 2);
  EXPECT_THAT(layout.Cell(1, 1), ElementsAre(0));
  EXPECT_THAT(layout.Cell(2, 1), ElementsAre(0, 1));
  EXPECT_EQ(patch->clipped, (GridBlock::ClippedRange{0, 1, 0, 2}));

  GridBlockLayout alone;
  alone.moduleRows = alone.moduleColumns = 2;
  alone.AddBlock(MakeRef<GridBlock>(GridPositions{{Lines(0, 10, 3), Lines(0, 10, 3)}}));
  auto only = MakeRef<GridBlock>(GridPositions{{Lines(0, 10, 2), Lines(0, 10, 2)}});
  alone.AddBlock(only);
  alone.Cell(1, 1) = {1};  // a cell whose only block is this one
  only->rowOffset = 1;
  only->columnOffset = 1;
  only->clipped = {0, 1, 0, 1};
  alone.ShiftBlock(1, 5, 5);
  EXPECT_THAT(alone.Cell(1, 1), ElementsAre(1));

  // A layout with no modules yet covers no cell, and the block's range is clipped to nothing all the same.
  GridBlockLayout empty;
  auto early = MakeRef<GridBlock>(GridPositions{{Lines(0, 10, 3), Lines(0, 10, 3)}});
  early->rowOffset = 1;
  early->clipped = {9, 9, 9, 9};
  empty.AddBlock(early);
  EXPECT_THAT(empty.cells, IsEmpty());
  EXPECT_EQ(early->clipped, (GridBlock::ClippedRange{0, -2, 0, -1}));
}

}  // namespace
}  // namespace quorvex::qcr
