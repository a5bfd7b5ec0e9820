#include "symbology/pdf417/micro/column_structure.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quorvex::qcr {
namespace {

constexpr int kColumnStructureModule = 3;
constexpr int kLeft = 20;

// Columns of the given module widths from x = 20, each opening with a two-module bar, and the closing bar after the
// last; rows 10 to 49. The boundaries go to `xs`.
QVMatrix Layout(const std::vector<int>& modules, std::vector<int>& xs) {
  const int total = std::accumulate(modules.begin(), modules.end(), 0);
  QVMatrix image(60, 2 * kLeft + (total + 2) * kColumnStructureModule, 230);
  int x = kLeft;
  xs.clear();
  for (size_t c = 0; c <= modules.size(); ++c) {
    xs.push_back(x);
    for (int y = 10; y < 50; ++y) {
      for (int dx = 0; dx < 2 * kColumnStructureModule; ++dx) image.at(x + dx, y) = 20;
    }
    if (c < modules.size()) x += modules[c] * kColumnStructureModule;
  }
  return image;
}

QuadPointsF CornersOver(const std::vector<int>& xs) {
  const float l = static_cast<float>(xs.front());
  const float r = static_cast<float>(xs.back());
  return {QVPointF{l, 10}, QVPointF{r, 10}, QVPointF{r, 49}, QVPointF{l, 49}};
}

MicroColumnFacts FactsFor(float codeword) {
  MicroColumnFacts facts;
  facts.narrowestCodeword = facts.widestCodeword = facts.codewordWidth = codeword;
  return facts;
}

TEST(MicroPDF417ColumnStructure, WalksNarrowAddressColumnsFromEitherSide) {
  struct Case {
    std::vector<int> modules;
    bool compositeA;
    int centre;
  };
  const Case cases[] = {{{10, 17, 10, 17, 17, 10}, false, 2},  // three data columns
                        {{10, 17, 17, 10, 17, 17, 10}, false, 3},
                        {{17, 10, 17, 17, 10}, true, 1},  // CC-A: no left address column
                        {{10, 17, 17, 10}, false, -1}};
  for (const Case& c : cases) {
    std::vector<int> xs;
    const QVMatrix image = Layout(c.modules, xs);
    MicroColumnFacts facts = FactsFor(17 * kColumnStructureModule);
    facts.compositeA = c.compositeA;
    facts.leftSideFound = true;
    const int n = static_cast<int>(c.modules.size());
    int widest = 0;
    const auto forward = FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), facts, n, widest, {});
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->xs, xs);
    EXPECT_EQ(forward->centreColumn, c.centre);
    EXPECT_EQ(widest, 17 * kColumnStructureModule);
    facts.leftSideFound = false;
    facts.rightSideFound = true;
    const auto backward = FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), facts, n, widest, {});
    ASSERT_TRUE(backward);
    EXPECT_EQ(backward->xs, xs);
  }
}

// The walk runs to the end of its range, also past the eight boundaries of the widest symbol, so that a caller can
// refuse a structure that no symbol has.
TEST(MicroPDF417ColumnStructure, WalksOnPastTheBoundariesOfAnySymbol) {
  std::vector<int> xs;
  const QVMatrix image = Layout({10, 17, 17, 10, 17, 17, 10, 17, 17}, xs);
  MicroColumnFacts facts = FactsFor(17 * kColumnStructureModule);
  facts.leftSideFound = true;
  int widest = 0;
  const auto found = FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), facts, 7, widest, {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->xs, xs);
}

// Earlier attempts that saw the right side far outside the image leave the walk an end it never reaches: past the
// last column it ends where a boundary repeats. The deadline only stops a walk that would not end on its own.
TEST(MicroPDF417ColumnStructure, EndsAtTheImageEdgeWhenTheRangeReachesBeyondIt) {
  std::vector<int> xs;
  const QVMatrix image = Layout({10, 17, 10, 17, 17, 10}, xs);
  MicroColumnFacts facts = FactsFor(17 * kColumnStructureModule);
  facts.leftX = static_cast<float>(xs.front());
  facts.rightX = 5000;
  facts.attemptSides = 3;
  const QVTimeoutChecker deadline(2000);
  int widest = 0;
  const auto found = FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), facts, 6, widest, {nullptr, &deadline});
  ASSERT_TRUE(found);
  xs.push_back(image.GetCols() - 1);
  EXPECT_EQ(found->xs, xs);
}

TEST(MicroPDF417ColumnStructure, CountsColumnsFromTheWidthAndStopsWhereTheCountSays) {
  std::vector<int> xs;
  const QVMatrix image = Layout({10, 17, 10, 17, 17, 10, 17, 17}, xs);
  int widest = 0;
  // With a known count and no side seen the walk ends at its count, however far the symbol goes on.
  const auto known = FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), FactsFor(51), 4, widest, {});
  ASSERT_TRUE(known);
  EXPECT_EQ(known->xs.size(), 5u);
  EXPECT_EQ(known->centreColumn, -1);
  // Unknown counts from the area's width in codewords; five columns only ever come from a CC-A vote.
  for (const auto& [codewords, columns] : {std::pair{2.5f, 3}, {3.0f, 4}, {5.0f, 6}, {5.3f, 7}}) {
    const float right = kLeft + codewords * 51;
    const QuadPointsF corners{QVPointF{kLeft, 10}, QVPointF{right, 10}, QVPointF{right, 49}, QVPointF{kLeft, 49}};
    const auto found = FindMicroPDF417ColumnBoundaries(image, corners, FactsFor(51), -1, widest, {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->columnCount, columns) << codewords;
    EXPECT_LE(found->xs.size(), 8u);
  }
  // Codewords of 17 pixels are measured, narrower ones are not; narrower guards leave the attempts' width.
  EXPECT_TRUE(FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), FactsFor(17.0f), 4, widest, {}));
  EXPECT_FALSE(FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), FactsFor(16.9f), 4, widest, {}));
  MicroColumnFacts narrowGuards = FactsFor(16.9f);
  narrowGuards.codewordWidth = 51;
  EXPECT_TRUE(FindMicroPDF417ColumnBoundaries(image, CornersOver(xs), narrowGuards, 4, widest, {}));
}

// An area whose right side stops short of the closing bar: one column short and still more than half the widest
// column from the side, the walk takes one boundary more.
TEST(MicroPDF417ColumnStructure, TakesOneMoreBoundaryWhenOneColumnShortFarFromTheEnd) {
  std::vector<int> xs;
  const QVMatrix image = Layout({10, 16, 10}, xs);  // the data column a module narrow: the widest gap is 48
  for (const auto& [right, boundaries] : {std::pair{xs[2] + 24.5f, 4u}, {xs[2] + 23.5f, 3u}}) {
    MicroColumnFacts facts = FactsFor(17 * kColumnStructureModule);
    facts.leftSideFound = true;
    const QuadPointsF corners{QVPointF{kLeft, 10}, QVPointF{right, 10}, QVPointF{right, 49}, QVPointF{kLeft, 49}};
    int widest = 0;
    const auto found = FindMicroPDF417ColumnBoundaries(image, corners, facts, 3, widest, {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->xs, std::vector<int>(xs.begin(), xs.begin() + boundaries)) << right;
  }
}

TEST(MicroPDF417ColumnStructure, VotesFiveColumnsOnlyForCompositeA) {
  MicroColumnFacts facts = FactsFor(20);
  facts.attemptSides = 3;
  facts.leftX = 0;
  facts.rightX = 76;  // 3.8 codewords, and a half rounds to 4.3
  std::map<int, int> votes;
  EXPECT_EQ(VoteMicroPDF417ColumnCount(facts, votes, {5, 3}).columns, 6);
  facts.compositeA = true;
  EXPECT_EQ(VoteMicroPDF417ColumnCount(facts, votes, {6, 3}).columns, 5);
  // A data column vote far from the measured count is no vote.
  votes = {{7, 4}};
  EXPECT_EQ(VoteMicroPDF417ColumnCount(facts, votes, {6, 3}).columns, 5);
  EXPECT_EQ(VoteMicroPDF417ColumnCount(facts, votes, {1, 1}).columns, -1);
  facts.attemptSides = 1;
  EXPECT_EQ(VoteMicroPDF417ColumnCount(facts, votes, {6, 3}).columns, 6);
}

// The attempts' width measures 6 columns, the area's guards 5: the guards win only when nearer than the count.
TEST(MicroPDF417ColumnStructure, VotesTheGuardsCountOnlyWhenCloserThanTheAttempts) {
  MicroColumnFacts facts = FactsFor(20);
  facts.codewordWidth = 17;
  facts.attemptSides = 3;
  facts.leftX = 0;
  facts.rightX = 76;
  facts.compositeA = true;
  for (const auto& [entry, voted] : {std::pair{7, 7}, {4, 5}}) {
    std::map<int, int> votes;
    EXPECT_EQ(VoteMicroPDF417ColumnCount(facts, votes, {entry, entry - 2}).columns, voted) << entry;
  }
}

}  // namespace
}  // namespace quorvex::qcr
