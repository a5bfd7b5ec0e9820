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

// Each side moves onto the line of most light pixels with a dark one inside, here just outside a dark square, and then
// half a module further out. Beyond the square's right side a run of dark pixels leaves fewer such pixels on the
// first light column than there are light pixels on the next; the first column still wins.
TEST(AztecModeMessage, RefinementMovesEachSideOntoTheBullseyesEdge) {
  QVMatrix image(200, 200, kPaper);
  image.Fill({70, 70, 59, 61}, kInk);  // dark from x = 70 to 128 and y = 70 to 130
  image.Fill({129, 80, 1, 10}, kInk);
  const ModeRing ring{{{{128, 72}, {128, 128}, {72, 128}, {72, 72}}}, true};
  // Module 5.6: the search starts 3 pixels inside, the edge lines are x = 129, y = 131, x = 69 and y = 69, and half a
  // module is 2 pixels.
  EXPECT_EQ(RefineBullseyeCorners(image, ring).corners, (QuadPoints{{{131, 67}, {131, 133}, {67, 133}, {67, 67}}}));
}

}  // namespace
}  // namespace quorvex::codec::aztec
