#include "bounds/databar/databar_finder_chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <span>
#include <vector>

#include "bounds/databar/databar_scan_frame.h"
#include "quorvex/barcode_format.h"
#include "support/code_areas.h"

namespace quorvex::qcr {
namespace {

using FinderModules = std::array<int, 5>;
constexpr FinderModules kOmniFinder0 = {3, 8, 2, 1, 1}, kOmniFinder1 = {3, 5, 5, 1, 1};

// Runs of three pixels, ink first, with an omnidirectional finder (a module of three pixels) starting at run `finder`,
// across 20 rows. On rows 4 to 7 and 12 to 15 the finder's third element is a pixel wider when `unevenMiddle`; the
// last run takes up the difference.
QVMatrix DrawFinderAmongRuns(int runCount, int finder, const FinderModules& modules, bool unevenMiddle) {
  constexpr int kPixels = 3, kRows = 20;
  const int finderModules = std::accumulate(modules.begin(), modules.end(), 0);
  const int width = (runCount - 5 + finderModules) * kPixels + (unevenMiddle ? 1 : 0);
  QVMatrix image(kRows, width);
  for (int y = 0; y < kRows; ++y) {
    for (int i = 0, x = 0; i < runCount; ++i) {
      int run = i >= finder && i < finder + 5 ? modules[i - finder] * kPixels : kPixels;
      if (unevenMiddle && i == finder + 2 && (y / 4) % 2 == 1) ++run;
      if (i == runCount - 1) run = width - x;
      if (i % 2 == 0) image.Fill({x, y, run, 1}, kInk);
      x += run;
    }
  }
  return image;
}

// Rows of runs given in pixels, ink first, across 20 rows. Rows 4 to 7 and 12 to 15 start `shift` pixels later, on
// background; the last run fills the rest of every row.
QVMatrix DrawRuns(const std::vector<int>& runs, int shift = 0) {
  constexpr int kRows = 20;
  const int width = std::accumulate(runs.begin(), runs.end(), 0) + shift;
  QVMatrix image(kRows, width);
  for (int y = 0; y < kRows; ++y) {
    int x = (y / 4) % 2 == 1 ? shift : 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      const int run = i + 1 == runs.size() ? width - x : runs[i];
      if (i % 2 == 0) image.Fill({x, y, run, 1}, kInk);
      x += run;
    }
  }
  return image;
}

// The runs of three pixels with an omnidirectional finder 0 (a module of three pixels) at run `finder`; `wide` runs
// are ten modules long.
std::vector<int> RunsWithFinder(int runCount, int finder, std::span<const int> wide = {}) {
  std::vector<int> runs(runCount, 3);
  for (int i = 0; i < 5; ++i) runs[finder + i] = kOmniFinder0[i] * 3;
  for (const int i : wide) runs[i] = 30;
  return runs;
}

std::vector<DataBarFinderChain> ChainsOnFiveLines(const QVMatrix& image, float moduleSize,
                                                  std::vector<DataBarProbeLineSet>& sets) {
  const DataBarProber prober(image, false);
  for (int y = 2; y < 20; y += 4) sets.emplace_back(prober.Probe({0, y}, {image.GetCols() - 1, y}));
  return ChainFinderCandidates(sets, ProbeLineKind::Base, moduleSize);
}

size_t LongestOmniChain(const std::vector<DataBarFinderChain>& chains) {
  size_t longest = 0;
  for (const DataBarFinderChain& chain : chains) {
    if (chain.front().kind == DataBarKind::Omnidirectional && chain.front().match.value == 0 &&
        chain.front().runs.back().index - chain.front().runs.front().index == 4) {
      longest = std::max(longest, chain.size());
    }
  }
  return longest;
}

// A line of 21 to 29 runs is one row of a stacked symbol, whose finder has a character of eight runs on either side;
// elsewhere an omnidirectional finder may start anywhere. The same finder on every line makes one chain, also when
// the widest element of finder 1, whose two middle elements are equally wide, changes from line to line.
TEST(DataBarFinderChains, FollowAFinderDownTheLinesWhereItCanStand) {
  constexpr struct {
    int runs, finder;
    bool found;
    FinderModules modules = kOmniFinder0;
    int value = 0;
    bool unevenMiddle = false;
  } kCases[] = {{25, 0, false},
                {25, 7, false},
                {25, 8, true},
                {25, 13, true},
                {25, 14, false},
                {21, 0, false},
                {29, 0, false},
                {30, 0, true},
                {31, 0, true},
                {20, 0, true},
                {20, 15, true},
                {20, 6, true, kOmniFinder1, 1, false},
                {20, 6, true, kOmniFinder1, 1, true}};
  for (const auto& [runCount, finder, found, modules, value, unevenMiddle] : kCases) {
    SCOPED_TRACE(testing::Message() << finder << " of " << runCount << ", value " << value << ", uneven "
                                    << unevenMiddle);
    const QVMatrix image = DrawFinderAmongRuns(runCount, finder, modules, unevenMiddle);
    const DataBarProber prober(image, false);
    std::vector<DataBarProbeLineSet> sets;
    for (int y = 2; y < 20; y += 4) sets.emplace_back(prober.Probe({0, y}, {image.GetCols() - 1, y}));
    const auto chains = ChainFinderCandidates(sets, ProbeLineKind::Base, -1);
    const auto omni = std::ranges::find_if(
        chains, [](const DataBarFinderChain& chain) { return chain.front().kind == DataBarKind::Omnidirectional; });
    ASSERT_EQ(omni != chains.end(), found);
    if (!found) continue;
    ASSERT_EQ(omni->size(), sets.size());
    EXPECT_EQ(omni->front().runs.front().index, finder);
    EXPECT_EQ(omni->front().match.value, value);
    const ChainSimilarity similarity = CheckChainSimilarity(*omni);
    EXPECT_EQ(similarity.counted, 5);
    EXPECT_NEAR(similarity.meanModule, 3, 0.1);
  }
}

// Five lines at 0.1 .. 0.9 of the height while the module is unknown; with a module, one line every eight modules.
// Both finders of a row are found on all of them.
TEST(DataBarScanFrame, LaysALineEveryEightModulesAndFindsBothFindersOnThem) {
  constexpr int kModule = 3;
  const test::Picture picture = test::DrawSymbol({BARCODE_DBAR_OMN, "2001234567890"}, kModule);
  const QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
  const QVMatrix image = test::Binary(picture);
  const QV_Quad quad(area.GetVertices());
  // The picture's frame is 98 pixels high: eight lines for a module of 1.5, five for one of 1 or less.
  constexpr struct {
    float module;
    int firstLine, lastLine;
  } kCases[] = {{-1, 10, 88}, {0.5f, 10, 88}, {1, 10, 88}, {1.5f, 6, 92}};
  for (const auto& [module, firstLine, lastLine] : kCases) {
    SCOPED_TRACE(module);
    DataBarScanFrame frame(DataBarProber(image, false), quad, module);
    DataBarFinderHits hits;
    ASSERT_TRUE(frame.SearchFinders(hits));
    ASSERT_EQ(hits.size(), 2u);
    for (const DataBarFinderHit& hit : hits) {
      EXPECT_EQ(hit.kind, DataBarKind::Omnidirectional);
      EXPECT_GT(hit.score, 60);
      EXPECT_NEAR(hit.moduleSize, kModule, 0.1);
      EXPECT_EQ(hit.minRowOffset, firstLine);
      EXPECT_EQ(hit.maxRowOffset, lastLine);
    }
    EXPECT_TRUE(hits[0].endPosition < hits[1].startPosition || hits[1].endPosition < hits[0].startPosition);
  }
}

// A finder that moves along the lines stays one chain while its first run moves by less than four modules. Windows
// are tried only beside the longest runs: the five longest, or with a module those longer than 4.5 modules.
TEST(DataBarFinderChains, FollowAFinderThatMovesByLessThanFourModulesAndLookOnlyBesideLongRuns) {
  constexpr int kWide[] = {1, 3, 5, 7, 9};
  const struct {
    std::vector<int> runs;
    int shift;
    float moduleSize;
    size_t chained;
  } kCases[] = {{RunsWithFinder(31, 20), 0, -1, 5},
                {RunsWithFinder(31, 20), 9, -1, 5},   // three modules
                {RunsWithFinder(31, 20), 12, -1, 3},  // four: the moved lines chain apart
                {RunsWithFinder(31, 20), 15, -1, 3},  // five
                {RunsWithFinder(41, 30, kWide), 0, -1, 0},
                {RunsWithFinder(41, 30, kWide), 0, 3, 5},
                {RunsWithFinder(41, 30, kWide), 0, 6, 0},
                // The finder's widest run is 24 pixels: long beside 4.5 modules of 5.3, not beside those of 5.5.
                {RunsWithFinder(41, 30, kWide), 0, 5.3f, 5},
                {RunsWithFinder(41, 30, kWide), 0, 5.5f, 0}};
  for (const auto& [runs, shift, moduleSize, chained] : kCases) {
    SCOPED_TRACE(testing::Message() << runs.size() << " runs, shift " << shift << ", module " << moduleSize);
    std::vector<DataBarProbeLineSet> sets;
    EXPECT_EQ(LongestOmniChain(ChainsOnFiveLines(DrawRuns(runs, shift), moduleSize, sets)), chained);
  }
}

// The first runs of two candidates of one finder must lie less than four of their mean unit apart on the normalised
// scale: the lines after the first are moved by just under, or exactly, four units.
TEST(DataBarFinderChains, FollowAFinderWhoseFirstRunMovesByLessThanFourUnits) {
  const QVMatrix image = DrawRuns(RunsWithFinder(31, 20));
  for (const auto& [margin, chained] : {std::pair{1, 5u}, std::pair{0, 4u}}) {
    const DataBarProber prober(image, false);
    std::vector<DataBarProbeLineSet> sets;
    for (int y = 2; y < 20; y += 4) {
      QV_BinaryImageProbeLine line = prober.Probe({0, y}, {image.GetCols() - 1, y});
      auto& runs = line.GetSegmentInfoVector();
      int finderWidth = 0;
      for (int i = 20; i < 25; ++i) finderWidth += runs[i].normalizedLength;
      const int unit = MathUtils::round(finderWidth / 15.0);
      if (!sets.empty()) {
        for (SegmentInfo& run : runs) run.normalizedStart += 4 * unit - margin;
      }
      sets.emplace_back(std::move(line));
    }
    EXPECT_EQ(LongestOmniChain(ChainFinderCandidates(sets, ProbeLineKind::Base, -1)), chained) << margin;
  }
}

// Neighbours count when their runs score above 75 alike; a member between two such pairs counts once.
TEST(DataBarFinderChains, CountTheMembersThatLookLikeANeighbour) {
  using Runs = std::vector<SegmentInfo>;
  const auto makeRuns = [](const std::vector<int>& lengths, int moduleTimes15) {
    Runs runs;
    for (int i = 0, x = 0; i < std::ssize(lengths); x += lengths[i], ++i) {
      runs.push_back({.index = i,
                      .length = lengths[i],
                      .startOffset = x,
                      .startPoint = {x, 0},
                      .color = i % 2 == 0 ? kInk : kPaper,
                      .endOffset = x + lengths[i] - 1,
                      .endPoint = {x + lengths[i] - 1, 0}});
    }
    runs.back().endPoint = {moduleTimes15 - 1, 0};
    return runs;
  };
  // B scores 80 alike with A, C 60.
  const Runs a = makeRuns({9, 24, 6, 3, 3}, 45), b = makeRuns({9, 24, 8, 3, 3}, 60),
             c = makeRuns({9, 12, 24, 3, 3}, 45);
  const struct {
    std::vector<const Runs*> members;
    int counted, meanScore;
    float meanModule;
  } kCases[] = {{{&a, &a, &a}, 3, 80, 3},
                {{&a, &b, &a}, 3, 80, 3.33f},
                {{&a, &c, &a}, 0, 0, -1},
                {{&a, &a, &c, &a, &a}, 4, 75, 3},
                {{&a, &a}, 2, 75, 3}};
  constexpr int kScores[] = {70, 80, 91, 75, 76};
  for (const auto& [members, counted, meanScore, meanModule] : kCases) {
    SCOPED_TRACE(testing::Message() << members.size() << " members, " << counted << " counted");
    DataBarFinderChain chain;
    for (size_t i = 0; i < members.size(); ++i) {
      chain.push_back({.runs = *members[i], .match = {.score = kScores[i]}});
    }
    const ChainSimilarity similarity = CheckChainSimilarity(chain);
    EXPECT_EQ(similarity.counted, counted);
    EXPECT_EQ(similarity.meanScore, meanScore);
    EXPECT_NEAR(similarity.meanModule, meanModule, 0.01);
  }
}

// One line every eight modules, from five up to 32; a known finder adds a line through its middle when that lies
// inside the frame and the line is not there already (one 20 pixels above the frame would make a line at 20).
TEST(DataBarScanFrame, LaysALineEveryEightModulesUpToThirtyTwoAndOneThroughEachKnownFinderInside) {
  const QVMatrix image(420, 100);
  const auto knownFinder = [](QVPoint middle) {
    ScanRowInfo row;
    row.segments.push_back({.start = middle - QVPoint(10, 0), .end = middle + QVPoint(10, 0)});
    return row;
  };
  const struct {
    int height;
    float moduleSize;
    std::vector<ScanRowInfo> known;
    int lines, firstY, lastY;
  } kCases[] = {{100, -1, {}, 5, 10, 90},
                {100, 1, {}, 5, 10, 90},
                {200, 2, {}, 12, 8, 192},
                {96, 1.2f, {}, 9, 5, 91},  // 96 / 9.6 falls just short of 10
                {400, 1.01f, {}, 32, 6, 394},
                {100, -1, {knownFinder({50, 5})}, 6, 10, 5},
                {100, -1, {knownFinder({50, -20})}, 5, 10, 90},
                {100, -1, {knownFinder({50, 30})}, 5, 10, 90}};
  for (const auto& [height, moduleSize, known, lines, firstY, lastY] : kCases) {
    SCOPED_TRACE(testing::Message() << "height " << height << ", module " << moduleSize << ", known " << known.size());
    const QV_Quad quad({0, 0}, {99, 0}, {99, height}, {0, height});
    const DataBarScanFrame frame(DataBarProber(image, false), quad, moduleSize, known);
    const auto sets = frame.BuildProbeLines(quad);
    ASSERT_EQ(std::ssize(sets), lines);
    EXPECT_EQ(sets.front().Base().Start(), QVPoint(0, firstY));
    EXPECT_EQ(sets.front().Base().End(), QVPoint(99, firstY));
    EXPECT_EQ(sets.back().Base().Start().y, lastY);
  }
}

// A finder seen on two lines only is kept when they lie more than four modules apart; closer, its surroundings are
// probed again with lines of their own, and it is kept when three of those show it. Shown on the rows 0 to 7, it lies
// on the frame's lines at 2 and 6 and on the local lines at 1, 4 and 7; on the rows 0 to 6 only on two local lines, and
// two like members never make a chain convincing.
TEST(DataBarScanFrame, KeepsAFinderSeenOnTwoLinesOnlyWhenTheyLieFarApart) {
  const struct {
    int firstRows, lastRows;  // that show the finder
    size_t hits;
  } kCases[] = {{4, 4, 1}, {8, 0, 1}, {7, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  const std::vector<int> finder = RunsWithFinder(31, 20);
  std::vector<int> blurred = finder;
  std::fill_n(blurred.begin() + 20, 5, 9);  // the same width, no finder
  const QVMatrix withFinder = DrawRuns(finder), without = DrawRuns(blurred);
  for (const auto& [firstRows, lastRows, hits] : kCases) {
    SCOPED_TRACE(testing::Message() << firstRows << " and " << lastRows << " rows");
    QVMatrix image = without.Clone();
    for (int y = 0; y < image.GetRows(); ++y) {
      if (y >= firstRows && y < image.GetRows() - lastRows) continue;
      for (int x = 0; x < image.GetCols(); ++x) image.at(x, y) = withFinder.at(QVPoint(x, y));
    }
    const int right = image.GetCols() - 1, bottom = image.GetRows() - 1;
    DataBarScanFrame frame(DataBarProber(image, false), QV_Quad({0, 0}, {right, 0}, {right, bottom}, {0, bottom}));
    DataBarFinderHits found;
    frame.SearchFinders(found);
    const auto finder0 = std::ranges::count_if(
        found, [](const DataBarFinderHit& hit) { return hit.kind == DataBarKind::Omnidirectional && hit.value == 0; });
    EXPECT_EQ(static_cast<size_t>(finder0), hits);
  }
}

// A window is a candidate only when it matches above a score of 60 and spans at least 2.5 % of its line: a finder of
// 45 pixels on a line longer than 1800 is too small to be one. Runs of three pixels, the finder at run 20.
TEST(DataBarFinderChains, TakeAWindowThatScoresAboveSixtyAndSpansAFortiethOfItsLine) {
  const auto runsWith = [](int runCount, std::array<int, 5> finderPixels) {
    std::vector<int> runs(runCount, 3);
    std::ranges::copy(finderPixels, runs.begin() + 20);
    return runs;
  };
  const struct {
    const char* what;
    std::vector<int> runs;
    size_t chained;
  } kCases[] = {{"scores 60", runsWith(31, {7, 21, 4, 4, 3}), 0},
                {"scores 61", runsWith(31, {10, 21, 4, 4, 3}), 5},
                {"a line of 1770 pixels", runsWith(580, {9, 24, 6, 3, 3}), 5},
                {"a line of 1830 pixels", runsWith(600, {9, 24, 6, 3, 3}), 0}};
  for (const auto& [what, runs, chained] : kCases) {
    std::vector<DataBarProbeLineSet> sets;
    EXPECT_EQ(LongestOmniChain(ChainsOnFiveLines(DrawRuns(runs), -1, sets)), chained) << what;
  }
}

// Only a frame more than three of the finder's modules high trusts a chain by its likeness alone; a flatter one keeps
// it only when its lines lie far apart, which they cannot there.
TEST(DataBarScanFrame, TrustsALikeChainOnlyInAFrameTallerThanThreeModules) {
  const QVMatrix image = DrawRuns(RunsWithFinder(31, 20));  // a module of three pixels
  const int right = image.GetCols() - 1;
  for (const auto& [height, hits] : {std::pair{8, 0u}, {10, 1u}}) {
    DataBarScanFrame frame(DataBarProber(image, false), QV_Quad({0, 0}, {right, 0}, {right, height}, {0, height}));
    DataBarFinderHits found;
    frame.SearchFinders(found);
    std::erase_if(
        found, [](const DataBarFinderHit& hit) { return hit.kind != DataBarKind::Omnidirectional || hit.value != 0; });
    EXPECT_EQ(found.size(), hits) << height;
  }
}

// The lines of a band beyond the frame's edge 0 lie at negative offsets down the frame, those beyond edge 2 at positive
// ones, so that rows found there never share offsets with the frame's own rows.
TEST(DataBarScanFrame, PlacesTheLinesOfABandAboveTheFrameAtNegativeOffsets) {
  const QVMatrix image = DrawRuns(RunsWithFinder(31, 20));
  const int right = image.GetCols() - 1;
  // The band's five lines lie on the rows 1, 3, .. 9.
  const QV_LineSegmentEnhanced bandTop({0, 0}, {right, 0}), bandBottom({right, 10}, {0, 10});
  const struct {
    int frameTop, frameBottom;
    int minOffset, maxOffset;
  } kCases[] = {{12, 40, -11, -3}, {-30, -2, 31, 39}};
  for (const auto& [frameTop, frameBottom, minOffset, maxOffset] : kCases) {
    SCOPED_TRACE(frameTop);
    const DataBarScanFrame frame(DataBarProber(image, false),
                                 QV_Quad({0, frameTop}, {right, frameTop}, {right, frameBottom}, {0, frameBottom}));
    DataBarFinderHits found;
    constexpr ProbeLineKind kBase[] = {ProbeLineKind::Base};
    ASSERT_TRUE(frame.SearchFindersBetweenEdges(bandTop, bandBottom, kBase, found));
    std::erase_if(
        found, [](const DataBarFinderHit& hit) { return hit.kind != DataBarKind::Omnidirectional || hit.value != 0; });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].minRowOffset, minOffset);
    EXPECT_EQ(found[0].maxRowOffset, maxOffset);
  }
}

}  // namespace
}  // namespace quorvex::qcr
