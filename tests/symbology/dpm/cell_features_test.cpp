/*
 * Checks CalcCellFeatures one feature at a time: each table row pairs an edit of a plain cell with
 * the feature to read and the value expected. A row starts from a fresh PlainCell(), applies its
 * edit, runs the calculation and compares one entry, so rows share no state. The edits write the
 * cell's statistics directly, many as a sum and a count.
 */
#include "symbology/dpm/cell_features.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvex::qcr::dpm {
namespace {

// A cell of ten pixels of grey 10, 20, ..., 100 whose blocks are all alike and which holds no mark pixels; each case
// changes the statistics its feature reads.
GridCell PlainCell() {
  GridCell cell;
  cell.corners = {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
  for (int i = 1; i <= 10; ++i) cell.pixels.push_back({{10 + i, 15}, static_cast<std::uint8_t>(10 * i)});
  cell.blockMeans.fill(200);
  return cell;
}

// Blocks run row by row in a 3 x 3 layout: odd indices are the edges, the other even ones the
// corners. Index 4, the centre, is left as it was.
void SetOuterBlocks(GridCell& cell, float edge, float corner) {
  for (const int i : {1, 3, 5, 7}) cell.blockMeans[i] = edge;
  for (const int i : {0, 2, 6, 8}) cell.blockMeans[i] = corner;
}

TEST(DpmCellFeatures, ReduceTheCellStatisticsToFifteenNumbers) {
  using enum CellFeature;
  const struct Case {
    const char* name;
    std::function<void(GridCell&)> change;
    CellFeature feature;
    float value;
  } kCases[] = {
      {"mean of all pixels", [](GridCell&) {}, MeanGrey, 55},
      {"ten pixels: one from each end", [](GridCell&) {}, Spread, 90},
      {"ten pixels: the darkest one", [](GridCell&) {}, DarkestMean, 10},
      {"five pixels: still one from each end", [](GridCell& c) { c.pixels.resize(5); }, Spread, 40},
      {"twenty pixels: three from each end",
       [](GridCell& c) {
         c.pixels.clear();
         // Greys 5 to 100: the three brightest average 95 and the three darkest 10, hence 85.
         for (int i = 1; i <= 20; ++i) c.pixels.push_back({{i, 0}, static_cast<std::uint8_t>(5 * i)});
       },
       Spread, 85},
      {"twenty pixels: the darkest three",
       [](GridCell& c) {
         c.pixels.clear();
         for (int i = 1; i <= 20; ++i) c.pixels.push_back({{i, 0}, static_cast<std::uint8_t>(5 * i)});
       },
       DarkestMean, 10},
      {"core less ring",
       [](GridCell& c) {
         // The core averages 60 and the ring 400 / 10 = 40.
         c.corePixels = {{{15, 15}, 50}, {{16, 15}, 70}};
         c.ring = {400, 10};
       },
       CoreLessRing, 20},
      {"no bottom half: the top mean",
       [](GridCell& c) {
         // The bottom has no pixels and counts as 0 here, unlike an empty quadrant, which counts
         // as -1.
         c.top = {300, 3};
       },
       TopLessBottom, 100},
      {"left less right",
       [](GridCell& c) {
         c.left = {200, 2};
         c.right = {90, 3};
       },
       LeftLessRight, 70},
      {"dot contrast as measured", [](GridCell& c) { c.darkContrast = 33; }, DotContrast, 33},
      {"spot contrast as measured", [](GridCell& c) { c.brightContrast = 12; }, SpotContrast, 12},
      {"even blocks all round", [](GridCell&) {}, EvenBlocks, 180},
      {"a dark dot within brighter blocks", [](GridCell& c) { c.blockMeans[4] = 100; }, EvenBlocks, 0},
      {"blocks just 10 brighter count as not even", [](GridCell& c) { c.blockMeans[4] = 190; }, EvenBlocks, 0},
      {"even edge blocks count 1 each",
       [](GridCell& c) {
         c.blockMeans[4] = 100;
         SetOuterBlocks(c, 105, 200);
       },
       EvenBlocks, 120},
      {"even corner blocks count a half each",
       [](GridCell& c) {
         c.blockMeans[4] = 100;
         // Corners 9 above the centre are still even; four halves at 30 a block give 60.
         SetOuterBlocks(c, 200, 109);
       },
       EvenBlocks, 60},
      {"twice the spread of the outer blocks", [](GridCell& c) { SetOuterBlocks(c, 190, 210); }, BlockSpread, 20},
      {"an empty quadrant counts -1",
       [](GridCell& c) {
         // The top left quadrant stays empty, so -1 less 200 / 4 gives -51.
         c.quadrants[static_cast<int>(Quadrant::BottomRight)] = {200, 4};
       },
       FallingDiagonal, -51},
      {"rising diagonal",
       [](GridCell& c) {
         c.quadrants[static_cast<int>(Quadrant::TopRight)] = {90, 3};
         c.quadrants[static_cast<int>(Quadrant::BottomLeft)] = {40, 2};
       },
       RisingDiagonal, 10},
      {"mark count", [](GridCell& c) { c.markCount = 17; }, MarkCount, 17},
      {"five marks have no shape",
       [](GridCell& c) {
         c.markCount = 5;
         c.markEdgeCount = 5;
       },
       MarkRoundness, 0},
      {"six marks have one",
       [](GridCell& c) {
         // The value is 100 times the edge count over the circumference of a disc of equal area:
         // 600 / (2 * sqrt(6 * pi)) = 69.10.
         c.markCount = 6;
         c.markEdgeCount = 6;
       },
       MarkRoundness, 69.10f},
      {"a hundred marks, 36 on the edge",
       [](GridCell& c) {
         c.markCount = 100;
         c.markEdgeCount = 36;
       },
       MarkRoundness, 101.55f},
      {"no mark centroid", [](GridCell&) {}, MarkOffset, -1},
      {"mark centroid off the corners' mean",
       [](GridCell& c) {
         // The corners average (15, 15); the distance sqrt(2 * 2 + 1 * 1) is scaled by 100.
         c.markCentroid = {13, 14};
       },
       MarkOffset, 223.61f},
  };
  for (const Case& c : kCases) {
    GridCell cell = PlainCell();
    c.change(cell);
    CalcCellFeatures(cell);
    // Stops the test before a short list is indexed below.
    ASSERT_EQ(cell.features.size(), 15u);
    EXPECT_EQ(cell.features[static_cast<int>(c.feature)].id, static_cast<int>(c.feature));
    // The tolerance covers expected values rounded to two decimals.
    EXPECT_NEAR(cell.Feature(static_cast<int>(c.feature)), c.value, 0.01) << c.name;
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
