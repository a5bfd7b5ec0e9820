#include "bounds/probes/neighbour_probe_line.h"
#include "bounds/probes/pixel_profile.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "support/function_log.h"

namespace quorvex::qcr {
namespace {

// What a neighbour holds, read plainly pixel by pixel: a value per pixel of the line, or none outside the image.
std::vector<std::optional<int>> PlainValues(const BdProbeLineWithNeighbour& line, int offset) {
  std::vector<std::optional<int>> values;
  for (const QVPoint pixel : line.Line().Pixelate(line.PixelStep())) {
    const QVPoint moved = MovedOutward(pixel, line.Side(), offset);
    values.push_back(line.Image().isValidPoint(moved) ? std::optional<int>(line.Image().at(moved)) : std::nullopt);
  }
  return values;
}

NeighbourLineStats PlainStats(const std::vector<std::optional<int>>& values, int barValue) {
  const int count = static_cast<int>(values.size());
  const int half = (count + 1) / 2, third = count / 3;
  const auto share = [](int part, int whole) { return whole > 0 ? static_cast<float>(part) / whole : 0.0f; };
  NeighbourLineStats stats;
  int firstReadable = -1;
  std::optional<int> previous;
  for (int i = 0; i < count; ++i) {
    if (!values[i]) continue;
    if (firstReadable < 0) firstReadable = i;
    if (*values[i] == barValue) {
      ++stats.barPixelCount;
      if (i < half) ++stats.halfBars[0];
      if (i >= count - half) ++stats.halfBars[1];
      ++stats.thirdBars[i < third ? 0 : i < count - third ? 1 : 2];
    }
    if (previous && *previous != *values[i]) {
      ++stats.runCount;
      if (i < half) ++stats.changes[0];
      if (i > half) ++stats.changes[1];
    }
    previous = values[i];
  }
  ++stats.runCount;
  ++stats.changes[1];
  stats.meanRunLength = share(count - std::max(firstReadable, 0), stats.runCount);
  for (int k = 0; k < 2; ++k) stats.halfRatios[k] = share(stats.halfBars[k], half);
  for (int k = 0; k < 3; ++k) stats.thirdRatios[k] = share(stats.thirdBars[k], third);
  return stats;
}

BdProbeLineWithNeighbour::Runs PlainRuns(const std::vector<std::optional<int>>& values, int barValue) {
  BdProbeLineWithNeighbour::Runs runs;
  int runStart = 0;
  std::optional<int> previous;
  for (int i = 0; i < std::ssize(values); ++i) {
    if (!values[i] || values[i] == previous) continue;
    if (previous) runs.lengths.push_back(i - runStart);
    if (!previous) runs.startsWithBar = *values[i] == barValue;
    runStart = i;
    previous = values[i];
  }
  runs.lengths.push_back(static_cast<int>(values.size()) - runStart);
  return runs;
}

// Random lines over a speckled image, many of them partly or wholly outside it, each moved across its side and along
// it a few times, and neighbours on both sides: every measure must be what reading the pixels one by one gives.
TEST(NeighbourProbeLine, MeasuresAsReadingPixelByPixelDoes) {
  std::mt19937 random(27);
  QVMatrix image(37, 53);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < image.GetCols(); ++x)
      image.at(x, y) = (x / 3 + y / 2) % 4 == 0 || random() % 5 == 0 ? kInk : kPaper;
  }
  std::uniform_int_distribution<int> coordinate(-20, 75);
  std::uniform_int_distribution<int> nearOffset(-6, 6);
  std::uniform_int_distribution<int> farOffset(-25, 25);
  std::uniform_int_distribution<int> distance(-3, 3);
  for (int trial = 0; trial < 1000; ++trial) {
    const ImageSide side = static_cast<ImageSide>(trial % 4);
    const int barValue = trial % 7 == 0 ? kPaper : kInk;
    BdProbeLineWithNeighbour line(image, barValue, side);
    QVPoint start(coordinate(random), coordinate(random));
    // Some lines are single pixels, some run along an axis.
    QVPoint end(coordinate(random), coordinate(random));
    if (trial % 11 == 0) end = start;
    if (trial % 13 == 0) end.y = start.y;
    if (trial % 17 == 0) end.x = start.x;
    // Long lines are sampled at intervals.
    if (trial % 19 == 0) end = start + QVPoint(trial % 3 * 150 - 150, 400 + trial % 200);
    for (int move = 0; move < 4; ++move) {
      QVPoint moved;
      Across(moved, side) = distance(random);
      if (move == 2) Along(moved, side) = 1;
      start += moved;
      end += moved;
      line.SetProbeLine(start, end, 1);
      ASSERT_EQ(line.PixelCount(), std::ssize(line.Line().Pixelate(line.PixelStep())));
      // What a moved line takes from the old one counts as measured only once it is asked for.
      ASSERT_FALSE(line.IsNearMeasured(2));
      for (int k = 0; k < 4; ++k) {
        const int offset = k == 3 ? farOffset(random) : nearOffset(random);
        SCOPED_TRACE(testing::Message() << "from " << start.x << "," << start.y << " to " << end.x << "," << end.y
                                        << " side " << static_cast<int>(side) << " offset " << offset);
        const std::vector<std::optional<int>> values = PlainValues(line, offset);
        const NeighbourLineStats expected = PlainStats(values, barValue);
        const NeighbourLineStats stats = line.Neighbour(offset);
        ASSERT_TRUE(line.IsNearMeasured(offset));
        ASSERT_EQ(stats.barPixelCount, expected.barPixelCount);
        ASSERT_EQ(stats.halfBars, expected.halfBars);
        ASSERT_EQ(stats.thirdBars, expected.thirdBars);
        ASSERT_EQ(stats.changes, expected.changes);
        ASSERT_EQ(stats.runCount, expected.runCount);
        ASSERT_EQ(stats.meanRunLength, expected.meanRunLength);
        ASSERT_EQ(stats.halfRatios, expected.halfRatios);
        ASSERT_EQ(stats.thirdRatios, expected.thirdRatios);
        const BdProbeLineWithNeighbour::Runs runs = line.NeighbourRuns(offset);
        const BdProbeLineWithNeighbour::Runs expectedRuns = PlainRuns(values, barValue);
        ASSERT_EQ(runs.lengths, expectedRuns.lengths);
        ASSERT_EQ(runs.startsWithBar, expectedRuns.startsWithBar);
        // The union of two neighbours has a bar wherever either has one, and nothing readable elsewhere.
        const std::vector<std::optional<int>> next = PlainValues(line, offset + 1);
        std::vector<std::optional<int>> either(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
          if (values[i] == barValue || next[i] == barValue) either[i] = barValue;
        }
        const NeighbourLineStats expectedUnion = PlainStats(either, barValue);
        const std::array offsets{offset, offset + 1};
        const NeighbourLineStats united = line.MeasureNeighbourUnion(offsets);
        ASSERT_EQ(united.barPixelCount, expectedUnion.barPixelCount);
        ASSERT_EQ(united.halfBars, expectedUnion.halfBars);
        ASSERT_EQ(united.thirdBars, expectedUnion.thirdBars);
        ASSERT_EQ(united.changes, expectedUnion.changes);
        ASSERT_EQ(united.meanRunLength, expectedUnion.meanRunLength);
      }
    }
  }
}

// A line along row 100 of a picture 200 wide; the code lies below it.
QVMatrix PictureAroundLine(const std::function<bool(int x, int y)>& isInk) {
  QVMatrix image(200, 200);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < image.GetCols(); ++x) image.at(x, y) = isInk(x, y) ? kInk : kPaper;
  }
  return image;
}

TEST(NeighbourProbeLine, IsBusierBeyondWhereTheStripesBeyondChangeOftenerThanThoseInside) {
  // Stripes of period 20 below the line, of `period` above it.
  // Period 12 gives 34 runs beyond against 20 inside: 1.7 times as many is not more; period 11 gives 37, 1.85 times.
  const std::pair<int, bool> kCases[] = {{10, true}, {11, true}, {12, false}, {14, false}, {20, false}};
  for (const auto& [period, busier] : kCases) {
    const QVMatrix image =
        PictureAroundLine([period](int x, int y) { return x % (y > 100 ? 20 : period) < (y > 100 ? 10 : period / 2); });
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, 1);
    EXPECT_EQ(IsBusierBeyondLine(line), busier) << period;
  }
  // Stripes of period 10 from the line up to row `top` and of 20 above: of the eight lines sampled beyond, a run length
  // (10) apart from 5 on, more than four must be busier.
  for (const auto& [top, busier] : {std::pair{60, false}, std::pair{50, true}}) {
    const QVMatrix image = PictureAroundLine([top](int x, int y) {
      const int period = y < 100 && y > top ? 10 : 20;
      return x % period < period / 2;
    });
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, 1);
    EXPECT_EQ(IsBusierBeyondLine(line), busier) << top;
  }
  // The run counts of the six near lines, inside first, are logged at level 9 only.
  const QVMatrix image = PictureAroundLine([](int x, int y) { return x % (y > 100 ? 20 : 10) < (y > 100 ? 10 : 5); });
  BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
  line.SetProbeLine({0, 100}, {199, 100}, 1);
  const auto judge = [&] { IsBusierBeyondLine(line); };
  EXPECT_EQ(test::FunctionLogLines("whiteBlackChangeCount", judge, 9),
            std::vector<std::string>{"whiteBlackChangeCount 20,20,20,40,40,40"});
  EXPECT_TRUE(test::FunctionLogLines("whiteBlackChangeCount", judge, 8).empty());
}

TEST(NeighbourProbeLine, FindsBarsBeyondInTheBandUpToItsStepAndAtTheStepItself) {
  // Clean above the line but for one full row `rowsOut` beyond it, or a blot of `blotWidth` pixels about the middle.
  struct Case {
    int rowsOut;
    bool blot;
    bool isDataMatrix;
    bool found;
    int step = 8;
    int blotWidth = 60;
  };
  const Case kCases[] = {
      {3, false, false, true},        // only the band of lines between the line and its step sees it
      {2, false, false, false},       // the band's lines, 1, 3, 5, 7 and 8 out, pass it by
      {8, true, false, true},         // at the step: 30 of each half's 100 pixels
      {8, true, true, false},         // a DataMatrix blot needs 35 of them, or 80 in all
      {8, true, true, false, 8, 70},  // 35 of each half is not more than 35
      {8, true, true, true, 8, 72},  {20, false, false, false},
      {2, false, false, true, 2},  // a step of 2 has no band, but the step itself is looked at
  };
  for (const Case& c : kCases) {
    const QVMatrix image = PictureAroundLine([&](int x, int y) {
      return y > 100 || (y == 100 - c.rowsOut && (!c.blot || std::abs(2 * x - 199) < c.blotWidth));
    });
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, c.step);
    EXPECT_EQ(HasBarsBeyondLine(line, false, c.isDataMatrix).found, c.found)
        << c.rowsOut << " " << c.isDataMatrix << " " << c.blotWidth;
  }
}

// The band between a clean line and its step is measured line by line as well, so a band that holds the second outer
// neighbour leaves it measured: with near steps of 2 pixels, the band of step 4 (1, 3 and 4 out) and that of step 15
// (1, 4, 7, 10 and 15 out) hold it at 4; the band of step 8 (1, 3, 5, 7 and 8) and that of step 4 with single steps do
// not.
TEST(NeighbourProbeLine, ABandThatHoldsTheSecondOuterNeighbourLeavesItMeasured) {
  const QVMatrix image = PictureAroundLine([](int, int y) { return y > 100; });
  const struct {
    int step;
    int offsetScale;
    bool measured;
  } kCases[] = {{4, 2, true}, {15, 2, true}, {8, 2, false}, {4, 1, false}};
  for (const auto& [step, offsetScale, measured] : kCases) {
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, step, offsetScale);
    ASSERT_FALSE(HasBarsBeyondLine(line, true, false).found);
    EXPECT_EQ(line.IsNearMeasured(2), measured) << step << " " << offsetScale;
  }
}

// A line of 200 pixels with a step of 1, and bars above it on the first and second outer rows. Its thirds hold 66, 68
// and 66 pixels; a third's bars count beyond 13 of them, and the line has bars beyond when two thirds do and one by
// at least 6.8, or when bars are spread over the thirds. Up to 40 bar pixels on the first row must be borne out by the
// second row: by more than 40 bar pixels, or by two thirds beyond noise.
TEST(NeighbourProbeLine, TrustsFewBarsNextToTheLineWhenTheNextRowBearsThemOut) {
  const struct {
    const char* what;
    int leftBars;    // ink from column 0 on, on both rows
    int rightBars;   // ink up to column 199
    bool secondRow;  // the same bars on the second row
    bool blot;       // 60 bar pixels in the middle of the second row
    bool found;
  } kCases[] = {
      {"thirds 7 and 1 beyond noise, borne out", 20, 14, true, false, true},
      {"thirds 7 and 1 beyond noise, alone", 20, 14, false, false, false},
      {"thirds 7 and 1 beyond noise, a blot beyond", 20, 14, false, true, true},
      {"thirds 6 and 1 beyond noise", 19, 14, true, false, false},
      // Short of 6.8, the second third counts when it holds more than 0.3 of the first.
      {"thirds 6 and 2 beyond noise", 19, 15, true, false, true},
      {"two strong thirds, alone", 40, 40, false, false, true},
  };
  for (const auto& [what, leftBars, rightBars, secondRow, blot, found] : kCases) {
    const QVMatrix image = PictureAroundLine([&](int x, int y) {
      const bool barColumn = x < leftBars || x >= 200 - rightBars;
      return y > 100 || ((y == 99 || (secondRow && y == 98)) && barColumn) || (blot && y == 98 && x >= 70 && x < 130);
    });
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, 1);
    EXPECT_EQ(HasBarsBeyondLine(line, false, false).found, found) << what;
  }
}

// Which halves of a line with a step of 1 have bars beyond it, as the first outer row (99) shows them when both of its
// halves hold more than a fifth of bars, else as the second row (98) does, and as nothing when that row was not
// measured: it is measured only for thin evidence on the first row.
TEST(NeighbourProbeLine, TellsTheHalvesWithBarsBeyondFromTheFirstOrSecondOuterRow) {
  const struct {
    const char* what;
    std::function<bool(int x)> firstRow, secondRow;
    std::array<bool, 2> inHalf;
  } kCases[] = {
      {"a quarter of each half on the first row",
       [](int x) { return x % 4 == 0; },
       [](int) { return false; },
       {true, true}},
      {"a fifth is not more than a fifth: the second row tells",
       [](int x) { return (x >= 10 && x < 30) || (x >= 170 && x < 190); },
       [](int x) { return x < 100 && x % 2 == 0; },
       {true, false}},
      {"one half full on the first row; the second is not measured",
       [](int x) { return x < 100; },
       [](int) { return true; },
       {false, false}},
  };
  for (const auto& [what, firstRow, secondRow, inHalf] : kCases) {
    const QVMatrix image = PictureAroundLine(
        [&](int x, int y) { return y > 100 || (y == 99 && firstRow(x)) || (y == 98 && secondRow(x)); });
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, 1);
    const BarsBeyond beyond = HasBarsBeyondLine(line, true, false);
    EXPECT_TRUE(beyond.found) << what;
    EXPECT_EQ(beyond.inHalf, inHalf) << what;
  }
}

// Bars on every other column of the row three beyond the line: half of the band between the line and its step of 8.
TEST(NeighbourProbeLine, FindsBarsInTheBandWhenTheyFillMoreThanTwoFifthsOfIt) {
  for (const auto& [period, found] : {std::pair{2, true}, std::pair{3, false}}) {
    const QVMatrix image = PictureAroundLine([&](int x, int y) { return y > 100 || (y == 97 && x % period == 0); });
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, 8);
    EXPECT_EQ(HasBarsBeyondLine(line, false, false).found, found) << period;
  }
}

// A blot of 45 bar pixels in the first third of the first outer row is no bar beyond by itself (one third alone), yet
// fills more than two fifths of the first half: the band between the line and its step finds it from a step of 4 on,
// and a step of 3 looks only at the first outer row and the step.
TEST(NeighbourProbeLine, LooksAtTheBandOnlyFromAStepOfFour) {
  const QVMatrix image = PictureAroundLine([](int x, int y) { return y > 100 || (y == 99 && x < 45); });
  for (const auto& [step, found] : {std::pair{3, false}, std::pair{4, true}}) {
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, step);
    EXPECT_EQ(HasBarsBeyondLine(line, false, false).found, found) << step;
  }
}

// A line samples every pixel up to 255 pixels long, every second one from 256 to 511, and every third from 512.
TEST(NeighbourProbeLine, SamplesLongLinesAtIntervals) {
  const QVMatrix image(10, 600);
  const std::pair<int, int> kCases[] = {{255, 1}, {256, 2}, {511, 2}, {512, 3}};  // pixels long, sampling step
  for (const auto& [pixels, step] : kCases) {
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 5}, {pixels - 1, 5}, 1);
    EXPECT_EQ(line.PixelStep(), step) << pixels;
    EXPECT_EQ(line.PixelCount(), (pixels + step - 1) / step) << pixels;
  }
}

// A step that would take either end of the line out of the image across its side becomes 1; one that reaches the last
// row or column inside is kept.
TEST(NeighbourProbeLine, TakesAStepOfOneWhereTheStepWouldLeaveTheImage) {
  const QVMatrix image(30, 20);  // 30 rows, 20 columns
  const struct {
    ImageSide side;
    QVPoint start, end;
    int step;
  } kCases[] = {
      {ImageSide::Bottom, {0, 19}, {19, 19}, 10},  // to row 29
      {ImageSide::Bottom, {0, 19}, {19, 20}, 1},   // the end would reach row 30
      {ImageSide::Top, {0, 10}, {19, 10}, 10},     // to row 0
      {ImageSide::Top, {0, 10}, {19, 9}, 1},      {ImageSide::Right, {9, 0}, {9, 29}, 10},  // to column 19
      {ImageSide::Right, {10, 0}, {9, 29}, 1},    {ImageSide::Left, {10, 0}, {10, 29}, 10},
      {ImageSide::Left, {9, 0}, {10, 29}, 1},
  };
  for (const auto& [side, start, end, step] : kCases) {
    BdProbeLineWithNeighbour line(image, kInk, side);
    line.SetProbeLine(start, end, 10);
    EXPECT_EQ(line.Step(), step) << static_cast<int>(side) << " " << end.x << "," << end.y;
  }
}

// A module of 10 reads the rows 3, 6 and 9 pixels inside the line (and the line and the first row outside): a regular
// row scores for edges 0 and 1 with its module size, a solid one for edges 2 and 3. The first score stays.
TEST(NeighbourProbeLine, ScoresTheTimingOfADataMatrixSideOnRowsInsideByTenthsOfAModule) {
  const QVMatrix image = PictureAroundLine([](int x, int y) { return (y == 103 && x % 20 < 10) || y == 106; });
  const auto timing = [&](int edge, float moduleSize) {
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, 1);
    ScoreDataMatrixTiming(line, edge, moduleSize);
    return line.judgement;
  };
  const LineJudgement regular = timing(0, 10);
  EXPECT_GT(regular.timingScore, 70);
  EXPECT_FLOAT_EQ(regular.timingModuleSize, 10);
  // Rows 6, 12 and 18 pixels inside: only the solid one, which has no modules.
  EXPECT_EQ(timing(1, 20).timingScore, 0);
  const LineJudgement solid = timing(2, 10);
  EXPECT_EQ(solid.timingScore, 100);
  EXPECT_FLOAT_EQ(solid.timingModuleSize, -1.0f);
  EXPECT_EQ(timing(3, 4).timingScore, 0);  // rows 1, 2 and 4 inside are blank

  BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
  line.SetProbeLine({0, 100}, {199, 100}, 1);
  ScoreDataMatrixTiming(line, 0, 10);
  ScoreDataMatrixTiming(line, 0, 20);
  EXPECT_EQ(line.judgement.timingScore, regular.timingScore);
}

// A side whose area has no module size yet is read as if its modules were 2 pixels: the rows 1 and 2 pixels inside,
// not the one 4 pixels inside that a module of 4 reaches. A module of 10 reaches 9 pixels inside, not 10, and one of
// 5 reaches 5: 4.5 rounds away from zero.
TEST(NeighbourProbeLine, ScoresTheTimingWithAModuleOfTwoWhenTheAreaHasNone) {
  const struct {
    int solidRow;
    float moduleSize;
    int score;
  } kCases[] = {{102, 0, 100}, {104, 0, 0}, {104, 4, 100}, {109, 10, 100}, {110, 10, 0}, {105, 5, 100}};
  for (const auto& [solidRow, moduleSize, score] : kCases) {
    const QVMatrix image = PictureAroundLine([&](int, int y) { return y == solidRow; });
    BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
    line.SetProbeLine({0, 100}, {199, 100}, 1);
    ScoreDataMatrixTiming(line, 2, moduleSize);
    EXPECT_EQ(line.judgement.timingScore, score) << solidRow << " " << moduleSize;
  }
}

// The middle pixel of a line counts for its first half, whose share is taken of half the pixels (rounded down); the
// fullest of the line and its copies a step to either side wins.
TEST(PixelRatios, TheMiddlePixelCountsForTheFirstHalfAndTheFullestCopyWins) {
  QVMatrix image(9, 20);
  for (int y = 0; y < image.GetRows(); ++y) {
    for (int x = 0; x < image.GetCols(); ++x) image.at(x, y) = kPaper;
  }
  // Five pixels from (2, 4) to (6, 4): only the middle one, (4, 4), is ink on the line itself.
  image.at(4, 4) = kInk;
  const QV_LineSegmentEnhanced line(QVPoint{2, 4}, QVPoint{6, 4});
  const PixelRatios alone = CalcPixelRatioHalvesAlongParallelLines(image, line, kInk, 0);
  EXPECT_FLOAT_EQ(alone.whole, 0.2f);
  EXPECT_FLOAT_EQ(alone.halves[0], 0.5f);
  EXPECT_FLOAT_EQ(alone.halves[1], 0.0f);
  // Two rows off to either side, a copy with ink on its second half is the fullest.
  for (int x = 5; x <= 6; ++x) image.at(x, 6) = image.at(x, 2) = kInk;
  const PixelRatios copies = CalcPixelRatioHalvesAlongParallelLines(image, line, kInk, 2);
  EXPECT_FLOAT_EQ(copies.whole, 0.4f);
  EXPECT_FLOAT_EQ(copies.halves[1], 1.0f);
  // Of two copies that are as full, the one to the line's right (row 6 here) is measured first and kept.
  for (int x = 5; x <= 6; ++x) image.at(x, 6) = kPaper;
  for (int x = 2; x <= 3; ++x) image.at(x, 6) = kInk;
  const PixelRatios tied = CalcPixelRatioHalvesAlongParallelLines(image, line, kInk, 2);
  EXPECT_FLOAT_EQ(tied.whole, 0.4f);
  EXPECT_FLOAT_EQ(tied.halves[0], 1.0f);
  EXPECT_FLOAT_EQ(tied.halves[1], 0.0f);
}

// A copy of the line with an end outside the image counts not at all, and with none inside the share is 0. Ink fills
// row 6 of a 10 x 20 image.
TEST(PixelRatios, ACopyWithAnEndOutsideTheImageCountsNotAtAll) {
  QVMatrix image(10, 20, kPaper);
  image.Fill({0, 6, 20, 1}, kInk);
  const struct {
    QVPoint start, end;
    int step;
    float ratio;
  } kCases[] = {
      {{0, 6}, {19, 6}, 1, 1.0f},  // every copy inside
      {{0, 6}, {20, 6}, 1, 0.0f},  // every copy ends a pixel outside
      {{0, 7}, {19, 7}, 3, 0.0f},  // copies on rows 4 and 10: the one inside misses the ink
  };
  for (const auto& [start, end, step, ratio] : kCases) {
    EXPECT_FLOAT_EQ(CalcMaxPixelRatioAlongParallelLines(image, {start, end}, kInk, step), ratio)
        << start.y << " " << end.x << " " << step;
  }
}

// A copy of the line with an end off the image is dropped whole, not cut to the image; with every position dropped
// the share is 0.
TEST(PixelRatios, ALineWithAnEndOffTheImageDoesNotCount) {
  // 9 rows of 20 columns, the top row inked.
  QVMatrix image(9, 20, kPaper);
  for (int x = 0; x < image.GetCols(); ++x) image.at(x, 0) = kInk;
  EXPECT_FLOAT_EQ(CalcMaxPixelRatioAlongParallelLines(image, {QVPoint{2, 0}, QVPoint{19, 0}}, kInk, 0), 1.0f);
  // The copy two rows up lies on the inked row but for its end, a pixel beyond the right border; so does every
  // position of this line.
  EXPECT_FLOAT_EQ(CalcMaxPixelRatioAlongParallelLines(image, {QVPoint{2, 2}, QVPoint{20, 2}}, kInk, 2), 0.0f);
}

// Runs of alternating colours, the first one ink, laid end to end from offset 0.
std::vector<SegmentInfo> RunsOfLengths(std::initializer_list<int> lengths) {
  std::vector<SegmentInfo> runs;
  int offset = 0;
  for (const int length : lengths) {
    SegmentInfo run;
    run.index = static_cast<int>(runs.size());
    run.length = length;
    run.color = runs.size() % 2 == 0 ? kInk : kPaper;
    run.startOffset = offset;
    run.endOffset = offset + length - 1;
    runs.push_back(run);
    offset += length;
  }
  return runs;
}

TEST(MergeNarrowProbeLineRuns, FoldsANarrowRunAndTheNextIntoTheRunBefore) {
  struct Case {
    std::initializer_list<int> lengths;
    int paperLimit;
    int inkLimit;
    std::vector<int> merged;
    int count;
  };
  const Case kCases[] = {
      {{8, 1, 8, 8}, 2, 2, {17, 8}, 1},             // an interior run and its neighbour go into the run before
      {{1}, 2, 2, {}, 1},                           // a lone narrow run leaves nothing
      {{8, 2, 8}, 2, 2, {8, 2, 8}, 0},              // a run as long as its limit stays
      {{1, 8, 8}, 2, 2, {9, 8}, 1},                 // a narrow first run goes into the second
      {{1, 1, 8, 8}, 3, 3, {10, 8}, 2},             // and a merged run still too narrow is looked at again
      {{8, 1, 8, 1, 8}, 2, 0, {26}, 2},             // paper runs are narrow by the paper limit
      {{8, 1, 8, 1, 8}, 0, 2, {8, 1, 8, 1, 8}, 0},  // and not by the ink limit
      {{1, 8, 1, 8}, 0, 2, {18}, 2},                // ink runs by the ink one
  };
  for (const Case& c : kCases) {
    std::vector<SegmentInfo> runs = RunsOfLengths(c.lengths);
    EXPECT_EQ(MergeNarrowProbeLineRuns(runs, c.paperLimit, c.inkLimit), c.count);
    std::vector<int> lengths;
    for (const SegmentInfo& run : runs) lengths.push_back(run.length);
    EXPECT_EQ(lengths, c.merged);
  }
}

// The run that takes others in keeps its start and index and reaches to their end, so the runs left still meet end to
// start.
TEST(MergeNarrowProbeLineRuns, AMergedRunSpansWhatItTookIn) {
  std::vector<SegmentInfo> runs = RunsOfLengths({8, 1, 8, 8});
  MergeNarrowProbeLineRuns(runs, 2, 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].index, 0);
  EXPECT_EQ(runs[0].startOffset, 0);
  EXPECT_EQ(runs[0].endOffset, 16);
  EXPECT_EQ(runs[1].index, 3);  // not renumbered
  EXPECT_EQ(runs[1].startOffset, runs[0].endOffset + 1);
}

}  // namespace
}  // namespace quorvex::qcr
