#include "symbology/dpm/solid_sides.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/dotted_marks.h"

namespace quorvex::qcr::dpm {
namespace {

TEST(DpmSolidSides, CompletesGivenLists) {
  const QVMatrix grey(10, 10, 128);
  const std::array<QV_LineSegmentEnhanced, 4> edges{};
  const struct Case {
    QuadSideLists given;
    std::vector<int> solid;
    std::vector<int> other;
  } kCases[] = {
      {{{1}, {2}}, {1, 0}, {2, 3}},
      {{{1}, {0}}, {1, 2}, {0, 3}},
      {{{2, 3}, {}}, {2, 3}, {0, 1}},
      {{{}, {0, 1}}, {2, 3}, {0, 1}},
  };
  for (const Case& c : kCases) {
    const QuadSideLists sides = ChooseSolidSides(edges, grey, 4, 10, c.given);
    EXPECT_EQ(sides.solid, c.solid);
    EXPECT_EQ(sides.other, c.other);
  }
}

TEST(DpmSolidSides, FindsTheFinderOfADottedDataMatrixInEveryTurn) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "solid L"});
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    const test::Picture picture = test::DrawDots(test::TurnedModules(modules, turns), {.dotShare = 0.8f});
    const QuadPoints& c = picture.corners;
    std::array<QV_LineSegmentEnhanced, 4> edges;
    for (int k = 0; k < 4; ++k) edges[k] = {c[k], c[(k + 1) % 4]};
    QuadSideLists sides = ChooseSolidSides(edges, picture.gray, 10, 20, {});
    std::ranges::sort(sides.solid);
    // Upright the L runs along the bottom and the left; each quarter turn moves it one side on.
    std::vector<int> expected{(2 + turns) % 4, (3 + turns) % 4};
    std::ranges::sort(expected);
    EXPECT_EQ(sides.solid, expected);
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
