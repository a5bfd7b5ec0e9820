/*
 * Checks which two sides of a quad are taken as the solid ones, first from lists given by the
 * caller, then from the grey values along a line just inside each side, and last on a drawn Data
 * Matrix in four turns. Sides count clockwise from 0 at the top, so side k lies opposite side (k +
 * 2) % 4. Runs and Flat produce the grey values of a side, and the table of cases combines four
 * such sides with what the caller already knows.
 */
#include "symbology/dpm/solid_sides.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/dotted_marks.h"

namespace quorvex::qcr::dpm {
namespace {

// The image is level and the edges are empty, so the answer rests on the given lists. A known
// other side makes its opposite solid: with 1 solid and 2 other, side 0 joins the solid ones and
// side 3 the others. Two sides given in one list leave the remaining two for the other.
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

// Grey runs of a side's inner line, dark first: {dark, bright, dark, bright, ...} pixels long, repeated to 81 pixels.
std::vector<int> Runs(int dark, int bright, const std::vector<int>& lengths) {
  std::vector<int> values;
  // Even entries are dark and odd ones bright. As k wraps round, the list needs an even number of
  // lengths to keep alternating, and a positive one among them for the loop to end. The last run
  // is cut off at 81 pixels.
  for (size_t k = 0; values.size() < 81; k = (k + 1) % lengths.size()) {
    for (int n = 0; n < lengths[k] && values.size() < 81; ++n) values.push_back(k % 2 == 0 ? dark : bright);
  }
  return values;
}
std::vector<int> Flat(int grey) { return std::vector<int>(81, grey); }

TEST(DpmSolidSides, ChoosesBySideBrightnessOrByTheScoresOfTheSidesPeaks) {
  // Four edges of 81 pixels that do not meet, clockwise (0 top, 1 right, 2 bottom, 3 left); the line half a module
  // (5 pixels) inside each carries the grey runs of its case.
  const std::array<QV_LineSegmentEnhanced, 4> edges{
      QV_LineSegmentEnhanced({20, 10}, {100, 10}), QV_LineSegmentEnhanced({110, 20}, {110, 100}),
      QV_LineSegmentEnhanced({100, 110}, {20, 110}), QV_LineSegmentEnhanced({10, 100}, {10, 20})};
  // Index i runs along each edge from its start to its end, so side 2 is drawn from right to left
  // and side 3 from bottom to top. The loop takes in both ends, which is why each side needs 81
  // values.
  const auto draw = [](const std::array<std::vector<int>, 4>& sides) {
    QVMatrix grey(120, 120, 128);
    for (int i = 0; i <= 80; ++i) {
      grey.at(20 + i, 15) = static_cast<std::uint8_t>(sides[0][i]);
      grey.at(105, 20 + i) = static_cast<std::uint8_t>(sides[1][i]);
      grey.at(100 - i, 105) = static_cast<std::uint8_t>(sides[2][i]);
      grey.at(15, 100 - i) = static_cast<std::uint8_t>(sides[3][i]);
    }
    return grey;
  };
  const std::vector<int> timing = Runs(0, 255, {3, 3});           // 13 peaks 6 apart
  // 39 of the 81 pixels are bright, a mean of about 58 against 123 for timing. That is a ratio of
  // 0.47, well under the 0.65 that the cases name.
  const std::vector<int> sparse = Runs(0, 120, {6, 6});           // dark, 6 peaks 12 apart
  const std::vector<int> sparser = Runs(0, 160, {6, 6});          // as sparse, 18 grey levels brighter
  // The mean is about 118 against 123 for timing, a ratio of 0.96, so brightness does not settle
  // the choice.
  const std::vector<int> dim = Runs(60, 180, {6, 6});             // nearly as bright as the timing sides
  const std::vector<int> regular = Runs(0, 255, {5, 5});          // 8 peaks 10 apart
  // The bright runs end at pixels 5, 19, 25 and 39, which gives the gaps of 14 and 6. The number
  // of peaks equals that of regular, so only the spacing differs.
  const std::vector<int> irregular = Runs(0, 255, {3, 3, 7, 7});  // 8 peaks 6 and 14 apart
  const std::vector<int> wide = Runs(0, 255, {5, 5});
  const std::vector<int> narrow = Runs(0, 255, {3, 3});
  const std::vector<int> darker = Runs(0, 200, {3, 3});
  const std::vector<int> faint = Runs(190, 210, {3, 3});
  const std::vector<int> close = Runs(0, 255, {2, 2});  // 20 peaks 4 apart
  std::vector<int> twoBumps = Flat(30);                 // two peaks 8 apart
  // Each bump is a single pixel, and 44 - 36 gives the gap of 8, between the 6 of narrow and the
  // 10 of wide.
  twoBumps[36] = twoBumps[44] = 90;
  struct Case {
    const char* name;
    std::array<std::vector<int>, 4> sides;
    QuadSideLists given;
    std::vector<int> solid;
  };
  const std::vector<Case> cases{
      {"dark sides with few peaks score highest", {timing, timing, Flat(30), Flat(45)}, {}, {2, 3}},
      {"a clearly darker adjacent pair is taken at once", {timing, timing, sparse, sparse}, {}, {2, 3}},
      {"a darker pair above 0.65 of the bright one goes by scores", {timing, timing, dim, dim}, {}, {0, 1}},
      {"a darker pair 15 levels apart goes by scores", {timing, timing, sparse, sparser}, {}, {0, 1}},
      {"with as many peaks on every side the regular sides win", {irregular, irregular, regular, regular}, {}, {2, 3}},
      {"opposite best sides: the side of the nearest peak gaps", {Flat(30), wide, Flat(40), narrow}, {}, {0, 3}},
      {"opposite best sides nearest in peak gaps to each other: the next side",
       {Flat(30), wide, twoBumps, narrow},
       {},
       {0, 1}},
      {"among equal peaks the darker sides score higher", {timing, timing, darker, darker}, {}, {2, 3}},
      {"bumps below 1.3 levels are no peaks", {faint, faint, sparse, sparser}, {}, {2, 3}},
      {"peaks closer than the small gap count half", {close, close, timing, timing}, {}, {2, 3}},
      {"a given solid side keeps its place", {Flat(30), timing, timing, Flat(45)}, {{0}, {}}, {0, 3}},
      {"a given other side fixes the side opposite it", {Flat(30), Flat(45), timing, timing}, {{}, {3}}, {1, 0}},
      {"given opposite solid sides are chosen afresh", {timing, timing, Flat(30), Flat(45)}, {{0, 2}, {}}, {2, 3}},
      {"a side given twice is chosen afresh", {timing, timing, Flat(30), Flat(45)}, {{1, 1}, {}}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuadSideLists sides = ChooseSolidSides(edges, draw(c.sides), 10, 20, c.given);
    // The order counts here: a given side 0 stays in front of the chosen 3, and a given other side
    // 3 puts its opposite, 1, before the chosen 0.
    EXPECT_EQ(sides.solid, c.solid);
  }
}

TEST(DpmSolidSides, FindsTheFinderOfADottedDataMatrixInEveryTurn) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "solid L"});
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    const test::Picture picture = test::DrawDots(test::TurnedModules(modules, turns), {.dotShare = 0.8f});
    const QuadPoints& c = picture.corners;
    std::array<QV_LineSegmentEnhanced, 4> edges;
    // Edge k runs from corner k to the next, and the remainder leads the last edge back to corner
    // 0.
    for (int k = 0; k < 4; ++k) edges[k] = {c[k], c[(k + 1) % 4]};
    QuadSideLists sides = ChooseSolidSides(edges, picture.gray, 10, 20, {});
    // Which of the two comes first is left open here, so both lists are sorted. After one turn the
    // expected {3, 0} becomes {0, 3}.
    std::ranges::sort(sides.solid);
    // Upright the L runs along the bottom and the left; each quarter turn moves it one side on.
    std::vector<int> expected{(2 + turns) % 4, (3 + turns) % 4};
    std::ranges::sort(expected);
    EXPECT_EQ(sides.solid, expected);
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
