#include "symbology/twod/deblur/grid_junctions.h"

#include <gtest/gtest.h>

#include <vector>

#include "symbology/twod/deblur/single_block_layout.h"

namespace quorvex::qcr {
namespace {

TEST(GridBlockLayout, ASingleBlockCoversEveryCell) {
  GridPositions positions;
  for (int i = 0; i <= 10; ++i) positions[GridAxis::Rows].push_back(3 * i);
  for (int i = 0; i <= 20; ++i) positions[GridAxis::Columns].push_back(3 * i);
  GridBlockLayout layout;
  layout.blocks.push_back(MakeRef<GridBlock>(positions));
  SetSingleBlock(layout, MakeRef<GridBlock>(positions));
  EXPECT_EQ(layout.moduleRows, 10);
  EXPECT_EQ(layout.moduleColumns, 20);
  ASSERT_EQ(layout.blocks.size(), 1u);
  ASSERT_EQ(layout.cells.size(), 200u);
  for (const std::vector<int>& cell : layout.cells) EXPECT_EQ(cell, std::vector<int>{0});
}

// A 2 x 2 junction grid: (10, 10) (50, 12) / (12, 52) (54, 50), each laid out 2 pixels further right.
std::vector<AlignmentPatternInfo> Junctions() {
  std::vector<AlignmentPatternInfo> junctions(4);
  const QVPoint kRefined[] = {{10, 10}, {50, 12}, {12, 52}, {54, 50}};
  for (int i = 0; i < 4; ++i) {
    junctions[i].refined = kRefined[i];
    junctions[i].laidOut = kRefined[i] + QVPoint{2, 0};
  }
  return junctions;
}

TEST(WarpBlock, TakesCornersBeyondTheGridFromTheGridLines) {
  const std::vector<AlignmentPatternInfo> junctions = Junctions();
  const std::vector<int> rowLines = {0, 30, 60}, columnLines = {1, 31, 61};
  // Beyond the top left: the corner comes from the first lines, and is laid out where it is observed.
  WarpBlock corner(-1, 0, -1, 0, false);
  corner.FillCorners(2, junctions, rowLines, columnLines, -1);
  EXPECT_EQ(corner.observed[0], (QVPoint{1, 0}));
  EXPECT_EQ(corner.observed[1], (QVPoint{10, 0}));
  EXPECT_EQ(corner.observed[2], (QVPoint{10, 10}));
  EXPECT_EQ(corner.observed[3], (QVPoint{1, 10}));
  EXPECT_EQ(corner.laidOut[0], (QVPoint{1, 0}));
  EXPECT_EQ(corner.laidOut[2], (QVPoint{12, 10}));
  // Beyond the bottom and the right.
  WarpBlock last(1, 2, 1, 2, false);
  last.FillCorners(2, junctions, rowLines, columnLines, 2);
  EXPECT_EQ(last.observed[0], (QVPoint{54, 50}));
  EXPECT_EQ(last.observed[1], (QVPoint{61, 50}));
  EXPECT_EQ(last.observed[2], (QVPoint{61, 60}));
  EXPECT_EQ(last.observed[3], (QVPoint{54, 60}));
  // Filled once.
  last.FillCorners(2, junctions, {}, {}, 2);
  EXPECT_EQ(last.observed[2], (QVPoint{61, 60}));

  WarpBlock interior(0, 1, 0, 1, true);
  interior.FillCorners(2, junctions, rowLines, columnLines, -1);
  const std::optional<Matrix3>& transform = interior.GetTransform();
  ASSERT_TRUE(transform);
  const QVPointF mapped = transform->Map(QVPointF{50, 12});
  EXPECT_NEAR(mapped.x, 52, 1e-3);
  EXPECT_NEAR(mapped.y, 12, 1e-3);
}

TEST(WarpBlock, HasNoTransformForADegenerateQuadrilateral) {
  std::vector<AlignmentPatternInfo> junctions = Junctions();
  for (AlignmentPatternInfo& junction : junctions) junction.refined = {5, 5};
  WarpBlock block(0, 1, 0, 1, true);
  block.FillCorners(2, junctions, {}, {}, -1);
  EXPECT_FALSE(block.GetTransform());
}

TEST(SubBlock, BoundsFollowWhichJunctionsWerePlaced) {
  std::vector<AlignmentPatternInfo> junctions = Junctions();
  SubBlock cell;
  cell.rectifiedCorners = {QVPoint{10, 10}, QVPoint{50, 12}, QVPoint{54, 50}, QVPoint{12, 52}};
  cell.junctions = {&junctions[0], &junctions[1], &junctions[3], &junctions[2]};
  // All placed: the larger coordinate on every side.
  EXPECT_EQ(cell.GetBounds(), (DeblurRect{.top = 12, .bottom = 52, .left = 12, .right = 54}));
  // None placed: the inner one, the smaller on the bottom and right.
  for (AlignmentPatternInfo& junction : junctions) junction.refined = kUnsetGridPoint;
  EXPECT_EQ(cell.GetBounds(), (DeblurRect{.top = 12, .bottom = 50, .left = 12, .right = 50}));
  // Only the second of a side placed: the first corner's coordinate, unless the first junction lies on x = 0.
  junctions[1].refined = {50, 12};
  EXPECT_EQ(cell.GetBounds().top, 10);
  junctions[0].refined = {0, 10};
  EXPECT_EQ(cell.GetBounds().top, 12);
  // Junctions found on x = 0 count as not placed here: with the top right one unplaced the top is that of neither
  // placed, and two of them at the bottom give the inner bound.
  junctions[1].refined = kUnsetGridPoint;
  EXPECT_EQ(cell.GetBounds().top, 12);
  junctions[3].refined = {0, 50};
  junctions[2].refined = {0, 52};
  EXPECT_EQ(cell.GetBounds().bottom, 50);
}

}  // namespace
}  // namespace quorvex::qcr
