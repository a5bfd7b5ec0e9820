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

// Runs of these lengths, dark first.
std::vector<SegmentInfo> Runs(const std::vector<int>& lengths) {
  std::vector<SegmentInfo> runs(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    runs[i].length = lengths[i];
    runs[i].color = i % 2 ? kPaper : kInk;
  }
  return runs;
}

TEST(AztecPitchSearch, EstimatesThePitchFromTheMeansOfBothColours) {
  const std::vector<int> sixes(16, 6);
  std::vector<int> framed = {30, 30};
  framed.insert(framed.end(), sixes.begin(), sixes.end());
  framed.insert(framed.end(), {30, 30});
  std::vector<int> oneLong(20, 6);
  oneLong[10] = 40;
  const struct {
    const char* what;
    std::vector<int> lengths;
    RunSelection selection;
    std::optional<float> pitch;
  } kCases[] = {
      {"nine runs are too few", std::vector<int>(9, 6), RunSelection::All, std::nullopt},
      // 6 6 12 6 6 6 6 6 6: means 7.2 and 6
      {"a one-pixel run joins both neighbours", {6, 6, 6, 1, 5, 6, 6, 6, 6, 6, 6}, RunSelection::All, 6.6f},
      // means 34 / 6 and 26 / 5
      {"a two-pixel run stands alone", {6, 6, 6, 2, 4, 6, 6, 6, 6, 6, 6}, RunSelection::All, 5.4333f},
      // nine sixes and a seven: means 6 and 6.2
      {"a last one-pixel run joins the run before", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 1}, RunSelection::All, 6.1f},
      {"a last light run is dropped from all runs", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 40}, RunSelection::All, 6.0f},
      {"the middle runs leave two at each end of twenty", framed, RunSelection::Middle, 6.0f},
      {"a run more than twice its colour's mean rejects the middle", oneLong, RunSelection::Middle, std::nullopt},
      // means 94 / 10 and 6
      {"but not all runs", oneLong, RunSelection::All, 7.7f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto estimate = EstimatePitch(Runs(c.lengths), c.selection);
    ASSERT_EQ(estimate.has_value(), c.pitch.has_value());
    if (estimate) {
      EXPECT_NEAR(estimate->pitch, *c.pitch, 1e-3);
    }
  }
}

}  // namespace
}  // namespace quorvex::codec::aztec
