#include "symbology/dpm/band_fitting.h"

#include <gtest/gtest.h>

#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

QV_LineSegmentEnhanced BandFittingColumn(int x) { return {{x, 0}, {x, 59}}; }
QV_LineSegmentEnhanced Row(int y) { return {{0, y}, {59, y}}; }

// Dark dots of 6 pixels on a pitch of 10, from 2 to 7 in both directions, on a light surface.
QVMatrix BandFittingDots() {
  QVMatrix image(60, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) image.at(x, y) = x % 10 >= 2 && x % 10 <= 7 && y % 10 >= 2 && y % 10 <= 7 ? 30 : 200;
  }
  return image;
}

TEST(DpmBandFitting, EvensOutASingleJumpInALongRegularRun) {
  GridBandLists bands;
  for (int k = 0; k < 12; ++k)
    bands[0].push_back({.first = BandFittingColumn(10 * k), .second = BandFittingColumn(10 * k + 10)});
  bands[0][5].second = bands[0][6].first = BandFittingColumn(66);
  // Nine row bands, regular but for a jump at the last boundary, are never evened out.
  for (int k = 0; k < 9; ++k) bands[1].push_back({.first = Row(10 * k), .second = Row(10 * k + 10)});
  bands[1][7].second = bands[1][8].first = Row(86);
  EvenOutPitchJumps(bands, {10, 10, 10, 10});
  std::vector<int> boundaries;
  for (const DpmGridBand& band : bands[0]) boundaries.push_back(band.second.Start().x);
  EXPECT_EQ(boundaries, (std::vector<int>{10, 20, 30, 40, 53, 61, 70, 80, 90, 100, 110, 120}));
  EXPECT_EQ(bands[0][5].first.Start().x, 53);
  EXPECT_EQ(bands[0][6].first.End().x, 61);
  EXPECT_EQ(bands[1][6].second.Start().y, 70);
  EXPECT_EQ(bands[1][7].second.End().y, 86);

  // A boundary at 68: pitches 18 (beyond 1.7 steps, so out of the mean) and 2. A jump of 16 still lies below 17, so
  // all three boundaries move.
  GridBandLists wide;
  for (int k = 0; k < 12; ++k)
    wide[0].push_back({.first = BandFittingColumn(10 * k), .second = BandFittingColumn(10 * k + 10)});
  wide[0][5].second = wide[0][6].first = BandFittingColumn(68);
  EvenOutPitchJumps(wide, {10, 10, 10, 10});
  boundaries.clear();
  for (const DpmGridBand& band : wide[0]) boundaries.push_back(band.second.Start().x);
  EXPECT_EQ(boundaries, (std::vector<int>{10, 20, 30, 40, 54, 62, 71, 80, 90, 100, 110, 120}));
}

TEST(DpmBandFitting, LinesMoveOntoTheGapsBetweenDots) {
  const QVMatrix image = BandFittingDots();
  GridBandLists bands;
  // Both lines on dots: no flat line inward, the first flat one a step outward.
  bands[0].push_back({.first = BandFittingColumn(12), .second = BandFittingColumn(18)});
  // Already fitted: kept, until the fitted band before it ends beyond its first line; they meet halfway.
  bands[0].push_back({.first = BandFittingColumn(15), .second = BandFittingColumn(30), .fitted = true});
  // Inward: from 7 the three steps are all flat; from 23 the flat run is steps 2 and 3.
  bands[1].push_back({.first = Row(7), .second = Row(23)});
  FitBandLinesToModules(bands, image, 10, {10, 10, 10, 10});

  EXPECT_EQ(bands[0][0].first, BandFittingColumn(11));
  EXPECT_EQ(bands[0][0].second, BandFittingColumn(17));
  EXPECT_EQ(bands[0][0].moves, (std::array<int, 4>{-1, -1, -1, -1}));
  EXPECT_TRUE(bands[0][0].fitted);
  EXPECT_EQ(bands[0][1].first, BandFittingColumn(17));
  EXPECT_EQ(bands[0][1].second, BandFittingColumn(30));
  EXPECT_EQ(bands[0][1].moves, (std::array<int, 4>{}));

  EXPECT_EQ(bands[1][0].first, Row(10));
  EXPECT_EQ(bands[1][0].second, Row(20));
  EXPECT_EQ(bands[1][0].moves, (std::array<int, 4>{3, 3, 3, 3}));
}

// Column bands from first lines at the given coordinates, each ending where the next begins.
GridBandLists BandsFrom(const std::vector<int>& firsts, int last, int runNumber) {
  GridBandLists bands;
  for (size_t k = 0; k < firsts.size(); ++k) {
    const int second = k + 1 < firsts.size() ? firsts[k + 1] : last;
    bands[0].push_back(
        {.first = BandFittingColumn(firsts[k]), .second = BandFittingColumn(second), .runNumber = runNumber});
  }
  return bands;
}

std::vector<int> Boundaries(const GridBandLists& bands) {
  std::vector<int> boundaries;
  for (const DpmGridBand& band : bands[0]) boundaries.push_back(band.second.Start().x);
  return boundaries;
}

TEST(DpmBandFitting, RunsStartAtRunNumberZeroAndSmallPitchesKeepAToleranceOfTwo) {
  const struct {
    std::vector<int> firsts;
    int last, runNumber, step;
    std::vector<int> boundaries;
  } kCases[] = {
      // All bands of run 1: the walk starts at run 0, so band 0 is a run of its own and the jump from 16 to 20 is
      // measured from band 1 on.
      {{0, 16, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 110, 1, 10, {16, 23, 30, 40, 50, 60, 70, 80, 90, 100, 110}},
      // The same bands in run 0 form one run of 11.
      {{0, 16, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 110, 0, 10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}},
      // Pitches 4 and 6 at a mean of 5.2: a quarter rounds to 1, but the tolerance is 2 so the run is regular, and
      // a jump of 2 with its slack of 0.1 reaches 0.4 of the mean.
      {{0, 4, 10, 14, 20, 24, 30, 34, 40, 46, 52}, 58, 0, 5, {5, 9, 14, 19, 24, 29, 34, 40, 46, 52, 58}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "run " << c.runNumber << ", step " << c.step);
    GridBandLists bands = BandsFrom(c.firsts, c.last, c.runNumber);
    EvenOutPitchJumps(bands, {c.step, c.step, c.step, c.step});
    EXPECT_EQ(Boundaries(bands), c.boundaries);
  }
}

// Grey columns that alternate by plus and minus an amplitude every three rows; amplitude 100 unless given.
QVMatrix AmplitudeColumns(const std::vector<std::pair<int, int>>& amplitudes) {
  std::vector<int> a(60, 100);
  for (const auto& [x, amplitude] : amplitudes) a[x] = amplitude;
  QVMatrix image(60, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) image.at(x, y) = static_cast<std::uint8_t>(128 + (y % 6 < 3 ? a[x] : -a[x]));
  }
  return image;
}

TEST(DpmBandFitting, LinesSeekFlatColumnsWithinTheirStepLimits) {
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> amplitudes;
    float moduleSize;
    int axisStep;
    int first;
  } kCases[] = {
      // A flat column three steps out: the outward reach is max(2, 0.7 |step - size|), 1 for steps up to 6.
      {"reach 2", {{7, 0}}, 9, 13, 10},
      {"reach 3", {{7, 0}}, 9, 14, 7},
      {"step 6 reaches 1", {{7, 0}}, 2, 6, 10},
      {"step 7 reaches 3", {{7, 0}}, 2, 7, 7},
      // Inward a column is flat below 0.45 of the reference's quantile contrast, outward below 0.55.
      {"inward flat", {{11, 40}, {12, 40}, {13, 40}}, 9, 10, 13},
      {"inward not flat", {{11, 47}, {12, 47}, {13, 47}, {9, 47}}, 9, 10, 9},
      {"outward not flat", {{9, 60}}, 9, 10, 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const QVMatrix image = AmplitudeColumns(c.amplitudes);
    GridBandLists bands;
    bands[0].push_back({.first = BandFittingColumn(10), .second = BandFittingColumn(30)});
    FitBandLinesToModules(bands, image, c.moduleSize, {c.axisStep, c.axisStep, c.axisStep, c.axisStep});
    EXPECT_EQ(bands[0][0].first, BandFittingColumn(c.first));
    EXPECT_EQ(bands[0][0].moves[0], c.first - 10);
    EXPECT_EQ(bands[0][0].second, BandFittingColumn(30));
  }
}

TEST(DpmBandFitting, MeasuringLinesFollowTheMovesOfTheBandsBefore) {
  // The band's own half, quarter and three-quarter lines (20, 15, 25) are flat, so unmoved it has no reference
  // and stays. The band before moved its lines 4 apart, so the measuring lines shift by 4 onto varying columns
  // and the first line finds the flat column at 7.
  const QVMatrix image = AmplitudeColumns({{7, 0}, {15, 0}, {20, 0}, {25, 0}});
  for (const int moved : {0, 4}) {
    SCOPED_TRACE(moved);
    GridBandLists bands;
    bands[0].push_back({.first = BandFittingColumn(0),
                        .second = BandFittingColumn(5),
                        .moves = {moved, moved, -moved, -moved},
                        .fitted = true});
    bands[0].push_back({.first = BandFittingColumn(10), .second = BandFittingColumn(30)});
    FitBandLinesToModules(bands, image, 9, {14, 14, 14, 14});
    EXPECT_EQ(bands[0][1].first, BandFittingColumn(moved == 0 ? 10 : 7));
    EXPECT_TRUE(bands[0][1].fitted);
  }
}

TEST(DpmBandFitting, LinePairEndsMoveOntoGapsAndAWideBandNarrows) {
  const QVMatrix image = BandFittingDots();
  DpmGridBand band{.first = BandFittingColumn(12), .second = BandFittingColumn(18)};
  RefineLinePairEnds(image, band, {10, 10});
  EXPECT_EQ(band.first, BandFittingColumn(11));
  EXPECT_EQ(band.second, BandFittingColumn(19));
  // 28 wide after the moves, against a module of 10: a pixel in from each side.
  band = {.first = BandFittingColumn(12), .second = BandFittingColumn(38)};
  RefineLinePairEnds(image, band, {10, 10});
  EXPECT_EQ(band.first, BandFittingColumn(12));
  EXPECT_EQ(band.second, BandFittingColumn(38));
}

// An end looks outwards for a flat line two steps far when the expected size is above 6, else one; afterwards a band
// narrows by a pixel on each side only when it is wider than 1.25 sizes and at least 3 pixels (truncated) wider.
TEST(DpmBandFitting, LinePairEndsLookFurtherOutForLargeModulesAndNarrowOnlyWellAboveTheSize) {
  const QVMatrix image = BandFittingDots();
  const struct {
    int first, second;
    float size;
    int fittedFirst, fittedSecond;
  } kCases[] = {
      {12, 18, 5.5f, 11, 19},  // 8 wide: 2.5 above the size is not enough
      {12, 18, 5, 12, 18},
      {13, 17, 10, 11, 18},  // the first light column lies two steps out
      {13, 17, 6, 13, 18},
      {7, 13, 6, 7, 13},  // 6 wide: one step inwards, and the light column at 8 alone counts for none
      {7, 14, 6, 9, 14},  // 7 wide: two steps inwards, onto the light columns at 8 and 9
  };
  for (const auto& [first, second, size, fittedFirst, fittedSecond] : kCases) {
    SCOPED_TRACE(testing::Message() << first << ".." << second << " at size " << size);
    DpmGridBand band{.first = BandFittingColumn(first), .second = BandFittingColumn(second)};
    RefineLinePairEnds(image, band, {size, size});
    EXPECT_EQ(band.first, BandFittingColumn(fittedFirst));
    EXPECT_EQ(band.second, BandFittingColumn(fittedSecond));
  }
}

TEST(DpmBandFitting, FlatStepSearchesEndAtTheImageEdge) {
  const QVMatrix image = BandFittingDots();
  const FlatLineTest test{.contrast = 85, .deviation = 0, .quantile = 80};
  // Two steps to the right: flat and flat, flat and not, not and flat, neither.
  for (const auto& [x, run] : {std::pair{7, 2}, {0, 1}, {6, 2}, {2, 0}}) {
    EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(x), 2, {1, 0}, test), run) << x;
  }
  EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(7), 1, {1, 0}, test), 0);
  EXPECT_EQ(FindFirstFlatShift(image, BandFittingColumn(12), 2, {-1, 0}, test), -1);
  EXPECT_EQ(FindFirstFlatShift(image, BandFittingColumn(1), 3, {-1, 0}, test), -1);
  EXPECT_EQ(FindFirstFlatShift(image, BandFittingColumn(4), 3, {-1, 0}, test), -3);
  EXPECT_EQ(FindFirstFlatShift(image, BandFittingColumn(0), 3, {-1, 0}, test), 0);  // leaves the image at once
  // Flat at the first step, but the second leaves the image.
  EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(58), 3, {1, 0}, test), 0);
  // A flat run of two from the first step that then leaves the image counts for none.
  EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(57), 3, {1, 0}, test), 0);
  EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(57), 2, {1, 0}, test), 2);
  EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(12), 0, {1, 0}, test), 0);
  // Not flat first: the run of the light columns 8 to 11 ends at column 12, though column 18 is light again.
  EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(6), 12, {1, 0}, test), 5);
}

// The extreme fifth of a profile gives its contrast; peaks and valleys need a step of at least 3, or a fifth of that.
TEST(DpmLineContrast, MeasuresAProfileByItsExtremeFifthAndItsPeaksAndValleys) {
  std::vector<double> ramp;
  for (int i = 19; i >= 0; --i) ramp.push_back(i);
  const ProfileContrasts sloped = CalcProfileContrast(ramp);
  EXPECT_FLOAT_EQ(sloped.qc, 16);  // (19 + 17 + 15 + 13) / 4
  // A ramp has no peaks or valleys: the means of its top and bottom fifth stand in for both.
  EXPECT_FLOAT_EQ(sloped.pv, 16);
  EXPECT_FLOAT_EQ(sloped.spread, 16);
  // Runs of three: 100 between highs of 104 and 108. Steps of 4 reach the least step of 3, so every high run but the
  // last, which has no fall after it, is a peak (mean 106), where the top fifth alone would read 108.
  std::vector<double> runs;
  for (int i = 0; i < 30; ++i) runs.push_back(i % 6 < 3 ? 100 : i % 12 < 6 ? 104 : 108);
  const ProfileContrasts stepped = CalcProfileContrast(runs);
  EXPECT_FLOAT_EQ(stepped.qc, 8);
  EXPECT_FLOAT_EQ(stepped.pv, 6);
  EXPECT_FLOAT_EQ(stepped.spread, 8);
  const ProfileContrasts flat = CalcProfileContrast(std::vector<double>(8, 90));
  EXPECT_EQ(flat.qc, 0);
  EXPECT_EQ(flat.pv, 0);
  EXPECT_EQ(flat.spread, 0);
  EXPECT_EQ(flat.deviation, 0);
}

// Along an image row: only the pixels inside count, and the peaks and valleys need a step of 5 or 0.6 of the
// quarter contrast.
TEST(DpmLineContrast, MeasuresAnImageRowBetweenItsPeaksAndValleys) {
  QVMatrix image(3, 30);
  for (int x = 0; x < 30; ++x) image.at(x, 1) = x % 6 < 3 ? 100 : 108;
  const LineContrast row = MeasureLineContrast(image, 1, -5, 40, true);
  EXPECT_FLOAT_EQ(row.mean, 104);
  EXPECT_FLOAT_EQ(row.deviation, 4);
  EXPECT_NEAR(row.contrast, 8, 0.01);
  EXPECT_EQ(MeasureLineContrast(image, 1, 10, 9, true).deviation, 0);

  // Steps of 4 fall below the least step of 5.
  for (int x = 0; x < 30; ++x) image.at(x, 1) = x % 6 < 3 ? 100 : 104;
  EXPECT_EQ(MeasureLineContrast(image, 1, 0, 29, true).contrast, 0);
  // Steps of 10 fall below 0.6 of a quarter contrast of 27 that plateaus of 80 and 130 at the ends give.
  for (int x = 0; x < 30; ++x) image.at(x, 1) = x < 3 ? 80 : x >= 27 ? 130 : x % 6 < 3 ? 100 : 110;
  EXPECT_EQ(MeasureLineContrast(image, 1, 0, 29, true).contrast, 0);
}

// With a deviation threshold d, a line of small peak-valley difference is flat while its deviation stays below
// 1.5 d; below d it is flat whatever its difference.
TEST(DpmBandFitting, FlatLinesAllowADeviationOfOneAndAHalfThresholds) {
  for (const auto& [amplitude, contrast, run] :
       {std::tuple{12, 1000.0f, 1}, {16, 1000.0f, 0}, {8, 0.0f, 1}, {12, 0.0f, 0}}) {
    const QVMatrix image = AmplitudeColumns({{11, amplitude}});
    const FlatLineTest test{.contrast = contrast, .deviation = 10, .quantile = 1000};
    EXPECT_EQ(CountFlatShiftRun(image, BandFittingColumn(10), 2, {1, 0}, test), run) << amplitude;
  }
}

// Across a line, the difference of the grey sums up to the depth on its two sides, per depth; the mean of the
// largest share of those, over the pixels whose samples all lie inside the image.
TEST(DpmLineContrast, EdgeContrastTakesTheStrongestShareAcrossTheLine) {
  // Left half 50; the right half brightens by 10 a row from 50.
  QVMatrix image(16, 20);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 20; ++x) image.at(x, y) = static_cast<uint8_t>(x < 10 ? 50 : 50 + 10 * y);
  }
  const QV_LineSegmentEnhanced edge({9, 0}, {9, 15});    // row y differs by 10 y across it
  const QV_LineSegmentEnhanced across({0, 5}, {19, 5});  // 0 on the left half, (230 - 170) / 2 on the right
  const struct {
    const QV_LineSegmentEnhanced* line;
    int depth;
    float share;
    float contrast;
  } kCases[] = {
      {&edge, 2, 0.25f, 135},                                            // 150, 140, 130, 120
      {&edge, 2, 1, 75},      {&edge, 2, 0.05f, 0},                      // no pixel in a share of 0.8
      {&across, 2, 0.5f, 30}, {&across, 2, 1, 15},  {&across, 6, 1, 0},  // every pixel reaches past the top row
  };
  for (const auto& [line, depth, share, contrast] : kCases) {
    SCOPED_TRACE(testing::Message() << line->Start().y << " depth " << depth << " share " << share);
    EXPECT_FLOAT_EQ(CalcEdgeContrast(image, *line, line->Pixelate(), depth, share), contrast);
  }
}

// The three inner lines are measured up to the first that leaves the image: when the middle one does, none is.
TEST(DpmLineContrast, InnerLinesOfAPairStopAtTheFirstOutsideTheImage) {
  const QVMatrix image = BandFittingDots();
  EXPECT_FALSE(MeasureInnerLinesOfPair(image, BandFittingColumn(-10), BandFittingColumn(8)));
  const auto inside = MeasureInnerLinesOfPair(image, BandFittingColumn(0), BandFittingColumn(8));
  ASSERT_TRUE(inside);
  EXPECT_GT(inside->deviation, 0);
}

// The inner lines lie half way across (truncated), a quarter of the way (truncated) and three quarters of the way
// (rounded half away from zero): a pair finds the one striped column of a light image only where a line lies on it.
TEST(DpmLineContrast, InnerLinesLieHalfAQuarterAndThreeQuartersAcrossThePair) {
  struct Case {
    int first;
    int second;
    int striped;
    bool found;
  };
  const Case cases[] = {{0, 10, 8, true}, {0, 10, 7, false}, {10, 0, 2, true},  {10, 0, 3, false}, {0, 9, 4, true},
                        {0, 9, 5, false}, {0, 10, 2, true},  {0, 10, 3, false}, {0, 9, 7, true}};
  for (const Case& c : cases) {
    QVMatrix image(60, 20, 200);
    for (int y = 0; y < 60; y += 10) image.Fill({c.striped, y, 1, 5}, 30);
    const auto measured = MeasureInnerLinesOfPair(image, BandFittingColumn(c.first), BandFittingColumn(c.second));
    EXPECT_EQ(measured.has_value(), c.found) << c.first << ".." << c.second << " striped " << c.striped;
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
