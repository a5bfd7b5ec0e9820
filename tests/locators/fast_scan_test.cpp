#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "locators/fastscan/candidate_growth.h"
#include "locators/fastscan/fast_scan_locator.h"
#include "locators/fastscan/label_checks.h"
#include "support/scenes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAreArray;

TEST(FastScanSchedule, VisitsTheMiddleFirstAndHalvesTheSpacing) {
  const struct {
    int lines;
    int stride;
    std::vector<int> schedule;
    int interval;
  } kCases[] = {{4, 0, {2}, 1},
                {3, 0, {1}, 0},
                {64, 0, {32, 16, 48, 8, 40, 24, 56, 4, 36, 20, 52, 12, 44, 28, 60}, 1},
                {64, 10, {32}, 10},
                // 66 lines are fewer than six strides of 12 less 2: the stride becomes 68 / 6 = 11, and 33 lies above
                // three of them less 1
                {66, 12, {33}, 11},
                {64, 40, {32, 16, 48, 8, 40, 24, 56, 4, 36, 20, 52, 12, 44, 28, 60}, 1},
                // four levels at most without a stride
                {256, 0, {128, 64, 192, 32, 160, 96, 224, 16, 144, 80, 208, 48, 176, 112, 240}, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, stride " << c.stride);
    std::vector<int> schedule;
    int interval = -1;
    BuildScanSchedule(c.lines, c.stride, schedule, interval);
    EXPECT_THAT(schedule, ElementsAreArray(c.schedule));
    EXPECT_EQ(interval, c.interval);
  }
}

TEST(FastScanRuns, SimilarityNeedsThreeLengthsAndAFittingScale) {
  const std::vector<int> reference{3, 6, 3, 3, 9, 3, 6, 3};
  EXPECT_FLOAT_EQ(FastScanLocator::CalcRunPatternSimilarity(reference, reference, 0, false), 1.0f);
  EXPECT_EQ(FastScanLocator::CalcRunPatternSimilarity(std::vector<int>{2, 4}, std::vector<int>{2, 4}, 0, false), 0);
  std::vector<int> wider = reference;
  for (int& length : wider) length = length * 12 / 10;
  EXPECT_EQ(FastScanLocator::CalcRunPatternSimilarity(reference, wider, 0, false), 0);
  EXPECT_GT(FastScanLocator::CalcRunPatternSimilarity(reference, wider, 0, true), 0.9f);
  // The inner values' scale may reach 0.93 and 1.07, and no further.
  const std::vector<int> hundred{1, 50, 50, 1};
  const struct {
    int second, third;
    bool similar;
  } kScales[] = {{53, 54, true}, {54, 54, false}, {46, 47, true}, {46, 46, false}};
  for (const auto& c : kScales) {
    const std::vector<int> ring{1, c.second, c.third, 1};
    EXPECT_EQ(FastScanLocator::CalcRunPatternSimilarity(hundred, ring, 0, false) > 0, c.similar)
        << c.second << " + " << c.third;
  }
}

TEST(FastScanRuns, AThinBarThatVanishedStillMatches) {
  // The second line lost the one-pixel bar and the space after it into the space before.
  const std::vector<int> reference{8, 8, 1, 8, 16, 8, 8, 8, 16, 8, 8, 8, 16, 8, 8, 8};
  const std::vector<int> merged{8, 17, 16, 8, 8, 8, 16, 8, 8, 8, 16, 8, 8, 8};
  EXPECT_GT(FastScanLocator::CalcMergedRunPatternSimilarity(reference, merged, 0, kScanDark, kScanDark), 0.64f);
  const std::vector<int> plain{8, 8, 8, 8, 16, 8, 8, 8};
  EXPECT_EQ(FastScanLocator::CalcMergedRunPatternSimilarity(plain, plain, 0, kScanDark, kScanDark), 0);
  // A bar of one pixel is thin beside bars of six pixels, not beside bars of five.
  const std::vector<int> sixes{6, 6, 1, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  const std::vector<int> sixesMerged{6, 13, 6, 6, 6, 6, 6, 6, 6, 6};
  EXPECT_GT(FastScanLocator::CalcMergedRunPatternSimilarity(sixes, sixesMerged, 0, kScanDark, kScanDark), 0.64f);
  const std::vector<int> fives{5, 5, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  const std::vector<int> fivesMerged{5, 11, 5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_EQ(FastScanLocator::CalcMergedRunPatternSimilarity(fives, fivesMerged, 0, kScanDark, kScanDark), 0);
  // A shorter line that starts one space later, on a light run, lines up with the reference at an odd offset only:
  // at the even one its bars would fall on the reference's spaces.
  const std::vector<int> wideBars{8, 8, 1, 8, 32, 8, 8, 8, 32, 8, 8, 8, 32, 8, 8, 8};
  const std::vector<int> fromSpace{17, 32, 8, 8, 8, 32, 8, 8, 8, 32, 8, 8, 8};
  EXPECT_FLOAT_EQ(FastScanLocator::CalcMergedRunPatternSimilarity(wideBars, fromSpace, 0, kScanDark, kScanLight), 1.0f);
}

// Sliding a shorter line over a longer one stops at the first offset that scores above 0.64 and gives the score found
// there. The reference merges to fourteen runs; the ten of the other line score about 0.63 at offset 0, which is not
// enough, and match exactly at offset 2, which ends the search before offset 4 (about 0.75). The thin bar of the
// references is their third run.
TEST(FastScanRuns, TheTolerantComparisonSlidesOnPastScoresOfUpTo064) {
  const std::vector<int> reference{11, 4, 1, 4, 7, 5, 3, 8, 8, 8, 5, 9, 9, 10, 12, 11};
  const std::vector<int> shorter{7, 5, 3, 8, 8, 8, 5, 9, 9, 10};
  EXPECT_FLOAT_EQ(FastScanLocator::CalcMergedRunPatternSimilarity(reference, shorter, 0, kScanDark, kScanDark), 1.0f);
  // Here offset 0 scores about 0.67 already, so the exact match at offset 2 is never reached.
  const std::vector<int> early{5, 2, 1, 1, 11, 4, 12, 6, 3, 6, 9, 7, 5, 9, 5, 12};
  const std::vector<int> earlyShorter{11, 4, 12, 6, 3, 6, 9, 7, 5, 9};
  EXPECT_NEAR(FastScanLocator::CalcMergedRunPatternSimilarity(early, earlyShorter, 0, kScanDark, kScanDark), 0.6707f,
              1e-4f);
}

TEST(FastScanRuns, BarAnglesTakeTheArcTangentInDoublePrecision) {
  // The first slope lies a hair above the tangent of 35 degrees, which the single-precision arc tangent misses.
  const struct {
    float slope;
    int degrees;
  } kCases[] = {{0.0f, 0}, {0.700207591f, 35}, {-0.700207591f, 35}, {1.0f, 45}, {2.74747801f, 70}};
  for (const auto& c : kCases) EXPECT_EQ(BarAngleDegrees(c.slope), c.degrees) << c.slope;
}

QVMatrix Stripes(std::initializer_list<int> widths, int rows, int margin) {
  int columns = 2 * margin;
  for (const int width : widths) columns += width;
  QVMatrix image(rows, columns, 255);
  int x = margin;
  bool dark = true;
  for (const int width : widths) {
    if (dark) image.Fill({x, 0, width, rows}, 0);
    x += width;
    dark = !dark;
  }
  return image;
}

TEST(FastScanRuns, ShortLinesAreBinarisedWithMirroredEdges) {
  // A line shorter than twice the half-window.
  const QVMatrix image = Stripes({3, 3, 3, 3, 3}, 2, 2);
  FastScanLocator locator(image, {}, 0, false);
  QVMatrix binary(image.GetRows(), image.GetCols(), 128);
  locator.BinarizeScanLine(binary, 0, 0, image.GetCols(), 20);
  const ScanRuns runs = locator.CollectLineRuns(binary, 0, 0, image.GetCols());
  ASSERT_EQ(runs.size(), 7u);
  EXPECT_EQ(runs[1].color, kScanDark);
  EXPECT_EQ(runs[1].length, 3);
  EXPECT_EQ(runs[1].startPoint, QVPoint(2, 0));
}

TEST(FastScanRuns, ThresholdsAreTheWindowMeanLessTheCompensation) {
  // A grey line of 100 with two darker pixels: 89 sits on its threshold (mean 99 less 10) and stays light, 88 is dark.
  constexpr int n = 64;
  QVMatrix gray(1, n, 100);
  gray.at(16, 0) = 89;
  gray.at(40, 0) = 88;
  // A setting of another mode keeps no block size nor compensation of its own: the half-window is 10, compensation 10.
  for (const BinarizationParameters setting :
       {BinarizationParameters{},
        BinarizationParameters{.mode = BinarizationMode::Threshold, .blockSizeX = 40, .thresholdCompensation = 0}}) {
    FastScanLocator locator(gray, setting, 0, false);
    QVMatrix binary(1, n, 128);
    locator.BinarizeScanLine(binary, 0, 0, n, 0);
    for (int x = 0; x < n; ++x) EXPECT_EQ(binary.at(x, 0), x == 40 ? kScanDark : kScanLight) << x;
  }

  // Without a half-window the setting's block size gives it, halved, the block size being at most the line less one:
  // a pixel of 100 turns dark once the window reaches far enough into a bright block of 250.
  const struct {
    int blockSizeX;
    int brightFrom;
    int lightAt;  // the window just misses the block
    int darkAt;
  } kBlocks[] = {{12, 40, 30, 35}, {200, 56, 20, 30}};  // half-windows 6 and 31
  for (const auto& c : kBlocks) {
    QVMatrix bright(1, n, 100);
    bright.Fill({c.brightFrom, 0, 8, 1}, 250);
    FastScanLocator locator(bright, {.blockSizeX = c.blockSizeX}, 0, false);
    QVMatrix binary(1, n, 128);
    locator.BinarizeScanLine(binary, 0, 0, n, 0);
    EXPECT_EQ(binary.at(c.lightAt, 0), kScanLight) << c.blockSizeX;
    EXPECT_EQ(binary.at(c.darkAt, 0), kScanDark) << c.blockSizeX;
  }

  // Half-window 5, the span 5 ... 24 of a line whose first and last five pixels are bright: at the start the pixels
  // before it are read, five from the end of the line the span's own pixels are mirrored.
  QVMatrix framed(1, 30, 100);
  framed.Fill({0, 0, 5, 1}, 250);
  framed.Fill({25, 0, 5, 1}, 250);
  FastScanLocator locator(framed, {}, 0, false);
  QVMatrix binary(1, 30, 128);
  locator.BinarizeScanLine(binary, 0, 5, 25, 5);
  EXPECT_EQ(binary.at(5, 0), kScanDark);
  EXPECT_EQ(binary.at(24, 0), kScanLight);
}

// Along a path the turned pass copies only the path's pixels out of the image, and the half-window of 10 shrinks to the
// path's six points: with the full one the mirrored ends would weigh the bright last point more and leave the fifth
// light.
TEST(FastScanRuns, APathIsBinarisedFromItsOwnPixelsWithinItsLength) {
  constexpr int kLine = 5;
  const std::vector<uint8_t> values = {60, 100, 100, 100, 100, 220};
  QVMatrix gray(20, 30, 200);
  std::vector<QVPoint> path;
  for (int i = 0; i < 6; ++i) {
    path.emplace_back(2 + i, kLine);
    gray.at(30 - 1 - kLine, 2 + i) = values[i];  // scan line l is image column 29 - l
  }
  FastScanLocator locator(gray, {}, 0, true);
  QVMatrix binary(30, 20, 128);
  locator.BinarizeScanLine(binary, kLine, 0, 0, 0, path);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(binary.at(path[i]), i < 5 ? kScanDark : kScanLight) << i;
}

// A binarised scan line of runs with the given lengths from position 0, dark first.
QVMatrix RunLine(const std::vector<int>& lengths) {
  int n = 0;
  for (const int length : lengths) n += length;
  QVMatrix line(1, n, kScanLight);
  int x = 0;
  for (size_t i = 0; i < lengths.size(); x += lengths[i++]) {
    if (i % 2 == 0) line.Fill({x, 0, lengths[i], 1}, kScanDark);
  }
  return line;
}

ScanRuns RunsOf(const std::vector<int>& lengths, bool darkFirst) {
  std::vector<int> all = lengths;
  if (!darkFirst) all.insert(all.begin(), 1);
  const QVMatrix line = RunLine(all);
  FastScanLocator locator(line, {}, 0, false);
  ScanRuns runs = locator.CollectLineRuns(line, 0, 0, line.GetCols());
  if (!darkFirst) runs.erase(runs.begin());
  return runs;
}

TEST(FastScanRuns, BarLikeWindowsAndWideRunPatterns) {
  const struct {
    std::array<int, 8> lengths;
    bool barLike;
  } kWindows[] = {
      {{12, 3, 3, 2, 2, 2, 2, 3}, true},         // the widest just below 0.42 of the sum
      {{12, 3, 2, 2, 2, 2, 2, 3}, false},        // ... and just above
      {{9, 1, 1, 1, 1, 1, 1, 1}, true},          // below 10 pixels
      {{40, 2, 10, 10, 10, 10, 10, 10}, true},   // a narrowest of 2 needs only 20 times
      {{40, 3, 10, 10, 10, 10, 10, 10}, false},  // wider than 13 times 3
      {{41, 2, 10, 10, 10, 10, 10, 11}, false},  // wider than 20 times 2
  };
  for (const auto& c : kWindows) EXPECT_EQ(FastScanLocator::IsBarLikeWindow(c.lengths), c.barLike) << c.lengths[0];

  const struct {
    std::vector<int> lengths;
    bool darkFirst;
    bool wide;
  } kPatterns[] = {
      {{2, 1, 3, 12, 2, 3, 3, 3}, true, true},    // 15 / 3 = 5 and 12 / 5 ahead of the widest
      {{2, 1, 3, 12, 2, 3, 3, 12}, true, true},   // the first of two widest
      {{2, 2, 6, 12, 1, 3, 3, 3}, true, false},   // 18 / 4 = 4.5 both ways
      {{2, 3, 2, 28, 10, 4, 4, 4}, false, true},  // a dark widest may be below 15 times the narrowest
      {{2, 3, 2, 28, 10, 4, 4, 4}, true, false},  // a light one only below 13 times
      {{2, 1, 3, 12, 1, 3, 3, 3}, true, false},   // 12 / 4 = 3 is not below 3
      {{1, 3, 1, 19, 7, 3, 3, 3}, true, true},    // beside a run of 1 pixel below 20 times
      {{1, 3, 1, 20, 7, 3, 3, 3}, true, false},
  };
  for (const auto& c : kPatterns) {
    int widest = -1;
    EXPECT_EQ(FastScanLocator::HasWideRunPattern(RunsOf(c.lengths, c.darkFirst), 0, widest), c.wide)
        << testing::PrintToString(c.lengths) << (c.darkFirst ? " dark first" : " light first");
    EXPECT_EQ(widest, 3);
  }
}

// Stretches of bar-like blocks of eight runs: one closed by a failing block names the block two before it, one that
// reaches the end of the line names the last whole block before the final one, and a single block is no stretch.
TEST(FastScanRuns, PatternStretchesNameTheirLastBarLikeBlock) {
  const std::vector<int> bar{2, 3, 2, 4, 2, 3, 2, 3};
  const std::vector<int> wide{30, 1, 1, 1, 1, 1, 1, 1};
  const struct {
    std::vector<std::vector<int>> blocks;
    int extraRuns;
    std::vector<std::array<int, 2>> stretches;  // last block start, block count
  } kCases[] = {
      {{bar, bar, wide, wide}, 0, {{8, 2}}},
      {{bar, bar, wide}, 0, {{8, 2}}},  // the last run closes no block, the end rule takes it
      {{bar, bar, wide, bar, bar, bar}, 0, {{8, 2}, {32, 2}}},
      {{bar, bar, wide, bar, bar, bar, bar}, 2, {{8, 2}, {48, 4}}},
      {{bar, bar, bar, bar, wide, wide}, 0, {{24, 4}}},
      {{bar, wide, bar, wide}, 0, {}},
  };
  for (const auto& c : kCases) {
    ScanRuns runs;
    const auto add = [&](int length) {
      ScanRun& run = runs.emplace_back();
      run.length = length;
      run.color = runs.size() % 2 == 1 ? kScanDark : kScanLight;
    };
    for (const auto& block : c.blocks)
      for (const int length : block) add(length);
    for (int i = 0; i < c.extraRuns; ++i) add(2);
    SCOPED_TRACE(testing::Message() << runs.size() << " runs");
    std::vector<BarPatternStretch> stretches;
    EXPECT_EQ(FindBarPatternStretches(runs, stretches, 2), !c.stretches.empty());
    ASSERT_EQ(stretches.size(), c.stretches.size());
    for (size_t i = 0; i < stretches.size(); ++i) {
      EXPECT_EQ(stretches[i].lastBlockStart, c.stretches[i][0]) << i;
      EXPECT_EQ(stretches[i].blockCount, c.stretches[i][1]) << i;
      EXPECT_EQ(stretches[i].lineIndex, 2) << i;
    }
  }
}

TEST(FastScanRuns, AStretchIsSampledForFoundZonesOverThreeQuartersOfItsLength) {
  const struct {
    int blockCount;
    std::array<int, 4> samples;
    int middle;
  } kCases[] = {{2, {92, 100, 100, 100}, 100},
                {5, {92, 100, 92, 100}, 92},
                {6, {92, 92, 84, 76}, 84},
                {10, {92, 84, 68, 52}, 68}};
  for (const auto& c : kCases) {
    const BarPatternStretch stretch{100, 0, c.blockCount};
    EXPECT_THAT(FoundZoneSampleBlocks(stretch), ElementsAreArray(c.samples)) << c.blockCount << " blocks";
    EXPECT_EQ(MiddleBlockStart(stretch), c.middle) << c.blockCount << " blocks";
  }
}

TEST(FastScanRuns, BarStretchesRunFromTheFirstToTheLastBar) {
  const auto bars = [](int count) {
    std::vector<int> lengths;
    for (int i = 0; i < count; ++i) lengths.push_back(std::array{2, 4, 3, 2, 5, 3}[i % 6]);
    return lengths;
  };
  const auto join = [](std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  for (const int m : {17, 19, 21, 23}) {
    SCOPED_TRACE(testing::Message() << m << " bars and spaces");
    const struct {
      std::vector<int> lengths;  // dark first: a light quiet zone is a run of 0 ahead of it
      int at;                    // the run that holds the position, in the same count
      int first;
      int last;
    } kLines[] = {
        // Two codes in a line: the one that covers the position is found.
        {join({{0, 60}, bars(m), {60}, bars(13), {60}}), 3, 2, m + 1},
        {join({{0, 60}, bars(m), {60}, bars(13), {60}}), m + 5, m + 3, m + 15},
        // Dark blocks beyond a narrow space before and after the bars.
        {join({{0, 60}, bars(m), {3, 60, 60}}), m, 2, m + 1},
        {join({{0, 60, 60, 3}, bars(m), {60}}), 5, 4, m + 3},
        // A wide space three runs into the stretch: the stretch starts at the bar after it.
        {join({{0, 60, 2, 1, 3, 12, 2, 3, 3, 2}, bars(m), {60}}), 12, 6, m + 9},
        // A wide bar two runs into the stretch: the stretch starts at the next bar, past the space after it.
        {join({{0, 60, 2, 2, 14, 3, 2, 1}, bars(m), {60}}), 12, 6, m + 7},
        // ... and two runs before its end: it ends at the bar before, past the space ahead of it.
        {join({{0, 60}, bars(m), {1, 2, 3, 14, 2, 2, 60}}), 5, 2, m + 3},
    };
    for (const auto& c : kLines) {
      const QVMatrix line = RunLine(c.lengths);
      FastScanLocator locator(line, {}, 0, false);
      const ScanRuns all = locator.CollectLineRuns(line, 0, 0, line.GetCols());
      const ScanRuns stretch = locator.FindBarStretchAt(line, 0, line.GetCols(), 0, all[c.at - 1].startPoint.x + 1);
      ASSERT_FALSE(stretch.empty()) << c.at;
      EXPECT_EQ(stretch.front().startPoint, all[c.first - 1].startPoint) << c.at;
      EXPECT_EQ(stretch.back().endPoint, all[c.last - 1].endPoint) << c.at;
    }
  }
  // Seven runs are no stretch.
  const QVMatrix seven = RunLine({0, 2, 2, 2, 2, 2, 2, 2});
  EXPECT_TRUE(FastScanLocator(seven, {}, 0, false).FindBarStretchAt(seven, 0, seven.GetCols(), 0, 5).empty());
}

TEST(FastScanRuns, MatchingWindowsKeepTheLongestRunsWidth) {
  // The reference's longest run is 12; the others shrink so that the scale stays 1.
  const ScanRuns reference = RunsOf({4, 4, 4, 4, 12, 4, 4, 4}, true);
  const struct {
    std::vector<int> lengths;
    int match;
  } kCases[] = {{{4, 4, 4, 4, 12, 4, 4, 4}, 0},
                {{4, 3, 3, 4, 16, 3, 3, 4}, 0},
                {{4, 3, 3, 3, 17, 3, 3, 4}, -1},
                {{4, 5, 5, 5, 8, 5, 5, 4}, 0},
                {{4, 5, 5, 5, 7, 5, 5, 4}, -1},  // 7 / 12 is below 0.6
                // Similarities of 0.6401 and 0.6396 against the 0.64 needed; two more runs reach the reference's end.
                {{4, 2, 5, 6, 13, 2, 2, 4, 4, 4}, 0},
                {{4, 7, 1, 1, 14, 4, 4, 4, 4, 4}, -1}};
  for (const auto& c : kCases) {
    ScanRuns target = RunsOf(c.lengths, true);
    for (ScanRun& run : target) run.startPoint.y = run.endPoint.y = 1;
    EXPECT_EQ(FastScanLocator::FindMatchingRunWindow(target, reference, 0, 0.0f), c.match) << c.lengths[4];
  }
  // Shifted by two pixels a line, the window is expected at 2, between two equal windows 2 pixels either side of it:
  // the earlier one is taken.
  ScanRuns evenTarget = RunsOf(std::vector<int>(16, 2), true);
  for (ScanRun& run : evenTarget) run.startPoint.y = run.endPoint.y = 1;
  EXPECT_EQ(FastScanLocator::FindMatchingRunWindow(evenTarget, RunsOf(std::vector<int>(8, 2), true), 0, -2.0f), 0);
}

// The middle line's runs come first, then the upper and the lower line's, each with its sum.
TEST(FastScanRuns, RunLengthsAreCollectedMiddleLineFirst) {
  FastScanCandidate candidate;
  candidate.middleRuns = RunsOf({3, 1}, true);
  candidate.upperRuns = RunsOf({2, 2, 2}, true);
  candidate.lowerRuns = RunsOf({5}, true);
  std::vector<std::vector<int>> lengths;
  std::vector<int> sums;
  FastScanLocator::CollectRunLengths(candidate, lengths, sums);
  EXPECT_EQ(lengths, (std::vector<std::vector<int>>{{3, 1}, {2, 2, 2}, {5}}));
  EXPECT_EQ(sums, (std::vector<int>{4, 6, 5}));
}

// Contiguous runs of one scan line from a position, dark first.
ScanRuns RunsFrom(int line, int x, const std::vector<int>& lengths) {
  ScanRuns runs;
  for (const int length : lengths) {
    ScanRun& run = runs.emplace_back();
    run.length = length;
    run.color = runs.size() % 2 == 1 ? kScanDark : kScanLight;
    run.startPoint = QVPoint(x, line);
    run.endPoint = QVPoint(x + length - 1, line);
    x += length;
  }
  return runs;
}

// The run of a line two lines further on that continues a reference run, with the bars shifting half a pixel a line
// and a tolerance of three pixels: same colour, a start within the tolerance of where it is expected, and a width of at
// least 0.64 of the reference's or one pixel off it, or with the loose test any start or end within the tolerance.
TEST(FastScanGrowth, AMatchingRunContinuesTheReferenceRun) {
  const ScanRuns reference = RunsFrom(10, 20, {5, 3, 4, 6, 2, 5});
  const struct {
    const char* what;
    int x;
    std::vector<int> lengths;
    int k;
    bool loose;
    int match;
  } kCases[] = {
      {"shifted with the bars", 19, {5, 3, 4, 6, 2, 5}, 2, false, 2},
      {"a pixel from where expected", 20, {5, 3, 4, 6, 2, 5}, 2, false, 2},
      {"a run that starts before the expected start", 22, {1, 2, 4, 6, 2, 5}, 2, false, 2},
      {"two thirds as wide", 19, {5, 3, 6, 4, 2, 5}, 2, false, 2},
      {"a quarter as wide, loose", 19, {5, 3, 1, 9, 2, 5}, 2, true, 2},
      {"half as wide", 19, {5, 3, 2, 8, 2, 5}, 2, false, -1},
      {"half as wide, loose", 19, {5, 3, 2, 8, 2, 5}, 2, true, 2},
      {"one pixel narrower than two", 19, {5, 3, 4, 6, 1, 6}, 4, false, 4},
      {"two pixels wider than two", 19, {5, 3, 4, 6, 4, 3}, 4, false, -1},
      {"a line that starts after the run", 40, {5, 3, 4, 6, 2, 5}, 2, false, -1},
      {"a line that ends before it", 0, {5, 3, 4, 6, 2}, 4, false, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FindMatchingRun(RunsFrom(12, c.x, c.lengths), reference, c.k, 0.5f, 3.0f, c.loose), c.match) << c.what;
  }
}

// A column's lengths against their median: a deviation of one pixel is no deviation for a median up to three, and the
// score never falls below a tenth.
TEST(FastScanGrowth, AColumnScoresTheDeviationOfItsLengths) {
  const struct {
    std::vector<int> lengths;
    float score;
  } kCases[] = {
      {{4, 4, 4}, 100.0f}, {{4, 5, 4}, 100.0f * (1 - 1.0f / 3 / 4)}, {{3, 4, 3}, 100.0f}, {{10, 1, 1}, 10.0f}};
  for (const auto& c : kCases) EXPECT_FLOAT_EQ(ScoreLengths(c.lengths), c.score) << testing::PrintToString(c.lengths);
}

}  // namespace

// Grows one end of a candidate over a set of scan lines on a blank picture, where no line read beyond the set adds one.
struct CandidateGrowthProbe {
  struct Outcome {
    int stretchRuns;
    int columnScores;
    int upperRow;  // the line whose runs the upper runs took first, -1 for none
    int topLine;
    std::vector<std::tuple<int, int, int>> segments;  // row, stretch end and misses of each retired line, in order
  };

  static Outcome Grow(const std::vector<ScanRuns>& lineRuns, bool leftEnd, int first, int last) {
    const QVMatrix blank(60, 120, 255);
    FastScanLocator locator(blank, {}, 0, false);
    FastScanCandidate candidate;
    std::array<QVPoint, 4> quad{};
    std::vector<float> scores;
    FastScanLocator::GrowthState state{{},
                                       lineRuns.front().front().startPoint.y,
                                       lineRuns.back().front().startPoint.y,
                                       static_cast<int>(lineRuns.size()),
                                       2,
                                       4.0f,
                                       6,
                                       0.0f,
                                       candidate,
                                       quad,
                                       scores};
    for (int key = 0; key < static_cast<int>(lineRuns.size()); ++key)
      state.lines[key] = ScanLineRunSpan{lineRuns[key], first, last, first, 0, false};
    candidate.middleStretch.assign(lineRuns[0].begin() + first, lineRuns[0].begin() + last + 1);
    locator.GrowCandidateLines(leftEnd, true, state);
    Outcome outcome{static_cast<int>(candidate.middleStretch.size()),
                    static_cast<int>(scores.size()),
                    candidate.upperRuns.empty() ? -1 : candidate.upperRuns.front().startPoint.y,
                    state.topLine,
                    {}};
    for (const ScanLineRunSpan& line : leftEnd ? candidate.leftSegments : candidate.rightSegments)
      outcome.segments.emplace_back(line.Row(), leftEnd ? line.first : line.last, line.misses);
    return outcome;
  }
};

namespace {

// Lines two rows apart from row 20, of runs four pixels wide from x = 10 (one a pixel to the left), with their stretch
// over runs 0 to 7 (runs 12 to 19 for the left end). Short lines end with their stretch; a line that breaks off turns
// to runs of two pixels after it, which match nothing. An extension needs three confirming lines and a column score of
// 50, which is the share of the set's lines that carry the column; a line is retired at its second miss, or at its
// first when its stretch ends within three runs of the line's end, and kept as a segment when it spans eight runs.
// Lines that start at x = 110 run past the picture's 120 columns.
TEST(FastScanGrowth, AnEndGrowsTwoRunsAtATimeWhileEnoughLinesAgree) {
  enum Kind { Long, Shifted, Short, BreaksOff, BreaksOffNearItsEnd };
  const auto lineOf = [](Kind kind, int row, int start) {
    std::vector<int> lengths(kind == Short ? 8 : kind == BreaksOffNearItsEnd ? 10 : 20, 4);
    if (kind == BreaksOff || kind == BreaksOffNearItsEnd) std::fill(lengths.begin() + 8, lengths.end(), 2);
    return RunsFrom(row, kind == Shifted ? start - 1 : start, lengths);
  };
  using Segments = std::vector<std::tuple<int, int, int>>;
  const auto kept = [](int rows, int last) {
    Segments segments;
    for (int row = 20; row < 20 + 2 * rows; row += 2) segments.emplace_back(row, last, 0);
    return segments;
  };
  const struct {
    const char* what;
    std::vector<Kind> lines;
    bool leftEnd;
    int stretchRuns;
    int columnScores;
    int upperRow;
    int topLine;
    Segments segments;
    int start = 10;
  } kCases[] = {
      {"two confirming lines are too few", {Long, Long, Long, Short, Short, Short}, false, 8, 0, -1, 14, kept(6, 7)},
      {"three confirming lines of six grow the end until the set thins out",
       {Long, Long, Long, Long, Short, Short},
       false,
       10,
       2,
       22,
       14,
       {{28, 7, 1}, {30, 7, 1}, {20, 9, 0}, {22, 9, 0}, {24, 9, 0}, {26, 9, 0}}},
      {"a column of four lines of eight scores 50",
       {Long, Long, Long, Long, Short, Short, Short, Short},
       false,
       10,
       2,
       22,
       14,
       {{28, 7, 1}, {30, 7, 1}, {32, 7, 1}, {34, 7, 1}, {20, 9, 0}, {22, 9, 0}, {24, 9, 0}, {26, 9, 0}}},
      {"four of nine score below 50, and more than seven lines stop without reading further ones",
       {Long, Long, Long, Long, Short, Short, Short, Short, Short},
       false,
       8,
       0,
       -1,
       20,
       kept(9, 7)},
      {"the line that reaches least far grows first",
       {Long, Long, Long, Shifted, Long, Long},
       false,
       20,
       12,
       20,
       20,
       kept(6, 19)},
      {"a line is retired at its second miss, or at its first near its end",
       {Long, Long, Long, Long, Long, BreaksOff, BreaksOffNearItsEnd},
       false,
       12,
       4,
       22,
       14,
       {{32, 7, 1}, {30, 7, 2}, {20, 11, 0}, {22, 11, 0}, {24, 11, 0}, {26, 11, 0}, {28, 11, 0}}},
      {"three new lines are read from the run eight before the end, in the picture where later ones are not",
       {Long, Long, Long, Long, Short, Short},
       false,
       10,
       2,
       22,
       14,
       {{28, 7, 1}, {30, 7, 1}, {20, 9, 0}, {22, 9, 0}, {24, 9, 0}, {26, 9, 0}},
       110},
      {"the left end grows to the lines' starts",
       {Long, Long, Long, Long, Long, Long},
       true,
       20,
       12,
       22,
       20,
       kept(6, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<ScanRuns> lines;
    for (const Kind kind : c.lines) lines.push_back(lineOf(kind, 20 + 2 * static_cast<int>(lines.size()), c.start));
    const auto outcome = CandidateGrowthProbe::Grow(lines, c.leftEnd, c.leftEnd ? 12 : 0, c.leftEnd ? 19 : 7);
    EXPECT_EQ(outcome.stretchRuns, c.stretchRuns);
    EXPECT_EQ(outcome.columnScores, c.columnScores);
    EXPECT_EQ(outcome.upperRow, c.upperRow);
    EXPECT_EQ(outcome.topLine, c.topLine);
    EXPECT_EQ(outcome.segments, c.segments);
  }
}

TEST(FastScanRuns, AlignToStepRoundsTowardsZeroOrAwayByTheStep) {
  const struct {
    int value;
    bool down;
    int aligned;
  } kCases[] = {{12, true, 12}, {12, false, 12}, {13, true, 12}, {13, false, 16}, {-3, true, 0}, {-3, false, 4}};
  for (const auto& c : kCases) EXPECT_EQ(FastScanLocator::AlignToStep(c.value, 4, c.down), c.aligned) << c.value;
}

TEST(FastScanMerge, AgreementStandsAndUndecidedLinesTakeTheSecondBinarisation) {
  const QVMatrix gray = Stripes({4, 4, 4, 4}, 1, 4);
  const int n = gray.GetCols();
  QVMatrix first(1, n);
  QVMatrix second(1, n);
  QVMatrix merged(1, n);
  for (int x = 0; x < n; ++x) first.at(x, 0) = second.at(x, 0) = gray.at(x, 0) < 128 ? kScanDark : kScanLight;
  MergeRowBinarizations(gray, first, second, merged, 0, 0, n, 4);
  for (int x = 0; x < n; ++x) EXPECT_EQ(merged.at(x, 0), first.at(x, 0)) << x;

  // Where the two disagree everywhere on a grey line, nothing is decided but by the second.
  QVMatrix flat(1, n, 128);
  for (int x = 0; x < n; ++x) first.at(x, 0) = 255 - second.at(x, 0);
  MergeRowBinarizations(flat, first, second, merged, 0, 0, n, 4);
  for (int x = 0; x < n; ++x) EXPECT_EQ(merged.at(x, 0), second.at(x, 0)) << x;
}

TEST(FastScanMerge, AStretchThatRunsToTheEndOfTheSpanTakesTheSecondBinarisation) {
  // Dark everywhere by the first binarisation; the second sees light in the darker second half, which the grey level
  // alone would have made dark like the pixels before it.
  constexpr int n = 16;
  QVMatrix gray(1, n, 20);
  QVMatrix first(1, n, kScanDark);
  QVMatrix second(1, n, kScanDark);
  QVMatrix merged(1, n);
  for (int x = n / 2; x < n; ++x) {
    gray.at(x, 0) = 10;
    second.at(x, 0) = kScanLight;
  }
  MergeRowBinarizations(gray, first, second, merged, 0, 0, n, 4);
  for (int x = 0; x < n; ++x) EXPECT_EQ(merged.at(x, 0), x < n / 2 ? kScanDark : kScanLight) << x;
}

// Merges along a row and along the same pixels as a path. Each case is a line of segments, each of one grey level and
// one value of each binarisation, and the merged value each segment ends with in both forms. The undecided stretch
// of three pixels lies between neighbours of four; paper lies beyond them within two modules.
TEST(FastScanMerge, UndecidedStretchesAreJudgedByTheirNeighboursGrey) {
  struct Segment {
    int length, gray, first, second;
  };
  const auto darkNeighbours = [](int paper, int neighbour, int stretch) {
    return std::vector<Segment>{
        {4, paper, 255, 255}, {4, neighbour, 0, 0}, {3, stretch, 0, 255}, {4, neighbour, 0, 0}, {5, paper, 255, 255}};
  };
  const auto lightNeighbours = [](int neighbour, int stretch) {
    return std::vector<Segment>{
        {4, 20, 0, 0}, {4, neighbour, 255, 255}, {3, stretch, 255, 0}, {4, neighbour, 255, 255}, {5, 20, 0, 0}};
  };
  const struct {
    const char* what;
    std::vector<Segment> segments;
    std::vector<int> row, path;  // the merged value of each segment
    float module = 4.0f;
  } kCases[] = {
      {"darker than its dark neighbours", darkNeighbours(200, 30, 25), {255, 0, 0, 0, 255}, {255, 0, 0, 0, 255}},
      {"within a twentieth of them", darkNeighbours(40, 30, 40), {255, 0, 0, 0, 255}, {255, 0, 0, 0, 255}},
      {"just beyond a twentieth", darkNeighbours(40, 30, 42), {255, 0, 255, 0, 255}, {255, 0, 0, 0, 255}},
      {"far darker than paper that is light", darkNeighbours(200, 100, 140), {255, 0, 0, 0, 255}, {}},
      {"not dark enough beside them", darkNeighbours(200, 100, 160), {255, 0, 255, 0, 255}, {}},
      {"neighbours darker than 55", darkNeighbours(150, 40, 80), {255, 0, 0, 0, 255}, {}},
      {"neighbours just darker than 55", darkNeighbours(160, 50, 75), {255, 0, 0, 0, 255}, {}},
      {"neighbours of 60", darkNeighbours(150, 60, 80), {255, 0, 255, 0, 255}, {}},
      {"within a fifteenth along a path", darkNeighbours(150, 60, 70), {255, 0, 255, 0, 255}, {255, 0, 0, 0, 255}},
      {"just beyond a fifteenth along a path",
       darkNeighbours(150, 60, 74),
       {255, 0, 255, 0, 255},
       {255, 0, 255, 0, 255}},
      // Darker than paper of 200 by less than one and a half times the paper's own darkness.
      {"not far enough beyond light paper", darkNeighbours(200, 125, 145), {255, 0, 255, 0, 255}, {}},
      {"a path's dark default", darkNeighbours(40, 20, 50), {255, 0, 255, 0, 255}, {255, 0, 0, 0, 255}},
      {"at a path's dark default", darkNeighbours(40, 20, 55), {255, 0, 255, 0, 255}, {255, 0, 0, 0, 255}},
      {"lighter than its light neighbours", lightNeighbours(200, 210), {0, 255, 255, 255, 0}, {0, 255, 255, 255, 0}},
      {"as light as them", lightNeighbours(200, 200), {0, 255, 0, 255, 0}, {0, 255, 255, 255, 0}},
      {"a path's light default", lightNeighbours(230, 210), {0, 255, 0, 255, 0}, {0, 255, 255, 255, 0}},
      {"at a path's light default", lightNeighbours(230, 200), {0, 255, 0, 255, 0}, {0, 255, 255, 255, 0}},
      // Along a row the neighbours reach half a module, two pixels here, and the lighter paper beyond is not read.
      {"neighbours within half a module",
       {{4, 20, 0, 0},
        {2, 250, 255, 255},
        {2, 200, 255, 255},
        {3, 210, 255, 0},
        {2, 200, 255, 255},
        {2, 250, 255, 255},
        {5, 20, 0, 0}},
       {0, 255, 255, 255, 255, 255, 0},
       {}},
      // Of a module of one pixel the neighbours still reach a pixel on either side along a row.
      {"neighbours within a pixel at least",
       {{4, 20, 0, 0},
        {2, 250, 255, 255},
        {1, 200, 255, 255},
        {3, 210, 255, 0},
        {1, 220, 255, 255},
        {2, 250, 255, 255},
        {4, 20, 0, 0}},
       {0, 255, 255, 0, 255, 255, 0},
       {0, 255, 255, 255, 255, 255, 0},
       1.0f},
      {"between a dark and a light neighbour", {{4, 30, 0, 0}, {3, 25, 0, 255}, {9, 200, 255, 255}}, {0, 255, 255}, {}},
      // With no paper near, the paper is taken as grey 200.
      {"no paper within two modules", {{8, 100, 0, 0}, {3, 160, 0, 255}, {9, 100, 0, 0}}, {0, 255, 0}, {}},
      {"dark enough against paper of 200", {{8, 100, 0, 0}, {3, 140, 0, 255}, {9, 100, 0, 0}}, {0, 0, 0}, {}},
      {"paper of grey 0 is taken as 200",
       {{4, 0, 255, 255}, {4, 100, 0, 0}, {3, 140, 0, 255}, {4, 100, 0, 0}, {5, 0, 255, 255}},
       {255, 0, 0, 0, 255},
       {}},
      {"a single undecided point takes the second binarisation", {{1, 30, 0, 255}}, {255}, {255}},
      {"a grey of 0 where they disagree", {{4, 200, 255, 255}, {3, 0, 0, 255}, {5, 200, 255, 255}}, {255, 0, 255}, {}},
      // A last pixel left undecided takes the mean grey of more than ten pixels that stretches made dark.
      {"eleven dark pixels set a threshold", {{11, 20, 255, 0}, {4, 10, 0, 0}, {1, 20, 0, 255}}, {0, 0, 0}, {}},
      {"ten do not", {{10, 20, 255, 0}, {4, 10, 0, 0}, {1, 20, 0, 255}}, {0, 0, 255}, {}},
      // Left undecided, a near-white last pixel is light only from 255 along a row, but from 200 along a path.
      {"a row's light default", {{5, 20, 0, 0}, {1, 252, 255, 0}}, {0, 0}, {0, 255}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int n = 0;
    for (const Segment& segment : c.segments) n += segment.length;
    QVMatrix gray(1, n), first(1, n), second(1, n);
    std::vector<QVPoint> path;
    for (int x = 0; const Segment& segment : c.segments) {
      for (int i = 0; i < segment.length; ++i, ++x) {
        gray.at(x, 0) = segment.gray;
        first.at(x, 0) = segment.first;
        second.at(x, 0) = segment.second;
        path.emplace_back(x, 0);
      }
    }
    for (const bool alongPath : {false, true}) {
      const std::vector<int>& expected = alongPath ? c.path : c.row;
      if (expected.empty()) continue;
      QVMatrix merged(1, n, 1);
      if (alongPath) {
        MergePointBinarizations(gray, first, second, merged, path, c.module);
      } else {
        MergeRowBinarizations(gray, first, second, merged, 0, 0, n, c.module);
      }
      for (int x = 0, k = 0; k < static_cast<int>(c.segments.size()); ++k) {
        for (int i = 0; i < c.segments[k].length; ++i, ++x) {
          EXPECT_EQ(merged.at(x, 0), expected[k]) << (alongPath ? "path" : "row") << " at " << x;
        }
      }
    }
  }
}

// All candidates of a pass, each grown along its bars.
std::vector<FastScanCandidate> LocateAll(FastScanLocator& locator) {
  std::vector<FastScanCandidate> candidates;
  CandidateSearchState state;
  int labels = 0;
  while (state.more) {
    FastScanCandidate candidate;
    if (!locator.LocateCandidateAreas(state, candidates, candidate)) continue;
    candidate.decoded = true;
    locator.ExtendCandidateAreas(candidate, labels);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

TEST(FastScanLocator, FindsALinearCodeOnceAndGrowsItAlongItsBars) {
  // Codes that lean over 15 degrees must pass the check that the bars and the sides of the area lean alike.
  for (const int degrees : {0, 10, 25, -25}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const test::Picture picture =
        test::Turned(test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Fast scan 42"}, 3), degrees);
    FastScanLocator locator(picture.gray, {}, 0, false);
    const std::vector<FastScanCandidate> candidates = LocateAll(locator);
    ASSERT_EQ(candidates.size(), 1u);
    const FastScanCandidate& found = candidates.front();
    EXPECT_EQ(found.middleRunLengths.size(), test::WidthsOf(BARCODE_CODE128, "Fast scan 42").size());
    EXPECT_NEAR(found.moduleWidth, 3, 0.5);
    const QuadPoints& v = found.area->GetVertices();
    const QuadPoints& corners = picture.corners;
    // Grown to within a coarse step of the symbol's top and bottom.
    EXPECT_LT(std::abs(v[0].y - corners[0].y), 14);
    EXPECT_LT(std::abs(v[3].y - corners[3].y), 14);
  }
}

// A picture with no bars: each call finishes one schedule entry, and the one that finishes the last clears the flag.
TEST(FastScanLocator, TheSearchEndsWithTheLastScheduleEntry) {
  FastScanLocator locator(QVMatrix(16, 40, kPaper), {}, 0, false);  // the schedule 8, 4, 12
  CandidateSearchState state;
  int calls = 0;
  for (FastScanCandidate candidate; state.more && calls < 10; ++calls) {
    EXPECT_FALSE(locator.LocateCandidateAreas(state, {}, candidate));
  }
  EXPECT_EQ(calls, 3);
}

TEST(FastScanLocator, SkipsZonesFoundEarlier) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Found before"}, 3);
  FastScanLocator locator(picture.gray, {}, 0, false);
  locator.SetScanRegion(picture.corners);
  EXPECT_TRUE(LocateAll(locator).empty());
}

// An area found earlier is cleared from the label map on the scan lines of its bounding rectangle: every line of a
// picture below 512 lines, every second of one with 1024 lines or more, the first line at or above its top and the
// last at or below its bottom, clipped to the picture.
TEST(FastScanLocator, ExclusionClearsTheScanLinesOfTheAreasBounds) {
  const struct {
    int rows;
    int bottom;                      // of the area
    std::vector<int> cleared, free;  // rows
  } kCases[] = {
      {500, 399, {301, 302, 399}, {300, 401}},
      {1100, 399, {300, 302, 398, 400}, {298, 301, 399, 402}},
      {1100, 400, {300, 400, 402}, {298, 404}},  // one past the bottom, 401, is rounded up to the next scan row
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, bottom " << c.bottom);
    const QuadPoints corners{QVPoint{-20, 301}, QVPoint{50, 301}, QVPoint{50, c.bottom}, QVPoint{-20, c.bottom}};
    FastScanLocator locator(QVMatrix(c.rows, 200, kPaper), {}, 0, false);
    locator.SetScanRegion(corners);
    const ScanLabelMap& labels = locator.LabelMap();
    for (const int row : c.cleared) {
      EXPECT_EQ(labels.At(row, 0), 0) << "row " << row;
      EXPECT_EQ(labels.At(row, 30), 0) << "row " << row;
      EXPECT_EQ(labels.At(row, 51), 0) << "row " << row;  // the bounding rectangle reaches one past the corners
      EXPECT_EQ(labels.At(row, 52), ScanLabelMap::kFree) << "row " << row;
      EXPECT_EQ(labels.At(row, 120), ScanLabelMap::kFree) << "row " << row;
    }
    for (const int row : c.free) EXPECT_EQ(labels.At(row, 30), ScanLabelMap::kFree) << "row " << row;
  }
}

// The stretches of one scan line are traced longest first: the longer code is found first wherever it stands.
TEST(FastScanLocator, TheLongerStretchOfALineIsTriedFirst) {
  const test::Picture shorter = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "12", .height = 30}, 3);
  const test::Picture longer =
      test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Longer code 42", .height = 30}, 3);
  FastScanLocator locator(test::Sheet({shorter, longer}), {}, 0, false);
  const std::vector<FastScanCandidate> candidates = LocateAll(locator);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_GT(candidates[0].area->GetVertices()[0].x, shorter.gray.GetCols());
  EXPECT_GT(candidates[0].middleRunLengths.size(), candidates[1].middleRunLengths.size());
}

TEST(FastScanLocator, ColumnsOfATurnedImageAreItsLines) {
  const test::Picture picture =
      test::Turned(test::DrawSymbol({.symbology = BARCODE_EANX, .data = "501234567890"}, 3), 90);
  FastScanLocator rows(picture.gray, {}, 0, false);
  EXPECT_TRUE(LocateAll(rows).empty());
  FastScanLocator columns(picture.gray, {}, 0, true);
  EXPECT_EQ(LocateAll(columns).size(), 1u);
}

// A candidate as the search finds it, before it is grown.
FastScanCandidate FirstCandidate(FastScanLocator& locator) {
  CandidateSearchState state;
  FastScanCandidate candidate;
  while (state.more && !locator.LocateCandidateAreas(state, {}, candidate)) candidate = {};
  return candidate;
}

// A bar pattern is skipped when its sample runs start on a label below 32767 (a zone found earlier, or a reserved
// value); the labels of candidates that the pass has not listed (32768 up) and free pixels keep nothing out. A label of
// 32767 exactly is let through here but claims the line when the grouping checks it, so the search cannot tell it.
TEST(FastScanLocator, PatternsOnLabelsBelow32767AreSkipped) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Found before"}, 3);
  for (const auto& [label, found] :
       {std::pair<uint16_t, bool>{0, false}, {32766, false}, {32768, true}, {ScanLabelMap::kFree, true}}) {
    FastScanLocator locator(picture.gray, {}, 0, false);
    ScanLabelMap& labels = locator.LabelMap();
    for (int line = 0; line < labels.Lines(); ++line) {
      for (int x = 0; x < labels.Length(); ++x) labels.At(line, x) = label;
    }
    EXPECT_EQ(static_cast<bool>(FirstCandidate(locator).area), found) << "label " << label;
  }
}

// The top of the first candidate of a Code 128 picture before and after it grew along its bars, with its module size
// and the symbol's top. `change` edits the candidate before it grows.
struct Growth {
  int top = 0;
  int grownTop = 0;
  int moduleSize = 0;
  int symbolTop = 0;
};
Growth GrowFirstCandidate(const std::function<void(FastScanCandidate&)>& change, const char* data = "Fast scan 42") {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = data, .height = 60}, 3);
  FastScanLocator locator(picture.gray, {}, 0, false);
  FastScanCandidate candidate = FirstCandidate(locator);
  EXPECT_TRUE(candidate.area);
  if (!candidate.area) return {};
  candidate.decoded = true;
  Growth growth{.top = candidate.area->GetVertices()[0].y,
                .moduleSize = static_cast<int>(candidate.area->moduleSize),
                .symbolTop = picture.corners[0].y};
  change(candidate);
  int labels = 0;
  locator.ExtendCandidateAreas(candidate, labels);
  growth.grownTop = candidate.area->GetVertices()[0].y;
  return growth;
}

// A coarse step needs a line of about the candidate's run count besides its pattern: a count further than a quarter
// of the candidate's from the line's ends the coarse search at its first line, and one fine step back, which needs
// only the pattern, becomes the top. The lines of the shorter symbol have 91 runs, those of the longer 115: against
// 92, 115 is exactly a quarter off, which still passes.
TEST(FastScanExtension, ACoarseStepNeedsTheCandidatesRunCount) {
  const struct {
    const char* data;
    size_t lineRuns;
    int runCount;
    bool grown;
  } kCases[] = {{"Fast scan 42", 91, 91, true},      {"Fast scan 42", 91, 121, true},
                {"Fast scan 42", 91, 122, false},    {"Fast scan 42", 91, 73, true},
                {"Fast scan 42", 91, 72, false},     {"Fast scan 42abcd", 115, 92, true},
                {"Fast scan 42abcd", 115, 91, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.data << ", " << c.runCount << " runs");
    const Growth g = GrowFirstCandidate(
        [&](FastScanCandidate& candidate) {
          ASSERT_EQ(candidate.middleRunLengths.size(), c.lineRuns);
          candidate.middleRunLengths.resize(c.runCount);
        },
        c.data);
    if (c.grown) {
      EXPECT_NEAR(g.grownTop, g.symbolTop, g.moduleSize);
    } else {
      EXPECT_EQ(g.grownTop, g.top - 4 * g.moduleSize + g.moduleSize);
    }
  }
}

// A line continues the candidate while its runs score 70 or more against the candidate's middle stretch. Reversing
// the order of the stretch's first runs lowers that score: with 35 reversed the symbol's lines still score just
// above 70 and the candidate grows to the symbol's top; with 39 they fall below, and the first line up stops it.
TEST(FastScanExtension, ALineContinuesTheCandidateFromASimilarityOfSeventy) {
  const struct {
    int reversedRuns;
    bool grown;
  } kCases[] = {{0, true}, {27, true}, {35, true}, {39, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.reversedRuns << " runs reversed");
    const Growth g = GrowFirstCandidate([&](FastScanCandidate& candidate) {
      ASSERT_GE(candidate.middleStretch.size(), 39u);
      // Only the lengths change places: the colours keep alternating from the stretch's first run.
      std::vector<int> lengths;
      for (int i = 0; i < c.reversedRuns; ++i) lengths.push_back(candidate.middleStretch[i].length);
      for (int i = 0; i < c.reversedRuns; ++i) candidate.middleStretch[i].length = lengths[c.reversedRuns - 1 - i];
    });
    if (c.grown) {
      EXPECT_NEAR(g.grownTop, g.symbolTop, g.moduleSize);
    } else {
      EXPECT_GT(g.grownTop, g.top - 2 * g.moduleSize);
    }
  }
}

// A candidate of a blank picture, as the search leaves it: the area's corners, its modules and the bars' slope.
FastScanCandidate MadeCandidate(int columns, int rows, const QuadPoints& corners, float moduleWidth, float slope,
                                bool decoded) {
  FastScanCandidate candidate;
  candidate.area = MakeRef<QCR_CodeArea>(columns, rows);
  candidate.area->SetVertices(corners);
  candidate.area->moduleSize = moduleWidth;
  candidate.moduleWidth = moduleWidth;
  candidate.slope = slope;
  candidate.decoded = decoded;
  candidate.centreLine = (corners[0].y + corners[3].y) / 2;
  return candidate;
}

// Slopes up to 0.09, compared in double precision, are grown along the scan lines: there, before the search has set
// a schedule interval, the lines around the candidate are all reserved. Steeper ones, and the single-precision 0.09
// that lies above it, take the tilted road, which locates the candidate's own lines. The label counter goes up by
// one whichever road is taken.
TEST(FastScanExtension, TheSlopeChoosesTheRoad) {
  const struct {
    float slope;
    bool tilted;
  } kCases[] = {{0.0f, false}, {-0.0899f, false}, {0.0899f, false}, {0.09f, true}, {-0.09f, true}, {0.3f, true}};
  const QVMatrix blank(200, 300, 255);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.slope);
    FastScanLocator locator(blank, {}, 0, false);
    FastScanCandidate candidate =
        MadeCandidate(300, 200, {{{100, 100}, {200, 100}, {200, 120}, {100, 120}}}, 2.0f, c.slope, false);
    int labels = 7;
    locator.ExtendCandidateAreas(candidate, labels);
    EXPECT_EQ(labels, 8);
    EXPECT_EQ(locator.LabelMap().At(105, 150), c.tilted ? 7 : ReservedLabelOf(7));
  }
}

// On a picture of 1024 lines only every second line is a scan line. A candidate that was not decoded is located on
// the scan lines within one schedule interval of its centre line, both ends rounded down to a scan line, and reserved
// from 30 modules above to 30 modules below the centre, rounded outwards.
TEST(FastScanLabels, UprightBarsLocateTheScheduleIntervalAroundTheCentreLine) {
  std::vector<int> schedule;
  int interval = 0;
  BuildScanSchedule(1024, 10, schedule, interval);
  ASSERT_EQ(interval, 10);
  const QVMatrix blank(1024, 300, 255);
  FastScanLocator locator(blank, {}, 10, false);
  CandidateSearchState state;
  FastScanCandidate none;
  locator.LocateCandidateAreas(state, {}, none);  // sets up the schedule
  // Centre line 511; two-pixel modules put the bands' ends at 511 - 60 and 511 + 60.
  FastScanCandidate candidate =
      MadeCandidate(300, 1024, {{{100, 505}, {200, 505}, {200, 517}, {100, 517}}}, 2.0f, 0.0f, false);
  int labels = 3;
  locator.ExtendCandidateAreas(candidate, labels);
  const uint16_t reserved = ReservedLabelOf(3);
  const struct {
    int line;
    uint16_t label;
  } kCases[] = {{448, ScanLabelMap::kFree},
                {450, reserved},
                {498, reserved},
                {500, 3},
                {518, 3},
                {519, ScanLabelMap::kFree},
                {520, reserved},
                {570, reserved},
                {572, ScanLabelMap::kFree}};
  for (const auto& c : kCases) EXPECT_EQ(locator.LabelMap().At(c.line, 150), c.label) << "line " << c.line;
}

// The labels that a leaning candidate, not decoded, of modules of 2 on lines 100 to 120 writes into the map of a blank
// picture 300 columns wide, read on the bar line through x = 150 of line 100.
struct SteepBands {
  SteepBands(int rows, float slope) : slope(slope), map(rows, 300) {
    const QVMatrix blank(rows, 300, 255);
    FastScanLocator locator(blank, {}, 0, false);
    FastScanCandidate candidate =
        MadeCandidate(300, rows, {{{100, 100}, {200, 100}, {180, 120}, {80, 120}}}, 2.0f, slope, false);
    int labels = 0;
    locator.ExtendCandidateAreas(candidate, labels);
    map = std::as_const(locator).LabelMap();
  }
  uint16_t At(int line) const { return map.At(line, static_cast<int>(150 + (100 - line) * slope)); }

  float slope;
  ScanLabelMap map;
};

// From 1024 lines on only every second line is scanned, and only those lines are marked.
TEST(FastScanLabels, SteepBarsMarkOnlyTheScannedLines) {
  const SteepBands bands(1100, 0.5f);
  EXPECT_EQ(bands.At(60), ReservedLabelOf(0));
  EXPECT_EQ(bands.At(61), ScanLabelMap::kFree);
  EXPECT_EQ(bands.At(110), 0);
  EXPECT_EQ(bands.At(111), ScanLabelMap::kFree);
}

TEST(FastScanLabels, SteepBarsReserveBandsByTheirAngle) {
  // Two modules: the bands above and below the area reach 30 % and 8 % of the angle's factor times the module width.
  const struct {
    int degrees;
    int outer;
    int inner;
  } kCases[] = {{7, 58, 15}, {17, 57, 15}, {27, 54, 14}, {37, 48, 12}, {45, 42, 11}, {55, 34, 9}, {85, 4, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
    const SteepBands bands(200, static_cast<float>(std::tan(c.degrees * 3.141592653589793 / 180.0)));
    const auto labelAt = [&](int line) { return bands.At(line); };
    EXPECT_EQ(labelAt(100 - c.outer - 1), ScanLabelMap::kFree);
    EXPECT_EQ(labelAt(100 - c.outer), ReservedLabelOf(0));
    EXPECT_EQ(labelAt(100 - c.inner - 1), ReservedLabelOf(0));
    EXPECT_EQ(labelAt(100 - c.inner), 0);
    // Below the area, from line 120, the same bands with their ends not written; at 85 degrees the bar lines through
    // the top corners have left the picture there.
    if (c.degrees > 80) continue;
    EXPECT_EQ(labelAt(120 + c.inner - 1), 0);
    EXPECT_EQ(labelAt(120 + c.inner), ReservedLabelOf(0));
    EXPECT_EQ(labelAt(120 + c.outer - 1), ReservedLabelOf(0));
    EXPECT_EQ(labelAt(120 + c.outer), ScanLabelMap::kFree);
  }
}

// A decoded candidate with leaning bars on a blank picture: every tested side fails, so each side moves out one coarse
// step of four modules and back three fine steps of one module, along the bars. The area is then located line by line
// between its sides: the right side's column and the last line are not written, and the bands of a candidate that
// was not decoded include their right column.
TEST(FastScanLabels, ALeaningDecodedCandidateMovesOutAndBackAlongItsBars) {
  const QVMatrix blank(200, 300, 255);
  constexpr float kSlope = 0.3f;
  const QuadPoints v{{{100, 100}, {200, 100}, {194, 120}, {94, 120}}};
  FastScanLocator locator(blank, {}, 0, false);
  FastScanCandidate candidate = MadeCandidate(300, 200, v, 2.0f, kSlope, true);
  int labels = 7;
  locator.ExtendCandidateAreas(candidate, labels);

  const BarAlignedRectangle rectangle = MakeBarAlignedRectangle(v, kSlope, 200, 300);
  auto [a, b, c, d] = rectangle.corners;
  if (a.y > d.y) std::swap(a, d), std::swap(b, c);
  const auto moved = [&](QVPoint p, int lines) { return QVPoint(static_cast<int>(p.x + lines * kSlope), p.y - lines); };
  const auto outAndBack = [&](QVPoint p, int outwards) {
    p = moved(p, 8 * outwards);
    for (int i = 0; i < 3; ++i) p = moved(p, -2 * outwards);
    return p;
  };
  const QuadPoints& grown = candidate.area->GetVertices();
  EXPECT_EQ(grown[0], outAndBack(a, 1));
  EXPECT_EQ(grown[1], outAndBack(b, 1));
  EXPECT_EQ(grown[2], outAndBack(c, -1));
  EXPECT_EQ(grown[3], outAndBack(d, -1));

  const ScanLabelMap& map = locator.LabelMap();
  const int middle = (grown[1].y + grown[3].y) / 2;
  const int left = static_cast<int>(rectangle.left.CalcX(static_cast<float>(middle)));
  const int right = static_cast<int>(rectangle.right.CalcX(static_cast<float>(middle)));
  EXPECT_EQ(map.At(middle, left), 7);
  EXPECT_EQ(map.At(middle, left - 1), ScanLabelMap::kFree);
  EXPECT_EQ(map.At(middle, right - 1), 7);
  EXPECT_EQ(map.At(middle, right), ScanLabelMap::kFree);
  for (int x = 0; x < 300; ++x) EXPECT_NE(map.At(grown[2].y, x), 7) << x;
  // Nor do the columns reach more than one past the rightmost corner. Moving out and back truncates the corners' x,
  // so the top-right corner ends up left of the right side line, and on its own line its column is the last written.
  EXPECT_EQ(map.At(grown[1].y, grown[1].x), 7);
  EXPECT_EQ(map.At(grown[1].y, grown[1].x + 1), ScanLabelMap::kFree);

  FastScanLocator bands(blank, {}, 0, false);
  FastScanCandidate undecoded = MadeCandidate(300, 200, v, 2.0f, kSlope, false);
  bands.ExtendCandidateAreas(undecoded, labels);
  EXPECT_EQ(undecoded.area->GetVertices(), v);
  const int x1 = static_cast<int>(v[1].x + (v[1].y - 110) * kSlope);
  EXPECT_EQ(bands.LabelMap().At(110, x1), 8);
  EXPECT_EQ(bands.LabelMap().At(110, x1 + 1), ScanLabelMap::kFree);
}

// The rectangle along the bars has its long sides through the vertices at the bars' ends and its short sides through
// the two vertices that reach furthest along the bars; which ones depends on the way the bars lean. Grown on a blank
// picture of 1024 lines, where only every second line is a scan line, the area is located inside its four sides on
// the scan lines only, and a few pixels outside any side nothing is written.
TEST(FastScanLabels, ATiltedDecodedAreaIsLocatedWithinItsSidesOnScanLines) {
  const struct {
    float slope;
    std::array<int, 2> longSides;   // vertex on the left side, vertex on the right side
    std::array<int, 2> shortSides;  // vertex on the top side, vertex on the bottom side
  } kCases[] = {{0.3f, {0, 2}, {1, 3}}, {-0.3f, {3, 1}, {0, 2}}, {2.0f, {0, 2}, {1, 3}}, {-2.0f, {3, 1}, {0, 2}}};
  const QVMatrix blank(1024, 300, 255);
  const auto distance = [](QVPoint from, QVPoint to, QVPoint p) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    return std::abs(dx * (p.y - from.y) - dy * (p.x - from.x)) / std::hypot(dx, dy);
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "slope " << c.slope);
    const int lean = static_cast<int>(20 * c.slope);
    const QuadPoints v{{{100, 500}, {200, 500}, {200 - lean, 520}, {100 - lean, 520}}};
    const QuadPoints r = MakeBarAlignedRectangle(v, c.slope, 1024, 300).corners;
    EXPECT_LE(distance(r[0], r[3], v[c.longSides[0]]), 1.0);
    EXPECT_LE(distance(r[1], r[2], v[c.longSides[1]]), 1.0);
    EXPECT_LE(distance(r[0], r[1], v[c.shortSides[0]]), 1.0);
    EXPECT_LE(distance(r[3], r[2], v[c.shortSides[1]]), 1.0);

    FastScanLocator locator(blank, {}, 0, false);
    FastScanCandidate candidate = MadeCandidate(300, 1024, v, 2.0f, c.slope, true);
    int labels = 5;
    locator.ExtendCandidateAreas(candidate, labels);
    const QuadPoints& q = candidate.area->GetVertices();
    const ScanLabelMap& map = locator.LabelMap();
    const double cx = (q[0].x + q[1].x + q[2].x + q[3].x) / 4.0, cy = (q[0].y + q[1].y + q[2].y + q[3].y) / 4.0;
    const auto labelAt = [&](double x, double y, int parity) {
      const int line = (static_cast<int>(std::lround(y)) & ~1) + parity;
      return map.At(line, static_cast<int>(std::lround(x)));
    };
    EXPECT_EQ(labelAt(cx, cy, 0), 5);
    EXPECT_EQ(labelAt(cx, cy, 1), ScanLabelMap::kFree);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "side " << k);
      const QVPoint from = q[k], to = q[(k + 1) % 4];
      const double mx = (from.x + to.x) / 2.0, my = (from.y + to.y) / 2.0;
      const double towardsCentre = std::hypot(cx - mx, cy - my);
      const double ux = (cx - mx) / towardsCentre, uy = (cy - my) / towardsCentre;
      EXPECT_EQ(labelAt(mx + 4 * ux, my + 4 * uy, 0), 5);
      EXPECT_EQ(labelAt(mx - 4 * ux, my - 4 * uy, 0), ScanLabelMap::kFree);
    }
  }
}

TEST(FastScanLabels, ADecodedAreaAtTheImageEdgeIsLabelledWithinItsLines) {
  // No line can be tested above or below the area, and the right bar edge leaves the image on the top line.
  const QVMatrix blank(100, 120, 255);
  FastScanLocator locator(blank, {}, 0, false);
  FastScanCandidate candidate = MadeCandidate(120, 100, {{{10, 4}, {118, 44}, {116, 96}, {8, 96}}}, 2.0f, 0.08f, true);
  int labels = 0;
  locator.ExtendCandidateAreas(candidate, labels);
  EXPECT_EQ(locator.LabelMap().At(96, 119), 0);
  EXPECT_EQ(locator.LabelMap().At(97, 0), ScanLabelMap::kFree);
  EXPECT_EQ(locator.LabelMap().At(97, 1), ScanLabelMap::kFree);
}

TEST(FastScanLabels, ALineThatTheImageEdgeLeavesEmptyFailsItsTest) {
  // Both bar edges lie on the last column, so every tested span is empty and fails: each coarse search stops at its
  // first line, and the fine searches walk back to a module above the top and onto the bottom.
  const QVMatrix blank(100, 120, 255);
  FastScanLocator locator(blank, {}, 0, false);
  FastScanCandidate candidate =
      MadeCandidate(120, 100, {{{119, 50}, {119, 50}, {119, 60}, {119, 60}}}, 2.0f, 0.0f, true);
  int labels = 0;
  locator.ExtendCandidateAreas(candidate, labels);
  const QuadPoints& v = candidate.area->GetVertices();
  EXPECT_EQ(v[0].y, 48);
  EXPECT_EQ(v[3].y, 60);
}

TEST(FastScanLabels, ALabelOfNoListedCandidateClaimsNothing) {
  ScanLabelMap labels(4, 40);
  // Every run of the line starts where the label is read.
  const auto runsAt = [](int x) {
    ScanRuns runs(12);
    for (ScanRun& run : runs) run.startPoint = QVPoint(x, 1);
    return runs;
  };
  labels.At(1, 10) = 0;
  labels.At(1, 20) = ReservedLabelOf(3);
  const std::vector<FastScanCandidate> one(1);
  EXPECT_FALSE(IsLineClaimed(labels, one, runsAt(30), 0));
  EXPECT_TRUE(IsLineClaimed(labels, one, runsAt(10), 0));
  EXPECT_FALSE(IsLineClaimed(labels, one, runsAt(20), 0));

  FastScanCandidate candidate;
  candidate.leftSegments.push_back({runsAt(20), 0, 11});
  candidate.rightSegments.push_back({runsAt(20), 0, 11});
  EXPECT_FALSE(IsDuplicateOfGroup(labels, one, candidate, 2.0f));
  EXPECT_FALSE(FastScanLocator::CheckSegmentAgainstLabelMap(labels, candidate, 1));
  labels.At(1, 20) = 5;
  EXPECT_TRUE(FastScanLocator::CheckSegmentAgainstLabelMap(labels, candidate, 1));
}

// The ends of a stretch whose three lines disagree are cut two columns at a time, up to the first column that scores
// 80 on each side; the stretch is given up when the two ends pass each other.
TEST(FastScanGrouping, ColumnsAreKeptFromTheFirstToScoreEightyTwoAtATime) {
  const struct {
    std::vector<float> scores;
    std::optional<std::pair<int, int>> kept;
  } kCases[] = {
      {{90, 90, 90, 90}, std::pair{0, 3}},
      {{79.9f, 50, 80, 90, 90}, std::pair{2, 4}},
      {{50, 90, 50, 90, 90, 90, 90, 50, 90}, std::pair{4, 8}},  // column 1 scores well, but is not visited
      {{90, 90, 90, 90, 70, 60}, std::pair{0, 3}},
      {{50, 90, 90, 70}, std::nullopt},
      {{50, 50, 50}, std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FastScanLocator::KeptColumnRange(c.scores), c.kept) << testing::PrintToString(c.scores);
  }
}

// The ends of the middle stretch move inwards, two runs a round for a stretch under 48 runs, until the upper and the
// lower line both carry the eight runs there; a stretch of eight runs is one window, tried once, that anchors both
// ends.
TEST(FastScanGrouping, AnchorsAreTheEndWindowsThatBothOtherLinesCarry) {
  const ScanRuns eight = RunsOf(std::vector<int>(8, 4), true);
  const ScanRuns twenty = RunsOf(std::vector<int>(20, 4), true);
  const ScanRuns sixteen = RunsOf(std::vector<int>(16, 4), true);
  const ScanRuns narrow = RunsOf(std::vector<int>(16, 2), true);
  using Anchors = std::optional<std::array<int, 6>>;  // first, last and the windows upper left ... lower right
  const struct {
    const char* name;
    const ScanRuns& middle;
    const ScanRuns& upper;
    const ScanRuns& lower;
    Anchors anchors;
  } kCases[] = {
      {"eight runs on every line", eight, eight, eight, std::array{0, 7, 0, 0, 0, 0}},
      {"an upper line that ends early", twenty, sixteen, twenty, std::array{0, 15, 0, 0, 8, 8}},
      {"narrower bars above", eight, narrow, eight, std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto found = FastScanLocator::FindAnchorWindows(c.middle, c.upper, c.lower, 0.0f);
    Anchors got;
    if (found) {
      got = std::array{found->first,      found->last,        found->left.upper,
                       found->left.lower, found->right.upper, found->right.lower};
    }
    EXPECT_EQ(got, c.anchors) << c.name;
  }
}

// The upper line against the middle and the lower one: the mean of their shortest runs, a module apart, halves the
// score; nearer ones lower it in proportion, and further ones halve it too.
TEST(FastScanGrouping, AnUpperLineThatMeasuresOtherModulesLowersTheScore) {
  const std::vector<int> lengths{3, 3, 6, 3, 9, 3, 6, 3, 3, 6};
  const auto shifted = [&](int by) {
    std::vector<int> result = lengths;
    for (int& length : result) length += by;
    return RunsFrom(4, 0, result);
  };
  const struct {
    float moduleWidth;
    int difference;
    float factor;
  } kCases[] = {{3, 0, 1.0f}, {4, 2, 0.75f}, {4, -1, 0.875f}, {3, 3, 0.5f}, {3, 6, 0.5f}};
  for (const auto& c : kCases) {
    EXPECT_FLOAT_EQ(FastScanLocator::WidthBalanceFactor(shifted(0), shifted(c.difference), c.moduleWidth), c.factor)
        << c.difference << " pixels, modules of " << c.moduleWidth;
  }
  // Each side takes the mean of its shortest three tenths with the length a fifth of the way up its sorted lengths:
  // 3.75 and 3 above, 3 below, an eighth of a module apart.
  EXPECT_FLOAT_EQ(FastScanLocator::WidthBalanceFactor(RunsFrom(4, 0, std::vector<int>(20, 3)),
                                                      RunsFrom(2, 0, {9, 3, 6, 9, 3, 6, 9, 3, 6, 9}), 3),
                  0.9375f);
}

// The lines tried a line distance and further above and below the middle one. From 2048 lines every fourth one is
// scanned: upwards a row is rounded down and downwards up, the first try is held to the first and the last scanned
// line, and a further try above the first line or at the image's end fails, also one that rounding would bring back.
TEST(FastScanGrouping, NearLinesStayOnTheStepAndFurtherTriesEndAtTheImage) {
  const struct {
    int row, multiple, distance;
    bool up;
    int lines;
    std::optional<int> near;
  } kCases[] = {{8, 1, 3, true, 2048, 4},
                {8, 2, 3, true, 2048, 0},
                {8, 3, 3, true, 2048, std::nullopt},
                {8, 4, 3, true, 2048, std::nullopt},
                {2, 1, 3, true, 2048, 0},
                {8, 3, 3, true, 200, std::nullopt},
                {8, 2, 4, true, 200, 0},
                {2040, 1, 3, false, 2048, 2044},
                {2040, 1, 6, false, 2048, 2044},
                {2036, 2, 3, false, 2048, 2044},
                {2040, 2, 3, false, 2048, std::nullopt},
                {190, 3, 3, false, 200, 199},
                {190, 4, 3, false, 200, std::nullopt}};
  for (const auto& c : kCases) {
    EXPECT_EQ(FastScanLocator::NearLineRow(c.row, c.multiple, c.distance, c.up, c.lines), c.near)
        << c.row << (c.up ? " - " : " + ") << c.multiple << " x " << c.distance << " of " << c.lines;
  }
}

// The module width of a stretch from its two parities of run index: each gives the mean of its shortest lengths up
// to three tenths of them with the length three tenths up, and the two are averaged unless the first is a third of
// the second or less, when the wider stands. The line distance is the mean run length times a half plus the square
// of the slope, and the anchors' trim is 2 runs up to 47, else a sixteenth of them made even.
TEST(FastScanGrouping, TheModuleWidthLineDistanceAndTrimComeFromTheMiddleStretch) {
  const auto stretch = [](const std::vector<int>& even, const std::vector<int>& odd) {
    ScanRuns runs;
    for (size_t i = 0; i < even.size() + odd.size(); ++i) {
      ScanRun& run = runs.emplace_back();
      run.index = static_cast<int>(i);
      run.length = i % 2 == 0 ? even[i / 2] : odd[i / 2];
    }
    return runs;
  };
  const struct {
    std::vector<int> even, odd;
    float module;
  } kModules[] = {
      {{6, 2, 4, 2, 2}, {9, 3, 6, 3, 3}, 2.5f},  // 2 and 3, sorted by length
      {{2, 2, 2, 2, 2}, {5, 5, 5, 5, 5}, 3.5f},
      {{1, 1, 1, 1, 1}, {3, 3, 3, 3, 3}, 3.0f},  // a third: the wider
      {{5, 1, 4, 2, 3, 1, 5, 2, 4, 3}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 1.75f},
  };
  for (const auto& c : kModules) {
    EXPECT_FLOAT_EQ(FastScanLocator::EstimateModuleWidth(stretch(c.even, c.odd)), c.module)
        << testing::PrintToString(c.even) << " and " << testing::PrintToString(c.odd);
  }

  const ScanRuns tenOfFour = RunsFrom(0, 0, std::vector<int>(10, 4));
  const ScanRuns twoOfOne = RunsFrom(0, 0, {1, 1});
  const ScanRuns tenOfTen = RunsFrom(0, 0, std::vector<int>(10, 10));
  const struct {
    float slope;
    const ScanRuns& runs;
    int distance;
  } kDistances[] = {{0, tenOfFour, 2}, {0.5f, tenOfFour, 3}, {-1, tenOfFour, 6}, {0, twoOfOne, 1}, {0, tenOfTen, 5}};
  for (const auto& c : kDistances) {
    EXPECT_EQ(FastScanLocator::LineDistance(c.slope, c.runs), c.distance) << "slope " << c.slope;
  }

  for (const auto& [runs, trim] : {std::pair{20, 2}, {47, 2}, {48, 4}, {64, 4}, {80, 6}}) {
    EXPECT_EQ(FastScanLocator::AnchorTrimStep(runs), trim) << runs << " runs";
  }
  // The second binarisation's half-window is one and a half modules, truncated.
  for (const auto& [module, halfWindow] : {std::pair{1.0f, 1}, {2.5f, 3}, {4.0f, 6}, {6.7f, 10}}) {
    EXPECT_EQ(FastScanLocator::MergedHalfWindow(module), halfWindow) << "modules of " << module;
  }
}

// A grown candidate scores a fifth of its weakest column and four fifths of the mean one.
TEST(FastScanGrouping, TheScoreMixesTheWeakestAndTheMeanColumn) {
  const struct {
    std::vector<float> scores;
    float score;
  } kCases[] = {{{100, 100}, 100}, {{60, 100}, 76}, {{50, 50, 80}, 58}};
  for (const auto& c : kCases) {
    EXPECT_FLOAT_EQ(FastScanLocator::MixColumnScores(c.scores), c.score) << testing::PrintToString(c.scores);
  }
}

// Sides 100 lines high whose ends lie `left` and `right` pixels apart, against bars of a slope going up: whole degrees
// up to 30 apart agree (0.58 is 30.1 degrees, 0.61 is 31.4); bars that lean the other way than the sides do not.
TEST(FastScanGrouping, TheSidesMustLeanLikeTheBarsToThirtyDegrees) {
  const struct {
    float slope;
    int left, right;
    bool alike;
  } kCases[] = {{0, 0, 0, true},        {0, 58, 58, true},      {0, 61, 61, false},    {0, 0, 61, false},
                {-0.58f, 58, 58, true}, {0.58f, 58, 58, false}, {-1.0f, 61, 61, true}, {0.3f, -30, -30, true}};
  for (const auto& c : kCases) {
    const std::array<QVPoint, 4> quad{QVPoint(0, 0), QVPoint(200, 0), QVPoint(200 + c.right, 100),
                                      QVPoint(c.left, 100)};
    EXPECT_EQ(FastScanLocator::SidesLeanLikeBars(c.slope, quad), c.alike)
        << "slope " << c.slope << ", sides " << c.left << " and " << c.right;
  }
}

// A code whose three lines agree over their whole length is taken at once with the full score. Nearly upright bars
// with modules of four pixels or less are then pushed out along the bars eight modules at a time; wider modules, or
// bars that lean by 0.13 a line or more, keep the few lines that the grouping reached.
TEST(FastScanGrouping, AWholeStretchScoresInFullAndNarrowUprightBarsReachFurther) {
  const struct {
    int pixelsPerModule;
    double degrees;
    bool far;
  } kCases[] = {{3, 0, true}, {5, 0, false}, {3, 10, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pixelsPerModule << " pixels a module at " << c.degrees << " degrees");
    const test::Picture picture = test::Turned(
        test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Group 42", .height = 60}, c.pixelsPerModule),
        c.degrees);
    FastScanLocator locator(picture.gray, {}, 0, false);
    const FastScanCandidate candidate = FirstCandidate(locator);
    ASSERT_TRUE(candidate.area);
    if (c.degrees == 0) {
      EXPECT_FLOAT_EQ(candidate.score, 100.0f);
    }
    const QuadPoints& v = candidate.area->GetVertices();
    const int height = v[3].y - v[0].y;
    const int symbolHeight = picture.corners[3].y - picture.corners[0].y;
    if (c.far) {
      EXPECT_GT(height, symbolHeight * 3 / 4);
    } else {
      EXPECT_LT(height, symbolHeight / 2);
    }
  }
}

// A Code 128 with paper across it two rows above and below a band of seven rows around the first scan line: the
// grouping there cannot push the candidate's edges past the paper, and a candidate no higher than four modules is not
// handed out. The search goes on to lines where the bars reach further.
TEST(FastScanGrouping, ACandidateNoHigherThanFourModulesIsNotHandedOut) {
  test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Group 42", .height = 10}, 3);
  const int middle = picture.gray.GetRows() / 2;
  for (const int y : {middle - 5, middle - 4, middle + 4, middle + 5}) {
    for (int x = 0; x < picture.gray.GetCols(); ++x) picture.gray.at(x, y) = kPaper;
  }
  FastScanLocator locator(picture.gray, {}, 0, false);
  const FastScanCandidate candidate = FirstCandidate(locator);
  ASSERT_TRUE(candidate.area);
  const QuadPoints& v = candidate.area->GetVertices();
  EXPECT_GT(std::max(v[3].y - v[0].y, v[2].y - v[1].y), 4 * candidate.moduleWidth);
}

// A candidate keeps 19 runs or more on its middle line: a Code 11 of one digit without check digits has 17 (three
// characters of five runs and the two gaps between them), one of two digits 23.
TEST(FastScanGrouping, ACandidateNeedsNineteenRuns) {
  for (const auto& [data, runs] : {std::pair{"1", 0u}, {"12", 23u}}) {
    const test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_CODE11, .data = data, .option2 = 2, .height = 20}, 3, 1);
    FastScanLocator locator(picture.gray, {}, 0, false);
    const FastScanCandidate candidate = FirstCandidate(locator);
    EXPECT_EQ(static_cast<bool>(candidate.area), runs > 0) << data;
    EXPECT_EQ(candidate.middleRunLengths.size(), runs) << data;
  }
}

// Stripes of four pixels from x = 10 to 90 on lines 0 to 159, 19 runs, paper below. A candidate on lines 95 to 105 is
// pushed out a step factor of module widths at a time, at most four steps each way, while a line's run count stays
// within a tenth of the candidate's; its edges are first laid along the bars. The step is the module width times the
// factor, truncated; line 0 may be reached; a tenth exactly is within (stripes to x = 54, 11 runs, and 10 of them);
// where only every second line is scanned, the lines reached are rounded away from the candidate.
TEST(FastScanGrouping, AShortCandidateGrowsWhileItsLinesKeepTheRunCount) {
  const auto stripesTo = [](int end, int rows) {
    QVMatrix stripes(rows, 100, 255);
    for (int y = 0; y < 160; ++y) {
      for (int x = 10; x < end; ++x) {
        if ((x - 10) / 4 % 2 == 0) stripes.at(x, y) = 0;
      }
    }
    return stripes;
  };
  const QuadPoints level{{{10, 95}, {90, 95}, {90, 105}, {10, 105}}};
  const struct {
    const char* what;
    QuadPoints corners;
    float slope;
    int runCount;
    int stepFactor;
    QuadPoints grown;
    float moduleWidth = 4.0f;
    int stripesEnd = 90;
    int rows = 200;  // from 1024 on every second line is scanned
  } kCases[] = {
      {"eight modules a step, to the picture's top and the paper",
       level,
       0,
       19,
       8,
       {{{10, 31}, {90, 31}, {90, 137}, {10, 137}}}},
      {"one module a step, four steps", level, 0, 19, 1, {{{10, 79}, {90, 79}, {90, 121}, {10, 121}}}},
      {"two runs more than the lines is within a tenth", level, 0, 21, 8, {{{10, 31}, {90, 31}, {90, 137}, {10, 137}}}},
      {"two runs fewer is not", level, 0, 17, 8, level},
      {"no runs of its own take the top line's", level, 0, 0, 8, {{{10, 31}, {90, 31}, {90, 137}, {10, 137}}}},
      {"laid along the bars when no line keeps the count",
       {{{10, 97}, {90, 95}, {90, 105}, {10, 103}}},
       0.5f,
       40,
       8,
       {{{11, 95}, {90, 95}, {90, 105}, {9, 105}}}},
      {"a module of 4.6 pixels steps four", level, 0, 19, 1, {{{10, 79}, {90, 79}, {90, 121}, {10, 121}}}, 4.6f},
      {"eight modules a step, to line 0",
       {{{10, 64}, {90, 64}, {90, 74}, {10, 74}}},
       0,
       19,
       8,
       {{{10, 0}, {90, 0}, {90, 138}, {10, 138}}}},
      {"a tenth exactly",
       {{{10, 95}, {54, 95}, {54, 105}, {10, 105}}},
       0,
       10,
       8,
       {{{10, 31}, {54, 31}, {54, 137}, {10, 137}}},
       4.0f,
       54},
      {"a tenth and a run more is not",
       {{{10, 95}, {50, 95}, {50, 105}, {10, 105}}},
       0,
       9,
       8,
       {{{10, 95}, {50, 95}, {50, 105}, {10, 105}}},
       4.0f,
       50},
      {"every second line: up to even lines below, down to even lines above",
       level,
       0,
       19,
       1,
       {{{10, 78}, {90, 78}, {90, 122}, {10, 122}}},
       4.6f,
       90,
       1100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const QVMatrix stripes = stripesTo(c.stripesEnd, c.rows);
    FastScanLocator locator(stripes, {}, 0, false);
    FastScanCandidate candidate = MadeCandidate(100, c.rows, c.corners, c.moduleWidth, c.slope, false);
    candidate.middleRunLengths.assign(c.runCount, 4);
    locator.ExtendShortCandidate(candidate, 6, c.stepFactor);
    EXPECT_EQ(candidate.area->GetVertices(), c.grown);
  }
}

// Bars of the run lengths given, dark first, from x = 20 on the rows from `top` to `bottom`.
void DrawBarRows(QVMatrix& picture, int top, int bottom, const std::vector<int>& lengths) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = 20, i = 0; i < static_cast<int>(lengths.size()); x += lengths[i++]) {
      if (i % 2 == 0) {
        for (int dx = 0; dx < lengths[i]; ++dx) picture.at(x + dx, y) = 0;
      }
    }
  }
}

// The runs of one line of a picture 200 pixels wide, binarised on their own.
ScanRuns RunsOfLine(FastScanLocator& locator, int rows, int line) {
  QVMatrix binary(rows, 200, 255);
  locator.BinarizeScanLine(binary, line, 0, 200, 0);
  return locator.CollectLineRuns(binary, line, 0, 200);
}

// A window of sixteen runs of line 50, from the first bar, is looked for on the lines 4, 8 and 12 above and below (the
// window's runs are about four pixels wide). Three lines that carry it give the area a quadrilateral from the top line
// to the bottom one, between the ends of the window's first and last bars; a line that carries it only by the
// tolerant comparison, which merges a thin bar away, counts but moves no corner.
TEST(FastScanTrace, ThreeLinesThatCarryTheWindowGiveTheFirstQuadrilateral) {
  const std::vector<int> bars{6, 3, 3, 6, 9, 3, 3, 3, 6, 6, 3, 9, 6, 3, 3, 6, 3, 3, 9, 3, 6};
  std::vector<int> wideBar = bars;  // the window's widest bar 13 pixels for 9
  wideBar[4] = 13;
  std::vector<int> lessWideBar = bars;
  lessWideBar[4] = 12;
  std::vector<int> narrowBar = bars;  // 5 pixels for 9, and 6
  narrowBar[4] = 5;
  std::vector<int> lessNarrowBar = bars;
  lessNarrowBar[4] = 6;
  std::vector<int> thinBar = bars;  // a bar of one pixel in the middle of a space of nine
  thinBar[11] = 4;
  thinBar.insert(thinBar.begin() + 12, {1, 4});
  std::vector<int> twoThinBars = thinBar;  // and one in a space of six
  twoThinBars[3] = 2;
  twoThinBars.insert(twoThinBars.begin() + 4, {1, 3});
  const struct {
    const char* what;
    std::vector<int> line;  // line 50's bars
    std::vector<std::tuple<int, int, const std::vector<int>*>> rows;
    bool traced;
    int top, bottom;
  } kCases[] = {
      {"three lines each way", bars, {{0, 99, &bars}}, true, 38, 62},
      {"two below and none above", bars, {{50, 58, &bars}}, false, 0, 0},
      {"three below", bars, {{50, 62, &bars}}, true, 50, 62},
      {"two below and one above", bars, {{46, 58, &bars}}, true, 46, 58},
      {"a widest bar 44 % wider", bars, {{50, 50, &bars}, {0, 49, &wideBar}, {51, 99, &wideBar}}, false, 0, 0},
      {"one 33 % wider", bars, {{50, 50, &bars}, {0, 49, &lessWideBar}, {51, 99, &lessWideBar}}, true, 38, 62},
      {"a widest bar 44 % narrower", bars, {{50, 50, &bars}, {0, 49, &narrowBar}, {51, 99, &narrowBar}}, false, 0, 0},
      {"one 33 % narrower", bars, {{50, 50, &bars}, {0, 49, &lessNarrowBar}, {51, 99, &lessNarrowBar}}, true, 38, 62},
      {"a thin bar that only line 50 has", thinBar, {{50, 50, &thinBar}, {0, 49, &bars}, {51, 99, &bars}}, false, 0, 0},
      {"and two lines below", thinBar, {{50, 58, &thinBar}, {0, 49, &bars}}, true, 50, 58},
      // Without the two thin bars the lines above hold fewer than sixteen runs where the window could lie. The window
      // is shorter, and the lines are three apart.
      {"two thin bars", twoThinBars, {{50, 57, &twoThinBars}, {0, 49, &bars}}, true, 50, 56},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QVMatrix picture(100, 200, 255);
    for (const auto& [top, bottom, lengths] : c.rows) DrawBarRows(picture, top, bottom, *lengths);
    FastScanLocator locator(picture, {}, 0, false);
    const ScanRuns runs = RunsOfLine(locator, 100, 50);
    ASSERT_EQ(runs.size(), c.line.size() + 2);
    QCR_CodeArea area(200, 100);
    ASSERT_EQ(locator.TraceRunWindowAcrossLines(runs, 9, area), c.traced);
    if (!c.traced) continue;
    const QuadPoints& v = area.GetVertices();
    EXPECT_EQ(v[0].y, c.top);
    EXPECT_EQ(v[1].y, c.top);
    EXPECT_EQ(v[2].y, c.bottom);
    EXPECT_EQ(v[3].y, c.bottom);
    EXPECT_EQ(v[0].x, 25);  // the end of the first bar
    EXPECT_EQ(v[3].x, 25);
  }
}

// Line 50 holds bars and spaces of four pixels from x = 20, and the window starts at its first space (x = 24). The
// lines around it hold the same pattern a run later, so the first span traced, one run wider on each side, holds two
// windows that match exactly: the first of them gives the corners.
TEST(FastScanTrace, OfTwoWindowsThatMatchAlikeTheFirstGivesTheCorners) {
  QVMatrix picture(100, 200, 255);
  DrawBarRows(picture, 50, 50, std::vector<int>(22, 4));
  std::vector<int> later(24, 4);
  later[0] = 0;
  DrawBarRows(picture, 0, 49, later);
  DrawBarRows(picture, 51, 99, later);
  // A bar just left of the first span, so that the span narrowed to the first window on the next line up or down
  // starts at a whole run.
  for (int y = 0; y < 100; ++y) {
    for (int x = 16; x < 20 && y != 50; ++x) picture.at(x, y) = 0;
  }
  FastScanLocator locator(picture, {}, 0, false);
  const ScanRuns runs = RunsOfLine(locator, 100, 50);
  QCR_CodeArea area(200, 100);
  ASSERT_TRUE(locator.TraceRunWindowAcrossLines(runs, 10, area));
  const QuadPoints& v = area.GetVertices();
  EXPECT_EQ(v[1].x, 80);  // the start of the sixteenth run from x = 20, not of the eighteenth at 88
  EXPECT_EQ(v[2].x, 80);
}

// The lines below line 50 lack its thin bar (a pixel, in the space after its third bar). Their best plain score, about
// 0.61, is not enough, so the tolerant comparison is tried and carries all three; with line 45 above, which carries
// the window as it is, four lines trace it. The lines below leave the bottom corners on line 50.
TEST(FastScanTrace, TriesTheTolerantComparisonWhenThePlainOneScoresUpTo064) {
  const std::vector<int> thinBar{3, 9, 6, 1, 1, 7, 3, 9, 9, 9, 9, 9, 3, 3, 9, 3, 3, 9, 6, 9, 9, 9, 3};
  const std::vector<int> without{3, 9, 6, 9, 3, 9, 9, 9, 9, 9, 3, 3, 9, 3, 3, 9, 6, 9, 9, 9, 3};
  QVMatrix picture(100, 200, 255);
  DrawBarRows(picture, 45, 50, thinBar);
  DrawBarRows(picture, 51, 99, without);
  FastScanLocator locator(picture, {}, 0, false);
  const ScanRuns runs = RunsOfLine(locator, 100, 50);
  ASSERT_EQ(runs.size(), thinBar.size() + 2);
  QCR_CodeArea area(200, 100);
  ASSERT_TRUE(locator.TraceRunWindowAcrossLines(runs, 9, area));
  const QuadPoints& v = area.GetVertices();
  EXPECT_EQ(v[0].y, 45);
  EXPECT_EQ(v[2].y, 50);
}

// A picture of 1024 lines is scanned on every second line. Runs of three pixels put the lines traced three apart, so
// from line 2 the first line up would be line -1: the trace upwards stops there instead of taking line 0, even though
// line 0 carries the window too. The three lines below suffice, and the top of the quadrilateral stays on line 2.
TEST(FastScanTrace, StopsUpwardsAtALineAboveThePicture) {
  QVMatrix picture(1024, 200, 255);
  DrawBarRows(picture, 0, 12, std::vector<int>(24, 3));
  FastScanLocator locator(picture, {}, 0, false);
  const ScanRuns runs = RunsOfLine(locator, 1024, 2);
  QCR_CodeArea area(200, 1024);
  ASSERT_TRUE(locator.TraceRunWindowAcrossLines(runs, 9, area));
  const QuadPoints& v = area.GetVertices();
  EXPECT_EQ(v[0].y, 2);
  EXPECT_EQ(v[1].y, 2);
  EXPECT_EQ(v[2].y, 12);
}

// Sixteen runs of a bar pattern from x = 20, and another pattern of the same length.
const std::vector<int> kLabelledBars{3, 6, 3, 3, 9, 3, 6, 3, 3, 6, 3, 9, 6, 3, 3, 6};
const std::vector<int> kOtherBars{9, 3, 3, 3, 6, 6, 3, 3, 9, 3, 3, 6, 3, 6, 3, 3};

// A candidate whose left and right segments are the given runs on line `line`.
FastScanCandidate SegmentCandidate(int line, int x, const std::vector<int>& lengths, float slope) {
  FastScanCandidate candidate;
  const ScanRuns runs = RunsFrom(line, x, lengths);
  const int last = static_cast<int>(runs.size()) - 1;
  candidate.leftSegments = {{runs, 0, last}};
  candidate.rightSegments = {{runs, 0, last}};
  candidate.middleRunLengths.assign(lengths.size(), 3);
  candidate.slope = slope;
  return candidate;
}

// A new stretch on line 20 (x = 20 to 94) is read at run k + 4 = 12 (x = 77): free is unclaimed, a zone found earlier
// claims it, and a candidate's label claims it when that candidate has just as many middle runs and one of its segments
// carries runs 8 ... 15.
TEST(FastScanLabels, ALineIsClaimedByAZoneOrByTheCandidateWhoseLinesItRepeats) {
  const ScanRuns stretch = RunsFrom(20, 20, kLabelledBars);
  const struct {
    const char* what;
    int x;
    uint16_t label;
    std::vector<int> ownerBars;
    int ownerRuns;
    bool claimed;
  } kCases[] = {
      {"free", 77, ScanLabelMap::kFree, kLabelledBars, 16, false},
      {"a zone found earlier", 77, 0, kLabelledBars, 16, true},
      {"the last value of a zone", 77, ScanLabelMap::kLastClaimed, kLabelledBars, 16, true},
      {"a candidate with the same bars", 77, ReservedLabelOf(0), kLabelledBars, 16, true},
      {"one with other bars", 77, ReservedLabelOf(0), kOtherBars, 16, false},
      {"one with fewer middle runs", 77, ReservedLabelOf(0), kLabelledBars, 15, false},
      {"one with more middle runs", 77, ReservedLabelOf(0), kLabelledBars, 17, false},
      {"a zone under run k alone", 56, 0, kLabelledBars, 16, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScanLabelMap labels(40, 200);
    labels.At(20, c.x) = c.label;
    std::vector<FastScanCandidate> owners{SegmentCandidate(10, 20, c.ownerBars, 0.0f)};
    owners[0].middleRunLengths.resize(c.ownerRuns);
    EXPECT_EQ(IsLineClaimed(labels, owners, stretch, 8), c.claimed);
  }
}

// A finished candidate on line 20, read at its first left segment's middle run (x = 53), against the candidate of
// line 10 whose label lies there (modules of 2, so a tolerance of 4 pixels): the bars must lean alike within 21
// degrees, lie within the other's ends, and repeat its runs.
TEST(FastScanLabels, AFinishedCandidateDuplicatesTheLabelledOneWhereItRepeatsItsBars) {
  const struct {
    const char* what;
    uint16_t label;
    int x;
    float slope;
    const std::vector<int>* groupBars;
    bool duplicate;
    float groupSlope = 0.0f;
  } kCases[] = {
      {"free", ScanLabelMap::kFree, 20, 0.0f, &kLabelledBars, false},
      {"a zone found earlier", 0, 20, 0.0f, &kLabelledBars, true},
      {"the last value of a zone", ScanLabelMap::kLastClaimed, 20, 0.0f, &kLabelledBars, true},
      {"the same bars", ReservedLabelOf(0), 20, 0.0f, &kLabelledBars, true},
      {"other bars", ReservedLabelOf(0), 20, 0.0f, &kOtherBars, false},
      {"leaning 20 degrees more", ReservedLabelOf(0), 20, 0.37f, &kLabelledBars, true},
      {"leaning 21 degrees more", ReservedLabelOf(0), 20, 0.39f, &kLabelledBars, false},
      {"ending 5 pixels beyond", ReservedLabelOf(0), 25, 0.0f, &kLabelledBars, false},
      {"starting 5 pixels before", ReservedLabelOf(0), 15, 0.0f, &kLabelledBars, false},
      // The finished candidate's ends move by the ten lines between them times the labelled one's slope.
      {"5 pixels before, both leaning half a pixel a line", ReservedLabelOf(0), 15, 0.5f, &kLabelledBars, true, 0.5f},
      {"5 pixels beyond, both leaning half a pixel a line", ReservedLabelOf(0), 25, 0.5f, &kLabelledBars, false, 0.5f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScanLabelMap labels(40, 200);
    const FastScanCandidate candidate = SegmentCandidate(20, c.x, kLabelledBars, c.slope);
    labels.At(20, candidate.leftSegments[0].runs[7].startPoint.x) = c.label;
    const std::vector<FastScanCandidate> groups{SegmentCandidate(10, 20, *c.groupBars, c.groupSlope)};
    EXPECT_EQ(IsDuplicateOfGroup(labels, groups, candidate, 2.0f), c.duplicate);
  }
}

// Each of the four comparisons alone makes a duplicate: the labelled candidate's left lines against the finished one's
// last left line from its first run and its first left line from the middle, its right lines against the last right
// line's last eight runs and the first right line from the middle.
TEST(FastScanLabels, AnyOfTheFourLinesThatRepeatTheLabelledOneMakesADuplicate) {
  const std::vector<int>* P = &kLabelledBars;
  const std::vector<int> evenBars(16, 4);
  const std::vector<int>* Q = &evenBars;
  // The labelled bars with runs 0 to 6 of a pixel and run 7 as wide as all eight were, the later runs in place: only
  // its last eight runs repeat them.
  std::vector<int> endOnlyBars = kLabelledBars;
  std::fill(endOnlyBars.begin(), endOnlyBars.begin() + 7, 1);
  endOnlyBars[7] = 29;
  const std::vector<int>* E = &endOnlyBars;
  const struct {
    const char* what;
    std::array<const std::vector<int>*, 4> lines;  // first left, last left, first right, last right
    bool duplicate;
    int firstRightFrom = 0;  // the first run of the first right line's stretch
  } kCases[] = {
      {"none", {Q, Q, Q, Q}, false},
      {"the last left line", {Q, P, Q, Q}, true},
      {"the first left line", {P, Q, Q, Q}, true},
      {"the first right line", {Q, Q, P, Q}, true},
      // From run 4 its middle, run 9, leaves no eight runs to compare: the comparison starts eight runs before the end.
      {"the first right line from run 4", {Q, Q, P, Q}, true, 4},
      {"the last right line", {Q, Q, Q, P}, true},
      {"the last eight runs of the last right line", {Q, Q, Q, E}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FastScanCandidate candidate;
    const auto segment = [](const std::vector<int>* bars) {
      return ScanLineRunSpan{RunsFrom(20, 20, *bars), 0, static_cast<int>(bars->size()) - 1};
    };
    candidate.leftSegments = {segment(c.lines[0]), segment(c.lines[1])};
    candidate.rightSegments = {segment(c.lines[2]), segment(c.lines[3])};
    candidate.rightSegments[0].first = c.firstRightFrom;
    ScanLabelMap labels(40, 200);
    labels.At(20, candidate.leftSegments[0].runs[7].startPoint.x) = ReservedLabelOf(0);
    const std::vector<FastScanCandidate> groups{SegmentCandidate(10, 20, kLabelledBars, 0.0f)};
    EXPECT_EQ(IsDuplicateOfGroup(labels, groups, candidate, 2.0f), c.duplicate);
  }
}

// The driver's test of a collected candidate, read at the middle run of its first line, with a list of n candidates:
// values below n and candidate labels of the list are no zone found earlier.
TEST(FastScanLabels, ACollectedCandidateLiesInAZoneOnlyUnderAValueBeyondTheList) {
  const struct {
    uint16_t label;
    int count;
    bool inZone;
  } kCases[] = {{0, 0, true},      {0, 1, false},     {2, 3, false},     {3, 3, true},     {32767, 1, true},
                {32768, 1, false}, {65534, 1, false}, {65535, 0, false}, {65532, 3, false}};
  for (const auto& c : kCases) {
    ScanLabelMap labels(40, 200);
    const FastScanCandidate candidate = SegmentCandidate(20, 20, kLabelledBars, 0.0f);
    labels.At(20, candidate.leftSegments[0].runs[8].startPoint.x) = c.label;
    EXPECT_EQ(FastScanLocator::CheckSegmentAgainstLabelMap(labels, candidate, c.count), c.inZone)
        << c.label << " with " << c.count << " candidates";
  }
}

// An upright candidate on lines 100 to 120, columns 100 to 200, of a blank picture, modules of 2, label 7: every line
// fails, so the top moves out a coarse step and back to line 98, the bottom out and back onto line 120. Decoded, the
// area is located over those lines and columns whatever the map held; for bars that lean, from the leftmost corner's
// column to the rightmost one's. Not decoded, lines 50 to 169 (30 modules about its centre line 110) are reserved, and
// the lines within the schedule interval of the centre located: free values and reservations change, zones found
// earlier stay.
TEST(FastScanLabels, AnUprightCandidateMarksTheMapByItsDecodedFlag) {
  constexpr uint16_t kFree = ScanLabelMap::kFree;
  const uint16_t kOwnReservation = ReservedLabelOf(7);
  const uint16_t kOtherReservation = ReservedLabelOf(5);
  static constexpr QuadPoints kCorners{{{100, 100}, {200, 100}, {200, 120}, {100, 120}}};
  const QuadPoints& corners = kCorners;
  struct Probe {
    int y, x;
    uint16_t before, after;
  };
  const struct {
    const char* what;
    bool decoded;
    bool searched;  // a search has set the schedule interval, 4 lines here
    QuadPoints area;
    std::vector<Probe> probes;
    QuadPoints from = kCorners;
    float slope = 0.0f;
  } kCases[] = {
      {"decoded",
       true,
       false,
       {{{100, 98}, {200, 98}, {200, 120}, {100, 120}}},
       {{110, 150, 0, 7},
        {110, 160, kOtherReservation, 7},
        {110, 200, kFree, 7},
        {110, 201, kFree, kFree},
        {110, 99, kFree, kFree},
        {98, 100, kFree, 7},
        {97, 150, kFree, kFree},
        {120, 150, kFree, 7},
        {121, 150, kFree, kFree}}},
      {"not decoded, no interval",
       false,
       false,
       corners,
       {{50, 150, kFree, kOwnReservation},
        {49, 150, kFree, kFree},
        {110, 150, kFree, kOwnReservation},
        {169, 150, kFree, kOwnReservation},
        {170, 150, kFree, kFree},
        {60, 150, 0, 0},
        {60, 160, kOtherReservation, 0},
        {60, 170, ScanLabelMap::kLastClaimed, ScanLabelMap::kLastClaimed},
        {60, 200, kFree, kOwnReservation},
        {60, 201, kFree, kFree},
        {60, 100, kFree, kOwnReservation},
        {60, 99, kFree, kFree}}},
      {"not decoded, an interval of 4",
       false,
       true,
       corners,
       {{105, 150, kFree, kOwnReservation},
        {106, 150, kFree, 7},
        {113, 150, kFree, 7},
        {114, 150, kFree, kOwnReservation},
        {108, 150, 0, 0},
        {108, 160, kOtherReservation, 7},
        {108, 170, ScanLabelMap::kLastClaimed, ScanLabelMap::kLastClaimed}}},
      {"decoded, leaning: the columns reach from the leftmost to the rightmost corner",
       true,
       false,
       {{{102, 98}, {202, 98}, {200, 120}, {100, 120}}},
       {{110, 100, kFree, 7}, {110, 99, kFree, kFree}, {110, 202, kFree, 7}, {110, 203, kFree, kFree}},
       {{{102, 100}, {202, 100}, {200, 120}, {100, 120}}},
       0.08f},
  };
  const QVMatrix blank(200, 300, 255);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FastScanLocator locator(blank, {}, 0, false);
    if (c.searched) {
      CandidateSearchState state;
      FastScanCandidate none;
      EXPECT_FALSE(locator.LocateCandidateAreas(state, {}, none));
    }
    for (const Probe& probe : c.probes) locator.LabelMap().At(probe.y, probe.x) = probe.before;
    FastScanCandidate candidate = MadeCandidate(300, 200, c.from, 2.0f, c.slope, c.decoded);
    int labels = 7;
    locator.ExtendCandidateAreas(candidate, labels);
    EXPECT_EQ(candidate.area->GetVertices(), c.area);
    for (const Probe& probe : c.probes) {
      EXPECT_EQ(std::as_const(locator).LabelMap().At(probe.y, probe.x), probe.after)
          << "line " << probe.y << " at " << probe.x;
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
