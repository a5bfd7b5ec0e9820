#include "symbology/aztec/bullseye.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvex::codec::aztec {
namespace {

constexpr int kCentre = 160;

// Concentric squares round pixel (160, 160), dark first: ring k reaches `halfSides[k]` pixels from the centre. The
// rest of the image has the colour of the next ring, which ends at the image's edge too far out to pass as a ring.
// `speckledRows` lie that many pixels above the centre and have `flips` pixels of their middle flipped, every other
// one from 10 left of the centre on.
QVMatrix Bullseye(const std::vector<int>& halfSides, const std::vector<int>& speckledRows = {}, int flips = 11) {
  QVMatrix image(2 * kCentre + 1, 2 * kCentre + 1, halfSides.size() % 2 ? kPaper : kInk);
  for (int k = static_cast<int>(halfSides.size()) - 1; k >= 0; --k) {
    const int h = halfSides[k];
    image.Fill({kCentre - h, kCentre - h, 2 * h + 1, 2 * h + 1}, k % 2 ? kPaper : kInk);
  }
  for (const int above : speckledRows) {
    for (int i = 0; i < flips; ++i) image.at(kCentre - 10 + 2 * i, kCentre - above) ^= kInk;
  }
  return image;
}

enum class Walk { Compact, FullRange, Nothing };

// The walk tests the growth of a ring's side from the third ring on (a quotient of 0.75 to 1.25 after scaling by the
// ring numbers), and the uniformity of its sides 1 pixel inside it, then 3 and 6 pixels as far as the modules are
// 4 and 6 pixels or larger. Four accepted rings make a compact symbol, six a full-range one.
TEST(AztecBullseye, CountsTheRingsThatGrowEvenlyAndHaveUniformSides) {
  const struct {
    const char* what;
    std::vector<int> halfSides;
    std::vector<int> speckledRows;
    float moduleSize;
    Walk walk;
    int flips = 11;
  } kCases[] = {
      {"four rings", {3, 9, 15, 21}, {}, 6, Walk::Compact},
      {"six rings", {3, 9, 15, 21, 27, 33}, {}, 6, Walk::FullRange},
      {"five rings", {3, 9, 15, 21, 27}, {}, 6, Walk::Nothing},
      {"seven rings", {3, 9, 15, 21, 27, 33, 39}, {}, 6, Walk::Nothing},
      {"eight rings", {3, 9, 15, 21, 27, 33, 39, 45}, {}, 6, Walk::Nothing},
      {"a second ring far too wide, untested", {3, 30, 50, 75}, {}, 6, Walk::Compact},
      {"a third ring grown 0.8 times", {3, 9, 12, 18}, {}, 6, Walk::Compact},
      {"a third ring grown 0.73 times", {3, 9, 11, 17}, {}, 6, Walk::Nothing},
      {"a fifth ring grown 1.22 times", {3, 9, 15, 21, 36}, {}, 6, Walk::Nothing},
      {"a fifth ring grown 1.26 times", {3, 9, 15, 21, 37}, {}, 6, Walk::Compact},
      {"a speckled edge, modules of 4", {3, 9, 15, 21}, {14}, 4, Walk::Nothing},
      {"a speckled edge, modules of 4.5", {3, 9, 15, 21}, {14}, 4.5f, Walk::Compact},
      {"two speckled rows, modules of 5.9", {3, 9, 15, 21}, {14, 12}, 5.9f, Walk::Nothing},
      {"two speckled rows, modules of 6", {3, 9, 15, 21}, {14, 12}, 6, Walk::Compact},
      // The third ring's top side, 1 pixel in, is 30 pixels long: 3 wrong pixels are a tenth, still of its colour.
      {"a side a tenth speckled", {3, 9, 16, 22}, {15}, 4, Walk::Compact, 3},
      {"a side more than a tenth speckled", {3, 9, 16, 22}, {15}, 4, Walk::Nothing, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto ring =
        FindBullseyeCorners(Bullseye(c.halfSides, c.speckledRows, c.flips), {kCentre + 0.5f, kCentre}, c.moduleSize);
    ASSERT_EQ(ring.has_value(), c.walk != Walk::Nothing);
    if (ring) {
      EXPECT_EQ(ring->compact, c.walk == Walk::Compact);
    }
  }
}

// The corners of the last ring move out a module and a half: their span is 2n - 3 modules for a walk that ends with
// ring n, and the mode ring's corner modules are centred 1.5 modules further out.
TEST(AztecBullseye, PutsTheCornersOnTheModeRing) {
  const auto compact = FindBullseyeCorners(Bullseye({3, 9, 15, 21}), {kCentre, kCentre}, 6);
  ASSERT_TRUE(compact);
  EXPECT_EQ(compact->corners, (QuadPoints{{{190, 130}, {190, 190}, {130, 190}, {130, 130}}}));
  const auto full = FindBullseyeCorners(Bullseye({3, 9, 15, 21, 27, 33}), {kCentre, kCentre}, 6);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->corners, (QuadPoints{{{202, 118}, {202, 202}, {118, 202}, {118, 118}}}));
}

// Each corner moves out by the layers' modules, and in full-range symbols by the reference-grid lines too, over the
// span of opposite corners lengthened by a pixel; the mode ring's corners are 2 x 5 or 2 x 7 modules apart.
TEST(AztecBullseye, ExtrapolatesTheRingOverTheLayersAndTheGridLines) {
  const QuadPoints compactRing = {{{151, 50}, {151, 151}, {50, 151}, {50, 50}}};
  const QuadPoints fullRing = {{{370, 230}, {370, 370}, {230, 370}, {230, 230}}};
  const struct {
    const char* what;
    QuadPoints ring;
    SymbolFormat format;
    QuadPoints corners;
  } kCases[] = {
      {"a rune stays", compactRing, {true, 0, 25}, compactRing},
      {"compact, 2 layers: 4 / 10 of 102 pixels",
       compactRing,
       {true, 2, 10},
       {{{192, 9}, {192, 192}, {9, 192}, {9, 9}}}},
      {"full, 5 layers: 11 / 14 of 141", fullRing, {false, 5, 10}, {{{481, 119}, {481, 481}, {119, 481}, {119, 119}}}},
      {"full, 12 layers: 26 / 14", fullRing, {false, 12, 10}, {{{632, -32}, {632, 632}, {-32, 632}, {-32, -32}}}},
      {"full, 27 layers: 58 / 14, four grid lines",
       fullRing,
       {false, 27, 10},
       {{{954, -354}, {954, 954}, {-354, 954}, {-354, -354}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtrapolateSymbolCorners(c.ring, c.format), c.corners);
  }
}

}  // namespace
}  // namespace quorvex::codec::aztec
