#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "locators/fastscan/fast_scan_locator.h"
#include "locators/fastscan/label_checks.h"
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
                {64, 40, {32, 16, 48, 8, 40, 24, 56, 4, 36, 20, 52, 12, 44, 28, 60}, 1}};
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
}

TEST(FastScanRuns, AThinBarThatVanishedStillMatches) {
  // The second line lost the one-pixel bar and the space after it into the space before.
  const std::vector<int> reference{8, 8, 1, 8, 16, 8, 8, 8, 16, 8, 8, 8, 16, 8, 8, 8};
  const std::vector<int> merged{8, 17, 16, 8, 8, 8, 16, 8, 8, 8, 16, 8, 8, 8};
  EXPECT_GT(FastScanLocator::CalcMergedRunPatternSimilarity(reference, merged, 0, kScanDark, kScanDark), 0.64f);
  const std::vector<int> plain{8, 8, 8, 8, 16, 8, 8, 8};
  EXPECT_EQ(FastScanLocator::CalcMergedRunPatternSimilarity(plain, plain, 0, kScanDark, kScanDark), 0);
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
  };
  for (const auto& c : kPatterns) {
    int widest = -1;
    EXPECT_EQ(FastScanLocator::HasWideRunPattern(RunsOf(c.lengths, c.darkFirst), 0, widest), c.wide)
        << testing::PrintToString(c.lengths) << (c.darkFirst ? " dark first" : " light first");
    EXPECT_EQ(widest, 3);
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
  } kCases[] = {{{4, 4, 4, 4, 12, 4, 4, 4}, 0}, {{4, 3, 3, 4, 16, 3, 3, 4}, 0}, {{4, 3, 3, 3, 17, 3, 3, 4}, -1}};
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

TEST(FastScanLocator, SkipsZonesFoundEarlier) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Found before"}, 3);
  FastScanLocator locator(picture.gray, {}, 0, false);
  locator.ExcludeRegionFromScan(picture.corners);
  EXPECT_TRUE(LocateAll(locator).empty());
}

// An area found earlier is cleared from the label map on the scan lines of its bounding rectangle: every line of a
// picture below 512 lines, every second of one with 1024 lines or more, the first line at or above its top and the
// last at or below its bottom, clipped to the picture.
TEST(FastScanLocator, ExclusionClearsTheScanLinesOfTheAreasBounds) {
  const struct {
    int rows;
    std::vector<int> cleared, free;  // rows
  } kCases[] = {
      {500, {301, 302, 399}, {300, 401}},
      {1100, {300, 302, 398, 400}, {298, 301, 399, 402}},
  };
  const QuadPoints corners{QVPoint{-20, 301}, QVPoint{50, 301}, QVPoint{50, 399}, QVPoint{-20, 399}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows");
    FastScanLocator locator(QVMatrix(c.rows, 200, kPaper), {}, 0, false);
    locator.ExcludeRegionFromScan(corners);
    const ScanLabelMap& labels = locator.LabelMap();
    for (const int row : c.cleared) {
      EXPECT_EQ(labels.At(row, 0), 0) << "row " << row;
      EXPECT_EQ(labels.At(row, 30), 0) << "row " << row;
      EXPECT_EQ(labels.At(row, 120), ScanLabelMap::kFree) << "row " << row;
    }
    for (const int row : c.free) EXPECT_EQ(labels.At(row, 30), ScanLabelMap::kFree) << "row " << row;
  }
}

TEST(FastScanLocator, ColumnsOfATurnedImageAreItsLines) {
  const test::Picture picture =
      test::Turned(test::DrawSymbol({.symbology = BARCODE_EANX, .data = "501234567890"}, 3), 90);
  FastScanLocator rows(picture.gray, {}, 0, false);
  EXPECT_TRUE(LocateAll(rows).empty());
  FastScanLocator columns(picture.gray, {}, 0, true);
  EXPECT_EQ(LocateAll(columns).size(), 1u);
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

TEST(FastScanLabels, SteepBarsReserveBandsByTheirAngle) {
  // Two modules: the bands above the area reach 30 % and 8 % of the angle's factor times the module width.
  const struct {
    int degrees;
    int outer;
    int inner;
  } kCases[] = {{45, 42, 11}, {55, 34, 9}, {85, 4, 1}};
  const QVMatrix blank(200, 300, 255);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
    const float slope = static_cast<float>(std::tan(c.degrees * 3.141592653589793 / 180.0));
    FastScanLocator locator(blank, {}, 0, false);
    FastScanCandidate candidate =
        MadeCandidate(300, 200, {{{100, 100}, {200, 100}, {180, 120}, {80, 120}}}, 2.0f, slope, false);
    int labels = 0;
    locator.ExtendCandidateAreas(candidate, labels);
    const auto labelAt = [&](int line) {
      return locator.LabelMap().At(line, static_cast<int>(150 + (100 - line) * slope));
    };
    EXPECT_EQ(labelAt(100 - c.outer - 1), ScanLabelMap::kFree);
    EXPECT_EQ(labelAt(100 - c.outer), ReservedLabelOf(0));
    EXPECT_EQ(labelAt(100 - c.inner - 1), ReservedLabelOf(0));
    EXPECT_EQ(labelAt(100 - c.inner), 0);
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

}  // namespace
}  // namespace quorvex::qcr
