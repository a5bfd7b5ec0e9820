#include "symbology/pdf417/column_boundaries.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::qcr {
namespace {

// Columns of `step` pixels from x = 20, each starting with a dark bar, over rows 10 to 49.
QVMatrix ColumnBoundariesColumns(int count, int step) {
  QVMatrix image(60, 40 + count * step, 230);
  for (int c = 0; c <= count; ++c) {
    for (int y = 10; y < 50; ++y) {
      for (int x = 0; x < step / 5; ++x) image.at(20 + c * step + x, y) = 20;
    }
  }
  return image;
}

ColumnSearchInput SearchOver(int count, float step) {
  ColumnSearchInput input;
  const float right = 20 + count * step;
  input.corners = {QVPointF{20, 10}, QVPointF{right, 10}, QVPointF{right, 49}, QVPointF{20, 49}};
  input.narrowestCodeword = input.widestCodeword = step;
  input.codewordWidth = step;
  return input;
}

// As earlier attempts saw both inner sides.
ColumnSearchInput BetweenSides(int count, float step) {
  ColumnSearchInput input = SearchOver(count, step);
  input.leftX = 20;
  input.rightX = 20 + count * step;
  return input;
}

TEST(PDF417ColumnBoundaries, SnapsEachStepToTheRiseIntoTheNextBar) {
  const QVMatrix image = ColumnBoundariesColumns(6, 40);
  ColumnSearchInput input = BetweenSides(6, 40);
  int widest = 0;
  const auto forward = FindColumnBoundaries(image, input, widest);
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->xs, (std::vector<int>{20, 60, 100, 140, 180, 220, 260}));
  EXPECT_TRUE(forward->strongEdges);
  EXPECT_EQ(widest, 40);
  // From the right side alone the walk goes backwards and ends with the same list.
  input.leftX = -1;
  const auto backward = FindColumnBoundaries(image, input, widest);
  ASSERT_TRUE(backward);
  EXPECT_EQ(backward->xs.back(), 260);
  EXPECT_TRUE(std::ranges::is_sorted(backward->xs));
}

TEST(PDF417ColumnBoundaries, StopsAtTheExpectedCountAndRefusesOnePixelModules) {
  const QVMatrix image = ColumnBoundariesColumns(8, 40);
  ColumnSearchInput input = SearchOver(8, 40);
  input.expectedColumns = 6;
  int widest = 0;
  const auto found = FindColumnBoundaries(image, input, widest);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->xs.size(), 7u);
  input.narrowestCodeword = input.widestCodeword = 17;
  EXPECT_FALSE(FindColumnBoundaries(image, input, widest));
  input.narrowestCodeword = input.widestCodeword = 17.5f;
  EXPECT_TRUE(FindColumnBoundaries(image, input, widest));
}

TEST(PDF417ColumnBoundaries, KeepsTheWindowCentreWithoutARiseAndRatesTheEdges) {
  // The fourth bar lies 6 pixels late, beyond the window of a tenth of a codeword: the expected place stands.
  QVMatrix late = ColumnBoundariesColumns(6, 40);
  for (int y = 10; y < 50; ++y) {
    for (int x = 140; x < 148; ++x) late.at(x, y) = 230;
    for (int x = 146; x < 154; ++x) late.at(x, y) = 20;
  }
  const ColumnSearchInput input = BetweenSides(6, 40);
  int widest = 0;
  const auto found = FindColumnBoundaries(late, input, widest);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->xs, (std::vector<int>{20, 60, 100, 140, 180, 220, 260}));

  // Edges count as strong when the darkness rises by more than 10 on average.
  for (const auto& [bar, strong] : {std::pair{200, true}, std::pair{222, false}}) {
    QVMatrix faint = ColumnBoundariesColumns(6, 40);
    for (int y = 0; y < faint.GetRows(); ++y) {
      for (int x = 0; x < faint.GetCols(); ++x) {
        if (faint.at(x, y) == 20) faint.at(x, y) = static_cast<std::uint8_t>(bar);
      }
    }
    const auto rated = FindColumnBoundaries(faint, input, widest);
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->strongEdges, strong) << bar;
  }

  // At most 65 boundaries.
  for (const auto& [columns, accepted] : {std::pair{64, true}, std::pair{65, false}}) {
    EXPECT_EQ(FindColumnBoundaries(ColumnBoundariesColumns(columns, 18), BetweenSides(columns, 18), widest).has_value(),
              accepted)
        << columns;
  }
}

}  // namespace
}  // namespace quorvex::qcr
