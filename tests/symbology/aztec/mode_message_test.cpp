#include "symbology/aztec/mode_message.h"

#include <gtest/gtest.h>

namespace quorvex::codec::aztec {
namespace {

// On a blank image no line has an edge, so the first line of the search wins: it starts r = max(m / 2 + 0.5, 2)
// pixels inside each side, truncated, and the side then moves half a module, truncated, further out.
TEST(AztecModeMessage, RefinementWithoutEdgesKeepsTheSearchStartAndHalfAModule) {
  const QVMatrix blank(200, 200, kPaper);
  const struct {
    int side;  // of the ring in pixels, 10 modules of a compact symbol
    int inwards;
  } kCases[] = {{20, 1}, {28, 1}, {30, 1}, {40, 0}, {50, 1}, {60, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.side);
    const int low = 100 - c.side / 2;
    const int high = low + c.side;
    const ModeRing ring{{{{high, low}, {high, high}, {low, high}, {low, low}}}, true};
    const int a = high - c.inwards;
    const int b = low + c.inwards;
    EXPECT_EQ(RefineBullseyeCorners(blank, ring).corners, (QuadPoints{{{a, b}, {a, a}, {b, a}, {b, b}}}));
  }
}

// Sides 1 and 2 of the ring run along the outside of a dark square, a pixel and a half-module out; sides 3 and 0
// are found there too and then moved half a module further out.
TEST(AztecModeMessage, RefinementMovesEachSideOntoTheBullseyesEdge) {
  QVMatrix image(200, 200, kPaper);
  image.Fill({70, 70, 61, 61}, kInk);  // dark from 70 to 130
  const ModeRing ring{{{{128, 72}, {128, 128}, {72, 128}, {72, 72}}}, true};
  // Module 5.6: the search starts 3 pixels inside, the edge line is the first light one outside the square (131 or
  // 69), half a module is 2 pixels.
  EXPECT_EQ(RefineBullseyeCorners(image, ring).corners, (QuadPoints{{{133, 67}, {133, 133}, {67, 133}, {67, 67}}}));
}

}  // namespace
}  // namespace quorvex::codec::aztec
