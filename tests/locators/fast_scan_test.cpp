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
