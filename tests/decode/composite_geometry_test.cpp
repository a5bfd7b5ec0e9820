#include "decode/composite_geometry.h"

#include <gmock/gmock.h>

#include <optional>

namespace quorvex::qcr {
namespace {

constexpr int kModule = 2;

// Ink is 255 in these binary images.
void Fill(QVMatrix& image, int left, int top, int right, int bottom, uint8_t value = kInk) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) image.at(x, y) = value;
  }
}

// Bars of widths 2, 4 and 6 in turn, with spaces of 2, from x = 20 to 180 and from `top` to `bottom`.
void DrawBars(QVMatrix& image, int top, int bottom, int runs) {
  int x = 20;
  for (int bar = 0; 2 * bar < runs; ++bar) {
    const int width = 2 * (1 + bar % 3);
    Fill(image, x, top, x + width - 1, bottom);
    x += width + 2;
  }
}

QuadPoints Rectangle(int left, int top, int right, int bottom) {
  return {QVPoint(left, top), QVPoint(right, top), QVPoint(right, bottom), QVPoint(left, bottom)};
}

// Bars from row 20 to 79; the symbol was read on rows 40 to 60.
TEST(CompositeGeometry, LinearEdgesMoveOutOverTheSameBarsWhenTheSymbolLiesAtTheArea) {
  struct Case {
    const char* name;
    int runs;
    QuadPoints area;
    int top, bottom;   // of the symbol afterwards
    int barsGone = 0;  // of the middle width, from rows 20 to 29
    int symbolLeft = 20;
  } const kCases[] = {
      {"edges reach the bar ends", 40, Rectangle(20, 38, 180, 62), 20, 78},
      // The symbol may lie upside down in its area.
      {"upside-down area", 40, Rectangle(20, 61, 180, 39), 20, 78},
      {"area far from the symbol", 40, Rectangle(20, 10, 180, 90), 40, 60},
      // The symbol's edges lie nearer to the area's than four modules, then just that far.
      {"area edges 7 pixels away", 40, Rectangle(20, 33, 180, 67), 20, 78},
      {"area edges 8 pixels away", 40, Rectangle(20, 32, 180, 68), 40, 60},
      {"fewer than 30 runs", 28, Rectangle(20, 38, 180, 62), 40, 60},
      // The runs counted are those along the symbol's edge, with the light before and after the bars.
      {"29 runs", 28, Rectangle(20, 38, 180, 62), 40, 60, 0, 18},
      {"30 runs", 30, Rectangle(20, 38, 180, 62), 20, 78},
      // A line with 4 of the 20 bars gone still scores 77 against the symbol's, at least 75: the same bars. With 5
      // gone it scores 71, and the edge stops below them.
      {"4 bars gone at the top", 40, Rectangle(20, 38, 180, 62), 20, 78, 4},
      {"5 bars gone at the top", 40, Rectangle(20, 38, 180, 62), 30, 78, 5},
  };
  for (const auto& [name, runs, area, top, bottom, barsGone, symbolLeft] : kCases) {
    QVMatrix image(100, 200);
    DrawBars(image, 20, 79, runs);
    for (int bar = 0, x = 20; bar < 3 * barsGone; x += 2 * (1 + bar % 3) + 2, ++bar) {
      if (bar % 3 == 1) Fill(image, x, 20, x + 3, 29, kPaper);
    }
    QuadPoints symbol = Rectangle(symbolLeft, 40, 180, 60);
    ExtendLinearEdgesBySimilarity(symbol, kModule, QV_Quad(area), image);
    EXPECT_EQ(symbol[0].y, top) << name;
    EXPECT_EQ(symbol[1].y, top) << name;
    EXPECT_EQ(symbol[2].y, bottom) << name;
    EXPECT_EQ(symbol[3].y, bottom) << name;
  }
}

// Above a symbol on rows 150 to 190: the separator's sparse marks on rows 140 to 149, the component's dense columns
// on rows 100 to 139.
QVMatrix ComponentAboveSymbol() {
  QVMatrix image(200, 200);
  for (const int x : {45, 150}) Fill(image, x, 140, x + 2, 149);
  for (int x = 30; x < 170; x += 4) Fill(image, x, 100, x + 1, 139);
  return image;
}

TEST(CompositeGeometry, TheComponentIsFoundFromItsNearToItsFarRow) {
  const QV_Quad symbol(Rectangle(40, 150, 160, 190));
  struct Case {
    const char* name;
    void (*edit)(QVMatrix&);
    std::optional<std::pair<int, int>> rows;  // the far and the near row of the component
  } const kCases[] = {
      // The walk strides over the separator, steps back to go a module at a time to the first dense row it meets,
      // strides through the component and steps back again to its last dense row.
      {"component", [](QVMatrix&) {}, std::pair(100, 138)},
      // A row as sparse as the separator does not end the component.
      {"sparse row inside",
       [](QVMatrix& image) {
         Fill(image, 30, 118, 169, 121, kPaper);
         Fill(image, 60, 118, 62, 121);
       },
       std::pair(100, 138)},
      // Rows of 40 % ink are dense: the component begins at the first of them.
      {"thinner rows first",
       [](QVMatrix& image) {
         Fill(image, 30, 130, 169, 139, kPaper);
         for (int x = 30; x < 170; x += 5) Fill(image, x, 130, x + 1, 139);
       },
       std::pair(100, 138)},
      // Rows of a third ink are not yet dense: the component begins past them.
      {"rows of a third ink first",
       [](QVMatrix& image) {
         Fill(image, 30, 130, 169, 139, kPaper);
         for (int x = 30; x < 170; x += 6) Fill(image, x, 130, x + 1, 139);
       },
       std::pair(100, 128)},
      // A row of 12 % ink beyond the component ends it, as a blank one does.
      {"faint row beyond",
       [](QVMatrix& image) {
         for (int x = 30; x < 170; x += 8) Fill(image, x, 90, x, 99);
       },
       std::pair(100, 138)},
      // A row of 17 % ink is no far side: the component takes it in and ends at the blank beyond.
      {"row of 17 % ink beyond",
       [](QVMatrix& image) {
         for (int x = 30; x < 170; x += 6) Fill(image, x, 90, x, 99);
       },
       std::pair(90, 138)},
      // A row of 11 % ink is past the tenth that a separator row holds at most: beyond the component it ends it too.
      {"row of 11 % ink beyond",
       [](QVMatrix& image) {
         for (int x = 30; x < 170; x += 9) Fill(image, x, 90, x, 99);
       },
       std::pair(100, 138)},
      // Past the separator the walk may take 40 lines, not 20, to meet the component.
      {"component far beyond the separator",
       [](QVMatrix& image) {
         Fill(image, 30, 100, 169, 139, kPaper);
         for (int x = 30; x < 170; x += 4) Fill(image, x, 10, x + 1, 33);
       },
       std::pair(10, 32)},
      {"no separator", [](QVMatrix& image) { Fill(image, 0, 140, 199, 149, kPaper); }, std::nullopt},
      // Of the five lines that look for it two modules apart, two find no separator.
      {"shallow separator", [](QVMatrix& image) { Fill(image, 0, 140, 199, 143, kPaper); }, std::nullopt},
  };
  for (const auto& [name, edit, rows] : kCases) {
    QVMatrix image = ComponentAboveSymbol();
    edit(image);
    const auto found = FindTwoDComponentBeyondEdge(symbol, kModule, image);
    ASSERT_EQ(found.has_value(), rows.has_value()) << name;
    if (!found) continue;
    EXPECT_EQ((*found)[0].y, rows->first) << name;
    EXPECT_EQ((*found)[1].y, rows->first) << name;
    EXPECT_EQ((*found)[2].y, rows->second) << name;
    EXPECT_EQ((*found)[3].y, rows->second) << name;
    EXPECT_LT((*found)[0].x, 40) << name;
    EXPECT_GT((*found)[1].x, 160) << name;
  }
}

// Past the separator the walk strides three modules a line, for 40 lines: the component's near row must lie within
// some 220 pixels of it. Separator on rows 340 to 349, the component on the 31 rows up to `near`.
TEST(CompositeGeometry, TheWalkMeetsTheComponentWithinFortyLinesPastTheSeparator) {
  const QV_Quad symbol(Rectangle(40, 350, 160, 390));
  const struct {
    int near;
    bool found;
  } kCases[] = {{130, true}, {120, false}};
  for (const auto& [near, found] : kCases) {
    QVMatrix image(400, 200);
    for (const int x : {45, 150}) Fill(image, x, 340, x + 2, 349);
    for (int x = 30; x < 170; x += 4) Fill(image, x, near - 30, x + 1, near);
    const auto component = FindTwoDComponentBeyondEdge(symbol, kModule, image);
    ASSERT_EQ(component.has_value(), found) << near;
    if (component) EXPECT_EQ(std::pair((*component)[0].y, (*component)[3].y), std::pair(near - 30, near));
  }
}

// Before the separator the walk takes 20 lines a module apart: ink that is not as sparse as a separator's, here a
// solid block beyond the symbol, is passed over. A separator met on the 19th line leads to the component; one first
// met on the 23rd is never reached.
TEST(CompositeGeometry, TheWalkMeetsTheSeparatorWithinTwentyLines) {
  const QV_Quad symbol(Rectangle(40, 150, 160, 190));
  const struct {
    int blockTop;  // the solid block runs from here to the symbol's edge, and the separator's 10 rows lie above it
    bool found;
  } kCases[] = {{114, true}, {106, false}};
  for (const auto& [blockTop, found] : kCases) {
    QVMatrix image(200, 200);
    Fill(image, 0, blockTop, 199, 149);
    const int separatorTop = blockTop - 10;
    for (const int x : {45, 150}) Fill(image, x, separatorTop, x + 2, blockTop - 1);
    for (int x = 30; x < 170; x += 4) Fill(image, x, separatorTop - 40, x + 1, separatorTop - 1);
    const auto component = FindTwoDComponentBeyondEdge(symbol, kModule, image);
    ASSERT_EQ(component.has_value(), found) << blockTop;
    if (component)
      EXPECT_EQ(std::pair((*component)[0].y, (*component)[3].y), std::pair(separatorTop - 40, separatorTop - 2));
  }
}

// Both sides widen by 0.16 of the top edge, no further than the room that the image leaves; a side that still cuts
// through ink is extended over it.
TEST(CompositeGeometry, CandidateSidesWidenWithinTheImage) {
  struct Case {
    const char* name;
    QuadPoints candidate;
    int inkRows;      // of bars across the right side, from row 60
    int left, right;  // afterwards
  } const kCases[] = {
      {"room on both sides", Rectangle(50, 50, 150, 100), 0, 34, 166},
      // Three pixels from the left border: the room at the start bounds both sides.
      {"near the left border", Rectangle(10, 50, 110, 100), 0, 3, 117},
      {"ink across the right side", Rectangle(50, 50, 150, 100), 31, 34, 174},  // past the last bar, at 173
      // The side of 51 pixels and its copies a module aside hold 7 pixels of ink at most: 14 %, not extended, though
      // there are bars beyond. With 8, 16 %, the side is extended over them.
      {"faint ink across the right side", Rectangle(50, 50, 150, 100), 7, 34, 166},
      {"a little more ink across the right side", Rectangle(50, 50, 150, 100), 8, 34, 174},
  };
  for (const auto& [name, candidate, inkRows, left, right] : kCases) {
    QVMatrix image(200, 200);
    if (inkRows > 0) {
      // The two bars beyond the widened side run all the rows; those it crosses, `inkRows` of them.
      for (int x = 100; x < 176; x += 4) Fill(image, x, 60, x + 1, x >= 170 ? 90 : 60 + inkRows - 1);
    }
    QuadPoints sides = candidate;
    ExtendCompositeCandidateSides(sides, image, kModule);
    EXPECT_EQ(sides[0].x, left) << name;
    EXPECT_EQ(sides[3].x, left) << name;
    EXPECT_EQ(sides[1].x, right) << name;
    EXPECT_EQ(sides[2].x, right) << name;
    EXPECT_EQ(sides[0].y, 50) << name;
    EXPECT_EQ(sides[2].y, 100) << name;
  }
}

}  // namespace
}  // namespace quorvex::qcr
