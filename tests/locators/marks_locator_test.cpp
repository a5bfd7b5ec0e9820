#include "locators/marks/marks_locator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/params/parameter_object.h"
#include "settings/registration.h"
#include "settings/task_setting.h"
#include "support/dot_codes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DotPicture;
using quorvex::test::DrawDots;
using quorvex::test::EncodeModules;

TEST(MarksLocator, FindsADotCodeAndItsGrid) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Marks statistics 0123456789"});
  // Turned at a small pitch, the dots along a fitted edge lie unevenly from it: the zone is marked as possibly cut off.
  constexpr struct {
    int pitch;
    double degrees;
    bool uncertain;
  } kCodes[] = {{8, 0, false}, {12, 0, false}, {10, 20, true}, {8, 20, true}, {36, 0, false}};
  for (const auto& [pitch, degrees, uncertain] : kCodes) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", turned " << degrees);
    const DotPicture picture = DrawDots(modules, pitch, pitch * 3 / 10, 8 * pitch, degrees);
    CodeAreaList areas;
    LocateByMarksStatistics(picture.binary, nullptr, areas, MarksFamily::DotCode, nullptr);
    ASSERT_FALSE(areas.empty());
    const CodeAreaRefineInfo& zone = areas.front()->refine;
    // The grid runs along the rows of modules, one module apart.
    EXPECT_NEAR(zone.pitchA, pitch, 1);
    EXPECT_NEAR(zone.pitchB, pitch, 1);
    EXPECT_GE(zone.markPoints.size(), picture.centres.size() * 9 / 10);
    EXPECT_EQ(zone.needsRefine, uncertain);
    const QV_Quad found(areas.front()->GetVertices());
    for (const QVPoint corner : picture.corners)
      EXPECT_NE(found.CalcPointPositionRelation(corner, 2 * pitch), QuadRelation::Outside)
          << corner.x << "," << corner.y;
  }
}

// Of two DotCode symbols, the one with four times the density comes first. DotCode grids are measured across their
// diagonals, so their pitches are halved; a DataMatrix grid keeps the pitch it measures.
TEST(MarksLocator, OrdersDotCodesByDensityAndHalvesOnlyTheirPitches) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Marks statistics 0123456789"});
  const DotPicture dense = DrawDots(modules, 8, 2, 64);
  const DotPicture sparse = DrawDots(modules, 16, 5, 128);
  const int left = dense.binary.GetCols();
  QVMatrix picture(std::max(sparse.binary.GetRows(), dense.binary.GetRows()), left + sparse.binary.GetCols(), kPaper);
  for (int y = 0; y < dense.binary.GetRows(); ++y)
    for (int x = 0; x < left; ++x) picture.at(x, y) = dense.binary.at(x, y);
  for (int y = 0; y < sparse.binary.GetRows(); ++y)
    for (int x = 0; x < sparse.binary.GetCols(); ++x) picture.at(left + x, y) = sparse.binary.at(x, y);
  picture.SetBinary(true);
  CodeAreaList areas;
  LocateByMarksStatistics(picture, nullptr, areas, MarksFamily::DotCode, nullptr);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_LT(areas[0]->GetVertices()[0].x, left);
  EXPECT_EQ(areas[0]->refine.pitchA, 8);
  EXPECT_EQ(areas[1]->refine.pitchA, 16);

  const DotPicture matrix =
      DrawDots(EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "Marks 0123456789"}), 10, 3, 80);
  CodeAreaList found;
  LocateByMarksStatistics(matrix.binary, nullptr, found, MarksFamily::DataMatrix, nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->refine.pitchA, 10);
  EXPECT_EQ(found[0]->refine.pitchB, 10);
}

// Dots of the symbol's size strewn beside it, too far apart to be a symbol's neighbours, do not lose the symbol found
// before them.
TEST(MarksLocator, FindsADotCodeBesideStrewnDotsOfItsSize) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Marks statistics 0123456789"});
  constexpr int kPitch = 10;
  constexpr int kRadius = 3;
  constexpr int kStrewn = 70;
  const DotPicture symbol = DrawDots(modules, kPitch, kRadius, 8 * kPitch);
  const int rows = symbol.binary.GetRows();
  QVMatrix picture(rows, symbol.binary.GetCols() + 6 * kStrewn, kPaper);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < symbol.binary.GetCols(); ++x) picture.at(x, y) = symbol.binary.at(x, y);
  for (int y = kStrewn / 2; y + kRadius < rows; y += kStrewn)
    for (int x = symbol.binary.GetCols() + kStrewn / 2; x + kRadius < picture.GetCols(); x += kStrewn)
      picture.Fill({x - kRadius, y - kRadius, 2 * kRadius + 1, 2 * kRadius + 1}, kInk);
  picture.SetBinary(true);
  CodeAreaList areas;
  LocateByMarksStatistics(picture, nullptr, areas, MarksFamily::DotCode, nullptr);
  ASSERT_FALSE(areas.empty());
  const QV_Quad found(areas.front()->GetVertices());
  for (const QVPoint corner : symbol.corners)
    EXPECT_NE(found.CalcPointPositionRelation(corner, 2 * kPitch), QuadRelation::Outside)
        << corner.x << "," << corner.y;
}

TEST(MarksLocator, FindsNothingOnAPageWithoutMarks) {
  QVMatrix page(300, 400, kPaper);
  page.Fill({50, 50, 200, 20}, kInk);
  CodeAreaList areas;
  LocateByMarksStatistics(page, nullptr, areas, MarksFamily::DotCode, nullptr);
  EXPECT_TRUE(areas.empty());
}

TEST(MarksLocator, FindsRunsOfOccupiedBins) {
  const struct {
    std::vector<int> counts;
    bool dotMode;
    int gapLimit;
    BinRun run;
  } kCases[] = {
      {{0, 5, 1, 5, 0}, false, 3, {1, 4}},
      {{0, 5, 1, 1, 5, 0}, false, 3, {0, 0}},  // two single bins end the walk; runs of one bin are dropped
      {{0, 5, 1, 1, 5, 0}, true, 3, {1, 5}},
      {{2, 2, 2, 2}, true, 3, {0, 0}},        // no bin holds more than two marks
      {{5, 1, 0, 1, 0, 5}, true, 2, {0, 4}},  // a single bin after a gap does not clear it: the next gap ends it
      {{5, 5, 5, 1, 0, 0, 5, 5, 5}, false, 2, {0, 3}},     // empty bins after a single one count towards the limit too
      {{0, 5, 4, 0, 0, 0, 3, 3, 3, 0}, false, 1, {6, 9}},  // runs of two bins are dropped and the next tried
  };
  for (const auto& [counts, dotMode, gapLimit, run] : kCases) {
    std::vector<int> profile(counts);
    EXPECT_EQ(FindProfileRun(profile, dotMode, false, gapLimit, nullptr), run) << profile.size() << " " << dotMode;
  }
  // With pixel extremes, a gap of 40 pixels continues a run that a quiet zone of 40 pixels allows.
  std::vector<int> profile{4, 4, 0, 4, 0, 0, 0, 0, 4};
  const BinExtremes extremes{{0, 9}, {10, 19}, {-1, -1}, {30, 39}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {81, 89}};
  EXPECT_EQ(FindProfileRun(profile, true, false, 40, &extremes), (BinRun{0, 5}));
  // Quiet zone 4 at pitch 10: a pixel gap of 40 continues the run, one of 41 ends it, the bin reached staying in.
  for (const auto& [nextStart, run] : {std::pair{59, BinRun{0, 4}}, std::pair{60, BinRun{0, 3}}}) {
    std::vector<int> counts{4, 4, 0, 4};
    const BinExtremes ends{{0, 9}, {10, 19}, {-1, -1}, {nextStart, 69}};
    EXPECT_EQ(FindProfileRun(counts, true, false, 40, &ends), run) << nextStart;
  }
}

TEST(MarksLocator, TakesCompactFilledBlobsAsMarks) {
  const struct {
    ContourShape shape;
    bool morphologyApplied, mark;
  } kCases[] = {
      {{1, 3, 4, 3.0}, false, false},    // one pixel wide: never a mark on the unfiltered image
      {{3, 1, 4, 0.0}, true, true},      // after morphology, 3 x 1 passes the aspect test
      {{4, 1, 4, 0.0}, true, false},     // ... and 4 x 1 fails it
      {{1, 4, 4, 0.0}, true, false},     // either way round
      {{5, 5, 20, 6.72}, false, true},   // filled to 0.42 of (5 - 1) x (5 - 1)
      {{5, 5, 20, 6.7}, false, false},   // just below
      {{5, 5, 21, 16.0}, false, false},  // more boundary points than four per side
      {{5, 5, 21, 0.0}, true, false},
  };
  for (const auto& [shape, morphologyApplied, mark] : kCases) {
    EXPECT_EQ(IsMark(shape, morphologyApplied), mark)
        << shape.width << " x " << shape.height << ", " << shape.pointCount << " points, area " << shape.area;
  }
}

// A DotCode mark may not touch the two pixels round the image; a DataMatrix mark may. A grid of 4-pixel dots, 8 apart,
// on an image 120 wide: the column tested is the first or the last.
TEST(MarksLocator, DotCodeMarksKeepOffTheTwoPixelsRoundTheImage) {
  const struct {
    int firstColumn, testedColumn;
    MarksFamily family;
    bool classed;
  } kCases[] = {
      {1, 1, MarksFamily::DotCode, false},     // starts on the second pixel
      {2, 2, MarksFamily::DotCode, true},      // on the third
      {19, 115, MarksFamily::DotCode, false},  // ends on the second pixel from the right
      {18, 114, MarksFamily::DotCode, true},   // on the third
      {1, 1, MarksFamily::DataMatrix, true},   // no border for DataMatrix marks
      {19, 115, MarksFamily::DataMatrix, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "column " << c.testedColumn << ", family " << static_cast<int>(c.family));
    QVMatrix picture(120, 120, kPaper);
    for (int y = 10; y < 100; y += 8)
      for (int x = c.firstColumn; x < 118; x += 8) picture.Fill({x, y, 4, 4}, kInk);
    MarksStatisticsLocator locator(picture, nullptr, c.family, nullptr);
    CodeAreaList found;
    locator.LocateWithMorphologySearch(found, false);
    ASSERT_FALSE(locator.ClassMembers().empty());
    int inColumn = 0;
    for (const std::vector<QVPoint>& members : locator.ClassMembers())
      inColumn += static_cast<int>(std::ranges::count(members, c.testedColumn + 2, &QVPoint::x));
    EXPECT_EQ(inColumn, c.classed ? 12 : 0);
  }
}

// The peak width and member count of each size class that a search for DataMatrix marks leaves.
std::vector<std::pair<int, size_t>> SizeClassesFound(const QVMatrix& picture) {
  MarksStatisticsLocator locator(picture, nullptr, MarksFamily::DataMatrix, nullptr);
  CodeAreaList found;
  locator.LocateWithMorphologySearch(found, false);
  std::vector<std::pair<int, size_t>> classes;
  for (size_t k = 0; k < locator.SizeClasses().size(); ++k)
    classes.emplace_back(locator.SizeClasses()[k].peakWidth, locator.ClassMembers()[k].size());
  return classes;
}

// The marks that fit no class of the densest block are classed again when there are 129 to 999 of them: a square of
// small dots close together, and apart from them larger dots that are left over.
TEST(MarksLocator, ClassesTheMarksLeftOverFromTheDensestBlockWhenThereAreEnough) {
  const struct {
    int side, leftover;
    bool classed;
  } kCases[] = {{12, 128, false}, {12, 129, true}, {19, 999, true}, {19, 1000, false}};
  for (const auto& [side, leftover, classed] : kCases) {
    SCOPED_TRACE(leftover);
    constexpr int kPerRow = 25;
    QVMatrix picture(350 + 20 * ((leftover + kPerRow - 1) / kPerRow), 520, kPaper);
    for (int row = 0; row < side; ++row)
      for (int column = 0; column < side; ++column) picture.Fill({10 + 8 * column, 10 + 8 * row, 4, 4}, kInk);
    for (int i = 0; i < leftover; ++i) picture.Fill({10 + 20 * (i % kPerRow), 330 + 20 * (i / kPerRow), 8, 8}, kInk);
    const auto classes = SizeClassesFound(picture);
    const auto squares = static_cast<size_t>(side * side);
    if (classed) {
      EXPECT_THAT(classes, testing::ElementsAre(std::pair(4, squares), std::pair(8, static_cast<size_t>(leftover))));
    } else {
      EXPECT_THAT(classes, testing::ElementsAre(std::pair(4, squares)));
    }
  }
}

// The densest block is first asked for 128 marks, whatever fewer a quarter of the marks would be, and for half as many
// while there is none. Of 123 marks, a dense square of 42 small dots and a looser one of 81 large dots, only the
// large dots' block holds 64: their size is the class, and the small dots are too few to be classed again.
TEST(MarksLocator, AsksTheDensestBlockForAtLeast128MarksBeforeHalving) {
  QVMatrix picture(200, 330, kPaper);
  for (int row = 0; row < 7; ++row)
    for (int column = 0; column < 6; ++column) picture.Fill({10 + 8 * column, 10 + 8 * row, 4, 4}, kInk);
  for (int row = 0; row < 9; ++row)
    for (int column = 0; column < 9; ++column) picture.Fill({180 + 14 * column, 10 + 14 * row, 8, 8}, kInk);
  EXPECT_THAT(SizeClassesFound(picture), testing::ElementsAre(std::pair(8, size_t{81})));
}

TEST(MarksLocator, BoundsASizeClassAroundItsPeakWidthAndHeight) {
  const struct {
    BinRange widths;
    std::vector<int> counts;
    BinRange heights;
    int peakHeight;
    MarkSizeClass expected;
  } kCases[] = {
      // Peak at the last highest bin, 10; the used widths 8 to 12 lie within 0.6 and 1.5 of it and are the limits.
      {{7, 13}, {0, 2, 5, 5, 1, 1, 0}, {8, 12}, 10, {10, 10, 8, 12, 8, 12}},
      // Widths 5 and 16 lie beyond (6 is not above 0.6 x 10; 15 is not below 10 + 5): halfway to the peak.
      {{5, 16}, {1, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 1}, {6, 15}, 10, {10, 10, 7, 13, 8, 13}},
      // Exactly at the limits, 6 = 0.6 x 10 and 15 = 10 + 5, the used sizes are still beyond.
      {{6, 15}, {1, 0, 0, 0, 9, 0, 0, 0, 0, 1}, {6, 15}, 10, {10, 10, 8, 13, 8, 13}},
  };
  for (const auto& c : kCases) {
    const MarkSizeClass made = BoundSizeClass(c.widths, c.counts, c.heights, c.peakHeight);
    EXPECT_EQ(std::tie(made.peakWidth, made.peakHeight, made.minWidth, made.maxWidth, made.minHeight, made.maxHeight),
              std::tie(c.expected.peakWidth, c.expected.peakHeight, c.expected.minWidth, c.expected.maxWidth,
                       c.expected.minHeight, c.expected.maxHeight))
        << c.widths.first << "-" << c.widths.second;
  }
}

// A class of many members is too spread when its sizes deviate by more than half their mean.
TEST(MarksLocator, CallsASizeHistogramSpreadPastHalfItsMean) {
  const struct {
    std::vector<int> histogram;  // bin i counts the size first + i
    int first;
    bool spread;
  } kCases[] = {
      {{1, 1, 0, 1}, 1, true},   // sizes 1, 2, 4: deviation 1.25 against a mean of 2.33
      {{1, 2, 0, 1}, 1, false},  // sizes 1, 2, 2, 4: deviation 1.09 against a mean of 2.25
      {{0, 5, 2}, 10, false},    // sizes 11 and 12
      {{0, 0}, 3, false},        // no sizes
  };
  for (const auto& [histogram, first, spread] : kCases) {
    EXPECT_EQ(IsHistogramSpread(histogram, first), spread) << histogram.size() << " bins from " << first;
  }
}

TEST(MarksLocator, CountsAProjectionInTheBinItsDivisionGives) {
  std::vector<int> profile(3, 0);
  BinExtremes extremes(3, {-1, -1});
  for (const int position : {-3, 5, -12, 30, 29}) CountInProfile(position, 10, profile, &extremes);
  // -3 / 10 is bin 0; -12 / 10 is bin -1 and 30 / 10 bin 3, outside. A bin is empty by its count, not its extremes.
  EXPECT_EQ(profile, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(extremes, (BinExtremes{{-3, 5}, {-1, -1}, {29, 29}}));
}

TEST(MarksLocator, MergesSimilarSizePeaksInTheOrderTaken) {
  constexpr struct {
    int first, second;
    bool merged;
  } kCases[] = {{12, 10, false}, {10, 12, true}, {8, 10, true}};
  for (const auto& [first, second, merged] : kCases) {
    std::vector<int> peaks{first, second};
    std::vector<BinRange> ranges{{first - 1, first + 1}, {second - 1, second + 1}};
    MergeSimilarPeaks(ranges, peaks);
    EXPECT_EQ(peaks.size(), merged ? 1u : 2u) << first << " then " << second;
  }
  std::vector<int> peaks;
  std::vector<BinRange> ranges;
  EXPECT_FALSE(TakeNextHistogramPeak({1, 5, 2}, peaks, ranges));  // half of 5 is too low
  EXPECT_TRUE(TakeNextHistogramPeak({3, 9, 4, 0, 1}, peaks, ranges));
  EXPECT_EQ(ranges, (std::vector<BinRange>{{0, 2}}));
  // Of equal bins the last is the peak.
  peaks.clear();
  ranges.clear();
  EXPECT_TRUE(TakeNextHistogramPeak({0, 8, 0, 8, 0}, peaks, ranges));
  EXPECT_EQ(peaks, (std::vector<int>{3}));
}

// A peak's range grows over falling bins of 3 or more and past any bin while the current one exceeds half the peak; it
// stops on the end bin of a range taken before, so that neighbours share it, and ends when every bin is taken.
TEST(MarksLocator, GrowsAPeakRangeUpToTheRangesTakenBefore) {
  const struct {
    std::vector<int> histogram;
    std::vector<int> peaks;
    std::vector<BinRange> ranges;
  } kCases[] = {
      {{0, 2, 9, 5, 3, 2}, {2}, {{1, 4}}},            // 2 follows 9 above half, but not 3
      {{0, 10, 4, 3, 0}, {1}, {{0, 3}}},              // 3 follows 4, at half or below, by falling to 3
      {{10, 6, 3, 6, 10}, {4, 0}, {{2, 4}, {0, 2}}},  // the second range stops on the first one's end
      {{3, 9, 3, 9, 3}, {3, 1}, {{2, 4}, {0, 2}}},
  };
  for (const auto& c : kCases) {
    std::vector<int> peaks;
    std::vector<BinRange> ranges;
    while (TakeNextHistogramPeak(c.histogram, peaks, ranges)) {
    }
    EXPECT_EQ(peaks, c.peaks) << c.histogram.size() << " bins, first " << c.histogram.front();
    EXPECT_EQ(ranges, c.ranges) << c.histogram.size() << " bins, first " << c.histogram.front();
  }
}

// Dots joined along every row of modules form bars, which are no marks; bars that are chains of round dots along a
// grid direction are cut back into marks at the pitch, so the zone holds marks on the dots inside the bars.
TEST(MarksLocator, CutsBarsOfJoinedDataMatrixDotsBackIntoMarks) {
  constexpr int kPitch = 12;
  constexpr int kQuietZone = 6 * kPitch;
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "AAAAAAAAAAAAAAAAAAAAA"});
  DotPicture picture = DrawDots(modules, kPitch, kPitch * 3 / 10, kQuietZone);
  std::vector<QVPoint> joined;
  for (int row = 0; row < modules.GetRows(); ++row)
    for (int column = 0; column + 1 < modules.GetCols(); ++column) {
      if (modules.at(column, row) != kInk || modules.at(column + 1, row) != kInk) continue;
      const QVPoint centre(kQuietZone + column * kPitch + kPitch / 2, kQuietZone + row * kPitch + kPitch / 2);
      picture.binary.Fill({centre.x, centre.y - 1, kPitch, 3}, kInk);
      joined.push_back(centre);
    }
  CodeAreaList areas;
  LocateByMarksStatistics(picture.binary, nullptr, areas, MarksFamily::DataMatrix, nullptr);
  ASSERT_FALSE(areas.empty());
  int onJoinedDots = 0;
  for (const QVPoint mark : areas.front()->refine.markPoints)
    for (const QVPoint centre : joined)
      if (std::abs(mark.x - centre.x) <= 2 && std::abs(mark.y - centre.y) <= 2) {
        ++onJoinedDots;
        break;
      }
  EXPECT_GE(onJoinedDots, static_cast<int>(joined.size()) / 4);
}

TEST(MarksLocator, MeasuresHowFarLengthsLieFromMultiplesOfAPeriod) {
  const std::vector<int> lengths{16, 24, 40};
  EXPECT_EQ(MeanPeriodDeviation(lengths, 8), 0);
  EXPECT_EQ(MeanPeriodDeviation(lengths, 9), 33);  // (2 + 3 + 4) x 100 / 9 / 3
  EXPECT_EQ(MeanPeriodDeviation({4, 12}, 8), 50);
  EXPECT_EQ(MeanPeriodDeviation({1}, 8), 13);  // 12.5, rounded
}

// Cells of 16 pixels. A block's members come column by column, each column from the top; a coarser block covers the
// finest cells inside it, as far as the grid goes.
TEST(MarksLocator, CollectsTheMarksOfABlockColumnByColumn) {
  QVSpatialIndexOfMarkMatrix index(64, 48, 4);
  index.InsertSelectedContourSetIntoSpatialIndex({{2, 20}, {20, 2}, {2, 2}, {2, 50}, {40, 50}});
  EXPECT_EQ(CollectBlockMarks(index, {0, 1, 0, 1, 0}), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(CollectBlockMarks(index, {0, 1, 0, 1, 1}), (std::vector<int>{2, 0, 3, 1, 4}));
}

TEST(MarksLocator, CountsPointsOnAZoneEdgeAsInside) {
  const std::array<QVPoint, 4> corners{QVPoint(0, 0), QVPoint(10, 0), QVPoint(10, 10), QVPoint(0, 10)};
  EXPECT_TRUE(PointInZoneQuad(10, 5, corners));
  EXPECT_TRUE(PointInZoneQuad(5, 5, corners));
  EXPECT_FALSE(PointInZoneQuad(11, 5, corners));
}

// A grid of marks whose zone lies a few pixels off: fitting moves the corners onto the marks, unless the time is spent,
// when it gives up before the pairwise count that would otherwise run on.
TEST(MarksLocator, FitsZoneEdgesToTheMarksUnlessTheTimeIsSpent) {
  const QVMatrix page(200, 200, kPaper);
  const auto area = MakeRef<QCR_CodeArea>(200, 200);
  CodeAreaRefineInfo& record = area->refine;
  record.pitchA = record.pitchB = 10;
  for (int y = 40; y <= 160; y += 10)
    for (int x = 40; x <= 160; x += 10) record.markPoints.emplace_back(x, y);
  const std::array<QVPoint, 4> loose{QVPoint(28, 31), QVPoint(171, 29), QVPoint(172, 170), QVPoint(29, 171)};
  const QVTimeoutChecker spent(-1);
  for (const QVTimeoutChecker* checker : {static_cast<const QVTimeoutChecker*>(nullptr), &spent}) {
    SCOPED_TRACE(checker ? "time spent" : "no time-out");
    record.vertices = loose;
    area->SetVertices(loose);
    MarksStatisticsLocator locator(page, checker, MarksFamily::DataMatrix, nullptr);
    CodeAreaList areas{area};
    locator.FitZonesToImage(areas);
    if (checker) {
      EXPECT_EQ(area->GetVertices(), loose);
      continue;
    }
    // Half a pitch outside the outermost marks.
    for (const QVPoint corner : area->GetVertices()) {
      EXPECT_NEAR(std::min(std::abs(corner.x - 35), std::abs(corner.x - 165)), 0, 1) << corner.x << "," << corner.y;
      EXPECT_NEAR(std::min(std::abs(corner.y - 35), std::abs(corner.y - 165)), 0, 1) << corner.x << "," << corner.y;
    }
  }
}

// Fits the zone given over the marks given, in a page of 200 x 200, and gives the record as fitting leaves it.
CodeAreaRefineInfo FitZone(const std::array<QVPoint, 4>& corners, std::vector<QVPoint> marks) {
  const auto area = MakeRef<QCR_CodeArea>(200, 200);
  CodeAreaRefineInfo& record = area->refine;
  record.pitchA = record.pitchB = 10;
  record.markPoints = std::move(marks);
  record.vertices = corners;
  area->SetVertices(corners);
  CodeAreaList areas{area};
  MarksStatisticsLocator(QVMatrix(200, 200, kPaper), nullptr, MarksFamily::DataMatrix, nullptr).FitZonesToImage(areas);
  EXPECT_EQ(area->GetVertices(), record.vertices);
  return record;
}

std::vector<QVPoint> ZoneMarkRow(int y, int count) {
  std::vector<QVPoint> row;
  for (int i = 0; i < count; ++i) row.emplace_back(40 + 10 * i, y);
  return row;
}

std::vector<QVPoint> WithMark(std::vector<QVPoint> marks, QVPoint mark) {
  marks.push_back(mark);
  return marks;
}

std::vector<QVPoint> ZoneMarkGrid() {
  std::vector<QVPoint> grid;
  for (int y = 40; y <= 160; y += 10) std::ranges::copy(ZoneMarkRow(y, 13), std::back_inserter(grid));
  return grid;
}

// Each edge counts the pairs of marks beside it that run along it and takes their direction; an edge with fewer than
// 15 marks near it is neither turned nor moved and its direction stays unknown. A top edge leaning to 178 degrees
// over marks in rows of 0 degrees finds them two degrees off, across the wrap of the half turn, and turns onto them.
TEST(MarksLocator, ZoneEdgesCountTheMarkPairsAlongThemAndTakeTheirDirection) {
  const std::array<QVPoint, 4> square{QVPoint(30, 30), QVPoint(170, 30), QVPoint(170, 170), QVPoint(30, 170)};
  const std::array<QVPoint, 4> wide{QVPoint(30, 30), QVPoint(190, 30), QVPoint(190, 100), QVPoint(30, 100)};
  const std::array<QVPoint, 4> leaning{QVPoint(30, 34), QVPoint(170, 30), QVPoint(170, 170), QVPoint(30, 170)};
  const struct {
    const char* name;
    std::array<QVPoint, 4> corners;
    std::vector<QVPoint> marks;
    std::array<int, 4> support, angle;
    QVPoint first;  // P0 after fitting
  } kCases[] = {
      // 13 marks a row beside each edge: 78 pairs, all at the edge's own direction; half a pitch outside them.
      {"grid", square, ZoneMarkGrid(), {78, 78, 78, 78}, {0, 90, 0, 90}, QVPoint(35, 35)},
      {"14 near marks", wide, ZoneMarkRow(40, 14), {0, 0, 0, 0}, {255, 255, 255, 255}, QVPoint(30, 30)},
      {"15 near marks", wide, ZoneMarkRow(40, 15), {105, 0, 0, 0}, {0, 255, 255, 255}, QVPoint(30, 35)},
      // A mark a pixel below the row at x = 100 makes pairs a degree off with the marks 40 to 80 pixels away, 3 on the
      // left and 5 on the right; they count with the 105 along the edge.
      {"a degree off",
       wide,
       WithMark(ZoneMarkRow(40, 15), QVPoint(100, 41)),
       {113, 0, 0, 0},
       {0, 255, 255, 255},
       QVPoint(30, 35)},
      // A mark 12 pixels from the edge, 1.2 pitches, is near it but not close: its pairs a degree off with the marks
      // 80 pixels and more away do not add to the support.
      {"a mark at the close limit",
       wide,
       WithMark(ZoneMarkRow(40, 15), QVPoint(180, 42)),
       {105, 0, 0, 0},
       {0, 255, 255, 255},
       QVPoint(30, 35)},
      // Leaning two degrees, it turns onto the rows about its middle and moves by the nearest distance it had before.
      {"leaning edge", leaning, ZoneMarkGrid(), {78, 78, 78, 78}, {0, 90, 0, 90}, QVPoint(35, 33)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CodeAreaRefineInfo record = FitZone(c.corners, c.marks);
    EXPECT_EQ(record.edgeScore, c.support);
    EXPECT_EQ(record.edgeAngle, c.angle);
    EXPECT_NEAR(record.vertices[0].x, c.first.x, 1);
    EXPECT_NEAR(record.vertices[0].y, c.first.y, 1);
  }
}

// Level pairs of marks closer than the two pitches in both directions, strung along a steep diagonal: the pairs that
// lie far enough apart to tell a direction are all steep.
std::vector<QVPoint> CloseLevelPairs() {
  std::vector<QVPoint> marks;
  for (int i = 0; i < 8; ++i) {
    marks.emplace_back(40 + 12 * i, 40 + 6 * i);
    marks.emplace_back(50 + 12 * i, 40 + 6 * i);
  }
  return marks;
}

// An edge turns onto the marks by at most three degrees: a top edge leaning three degrees comes out level, one
// leaning four keeps its lean. Only pairs of marks the two pitches apart, across or along, tell it the way.
TEST(MarksLocator, ZoneEdgesTurnOntoTheMarksByThreeDegreesAtMost) {
  const struct {
    int leftY;  // the top edge runs from (30, leftY) to (170, 30)
    std::vector<QVPoint> marks;
    bool level;
  } kCases[] = {{38, ZoneMarkGrid(), true}, {40, ZoneMarkGrid(), false}, {34, CloseLevelPairs(), false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.leftY);
    const std::array<QVPoint, 4> corners{QVPoint(30, c.leftY), QVPoint(170, 30), QVPoint(170, 170), QVPoint(30, 170)};
    const CodeAreaRefineInfo record = FitZone(corners, c.marks);
    const int lean = record.vertices[0].y - record.vertices[1].y;
    if (c.level) {
      EXPECT_NEAR(lean, 0, 1);
    } else {
      EXPECT_GE(lean, c.leftY - 32);
    }
  }
}

// A corner 5 pixels left of the image goes onto x = 0 along whichever of its two edges gives the smaller product of
// the other edge's length and the way moved; the other edge is moved parallel through it and meets its neighbour anew.
TEST(MarksLocator, ClampsACornerOutsideTheImageAlongTheEdgeThatMovesItLeast) {
  const struct {
    const char* name;
    std::array<QVPoint, 4> corners, fitted;
  } kCases[] = {
      {"along the edge to P1",
       {QVPoint(-5, 50), QVPoint(100, 40), QVPoint(110, 150), QVPoint(0, 160)},
       {QVPoint(0, 49), QVPoint(100, 40), QVPoint(110, 150), QVPoint(5, 160)}},
      {"along the edge to P3",
       {QVPoint(-5, 50), QVPoint(0, 160), QVPoint(110, 150), QVPoint(100, 40)},
       {QVPoint(0, 49), QVPoint(5, 160), QVPoint(110, 150), QVPoint(100, 40)}},
      // Beyond the left and the top border, the left one is taken: at x = 0 the edge to P1 is cut at y = 0, and the
      // edge to P3 moves parallel through there. Taking the top first would have moved the edge to P1 instead.
      {"left before top",
       {QVPoint(-5, -3), QVPoint(100, 10), QVPoint(110, 150), QVPoint(10, 160)},
       {QVPoint(0, 0), QVPoint(100, 10), QVPoint(110, 150), QVPoint(15, 160)}},
      // Edges mirrored about the corner's row give equal products: the edge to P1 is then the one moved.
      {"a tie",
       {QVPoint(-5, 50), QVPoint(100, 29), QVPoint(150, 50), QVPoint(100, 71)},
       {QVPoint(0, 51), QVPoint(103, 30), QVPoint(150, 50), QVPoint(100, 71)}},
      {"inside",
       {QVPoint(0, 50), QVPoint(100, 40), QVPoint(110, 150), QVPoint(0, 160)},
       {QVPoint(0, 50), QVPoint(100, 40), QVPoint(110, 150), QVPoint(0, 160)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitZone(c.corners, {}).vertices, c.fitted);
  }
}

// A zone over a square, as the zone building leaves it.
struct ZoneSpec {
  QVRect place;
  int directionA = 0;
  int directionB = 90;
  int score = 90;  // 80 and above is good, with few modules and few leftovers
  int members = 10;
  int zoneId = 0;
};

QVRef<QCR_CodeArea> MakeZone(const ZoneSpec& spec) {
  const QVRect& r = spec.place;
  const QuadPoints corners{{{r.x, r.y}, {r.Right(), r.y}, {r.Right(), r.Bottom()}, {r.x, r.Bottom()}}};
  auto area = MakeRef<QCR_CodeArea>(400, 400);
  area->SetVertices(corners);
  CodeAreaRefineInfo& zone = area->refine;
  zone.vertices = {corners[0], corners[1], corners[2], corners[3]};
  zone.pitchAngle = spec.directionA;
  zone.directionB = spec.directionB;
  zone.markConfidence = spec.score;
  zone.moduleCount = 40;
  zone.leftoverPercent = 10;
  zone.markPoints.assign(spec.members, r.Centre());
  zone.zoneId = spec.zoneId;
  return area;
}

// Which of the zones, by their position in the list given, are left.
std::vector<int> SelectedZones(const std::vector<ZoneSpec>& specs, MarksFamily family = MarksFamily::DataMatrix) {
  CodeAreaList areas;
  for (const ZoneSpec& spec : specs) areas.push_back(MakeZone(spec));
  const CodeAreaList given = areas;
  MarksStatisticsLocator(QVMatrix(400, 400, kPaper), nullptr, family, nullptr).SelectZones(areas);
  std::vector<int> left;
  for (const auto& area : areas) left.push_back(static_cast<int>(std::ranges::find(given, area) - given.begin()));
  return left;
}

// The zone ids left after the selection, each told by the position of its first appearance.
std::vector<int> SelectedZoneGroups(const std::vector<ZoneSpec>& specs) {
  CodeAreaList areas;
  for (const ZoneSpec& spec : specs) areas.push_back(MakeZone(spec));
  MarksStatisticsLocator(QVMatrix(400, 400, kPaper), nullptr, MarksFamily::DataMatrix, nullptr).SelectZones(areas);
  std::vector<int> ids;
  std::vector<int> groups;
  for (const auto& area : areas) {
    const auto seen = std::ranges::find(ids, area->refine.zoneId);
    groups.push_back(static_cast<int>(seen - ids.begin()));
    if (seen == ids.end()) ids.push_back(area->refine.zoneId);
  }
  return groups;
}

TEST(MarksLocator, AGoodZoneFollowsItsGridWithFewModulesAndFewMarksLeftOver) {
  const struct {
    int score, modules, leftover, limit;
    bool good;
  } kCases[] = {
      {80, 100, 34, 35, true},  {79, 100, 34, 35, false}, {80, 101, 34, 35, false},
      {80, 100, 35, 35, false}, {80, 100, 35, 36, true},  // a limit one higher lets 35 pass
  };
  for (const auto& c : kCases) {
    CodeAreaRefineInfo zone;
    zone.markConfidence = c.score;
    zone.moduleCount = c.modules;
    zone.leftoverPercent = c.leftover;
    EXPECT_EQ(IsGoodZone(zone, c.limit), c.good) << c.score << " " << c.modules << " " << c.leftover << " " << c.limit;
  }
}

// A zone found by a pass of the search, with what the search reads of it.
QVRef<QCR_CodeArea> FoundZone(int score, int modules, int leftover, int members = 0, int markWidth = 21) {
  auto area = MakeRef<QCR_CodeArea>();
  area->refine.markConfidence = score;
  area->refine.moduleCount = modules;
  area->refine.leftoverPercent = leftover;
  area->refine.markWidth = markWidth;
  area->refine.markHeight = markWidth + 9;
  area->refine.markPoints.resize(members);
  return area;
}

TEST(MarksLocator, SuggestsTheNextMorphologyFilterByTheZoneFound) {
  // Marks 21 x 30 pixels (m = 21) under a kernel of 3 (s = 3): m - 1 + s = 23.
  const struct {
    int score, modules, leftover, operation;
    std::optional<MorphologyFilter> next;
    bool asksForMore;
  } kCases[] = {
      {79, 101, 0, 0, MorphologyFilter{0, 23}, false},  // many modules, weak: m - 1 + s
      {79, 101, 0, 3, MorphologyFilter{0, 21}, false},  // the same under another operation: m
      {80, 101, 0, 0, MorphologyFilter{0, 11}, true},   // many modules, strong: (m - 1 + s) / 2
      {80, 101, 0, 2, MorphologyFilter{0, 10}, true},   // m / 2
      {79, 100, 0, 2, MorphologyFilter{0, 5}, false},   // weak: (m - 1 + s) / 4
      {80, 100, 35, 0, MorphologyFilter{2, 5}, true},   // many marks left over: the other operation
      {80, 100, 35, 2, MorphologyFilter{2, 4}, true},   // ... and under it, one larger
      {80, 100, 35, 3, MorphologyFilter{0, 11}, true}, {80, 100, 34, 0, std::nullopt, false},  // good
  };
  for (const auto& c : kCases) {
    const MorphologySuggestion suggestion =
        SuggestNextFilter(FoundZone(c.score, c.modules, c.leftover)->refine, {c.operation, 3});
    EXPECT_EQ(suggestion.filter, c.next) << c.score << " " << c.modules << " " << c.leftover << " " << c.operation;
    EXPECT_EQ(suggestion.asksForMore, c.asksForMore) << c.score << " " << c.modules << " " << c.leftover;
  }
  // Never less than one more than the kernel in effect.
  EXPECT_EQ(SuggestNextFilter(FoundZone(79, 100, 0, 0, 2)->refine, {0, 3}).filter, (MorphologyFilter{0, 4}));
}

TEST(MarksLocator, MorphologySearchGrowsTheKernelWhileNothingIsFoundAndGivesUpAfterThreeFailures) {
  const QVMatrix binary(8, 8, kPaper);
  MorphologySearch search(binary);
  std::vector<std::optional<MorphologyFilter>> tries;
  while (search.HasNextTry()) {
    tries.push_back(search.StartTry());
    search.NothingFound(INT_MAX);  // no marks at all: twice the kernel; the unfiltered try is no failure
  }
  EXPECT_EQ(tries, (std::vector<std::optional<MorphologyFilter>>{std::nullopt, MorphologyFilter{0, 2},
                                                                 MorphologyFilter{0, 4}, MorphologyFilter{0, 8}}));

  // With marks, the previous kernel plus this one, or a quarter of this one less one plus the smallest mark width;
  // never a kernel that an empty try had already.
  MorphologySearch withMarks(binary);
  withMarks.StartTry();
  withMarks.NothingFound(21);  // max(1 + 1, (1 - 1 + 21) / 4) = 5
  EXPECT_EQ(withMarks.StartTry(), (MorphologyFilter{0, 5}));
  withMarks.NothingFound(9);  // max(1 + 5, (5 - 1 + 9) / 4) = 6
  EXPECT_EQ(withMarks.StartTry(), (MorphologyFilter{0, 6}));
  withMarks.NothingFound(2);  // max(5 + 6, 1) = 11
  EXPECT_EQ(withMarks.StartTry(), (MorphologyFilter{0, 11}));

  // A small kernel suggested by a zone, finding nothing, goes past every kernel an empty try has listed.
  MorphologySearch pastEmpty(binary);
  CodeAreaList results;
  pastEmpty.StartTry();
  pastEmpty.Found({FoundZone(60, 100, 0, 0, 41), FoundZone(50, 100, 0, 0, 9)}, results);  // kernels 10 and 2
  EXPECT_EQ(pastEmpty.StartTry(), (MorphologyFilter{0, 10}));
  pastEmpty.NothingFound(200);  // max(1 + 10, (10 - 1 + 200) / 4) = 52
  EXPECT_EQ(pastEmpty.StartTry(), (MorphologyFilter{0, 2}));
  pastEmpty.NothingFound(5);  // max(10 + 2, 1) = 12, raised past the listed 52
  EXPECT_EQ(pastEmpty.StartTry(), (MorphologyFilter{0, 52}));
  EXPECT_EQ(pastEmpty.StartTry(), (MorphologyFilter{0, 53}));
}

TEST(MorphologySearch, TriesEachSuggestionOnceBestScoreFirst) {
  const QVMatrix binary(8, 8, kPaper);
  MorphologySearch search(binary);
  CodeAreaList results;
  search.StartTry();
  // Two zones that suggest the same filter list it once, with the first one's score.
  EXPECT_TRUE(search.Found({FoundZone(60, 100, 0), FoundZone(70, 100, 0), FoundZone(75, 101, 0)}, results));
  EXPECT_EQ(search.StartTry(), (MorphologyFilter{0, 21}));  // operation 3 is in effect at first: m
  EXPECT_EQ(search.StartTry(), (MorphologyFilter{0, 5}));
  EXPECT_FALSE(search.HasNextTry());
  EXPECT_TRUE(results.empty());

  // A try whose zones all score below the best so far is a failure; three of them end the search.
  MorphologySearch weakening(binary);
  weakening.StartTry();
  weakening.Found({FoundZone(70, 100, 0)}, results);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(weakening.HasNextTry()) << i;
    weakening.StartTry();
    weakening.Found({FoundZone(60, 100, 0, 0, 21 + 8 * i)}, results);  // each suggests a larger kernel
  }
  EXPECT_FALSE(weakening.HasNextTry());
}

TEST(MorphologySearch, KeepsGoodZonesAndElseTheBestSupportedOne) {
  const QVMatrix binary(8, 8, kPaper);
  {
    // 35 marks in a hundred left over is not good; 34 is, and ends the search unless another zone asks for more.
    MorphologySearch search(binary);
    CodeAreaList results;
    search.StartTry();
    EXPECT_TRUE(search.Found({FoundZone(90, 100, 35)}, results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(search.StartTry(), (MorphologyFilter{0, 10}));
    EXPECT_FALSE(search.Found({FoundZone(90, 100, 34)}, results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->refine.zoneImage.GetCols(), 8);
    EXPECT_FALSE(results[0]->refine.morphologyApplied);
    EXPECT_EQ(results[0]->refine.morphologySize, 10);
    EXPECT_TRUE(search.Found({FoundZone(90, 100, 34), FoundZone(90, 101, 0)}, results));
  }
  {
    // A good zone starts the best score afresh: a weaker zone of a later try becomes the best and takes its filter.
    MorphologySearch search(binary);
    CodeAreaList results;
    search.StartTry();
    EXPECT_TRUE(search.Found({FoundZone(85, 101, 0), FoundZone(90, 100, 0)}, results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(search.StartTry(), (MorphologyFilter{0, 10}));
    const QVRef<QCR_CodeArea> weaker = FoundZone(60, 100, 0);
    search.Found({weaker}, results);
    EXPECT_EQ(weaker->refine.morphologySize, 10);
  }
  // Of equal scores the later zone is best when the held one has too many modules and it fewer, or fewer marks left
  // over; the best comes back alone, with at least 15 members.
  const struct {
    std::vector<QVRef<QCR_CodeArea>> found;
    int expected;  // index into found, -1 for none
  } kCases[] = {
      {{FoundZone(70, 100, 20, 15), FoundZone(70, 100, 10, 15)}, 1},
      {{FoundZone(70, 100, 10, 15), FoundZone(70, 100, 20, 15)}, 0},
      {{FoundZone(70, 120, 10, 15), FoundZone(70, 110, 10, 15)}, 1},
      {{FoundZone(70, 100, 10, 15), FoundZone(70, 90, 10, 15)}, 0},
      {{FoundZone(70, 100, 10, 14)}, -1},
      {{FoundZone(60, 100, 10, 15), FoundZone(70, 100, 10, 15)}, 1},
  };
  for (const auto& [found, expected] : kCases) {
    MorphologySearch search(binary);
    CodeAreaList results;
    search.StartTry();
    search.Found(found, results);
    search.AddFallback(results);
    if (expected < 0) {
      EXPECT_TRUE(results.empty());
    } else {
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0], found[expected]) << expected;
      EXPECT_FALSE(results[0]->refine.zoneImage.empty());
      EXPECT_TRUE(results[0]->refine.morphologyApplied);  // the first try counts as operation 3
    }
  }
}

// Before each pass the zones kept so far are blanked out by their bounding boxes, cut to the image.
TEST(MorphologySearch, ClearsTheBoxesOfTheZonesKeptCutToTheImage) {
  QVMatrix image(10, 12, kInk);
  CodeAreaList kept = {MakeRef<QCR_CodeArea>(), MakeRef<QCR_CodeArea>()};
  kept[0]->refine.vertices = {QVPoint{-3, 2}, QVPoint{4, 1}, QVPoint{5, 12}, QVPoint{-1, 6}};
  kept[1]->refine.vertices = {QVPoint{9, 3}, QVPoint{10, 4}, QVPoint{9, 5}, QVPoint{8, 4}};
  ClearZoneBoxes(image, kept);
  for (int y = 0; y < image.GetRows(); ++y)
    for (int x = 0; x < image.GetCols(); ++x) {
      const bool inFirst = x <= 5 && y >= 1;
      const bool inSecond = x >= 8 && x <= 10 && y >= 3 && y <= 5;
      EXPECT_EQ(image.at(x, y), inFirst || inSecond ? kPaper : kInk) << x << "," << y;
    }
}

TEST(MarksLocator, KeepsTheGoodZonesOrElseTheBestOne) {
  const QVRect a{10, 10, 50, 50};
  const QVRect b{200, 10, 50, 50};
  const QVRect c{10, 200, 50, 50};
  const QVRect d{200, 200, 50, 50};
  const struct {
    std::vector<int> scores;
    std::vector<int> left;
  } kCases[] = {
      {{70, 80, 60, 79}, {1}},        // the good one alone
      {{80, 90, 60, 85}, {0, 1, 3}},  // all good ones, in order
      {{70, 75, 60, 75}, {1}},        // the best, the first of equal scores
  };
  for (const auto& [scores, left] : kCases) {
    std::vector<ZoneSpec> specs;
    int id = 0;
    for (const QVRect& place : {a, b, c, d}) specs.push_back({.place = place, .score = scores[id], .zoneId = id++});
    EXPECT_EQ(SelectedZones(specs), left) << scores[0] << " " << scores[1] << " " << scores[2] << " " << scores[3];
  }
}

TEST(MarksLocator, DropsTheWeakerOfTwoOverlappingZonesOfOneGrid) {
  const QVRect first{100, 100, 60, 60};
  const QVRect shifted{120, 110, 60, 60};
  const QVRect apart{250, 250, 60, 60};
  const QVRect beside{250, 100, 60, 60};
  const QVRect touching{first.Right(), 130, 60, 60};
  const struct {
    ZoneSpec a, b;
    std::vector<int> left;
  } kCases[] = {
      {{first, 1, 91, 85}, {shifted, 90, 179, 90, 10, 1}, {1}},        // crossed directions; the higher score stays
      {{first, 2, 92, 85}, {shifted, 90, 179, 90, 10, 1}, {1}},        // crossed, 177 apart
      {{first, 10, 100, 90, 12}, {shifted, 13, 103, 90, 10, 1}, {0}},  // equal scores: more members stay
      {{first, 10, 100, 90, 10}, {shifted, 13, 103, 90, 11, 1}, {1}},
      {{first, 10, 100, 90, 10}, {shifted, 13, 103, 90, 10, 1}, {0}},  // all equal: the earlier stays
      {{first, 10, 100, 85}, {shifted, 14, 104, 90, 10, 1}, {0, 1}},   // not parallel
      {{first, 0, 90, 85}, {apart, 0, 90, 90, 10, 1}, {0, 1}},         // parallel, apart
      {{first, 0, 90, 85}, {beside, 0, 90, 90, 10, 1}, {0, 1}},        // in the same rows, apart across them
      {{first, 0, 90, 85}, {touching, 0, 90, 90, 10, 1}, {1}},         // sharing a column
      // Across a grid of 30 and 120 degrees: a zone 50 right of the first and 70 below it meets both of its bands, one
      // 70 right and 50 below lies beyond its band across the 120-degree lines.
      {{first, 30, 120, 85}, {{150, 170, 60, 60}, 30, 120, 90, 10, 1}, {1}},
      {{first, 30, 120, 85}, {{170, 150, 60, 60}, 30, 120, 90, 10, 1}, {0, 1}},
  };
  for (const auto& [a, b, left] : kCases) {
    EXPECT_EQ(SelectedZones({a, b}), left) << a.directionA << "/" << a.directionB << " " << b.directionA << "/"
                                           << b.directionB << ", scores " << a.score << " " << b.score;
  }
  // The zone that takes a dropped zone's place is compared anew with the zones after it: the middle one outranks the
  // first and then the last.
  const QVRect further{140, 120, 60, 60};
  EXPECT_EQ(SelectedZones({{first, 0, 90, 85}, {shifted, 0, 90, 95, 10, 1}, {further, 0, 90, 90, 10, 2}}),
            (std::vector<int>{1}));
}

// A zone of a block whose quadrilateral misses the centre (the middle of corners 0 and 2) of an earlier zone of that
// block becomes a group of its own. The search for them stops at the first zone of a later block.
TEST(MarksLocator, SplitsTheZonesOfABlockThatDoNotShareACentre) {
  const QVRect first{100, 100, 40, 40};
  // Their grids differ, so that none of them takes another's place.
  const auto zone = [](QVRect place, int zoneId, int k) {
    return ZoneSpec{.place = place, .directionA = 30 * k, .directionB = 30 * k + 90, .zoneId = zoneId};
  };
  const struct {
    const char* what;
    std::vector<ZoneSpec> zones;
    std::vector<int> groups;
  } kCases[] = {
      {"apart", {zone(first, 5, 0), zone({200, 200, 40, 40}, 5, 1)}, {0, 1}},
      {"holding the centre", {zone(first, 5, 0), zone({110, 110, 30, 30}, 5, 1)}, {0, 0}},
      {"after a later block",
       {zone(first, 5, 0), zone({300, 300, 20, 20}, 7, 2), zone({200, 200, 40, 40}, 5, 1)},
       {0, 1, 0}},
      // Each zone split off takes a fresh id: the two that leave the first zone's group part from each other too.
      {"three apart", {zone(first, 5, 0), zone({200, 200, 40, 40}, 5, 1), zone({300, 300, 40, 40}, 5, 2)}, {0, 1, 2}},
      {"after an earlier block",
       {zone(first, 5, 0), zone({300, 300, 20, 20}, 3, 2), zone({200, 200, 40, 40}, 5, 1)},
       {0, 1, 2}},
  };
  for (const auto& [what, zones, groups] : kCases) EXPECT_EQ(SelectedZoneGroups(zones), groups) << what;
}

// Of one block, a zone that is much larger than the smallest and much sparser is dropped from a DotCode list.
TEST(MarksLocator, DropsOversizedSparseDotCodeZonesOfOneBlock) {
  const struct {
    int width, height, members;
    bool dropped;
  } kCases[] = {{12, 12, 80, true}, {12, 12, 90, false}, {11, 11, 10, false},  // 144 > 130 (100 x 1.3), 121 is not
                {11, 12, 70, true}, {10, 13, 70, false},                       // 132 is larger; 130 is not
                {10, 15, 90, false}};  // 90 in 150 is 0.6 of the smaller zone's density, not below it
  for (const auto& [width, height, members, dropped] : kCases) {
    // The larger zone holds the smaller one's centre, so the block stays one group; their grids differ.
    const std::vector<ZoneSpec> specs{
        {.place = {100, 100, 10, 10}, .members = 100, .zoneId = 5},
        {.place = {99, 95, width, height}, .directionA = 45, .directionB = 135, .members = members, .zoneId = 5}};
    const std::vector<int> expected = dropped ? std::vector<int>{0} : std::vector<int>{0, 1};
    EXPECT_EQ(SelectedZones(specs, MarksFamily::DotCode), expected) << width << "x" << height << " " << members;
  }  // DataMatrix zones are not dropped for it.
  EXPECT_EQ(
      SelectedZones({{.place = {100, 100, 10, 10}, .members = 100, .zoneId = 5},
                     {.place = {99, 95, 12, 12}, .directionA = 45, .directionB = 135, .members = 80, .zoneId = 5}}),
      (std::vector<int>{0, 1}));
  // Of two smallest zones, the first gives the density: 1 here, not the second one's 0.5.
  EXPECT_EQ(
      SelectedZones({{.place = {100, 100, 10, 10}, .members = 100, .zoneId = 5},
                     {.place = {101, 101, 10, 10}, .directionA = 30, .directionB = 120, .members = 50, .zoneId = 5},
                     {.place = {99, 95, 12, 12}, .directionA = 60, .directionB = 150, .members = 50, .zoneId = 5}},
                    MarksFamily::DotCode),
      (std::vector<int>{0, 1}));
}

// A grid of marks `markWidth` by `markHeight` pixels, `columns` by `rows` of them `pitch` apart, from `origin`.
void DrawMarkGrid(QVMatrix& page, QVPoint origin, int columns, int rows, int pitch, int markWidth, int markHeight) {
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      page.Fill({origin.x + column * pitch, origin.y + row * pitch, markWidth, markHeight}, kInk);
}

// The zones that one search of a page of marks gives, before the selection splits the zones of one block.
CodeAreaList SearchMarks(QVMatrix& page) {
  page.SetBinary(true);
  MarksStatisticsLocator locator(page, nullptr, MarksFamily::DataMatrix, nullptr);
  CodeAreaList found;
  locator.LocateWithMorphologySearch(found, false);
  return found;
}

struct MarkGrid {
  QVPoint origin;
  int columns, rows, pitch, markWidth, markHeight;
};

CodeAreaList SearchMarkGrids(int rows, int columns, std::initializer_list<MarkGrid> grids) {
  QVMatrix page(rows, columns, kPaper);
  for (const MarkGrid& g : grids) DrawMarkGrid(page, g.origin, g.columns, g.rows, g.pitch, g.markWidth, g.markHeight);
  return SearchMarks(page);
}

// A good grid beside a fine one of too many modules, which asks for filtered tries: the good grid, kept in the first
// try, is blanked out of the later ones and not found again whole; its slivers beyond its zone may be.
TEST(MarksLocator, AZoneKeptIsNotFoundAgainInTheFilteredTries) {
  const CodeAreaList found = SearchMarkGrids(500, 700, {{{40, 40}, 16, 16, 10, 4, 4}, {{240, 40}, 80, 80, 4, 3, 3}});
  ASSERT_GE(found.size(), 2u);  // so a filtered try ran
  EXPECT_EQ(std::ranges::count_if(found, [](const auto& area) { return area->refine.markPoints.size() == 256; }), 1);
}

TEST(MarksLocator, CountsModulesByTheLargerMarkSideAndMarksLeftOutsideByMembers) {
  constexpr int kPitch = 8;
  QVMatrix page(300, 300, kPaper);
  DrawMarkGrid(page, {60, 60}, 20, 20, kPitch, 6, 3);
  // Twelve marks of the grid beyond its quiet zone, in the same block: outside the zone, too few for one of their own.
  DrawMarkGrid(page, {247, 60}, 2, 6, kPitch, 6, 3);
  page.SetBinary(true);
  CodeAreaList areas;
  LocateByMarksStatistics(page, nullptr, areas, MarksFamily::DataMatrix, nullptr);
  ASSERT_EQ(areas.size(), 1u);
  const CodeAreaRefineInfo& zone = areas.front()->refine;
  ASSERT_EQ(zone.markPoints.size(), 400u);
  EXPECT_EQ(zone.leftoverPercent, 3);  // 12 x 100 / 400
  // 160 pixels a side, by marks 6 pixels wide: 26.7 modules, truncated.
  EXPECT_EQ(zone.moduleCount, 26);
}

// A block of marks with a few marks of its size just outside it, in cells of the index (32 pixels) that no mark of the
// block reaches, may be cut off: its zones are marked for refining. The block holds both grids, cells 1 to 6 each
// way; marks in the row of cells above it or in the column to its right touch it.
TEST(MarksLocator, MarksTheZonesOfABlockThatTouchesOtherMarks) {
  const struct Case {
    const char* where;
    std::optional<QVPoint> origin;  // of 4 x 2 further marks
  } kCases[] = {{"none", std::nullopt},
                {"above", QVPoint{170, 8}},     // cells 5 and 6 across, 0 down
                {"right", QVPoint{224, 100}}};  // cell 7 across, 3 down
  for (const Case& c : kCases) {
    QVMatrix page(260, 260, kPaper);
    DrawMarkGrid(page, {40, 40}, 11, 22, 8, 6, 3);   // cells 1 to 3 across, 1 to 6 down
    DrawMarkGrid(page, {128, 168}, 11, 6, 8, 6, 3);  // cells 4 to 6 across, 5 and 6 down
    if (c.origin) DrawMarkGrid(page, *c.origin, 4, 2, 8, 6, 3);
    const CodeAreaList found = SearchMarks(page);
    ASSERT_FALSE(found.empty()) << c.where;
    EXPECT_EQ(found.front()->refine.needsRefine, c.origin.has_value()) << c.where;
  }
}

// As the search gives them, before the selection splits the zones of one block: zones of two blocks have ids of their
// own; a block holding a grid and, beyond its quiet zone, a smaller grid gives two zones of one id, both possibly cut
// off, and both counting the marks that the last zone of the block left outside (none).
TEST(MarksLocator, GivesZonesTheIdOfTheirBlockAndItsLastLeftover) {
  const CodeAreaList apart = SearchMarkGrids(300, 520, {{{40, 40}, 16, 16, 10, 4, 4}, {{320, 60}, 16, 16, 10, 4, 4}});
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_NE(apart[0]->refine.zoneId, apart[1]->refine.zoneId);

  const CodeAreaList found = SearchMarkGrids(300, 340, {{{60, 60}, 20, 20, 8, 6, 3}, {{247, 60}, 5, 6, 8, 6, 3}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->refine.zoneId, found[1]->refine.zoneId);
  for (const QVRef<QCR_CodeArea>& area : found) {
    EXPECT_TRUE(area->refine.needsRefine);
    EXPECT_EQ(area->refine.leftoverPercent, 0);
  }
  EXPECT_EQ(found[0]->refine.markPoints.size(), 400u);
  EXPECT_EQ(found[1]->refine.markPoints.size(), 30u);

  // Twenty marks left outside a zone are enough for another; nineteen are not.
  EXPECT_EQ(SearchMarkGrids(300, 340, {{{60, 60}, 20, 20, 8, 6, 3}, {{247, 60}, 5, 4, 8, 6, 3}}).size(), 2u);
  const CodeAreaList nineteen =
      SearchMarkGrids(300, 340, {{{60, 60}, 20, 20, 8, 6, 3}, {{247, 60}, 5, 3, 8, 6, 3}, {{247, 84}, 4, 1, 8, 6, 3}});
  ASSERT_EQ(nineteen.size(), 1u);
  EXPECT_EQ(nineteen.front()->refine.leftoverPercent, 4);  // 19 x 100 / 400
}

// The nearest dots of a DotCode lie on its diagonals; links that short are not counted, so the search finds the grid
// along the rows and columns alone, not a second one along the diagonals.
TEST(MarksLocator, FindsADotCodeGridAlongItsRowsNotItsDiagonals) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Marks statistics 0123456789"});
  for (const int pitch : {8, 12}) {
    const DotPicture picture = DrawDots(modules, pitch, pitch * 3 / 10, 8 * pitch);
    MarksStatisticsLocator locator(picture.binary, nullptr, MarksFamily::DotCode, nullptr);
    CodeAreaList areas;
    locator.LocateWithMorphologySearch(areas, false);
    ASSERT_FALSE(areas.empty()) << pitch;
    for (const QVRef<QCR_CodeArea>& area : areas) {
      EXPECT_EQ(area->refine.pitchAngle, 0) << pitch;
      EXPECT_EQ(area->refine.directionB, 90) << pitch;
    }
  }
}

// Dots beyond a DotCode's right edge, three modules off, join its zone only where the quiet zone allows such a gap.
TEST(MarksLocator, TakesTheQuietZoneOfTheSpecificationThatGovernsTheFamily) {
  const QVMatrix modules = EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Marks statistics 0123456789"});
  constexpr int kPitch = 8;
  DotPicture picture = DrawDots(modules, kPitch, 2, 12 * kPitch);
  const int right = picture.corners[1].x;
  for (int y = picture.corners[0].y + 4; y < picture.corners[2].y; y += 2 * kPitch)
    picture.binary.Fill({right + 3 * kPitch, y, 5, 5}, kInk);
  const struct {
    const char* rule;
    std::string specifications, names;
    bool joined;
  } kCases[] = {
      {"no task: four modules", "", "", true},
      {"DotCode's own, not DataMatrix's",
       R"({"Name": "dot", "BarcodeFormatIds": ["BF_DOTCODE"], "MinQuietZoneWidth": 2},
          {"Name": "dm", "BarcodeFormatIds": ["BF_DATAMATRIX"], "MinQuietZoneWidth": 8})",
       R"("dm", "dot")", false},
      {"none names DotCode: the last one",
       R"({"Name": "bfs1_default", "BarcodeFormatIds": ["BF_QR_CODE"], "MinQuietZoneWidth": 8},
          {"Name": "bfs2_default", "BarcodeFormatIds": ["BF_ONED"], "MinQuietZoneWidth": 2})",
       R"("bfs1_default", "bfs2_default")", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    QV_QPWParameter parameters;
    const QCR_BarcodeReaderTaskSetting* task = nullptr;
    if (!c.names.empty()) {
      ASSERT_EQ(parameters.InitParameterFromString(
                    R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
                        "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
                        "BarcodeReaderTaskSettingOptions": [{"Name": "read",
                          "BarcodeFormatSpecificationNameArray": [)" +
                    c.names + R"(]}], "BarcodeFormatSpecificationOptions": [)" + c.specifications + "]}"),
                kOk);
      ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
      task = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read").get();
      ASSERT_TRUE(task);
    }
    CodeAreaList areas;
    LocateByMarksStatistics(picture.binary, nullptr, areas, MarksFamily::DotCode, task);
    ASSERT_FALSE(areas.empty());
    int rightmost = 0;
    for (const QVPoint p : areas.front()->GetVertices()) rightmost = std::max(rightmost, p.x);
    EXPECT_EQ(rightmost > right + 2 * kPitch, c.joined) << rightmost << " against the symbol's edge at " << right;
  }
}

TEST(MarksLocator, SmoothsAndPeaksDirectionHistogramsRoundTheHalfCircle) {
  std::array<int, 180> in{};
  in[0] = 9;  // halves of odd sums round down
  in[2] = 2;
  const std::array<int, 180> out = SmoothDirectionHistogram(in);
  EXPECT_EQ(out[0], 4 + 5);  // 9 / 2 + (9 + 2) / 2
  EXPECT_EQ(out[1], 0 + 5);
  EXPECT_EQ(out[2], 1 + 5);
  EXPECT_EQ(out[178], 4);  // across 0
  EXPECT_EQ(out[4], 1);
  EXPECT_EQ(out[5], 0);
  // A peak beats the four bins below it and is not beaten by the four above: of a plateau, the first bin alone.
  std::array<int, 180> h{};
  h[10] = h[11] = 5;
  h[100] = 7;
  h[104] = 7;  // four bins above an equal one: not a peak
  h[178] = 3;
  h[1] = 2;  // the bins below 1 run on from 179, and 178 beats it
  EXPECT_EQ(FindDirectionPeaks(h), (std::vector<std::pair<int, int>>{{10, 5}, {100, 7}, {178, 3}}));
}

TEST(MarksLocator, PairsPerpendicularDirectionPeaksAndScoresTheLinksTheyFollow) {
  using Peaks = std::vector<std::pair<int, int>>;  // highest first
  const struct {
    const char* rule;
    Peaks peaks;
    int links, marks;
    MarksFamily family;
    std::vector<DirectionPair> pairs;
    bool partnerless;
  } kCases[] = {
      // s = min(100, 55 x 650 / 45) = 100, base = 100 x 25 / 50 = 50
      {"10 and 100 pair, score 50", {{10, 30}, {100, 25}}, 100, 50, MarksFamily::DataMatrix, {{10, 100, 50}}, false},
      {"10 and 115 do not: 105 > 104", {{10, 30}, {115, 25}}, 100, 50, MarksFamily::DataMatrix, {}, false},
      {"10 and 114 do", {{10, 30}, {114, 25}}, 100, 25, MarksFamily::DataMatrix, {{10, 114, 100}}, false},
      {"DotCode allows 18", {{10, 30}, {118, 25}}, 100, 150, MarksFamily::DotCode, {{10, 118, 100}}, false},
      // s = 40 x 650 / 160 = 162 -> 100; base 50: a weak pair ends the search
      {"a weak pair comes alone",
       {{10, 30}, {100, 28}, {40, 27}, {130, 26}},
       100,
       50,
       MarksFamily::DataMatrix,
       {{10, 100, 50}},
       false},
      {"strong pairs go on",
       {{10, 30}, {100, 28}, {40, 27}, {130, 26}},
       100,
       25,
       MarksFamily::DataMatrix,
       {{10, 100, 100}, {40, 130, 100}},
       false},
      // base = 2500 / 41 = 60: a score of 60 is not weak
      {"a score of 60 goes on",
       {{10, 30}, {100, 28}, {40, 27}, {130, 26}},
       100,
       41,
       MarksFamily::DataMatrix,
       {{10, 100, 60}, {40, 130, 60}},
       false},
      // s = 200 x 650 / 1800 = 72, base 100: a score from the factor, not the cap
      {"the share of links", {{10, 100}, {100, 100}}, 2000, 25, MarksFamily::DataMatrix, {{10, 100, 72}}, false},
      {"DataMatrix loosens 0.4 to 0.25",
       {{10, 30}, {100, 10}},
       100,
       25,
       MarksFamily::DataMatrix,
       {{10, 100, 100}},
       false},
      {"below 0.25 no pair", {{10, 30}, {100, 7}}, 100, 25, MarksFamily::DataMatrix, {}, false},
      {"a first peak below 10", {{10, 9}, {100, 9}}, 100, 25, MarksFamily::DataMatrix, {}, false},
      {"the strongest without a partner",
       {{10, 30}, {50, 29}, {140, 28}},
       100,
       150,
       MarksFamily::DotCode,
       {{50, 140, 100}},
       true},
  };
  for (const auto& c : kCases) {
    const DirectionPairing found = PairDirectionPeaks(c.peaks, c.links, c.marks, c.family);
    ASSERT_EQ(found.pairs.size(), c.pairs.size()) << c.rule;
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
      EXPECT_EQ(found.pairs[i].a, c.pairs[i].a) << c.rule;
      EXPECT_EQ(found.pairs[i].b, c.pairs[i].b) << c.rule;
      EXPECT_EQ(found.pairs[i].score, c.pairs[i].score) << c.rule;
    }
    EXPECT_EQ(found.partnerless, c.partnerless) << c.rule;
  }
}

// At a pitch of 10, DataMatrix counts every link up to 40 pixels. DotCode's first try counts links from 11 to 16
// pixels in its direction histogram and from 8 to 16 among the nearest ones; its second try reaches 20, and no
// further nearest links are counted.
TEST(MarksLocator, CountsTheLinksWithinEachTrysReach) {
  constexpr int kPitch = 10;
  const struct {
    MarksFamily family;
    int attempt, length;
    bool counted, close;
  } kCases[] = {
      {MarksFamily::DataMatrix, 0, 1, true, false},   {MarksFamily::DataMatrix, 0, 40, true, false},
      {MarksFamily::DataMatrix, 0, 41, false, false}, {MarksFamily::DotCode, 0, 7, false, false},
      {MarksFamily::DotCode, 0, 8, false, true},      {MarksFamily::DotCode, 0, 10, false, true},
      {MarksFamily::DotCode, 0, 11, true, true},      {MarksFamily::DotCode, 0, 16, true, true},
      {MarksFamily::DotCode, 0, 17, false, false},    {MarksFamily::DotCode, 1, 8, false, false},
      {MarksFamily::DotCode, 1, 10, false, false},    {MarksFamily::DotCode, 1, 11, true, false},
      {MarksFamily::DotCode, 1, 20, true, false},     {MarksFamily::DotCode, 1, 21, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.family == MarksFamily::DotCode ? "DotCode" : "DataMatrix") << " try "
                                    << c.attempt << ", length " << c.length);
    GridLinkCounts counts;
    CountGridLink(counts, c.length, 45, c.family, c.attempt, kPitch);
    EXPECT_EQ(counts.links, c.counted ? 1 : 0);
    EXPECT_EQ(counts.directions[45], c.counted ? 1 : 0);
    EXPECT_EQ(counts.close[45], c.close ? 1 : 0);
  }
  EXPECT_FLOAT_EQ(GridNeighbourReach(MarksFamily::DataMatrix, 0, kPitch), 40.0f);
  EXPECT_FLOAT_EQ(GridNeighbourReach(MarksFamily::DotCode, 0, kPitch), 16.0f);
  EXPECT_FLOAT_EQ(GridNeighbourReach(MarksFamily::DotCode, 1, kPitch), 20.0f);
}

TEST(MarksLocator, SeesACheckerboardWhereOneDirectionCrossesTheBisectorOfTwoOthers) {
  using Peaks = std::vector<std::pair<int, int>>;  // highest first
  constexpr int kDotCodeTolerance = 18;
  const struct {
    const char* rule;
    Peaks peaks;
    bool checkerboard;
  } kCases[] = {
      {"the third across the first two", {{45, 30}, {135, 28}, {0, 20}}, true},
      {"the first across the other two", {{0, 30}, {45, 28}, {135, 20}}, true},
      {"a bisector across 0: 10 and 170 bisect at 0", {{10, 30}, {170, 28}, {90, 20}}, true},
      {"none across the others", {{0, 30}, {20, 28}, {40, 20}}, false},
      {"two peaks", {{45, 30}, {135, 28}}, false},
      {"a first peak below 10", {{45, 9}, {135, 9}, {0, 9}}, false},
      {"the lowest direction below 10, the strongest above it", {{45, 30}, {135, 28}, {0, 9}}, true},
      {"the third below a quarter of the second", {{45, 30}, {135, 28}, {0, 6}}, false},
      {"the second below a quarter of the first", {{45, 30}, {135, 7}, {0, 7}}, false},
      // No three with the strongest cross; a later three do, while they start at four tenths of it at least.
      {"a later three from four tenths of the first", {{20, 100}, {0, 45}, {10, 44}, {80, 43}}, true},
      {"a later three from below four tenths", {{20, 100}, {0, 39}, {10, 38}, {80, 37}}, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(ShowsCheckerboard(c.peaks, kDotCodeTolerance), c.checkerboard) << c.rule;
}

TEST(MarksLocator, ADotCodePairingStandsUnlessItsStrongestPeakWentAlone) {
  // The strongest of 10, 50 and 140 finds no partner; 50 and 140 pair with s = 100.
  const std::vector<std::pair<int, int>> peaks{{10, 30}, {50, 29}, {140, 28}};
  const struct {
    const char* rule;
    int links, marks;
    int score;
    bool stands;
  } kCases[] = {
      {"a strong pair after a partnerless peak: the nearest links decide", 100, 150, 100, false},
      {"a weak pair ends the estimation at once", 100, 300, 50, true},
  };
  for (const auto& c : kCases) {
    const DirectionPairing found = PairDirectionPeaks(peaks, c.links, c.marks, MarksFamily::DotCode);
    ASSERT_EQ(found.pairs.size(), 1u) << c.rule;
    EXPECT_EQ(found.pairs[0].score, c.score) << c.rule;
    EXPECT_TRUE(found.partnerless) << c.rule;
    EXPECT_EQ(found.Stands(), c.stands) << c.rule;
  }
  EXPECT_FALSE(PairDirectionPeaks({{10, 30}}, 100, 150, MarksFamily::DotCode).Stands());
}

TEST(MarksLocator, DropsOnlyTinyOrCrowdedDotCodeZonesJustBuilt) {
  const struct {
    MarksFamily family;
    int area;
    std::size_t members;
    bool kept;
  } kCases[] = {
      {MarksFamily::DotCode, 25, 10, false},
      {MarksFamily::DotCode, 26, 2999, true},
      {MarksFamily::DotCode, 26, 3000, false},
      {MarksFamily::DataMatrix, 25, 3000, true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(KeepsBuiltZone(c.family, c.area, c.members), c.kept) << c.area << " " << c.members;
}

// A zone of the given corners, pitches and member centres.
QVRef<QCR_CodeArea> MakeMarkedArea(int side, int pitchA, int pitchB, std::vector<QVPoint> members) {
  auto area = MakeRef<QCR_CodeArea>(400, 400);
  const QuadPoints corners{{{0, 0}, {side, 0}, {side, side}, {0, side}}};
  area->SetVertices(corners);
  area->refine.vertices = {corners[0], corners[1], corners[2], corners[3]};
  area->refine.pitchA = pitchA;
  area->refine.pitchB = pitchB;
  area->refine.markPoints = std::move(members);
  return area;
}

// Member centres `inset` pixels inside each edge of a square of side 100, `count` per edge.
std::vector<QVPoint> CentresAlongEdges(std::array<int, 4> inset, int count) {
  std::vector<QVPoint> centres;
  for (int i = 0; i < count; ++i) {
    const int along = 20 + i * 15;
    centres.push_back({along, inset[0]});
    centres.push_back({100 - inset[1], along});
    centres.push_back({along, 100 - inset[2]});
    centres.push_back({inset[3], along});
  }
  return centres;
}

TEST(MarksLocator, FlagsDotCodeZonesWhoseEdgesNoRowOfMembersFollows) {
  const struct {
    int pitchA, pitchB;
    std::array<int, 4> inset;
    int perEdge;
    bool flagged;
  } kCases[] = {
      {10, 10, {5, 5, 5, 5}, 4, false},  // four centres at one distance along every edge
      {10, 10, {5, 5, 5, 5}, 3, true},   // three are too few
      {10, 4, {5, 5, 5, 5}, 4, true},    // odd edges take pitchB: 5 is not below 0.8 x 4
      {4, 10, {5, 5, 5, 5}, 4, true},    // even edges take pitchA
      {10, 10, {5, 5, 8, 5}, 4, true},   // 8 is not below 0.8 x 10: no centre near the bottom edge
      {10, 10, {5, 5, 7, 5}, 4, false},  // 7 is
  };
  for (const auto& c : kCases) {
    const auto area = MakeMarkedArea(100, c.pitchA, c.pitchB, CentresAlongEdges(c.inset, c.perEdge));
    FlagWeakEdges(*area);
    EXPECT_EQ(area->refine.needsRefine, c.flagged)
        << c.pitchA << " " << c.pitchB << " " << c.inset[2] << " " << c.perEdge;
  }
  // Distances 2 and 3 from the top edge: a spread of 1 x 4 is more than the nearest, 2.
  std::vector<QVPoint> uneven = CentresAlongEdges({5, 5, 5, 5}, 4);
  for (QVPoint& centre : uneven)
    if (centre.y == 5 && centre.x >= 20 && centre.x != 95) centre.y = centre.x < 50 ? 2 : 3;
  const auto area = MakeMarkedArea(100, 10, 10, uneven);
  FlagWeakEdges(*area);
  EXPECT_TRUE(area->refine.needsRefine);
  // The spread against the nearest, with a pitch of 13 (reach 10.4): 2 x 4 is more than 7; 1 x 4 is not; 2 x 4 is not
  // more than 8.
  const struct {
    std::array<int, 4> top;  // the distances of the four centres along the top edge
    bool flagged;
  } kSpreads[] = {{{7, 9, 7, 9}, true}, {{7, 8, 8, 7}, false}, {{8, 10, 10, 8}, false}};
  for (const auto& c : kSpreads) {
    std::vector<QVPoint> centres = CentresAlongEdges({7, 7, 7, 7}, 4);
    for (size_t i = 0; i < c.top.size(); ++i) centres[4 * i].y = c.top[i];
    const auto spread = MakeMarkedArea(100, 13, 13, centres);
    FlagWeakEdges(*spread);
    EXPECT_EQ(spread->refine.needsRefine, c.flagged) << c.top[0] << " " << c.top[1];
  }
}

TEST(MarksLocator, OrdersDotCodeZonesByDensityThenSizeThenDensity) {
  // (side, members) of each zone as given, and the order expected.
  const struct {
    std::vector<std::pair<int, int>> zones;
    std::vector<int> order;
  } kCases[] = {
      {{{40, 160}, {10, 30}}, {1, 0}},  // three times as dense comes first, however small
      {{{10, 30}, {40, 160}}, {0, 1}},
      {{{20, 60}, {40, 160}}, {1, 0}},  // density 0.15 against 0.1: the four times larger first
      {{{20, 40}, {22, 58}}, {1, 0}},   // like sizes: the denser first
  };
  for (const auto& [zones, order] : kCases) {
    CodeAreaList areas;
    for (const auto& [side, members] : zones)
      areas.push_back(MakeMarkedArea(side, 4, 4, std::vector<QVPoint>(members)));
    const CodeAreaList given = areas;
    OrderDotCodeAreas(areas);
    std::vector<int> got;
    for (const auto& area : areas) got.push_back(static_cast<int>(std::ranges::find(given, area) - given.begin()));
    EXPECT_EQ(got, order) << zones[0].first << " " << zones[1].first;
  }
}

// The first search stands when its first zone is good, a leftover of 35 included; the others are not looked at.
TEST(MarksLocator, SearchesAgainUnlessTheFirstZoneFoundIsGood) {
  const auto zone = [](int score, int modules, int leftover) {
    auto area = MakeRef<QCR_CodeArea>(100, 100);
    area->refine.markConfidence = score;
    area->refine.moduleCount = modules;
    area->refine.leftoverPercent = leftover;
    return area;
  };
  EXPECT_FALSE(FirstSearchSuffices({}));
  EXPECT_TRUE(FirstSearchSuffices({zone(80, 100, 35)}));
  EXPECT_FALSE(FirstSearchSuffices({zone(80, 100, 36)}));
  EXPECT_FALSE(FirstSearchSuffices({zone(79, 100, 0)}));
  EXPECT_FALSE(FirstSearchSuffices({zone(80, 101, 0)}));
  EXPECT_TRUE(FirstSearchSuffices({zone(90, 50, 10), zone(10, 500, 90)}));
  EXPECT_FALSE(FirstSearchSuffices({zone(10, 500, 90), zone(90, 50, 10)}));
}

// The second search replaces the list: one that finds nothing leaves none of the zones the first search gave.
TEST(MarksLocator, ASecondSearchThatFindsNothingLeavesNoZone) {
  QVMatrix blank(100, 100, kPaper);
  blank.SetBinary(true);
  CodeAreaList results{MakeRef<QCR_CodeArea>(100, 100)};
  MarksStatisticsLocator(blank, nullptr, MarksFamily::DotCode, nullptr).LocateWithMorphologySearch(results, true);
  EXPECT_THAT(results, testing::IsEmpty());
}

// Columns 6, 10 and 10 pixels apart in turn, rows 8 apart: each axis's pitch is the first quarter of the shortest links
// along it, here the narrow gap that a third of the marks have.
TEST(MarksLocator, MeasuresTheAxisPitchesAtTheFirstQuarterOfTheShortestLinks) {
  QVMatrix page(300, 300, kPaper);
  for (int row = 0; row < 20; ++row)
    for (int column = 0, x = 60; column < 21; x += (column % 3 == 0 ? 6 : 10), ++column)
      page.Fill({x, 60 + row * 8, 4, 4}, kInk);
  const CodeAreaList found = SearchMarks(page);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front()->refine.pitchAngle, 0);
  EXPECT_EQ(found.front()->refine.pitchA, 6);
  EXPECT_EQ(found.front()->refine.pitchB, 8);
}

// A grid turned by about 23 degrees: the marks are 7.6 pixels apart along either axis, a pitch of 8 once rounded.
TEST(MarksLocator, RoundsTheLinkLengthsThatGiveTheAxisPitches) {
  QVMatrix page(300, 300, kPaper);
  for (int row = 0; row < 18; ++row)
    for (int column = 0; column < 18; ++column)
      page.Fill({100 + 7 * column - 3 * row, 60 + 3 * column + 7 * row, 4, 4}, kInk);
  const CodeAreaList found = SearchMarks(page);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front()->refine.pitchA, 8);
  EXPECT_EQ(found.front()->refine.pitchB, 8);
}

// A bar of merged DataMatrix dots is cut back into marks, a pitch apart from half a mark inside its end, when it is
// thin as the marks across its grid direction, at least twice as long as thick, as full as its chain of round dots
// would be and not too long for the grid. Bars along the second direction may be a pixel shorter. Five to ten bars
// along a direction give it the period that their lengths fit best; thirty or more are no code's. The score rises by
// the share of marks added unless they are half the block's marks or more.
TEST(MarksLocator, CutsSolidLinesAlongTheGridDirectionsIntoMarks) {
  const auto bars = [](int count, QVRect first) {
    std::vector<QVRect> list;
    for (int i = 0; i < count; ++i) list.push_back({first.x, first.y + 10 * i, first.width, first.height});
    return list;
  };
  const struct Case {
    const char* what;
    std::vector<QVRect> bars;
    int pitch = 8;
    int thickness = 5;  // of the marks across both directions
    std::size_t entryMarks = 100;
    int added;
    QVPoint first{152, 152};
    int score = 55;  // from 50
    int pitchAfter = 8;
    int directionA = 0;  // the second direction is 90 degrees on
    MarkIndexBlock block{0, 1000, 0, 1000, 0};
  } kCases[] = {
      {.what = "a bar of six dots", .bars = {{150, 150, 45, 5}}, .added = 6},
      {.what = "as long as ten pitches", .bars = {{150, 150, 81, 5}}, .added = 10, .score = 59},
      {.what = "longer than ten pitches", .bars = {{150, 150, 82, 5}}, .added = 0, .score = 50},
      {.what = "thicker than the marks", .bars = {{150, 150, 45, 7}}, .added = 0, .score = 50},
      {.what = "2.2 times as long as thick",
       .bars = {{150, 150, 21, 10}},
       .thickness = 10,
       .added = 2,
       .first = {152, 154},
       .score = 51},
      {.what = "1.9 times as long as thick", .bars = {{150, 150, 18, 10}}, .thickness = 10, .added = 0, .score = 50},
      {.what = "too empty for dots at a short pitch",
       .bars = {{150, 150, 50, 10}},
       .pitch = 5,
       .thickness = 10,
       .added = 0,
       .score = 50,
       .pitchAfter = 5},
      {.what = "full enough for dots at the pitch",
       .bars = {{150, 150, 50, 10}},
       .thickness = 10,
       .added = 6,
       .first = {152, 154}},
      {.what = "one pitch and its thickness long", .bars = {{150, 150, 12, 5}}, .added = 0, .score = 50},
      {.what = "as short across the grid", .bars = {{150, 150, 5, 12}}, .added = 1, .first = {152, 159}, .score = 50},
      {.what = "five bars fit a longer period",
       .bars = bars(5, {150, 150, 45, 5}),
       .pitch = 10,
       .added = 20,
       .score = 66,
       .pitchAfter = 13},
      {.what = "four bars keep the pitch",
       .bars = bars(4, {150, 150, 45, 5}),
       .pitch = 10,
       .added = 20,
       .score = 66,
       .pitchAfter = 10},
      // Fewer outline points than four times the marks' size: 18 against 20.
      {.what = "outlined by too few points",
       .bars = {{150, 150, 8, 3}},
       .pitch = 3,
       .thickness = 3,
       .added = 0,
       .score = 50,
       .pitchAfter = 3},
      {.what = "outlined by enough points",
       .bars = {{150, 150, 10, 3}},
       .pitch = 3,
       .thickness = 3,
       .added = 3,
       .first = {152, 151},
       .score = 52,
       .pitchAfter = 3},
      // Seven dots at a pitch of 6 would fill a little more than this bar does.
      {.what = "just too empty for its dots",
       .bars = {{150, 150, 46, 10}},
       .pitch = 6,
       .thickness = 10,
       .added = 0,
       .score = 50,
       .pitchAfter = 6},
      // No period from 9 down to 4, a pixel under the mark size, fits within 10 %; 3, which fits exactly, is not tried.
      {.what = "no period below the mark size",
       .bars = bars(5, {150, 150, 38, 5}),
       .pitch = 4,
       .added = 25,
       .score = 70,
       .pitchAfter = 8},
      // Lengths of 68 lie 10 % or more off every period from 15 down to 5, a pixel under half the pitch and 1, and 14
      // is the best of them; 4, which fits exactly, is not tried.
      {.what = "no period below half the pitch",
       .bars = bars(5, {150, 150, 73, 5}),
       .pitch = 10,
       .added = 25,
       .score = 70,
       .pitchAfter = 14},
      // The first period tried, the pitch and 5, fits at once, so the search ends there and keeps the pitch.
      {.what = "the first period tried fits", .bars = bars(5, {150, 150, 45, 5}), .added = 30, .score = 73},
      // Five lengths of 40 and one of 42 lie 10 % off 13 on average, which is not good enough: 10 fits better.
      {.what = "a deviation of ten percent searches on",
       .bars = {{150, 150, 45, 5},
                {150, 160, 45, 5},
                {150, 170, 45, 5},
                {150, 180, 45, 5},
                {150, 190, 45, 5},
                {150, 200, 47, 5}},
       .added = 30,
       .score = 73,
       .pitchAfter = 10},
      {.what = "twenty-nine bars", .bars = bars(29, {150, 150, 45, 5}), .added = 174, .score = 50},
      {.what = "thirty bars", .bars = bars(30, {150, 150, 45, 5}), .added = 0, .score = 50},
      {.what = "fewer than half the block's marks",
       .bars = {{150, 150, 45, 5}},
       .entryMarks = 13,
       .added = 6,
       .score = 81},
      {.what = "half the block's marks", .bars = {{150, 150, 45, 5}}, .entryMarks = 12, .added = 6, .score = 50},
      // Rows 128-191 and columns 128-255 in cells of 64 pixels: the bar lies in its finest cells, not in those of the
      // same numbers.
      {.what = "a block of the coarser level", .bars = {{150, 150, 45, 5}}, .added = 6, .block = {2, 2, 2, 3, 1}},
  };
  // Bars a few degrees off the grid, flat and upright (an upright bar is a wide rectangle to the area fit, which
  // measures its angle from the other side): 5 degrees either way still lie along the grid, 6 do not.
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (const QVRect bar : {QVRect{150, 150, 45, 5}, QVRect{150, 150, 5, 45}}) {
    for (const int directionA : {5, 6, 175, 174}) {
      const bool isAlong = directionA == 5 || directionA == 175;
      cases.push_back({.what = bar.width > bar.height ? "flat, turned" : "upright, turned",
                       .bars = {bar},
                       .thickness = 4,
                       .added = isAlong ? 6 : 0,
                       .first = {152, bar.width > bar.height ? 152 : 192},
                       .score = isAlong ? 55 : 50,
                       .directionA = directionA});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.directionA));
    QVMatrix page(500, 400, kPaper);
    DrawMarkGrid(page, {20, 20}, 12, 12, 8, 5, 5);
    for (const QVRect& bar : c.bars) page.Fill(bar, kInk);
    page.SetBinary(true);
    MarksStatisticsLocator locator(page, nullptr, MarksFamily::DataMatrix, nullptr);
    CodeAreaList found;
    locator.LocateWithMorphologySearch(found, false);
    ASSERT_EQ(locator.SizeClasses().size(), 1u);
    CodeAreaRefineInfo record;
    record.pitchAngle = c.directionA;
    record.directionB = (c.directionA + 90) % 180;
    record.pitchA = record.pitchB = c.pitch;
    record.minWidth = record.maxWidth = record.minHeight = record.maxHeight = c.thickness;
    record.markConfidence = 50;
    std::vector<int> marks(c.entryMarks, 0);
    const std::size_t before = locator.ClassMembers()[0].size();
    EXPECT_EQ(locator.CompleteSolidLines(c.block, marks, record, 0), c.added);
    EXPECT_EQ(marks.size(), c.entryMarks + c.added);
    EXPECT_EQ(record.markConfidence, c.score);
    EXPECT_EQ(record.pitchA, c.pitchAfter);
    ASSERT_EQ(locator.ClassMembers()[0].size(), before + c.added);
    if (c.added > 0) {
      EXPECT_EQ(locator.ClassMembers()[0][before], c.first);
    }
  }
}

// The hole of a hollow mark is a contour of its own, one level down; it is no mark, so hollow marks give one class of
// their outer size and no class of their holes.
TEST(MarksLocator, TakesNoHoleOfAHollowMarkAsAMark) {
  QVMatrix page(300, 300, kPaper);
  DrawMarkGrid(page, {20, 20}, 12, 12, 16, 10, 10);
  for (int row = 0; row < 12; ++row)
    for (int column = 0; column < 12; ++column) page.Fill({23 + column * 16, 23 + row * 16, 4, 4}, kPaper);
  page.SetBinary(true);
  MarksStatisticsLocator locator(page, nullptr, MarksFamily::DataMatrix, nullptr);
  CodeAreaList found;
  locator.LocateWithMorphologySearch(found, false);
  ASSERT_EQ(locator.SizeClasses().size(), 1u);
  EXPECT_GE(locator.SizeClasses()[0].minWidth, 8);
  EXPECT_EQ(locator.ClassMembers()[0].size(), 144u);
}

// The block of cells 1 to 2 (32 pixels each) spans x and y from 32 to 96. Runs become lines at bin x pitch from the
// block's bottom-left corner; the corners are where the lines of the run ends meet, in the order start-end,
// start-start, end-start, end-end.
TEST(MarksLocator, BuildsZoneCornersFromTheRunsOfBothDirections) {
  const struct {
    int directionA, directionB, pitchA, pitchB;
    BinRun runA, runB;
    std::array<QVPoint, 4> corners;
  } kCases[] = {
      {0, 90, 10, 7, {1, 4}, {2, 5}, {QVPoint(82, 89), QVPoint(52, 89), QVPoint(52, 68), QVPoint(82, 68)}},
      {30, 120, 10, 10, {0, 3}, {0, 4}, {QVPoint(38, 99), QVPoint(4, 79), QVPoint(19, 53), QVPoint(54, 73)}},
  };
  const QVMatrix page(200, 200, kPaper);
  const MarksStatisticsLocator locator(page, nullptr, MarksFamily::DataMatrix, nullptr);
  for (const auto& c : kCases) {
    CodeAreaRefineInfo record;
    record.pitchAngle = c.directionA;
    record.directionB = c.directionB;
    EXPECT_EQ(locator.BuildQuadFromRuns(record, c.pitchA, c.pitchB, c.runA, c.runB, {1, 2, 1, 2, 0}), c.corners)
        << c.directionA << " and " << c.directionB;
    // A block named from the other end of its rows and columns is the same block.
    EXPECT_EQ(locator.BuildQuadFromRuns(record, c.pitchA, c.pitchB, c.runA, c.runB, {2, 1, 2, 1, 0}), c.corners)
        << c.directionA << " and " << c.directionB << ", reversed";
  }
}

}  // namespace
}  // namespace quorvex::qcr
