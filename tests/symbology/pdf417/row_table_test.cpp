#include "symbology/pdf417/row_table.h"

#include <gtest/gtest.h>

namespace quorvex::qcr {
namespace {

// A band of `rows` rows of 10 pixels from y = `top`, each row a different pattern of bars, over x 0 to 67.
QVMatrix Rows(int top, int rows, int height = 120) {
  QVMatrix image(height, 68, 235);
  for (int r = 0; r < rows; ++r) {
    for (int y = top + 10 * r; y < top + 10 * (r + 1) && y < height; ++y) {
      for (int x = 0; x < 68; ++x) image.at(x, y) = ((x / 4 + r) % 3 == 0 || x / 4 % 4 == r % 4) ? 15 : 235;
    }
  }
  return image;
}

TEST(PDF417RowTable, FindsTheCodeEdgesOrTheBorder) {
  const std::vector<int> boundaries{0, 68};
  const QVMatrix image = Rows(30, 6);
  RowTable table(7, 1);
  ASSERT_TRUE(TraceColumnEnds(image, {35, 85, 10, 2}, boundaries, table, 0, column_end::kTop | column_end::kBottom));
  EXPECT_NEAR(table.at(0, 0).y, 30, 2);
  EXPECT_NEAR(table.at(6, 0).y, 90, 2);
  EXPECT_GT(table.at(0, 0).score, 0);

  const QVMatrix touching = Rows(0, 6);
  RowEntry entry{15, row_score::kUnrefined};
  ASSERT_TRUE(FindCodeEdgeRow(touching, entry, true, 2, 0, 68));
  EXPECT_EQ(entry.y, 0);
  EXPECT_EQ(entry.score, row_score::kAtBorder);

  // A start row that is mostly light tells nothing.
  RowEntry light{110, row_score::kUnrefined};
  ASSERT_TRUE(FindCodeEdgeRow(image, light, false, 2, 0, 68));
  EXPECT_EQ(light.y, -1);
  EXPECT_EQ(light.score, row_score::kGuessed);
  // Nor does one whose dark pixels are fewer than 4 of 17 modules' worth: 14 of 68 (16 needed).
  QVMatrix sparse = image;
  for (int x = 0; x < 14; ++x) sparse.at(4 * x + 1, 110) = 15;
  RowEntry few{110, row_score::kUnrefined};
  ASSERT_TRUE(FindCodeEdgeRow(sparse, few, false, 2, 0, 68));
  EXPECT_EQ(few.y, -1);
  EXPECT_EQ(few.score, row_score::kGuessed);
}

TEST(PDF417RowTable, RepairsWeakOuterEntriesFromStrongNeighboursButNotAtTheBorder) {
  RowTable table(3, 4);
  const int ys[] = {20, 40, 22, 23};
  const int scores[] = {50, 0, 50, row_score::kAtBorder};
  for (int c = 0; c < 4; ++c) table.at(0, c) = {ys[c], scores[c]};
  const std::vector<float> heights(4, 10.0f);
  RegulariseBoundaryRow(table, 0, heights, 30, 100);
  EXPECT_EQ(table.at(0, 1).y, 21);
  EXPECT_EQ(table.at(0, 3).y, 23);  // would be 22 if it were repaired

  // A score equal to the threshold is neither weak nor strong: it is not repaired, and it repairs nothing.
  RowTable even(3, 5);
  const int evenYs[] = {20, 40, 24, 22, 23};
  const int evenScores[] = {50, 0, 30, 50, row_score::kAtBorder};
  for (int c = 0; c < 5; ++c) even.at(0, c) = {evenYs[c], evenScores[c]};
  RegulariseBoundaryRow(even, 0, std::vector<float>(5, 20.0f), 30, 100);
  EXPECT_EQ(even.at(0, 1).y, 21);  // between columns 0 and 3; 22 between columns 0 and 2
  EXPECT_EQ(even.at(0, 2).y, 24);
  EXPECT_EQ(even.at(0, 2).score, 30);
}

TEST(PDF417RowTable, BringsAnOuterEntryOffByARowBackToTheSlopeOfItsNeighbours) {
  // A top row falling 3 pixels a column, its fourth column caught a whole row height low.
  RowTable table(3, 6);
  const int ys[] = {20, 23, 26, 49, 32, 35};
  for (int c = 0; c < 6; ++c) table.at(0, c) = {ys[c], 50};
  const std::vector<float> heights(6, 20.0f);
  RegulariseBoundaryRow(table, 0, heights, 0, 100);
  EXPECT_EQ(table.at(0, 3).y, 29);
  EXPECT_EQ(table.at(0, 3).score, row_score::kUnrefined);
  for (int c : {0, 1, 2, 4, 5}) {
    EXPECT_EQ(table.at(0, c).y, ys[c]);
    EXPECT_EQ(table.at(0, c).score, 50);
  }

  // Two levels held by as many columns: the lower bin is the common level.
  RowTable tied(3, 4);
  const int tiedYs[] = {20, 20, 40, 40};
  for (int c = 0; c < 4; ++c) tied.at(0, c) = {tiedYs[c], 50};
  RegulariseBoundaryRow(tied, 0, std::vector<float>(4, 20.0f), 0, 100);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(tied.at(0, c).y, 20) << c;
  EXPECT_EQ(tied.at(0, 3).score, row_score::kUnrefined);
}

// An inner boundary whose share of its column's row height strays 0.2 or more from the mean takes the share of its
// nearest fitting neighbours, interpolated between them; the first column never serves as a neighbour.
TEST(PDF417RowTable, AlignsAnInnerBoundaryWithItsNeighboursShares) {
  const struct {
    const char* name;
    std::vector<int> ys;  // row 1, under tops at 0 and row heights of 20
    std::vector<int> expected;
  } kCases[] = {
      {"between shares 1.0 and 1.2", {20, 20, 20, 30, 24, 24, 24, 24}, {20, 20, 20, 22, 24, 24, 24, 24}},
      {"the first column does not count", {21, 32, 24, 24, 24, 24, 24, 24}, {21, 24, 24, 24, 24, 24, 24, 24}},
      {"a share 0.22 from the mean", {20, 20, 20, 25, 20, 20, 20, 20}, {20, 20, 20, 20, 20, 20, 20, 20}},
  };
  for (const auto& c : kCases) {
    const int columns = static_cast<int>(c.ys.size());
    RowTable table(3, columns);
    for (int k = 0; k < columns; ++k) {
      table.at(0, k) = {0, 50};
      table.at(1, k) = {c.ys[k], 50};
      table.at(2, k) = {40, 50};
    }
    const std::vector<float> heights(columns, 20.0f);
    RegulariseBoundaryRow(table, 1, heights, 0, 100);
    std::vector<int> ys;
    for (int k = 0; k < columns; ++k) ys.push_back(table.at(1, k).y);
    EXPECT_EQ(ys, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvex::qcr
