/*
 * Runs the analysis helpers on small hand-made or seeded random input and compares their results
 * with numbers worked out by hand or with a slow, plain reference in the test itself. The two
 * reference models are AllCombinationsByCost, which queues each combination in full, and a map
 * from cell to ids that is filled alongside the spatial index. Several objects are stepped or
 * refilled within one test, so later expectations rest on the calls before them. The random
 * engines have fixed seeds, and their draws must stay in order for a failing trial or round to
 * mean the same input again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <random>

#include "platform/analysis/line_fit.h"
#include "platform/analysis/mark_index.h"
#include "platform/analysis/min_rect.h"
#include "platform/analysis/prior_iterators.h"
#include "platform/analysis/spatial_index.h"
#include "platform/analysis/statistical_indicator.h"

namespace quorvex {
namespace {

// The third value is 6, not the histogram's 4, because the second constructor argument of 1 adds a
// neighbour on each side: 1 + 4 + 1. The peaks come back highest first, so the ends at 0 and 11
// stand before position 6.
TEST(StatisticalIndicator, FindsPeaksAlsoAtTheEnds) {
  const std::vector histogram{9, 0, 0, 0, 0, 1, 4, 1, 0, 0, 0, 7};
  const auto peaks = QVStatisticalIndicator(histogram, 1).CalcPeaksSortedByValue();
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_EQ((std::array{peaks[0].position, peaks[1].position, peaks[2].position}), (std::array{0, 11, 6}));
  EXPECT_EQ(peaks[2].value, 6);
}

// A caller that takes only the highest peak relies on the minimum distance between peaks not moving it.
TEST(StatisticalIndicator, KeepsTheFirstHighestPeakAtAnyMinimumDistance) {
  // The value 8 stands at 3 and at 7, four bins apart. From a minimum distance of 5 on, the two
  // cannot both stay, and the one at 3 has to win. The distance 11 is more than any two of these
  // eleven bins can have.
  const std::vector histogram{0, 5, 0, 8, 0, 6, 0, 8, 0, 0, 3};
  for (const int minDistance : {1, 2, 3, 5, 11}) {
    const auto peaks = QVStatisticalIndicator(histogram, 0).CalcPeaks(minDistance);
    ASSERT_FALSE(peaks.empty());
    // max_element gives the first of equal values, so this also requires the peak at 3 to come
    // before the one at 7 when both are kept.
    const auto highest = std::ranges::max_element(peaks, std::less(), &QVStatisticalIndicator::Peak::value);
    EXPECT_EQ(highest->position, 3) << "minimum distance " << minDistance;
    EXPECT_EQ(highest->value, 8);
  }
}

TEST(StatisticalIndicator, SeparatesInkFromPaper) {
  std::vector<int> histogram(256);
  histogram[200] = 900;
  // With a single peak there is nothing to separate, and the dark and bright levels coincide.
  auto scale = QVStatisticalIndicator(histogram, 5).identifyCriticalGreyScale();
  EXPECT_EQ(scale.darkLevel, scale.brightLevel);

  histogram[40] = 300;
  scale = QVStatisticalIndicator(histogram, 5).identifyCriticalGreyScale();
  // Two peaks give one threshold halfway between them: (40 + 200) / 2 = 120.
  EXPECT_EQ(scale.thresholds, std::vector{120});

  // A third peak between the other two is reported as a middle one and raises the number of
  // thresholds from one to three.
  histogram[125] = 200;
  scale = QVStatisticalIndicator(histogram, 5).identifyCriticalGreyScale();
  EXPECT_TRUE(scale.hasMiddlePeak);
  EXPECT_EQ(scale.thresholds.size(), 3u);
}

TEST(StatisticalIndicator, TakesTheMedianAcrossTheEndOfTheCircle) {
  // On a circle of 180 the values 1 and 3 follow 179 as 181 and 183, so 177, 178, 179, 181, 183
  // have 179 in the middle. Sorted without regard to the circle, 1, 3, 90, 177, 178, 179 would put
  // the median at 90 or 177.
  EXPECT_EQ(QVStatisticalIndicator::CalcMedianOfLoopVec(std::vector{177, 3, 179, 90, 178, 1}, 180, 30), 179);
}

TEST(PriorIterators, ProposeEverythingOnceAndTheLikelyFirst) {
  // A step to the next candidate costs 1 / priority: 1 at the first position and 0.02 at the
  // second. Both steps at the second position together cost 0.04, so it runs through all its
  // candidates before the first one moves.
  QVDataPriorIterater iterator({{.values = {10, 11}, .priority = 1}, {.values = {20, 21, 22}, .priority = 50}});
  std::vector<std::vector<int>> order;
  // The first combination is ready before any update, hence do-while; an update returns false once
  // nothing is left.
  do order.push_back(iterator.GetCurAmbiguousWordsArray());
  while (iterator.UpdateCurAmbiguousWordsArray());
  EXPECT_EQ(order, (std::vector<std::vector<int>>{{10, 20}, {10, 21}, {10, 22}, {11, 20}, {11, 21}, {11, 22}}));

  QVDataPriorSelector selector;
  selector.Init(3);
  // The selector works the other way round: it needs an update before the first read, and the
  // update returns true when it is exhausted. Three positions give 2^3 - 1 = 7 non-empty sets, the
  // smaller ones first.
  order.clear();
  while (!selector.UpdateFixedIndex()) order.push_back(selector.GetFixedIndexes());
  EXPECT_EQ(order, (std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}}));
  EXPECT_TRUE(selector.IsExhausted());
}

// Every combination queued at once, in full: the order that the iterator must keep while it queues few of them.
std::vector<std::vector<int>> AllCombinationsByCost(const std::vector<AmbiguousIndexValuesInfo>& positions) {
  // A combination waiting in the queue: ranks holds the candidate chosen at each position, and
  // serial counts the entries in the order they were found.
  struct Entry {
    double cost;
    int serial;
    int lastChanged;
    std::vector<int> ranks;
    // priority_queue hands out its greatest entry, so the comparison is reversed: the lowest cost
    // comes out first and, at equal cost, the entry found earliest.
    bool operator<(const Entry& o) const { return cost != o.cost ? cost > o.cost : serial > o.serial; }
  };
  std::priority_queue<Entry> queue;
  int serial = 0;
  std::vector<std::vector<int>> order;
  Entry current{0, 0, 0, std::vector<int>(positions.size())};
  while (true) {
    std::vector<int> words;
    // Each position needs at least one candidate, since rank 0 is read without a check.
    for (size_t i = 0; i < positions.size(); ++i) words.push_back(positions[i].values[current.ranks[i]]);
    order.push_back(words);
    // Only positions from the last changed one onwards may advance, so that each combination is
    // queued once. Ranks {1, 1} come from {1, 0} by moving position 1; {0, 1} may no longer move
    // position 0 and does not make them again.
    for (int i = current.lastChanged; i < static_cast<int>(positions.size()); ++i) {
      if (current.ranks[i] + 1 >= static_cast<int>(positions[i].values.size())) continue;
      Entry next = current;
      // The max keeps a priority of zero or less from dividing by zero or lowering the cost; such
      // a position costs 1 a step, like priority 1.
      next.cost += 1.0 / std::max(positions[i].priority, 1);
      next.serial = ++serial;
      next.lastChanged = i;
      ++next.ranks[i];
      queue.push(next);
    }
    // The test for an empty queue has to follow the expansion, because the starting combination is
    // never queued itself.
    if (queue.empty()) return order;
    current = queue.top();
    queue.pop();
  }
}

TEST(PriorIterators, KeepTheOrderOfCostAndDiscoveryWithMixedWeights) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<AmbiguousIndexValuesInfo> positions(1 + random() % 5);
    for (size_t i = 0; i < positions.size(); ++i) {
      const int candidates = 1 + static_cast<int>(random() % 3);
      // The word tells its position and rank: 21 is the second candidate of position 2. A mismatch
      // in the order can be read directly from the output.
      for (int v = 0; v < candidates; ++v) positions[i].values.push_back(v + 10 * static_cast<int>(i));
      // In even trials all steps cost the same, so the order of discovery settles many ties. In
      // odd trials priorities run from 1 to 4, and ties arise between unlike steps too: two of
      // priority 2 cost as much as one of priority 1.
      positions[i].priority = trial % 2 == 0 ? 10 : 1 + static_cast<int>(random() % 4);
    }
    QVDataPriorIterater iterator(positions);
    std::vector<std::vector<int>> order;
    do order.push_back(iterator.GetCurAmbiguousWordsArray());
    while (iterator.UpdateCurAmbiguousWordsArray());
    EXPECT_EQ(order, AllCombinationsByCost(positions)) << "trial " << trial;
  }
}

TEST(Fits, LineSpansTheImageAndRectangleKeepsItsAngleRange) {
  const std::vector<QVPoint> points{{30, 40}, {20, 30}, {10, 20}};
  // The points lie on y = x + 10. In an image 100 wide and 60 high that line leaves at y = 59,
  // where x = 49, and at x = 0, where y = 10. The result runs from the first point towards the
  // last, so the end with the larger x comes first.
  EXPECT_EQ(QVLineSegmentAlgorithm::FitLine(points, 100, 60), QV_LineSegmentEnhanced({49, 59}, {0, 10}));
  // Without an image size the segment ends at the first and last points.
  EXPECT_EQ(QVLineSegmentAlgorithm::FitLine(points), QV_LineSegmentEnhanced({30, 40}, {10, 20}));
  // Three equal points give no direction, and the result converts to false.
  EXPECT_FALSE(QVLineSegmentAlgorithm::FitLine(std::vector<QVPoint>(3, {5, 5})));

  const QVRotatedRect rect = QVContour::QVMinRect(std::vector<QVPoint>{{0, 0}, {40, 0}, {40, 10}, {0, 10}});
  // Angle 0 with width 40 would describe the same box; the angle must be -90 here, and the width
  // is then the short side of 10.
  EXPECT_FLOAT_EQ(rect.angle, -90);
  EXPECT_FLOAT_EQ(rect.width, 10);
  EXPECT_EQ(RoundPoint(rect.Corners()[0]), QVPoint(40, 10));
}

// The box's extremes are those of the points, whichever their count; a zero extreme has the sign of the first point
// that gives it.
TEST(Fits, AxisBoxHoldsItsPointsAndTakesTheSignOfAZeroFromTheFirstPoint) {
  std::mt19937 random(11);
  const Axis slanted{.origin = {12.3f, -4.5f}, .direction = {0.6f, 0.8f}};
  for (const int count : {1, 7, 8, 13, 37}) {
    std::vector<QVPoint> points(count);
    // The cast to int comes before the subtraction; in unsigned arithmetic the negative x values
    // would wrap round.
    for (QVPoint& point : points) point = {static_cast<int>(random() % 200) - 60, static_cast<int>(random() % 90)};
    const AxisBox box(slanted, points);
    const auto along = [&](QVPoint p) { return slanted.Along(ToFloat(p)); };
    const auto across = [&](QVPoint p) { return slanted.Across(ToFloat(p)); };
    // The comparison is exact, so the box has to reach the same float as Along and Across give for
    // a single point.
    EXPECT_EQ(box.minAlong, along(std::ranges::min(points, {}, along))) << count;
    EXPECT_EQ(box.maxAlong, along(std::ranges::max(points, {}, along))) << count;
    EXPECT_EQ(box.minAcross, across(std::ranges::min(points, {}, across))) << count;
    EXPECT_EQ(box.maxAcross, across(std::ranges::max(points, {}, across))) << count;
  }
  // Against the x axis, points to the right lie at -0 across it, points to the left at +0; a point above or below it
  // comes first, so that the zeros make one extreme.
  const Axis backwards{.origin = {0, 0}, .direction = {-1, 0}};
  for (const int side : {-1, 1}) {
    for (const int first : {-5, 5}) {
      std::vector<QVPoint> points{{2, side}, {first, 0}};
      // Multiples of three go to the left and the others to the right, so zeros of both signs
      // follow the one at first.
      for (int x = 1; x <= 11; ++x) points.emplace_back(x % 3 == 0 ? -x : x, 0);
      const AxisBox box(backwards, points);
      // The point at y = side must be the other extreme, which leaves the zeros to form the
      // minimum for side -1 and the maximum for side 1.
      const float zero = side < 0 ? box.minAcross : box.maxAcross;
      EXPECT_EQ(zero, 0) << side << ", " << first;
      // EXPECT_EQ takes -0 and +0 as equal, so only the sign bit tells which zero was kept.
      EXPECT_EQ(std::signbit(zero), first > 0) << side << ", " << first;
    }
  }
}

TEST(MarkIndex, JoinsMarksSpacedWiderThanACellInTheCellsOfTheNextLevel) {
  // Marks 40 pixels apart in cells of 32 leave every fifth column and row of cells empty.
  QVSpatialIndexOfMarkMatrix index(400, 400, 5);
  // The columns 20, 60, 100, 140, 180, 220 fall into cells 0, 1, 3, 4, 5, 6 of 32 pixels, with
  // cell 2 empty. In cells of 64 they fall into 0, 0, 1, 2, 2, 3, without a gap.
  std::vector<QVPoint> centres;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) centres.push_back({20 + 40 * x, 20 + 40 * y});
  index.InsertSelectedContourSetIntoSpatialIndex(centres);
  MarkIndexBlock block;
  ASSERT_EQ(index.GetMaxScoreNeededNum(20, block), 36);
  EXPECT_EQ(block.level, 1);
  EXPECT_EQ(block.firstRow, 0);
  EXPECT_EQ(block.firstColumn, 0);
  EXPECT_EQ(block.lastRow, 220 >> 6);
  EXPECT_EQ(block.lastColumn, 220 >> 6);
  // Marks of neighbouring cells make a block of the finest level, unless the search starts at a coarser one.
  index.InsertSelectedContourSetIntoSpatialIndex({{10, 10}, {40, 10}, {10, 40}, {40, 40}});
  // Inserting replaces the earlier marks: of the 36 none is counted here, and asking for 5 below
  // finds too few and gives -1.
  ASSERT_EQ(index.GetMaxScoreNeededNum(4, block), 4);
  EXPECT_EQ(block.level, 0);
  EXPECT_EQ(block.lastColumn, 1);
  ASSERT_EQ(index.GetMaxScoreNeededNum(4, block, 1), 4);
  EXPECT_EQ(block.level, 1);
  EXPECT_EQ(block.lastColumn, 0);
  EXPECT_EQ(index.GetMaxScoreNeededNum(5, block), -1);
  // A block of level 1 covers twice its cells each way at level 0, up to the last cell of the grid (13 x 13 here).
  const MarkIndexBlock cells =
      index.AtLevelZero({.firstRow = 1, .lastRow = 6, .firstColumn = 0, .lastColumn = 2, .level = 1});
  EXPECT_EQ(cells.level, 0);
  EXPECT_EQ(cells.firstRow, 2);
  // Row 6 of level 1 covers rows 12 and 13 at level 0, but 400 pixels make only 13 rows of 32, the
  // last being 12. Column 2 covers 4 and 5, which both exist.
  EXPECT_EQ(cells.lastRow, 12);
  EXPECT_EQ(cells.firstColumn, 0);
  EXPECT_EQ(cells.lastColumn, 5);
}

TEST(PolygonIndex, OffersTheSmallestCellThatIsStillFull) {
  QVSpatialIndexOfPolygons index(100, 100);
  // The three points share one cell of 16 pixels, (2, 0), so a block of the finest level already
  // holds three.
  for (int i = 0; i < 3; ++i) index.InsertCentralPointOfPolygonsToSpatialIndex({33 + i, 3}, i);
  index.InsertCentralPointOfPolygonsToSpatialIndex({50, 20}, 3);
  EXPECT_EQ(index.GetMinBlockWithGivenNumOfPolygons(3)->level, 0);

  // Erasing takes one off the count at that point but leaves the ids listed. The cell now counts
  // two, and only the 32-pixel cell that also holds (50, 20) reaches three; its id list still has
  // all four.
  index.EraseGivenPolygonsCountInfo({33, 3});
  const auto block = index.GetMinBlockWithGivenNumOfPolygons(3);
  EXPECT_EQ(block->level, 1);
  EXPECT_EQ(index.GetPolygonIndexSetInBlock(*block), (std::vector{0, 1, 2, 3}));
  // An excluded block is not offered again, so the search moves on to the next coarser level. Four
  // are found nowhere, as one of the four points was erased.
  index.ExcludeBlock(*block);
  EXPECT_EQ(index.GetMinBlockWithGivenNumOfPolygons(3)->level, 2);
  EXPECT_FALSE(index.GetMinBlockWithGivenNumOfPolygons(4));
}

// Batches and single points, added in turns and after a clearing, are listed per cell in the order they came.
TEST(PolygonIndex, KeepsEachCellsIdsInOrderAcrossBatchesSinglesAndClearing) {
  QVSpatialIndexOfPolygons index(200, 300);
  std::map<std::pair<int, int>, std::vector<int>> expected;
  std::mt19937 random(2499);
  // Points may lie up to 20 pixels outside the 300 x 200 image, and a batch may be empty.
  std::uniform_int_distribution<int> x(-20, 320), y(-20, 220), batchSize(0, 40);
  int id = 0;
  const auto file = [&](QVPoint point, int number) {
    // A point outside belongs to the nearest border cell: x = 320 is clamped to 299 and falls into
    // column 299 >> 4 = 18.
    const QVPoint cell{std::clamp(point.x, 0, 299) >> 4, std::clamp(point.y, 0, 199) >> 4};
    expected[{cell.x, cell.y}].push_back(number);
  };
  for (int round = 0; round < 30; ++round) {
    if (round == 20) {
      // The ids go on counting after the clearing, so an id left over from before it would stand
      // out in a cell.
      index.ClearSpatialIndex();
      expected.clear();
    }
    std::vector<QVPoint> points;
    std::vector<int> ids;
    for (int i = batchSize(random); i > 0; --i) {
      points.emplace_back(x(random), y(random));
      ids.push_back(id++);
      file(points.back(), ids.back());
    }
    index.InsertCentralPoints(points, ids);
    for (int i = batchSize(random) / 4; i > 0; --i) {
      const QVPoint point(x(random), y(random));
      index.InsertCentralPointOfPolygonsToSpatialIndex(point, id);
      file(point, id++);
    }
    // All cells are checked after each round, the empty ones too: 200 / 16 and 300 / 16 rounded up
    // make 13 rows and 19 columns.
    for (int row = 0; row < 13; ++row) {
      for (int column = 0; column < 19; ++column) {
        const std::span<const int> listed = index.IdsInCell({column, row});
        const auto found = expected.find({column, row});
        ASSERT_EQ(std::vector(listed.begin(), listed.end()),
                  found == expected.end() ? std::vector<int>() : found->second)
            << "round " << round << " cell " << column << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
