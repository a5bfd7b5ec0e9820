#include "symbology/aztec/pitch_search.h"

#include <gtest/gtest.h>

namespace quorvex::codec::aztec {
namespace {

constexpr int kPitch = 6;

// Rows 27 to 33 alternate six dark and six light pixels from x = 10; rows 23 to 26 do so too, except that one dark
// run is a pixel longer and the light run after it a pixel shorter; all other rows are light.
QVMatrix GridRowBand() {
  QVMatrix image(60, 200, kPaper);
  for (int y = 23; y <= 33; ++y) {
    for (int x = 10; x + kPitch <= 190; x += 2 * kPitch) {
      const bool longer = y <= 26 && x == 94;
      image.Fill({x, y, kPitch + (longer ? 1 : 0), 1}, kInk);
    }
  }
  return image;
}

// Of the parallel lines, those on the regular rows have no deviation and the first of them is the best; the lines on
// the nearly regular rows above are still within the tolerance, so the middle of all acceptable lines is row 28, not
// the middle of the regular rows. The fan turns about that line's middle.
TEST(AztecPitchSearch, ShiftsAGuessToTheMiddleOfTheAcceptableLines) {
  const QVMatrix image = GridRowBand();
  for (const int guessY : {20, 24, 31}) {
    SCOPED_TRACE(guessY);
    const auto line = FindGridLine(image, QV_LineSegmentEnhanced({5, guessY}, {195, guessY}), 8.0f);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->pitch, kPitch, 0.05);
    EXPECT_EQ(MidPoint(line->probe.Start(), line->probe.End()).y, 28);
  }
  // Parallel lines reach twice the pitch, and at least eight pixels, to either side: too far from the band, none has
  // ten runs.
  EXPECT_FALSE(FindGridLine(image, QV_LineSegmentEnhanced({5, 50}, {195, 50}), 1.0f));
}

}  // namespace
}  // namespace quorvex::codec::aztec
