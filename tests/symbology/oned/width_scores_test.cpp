#include "symbology/oned/width_scores.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/pattern_matching.h"

namespace quorvex::test {
namespace {

using namespace qcr;

// Expected values worked out by hand from the element score 100 x ((E - e x k / 8) / E)^2, the blend of the mean and
// the worst element and the spread penalty.
TEST(WidthScores, FieldsAndVeryWideElementsAgainstAKnownModule) {
  const struct {
    const char* what;
    std::vector<int> widths;
    std::vector<int> modules;
    int score;
  } kCases[] = {
      // A quiet field shorter than its ten modules fits whole.
      {"short quiet field", {10, 50}, {1, 10}, 74},
      // The second of two fields weighs its deviation two thirds when the first was short.
      {"field after a short field", {10, 10, 50, 150}, {1, 1, 10, 10}, 36},
      // An element of over 22 modules is scored once more with its neighbour, the previous one for the last
      // element, at a weight six steps higher.
      {"very wide last element", {49, 260}, {4, 25}, 56},
      // With the next element as neighbour the weight grows by one, and the count-4 element after it keeps it.
      {"very wide middle element", {10, 240, 48}, {1, 20, 4}, 44},
      // 23 modules is past the limit: min(77, 68) with the neighbour at weight 18. 22 is not, and keeps its 67.
      {"23 modules wide", {10, 230}, {1, 25}, 67},
      {"22 modules wide", {10, 220}, {1, 25}, 62},
      // Led by a field, more than five elements forgive their spread over 80 modules, up to five over 50: the same
      // score of 88 loses 88 x 58 / 800 / 2 in the first case and 88 x 57 / 500 / 2 in the second.
      {"field first, six elements", {50, 12, 10, 10, 10, 10}, {10, 1, 1, 1, 1, 1}, 84},
      {"field first, five elements", {50, 12, 10, 10, 10}, {10, 1, 1, 1, 1}, 82},
  };
  for (const auto& sample : kCases) {
    EXPECT_EQ(CalcModuleCountMatchScore(10, sample.widths, sample.modules, 0), sample.score) << sample.what;
  }
  // At a module of one pixel the spread weighs heavily enough to tell the two lengths apart: 100 loses 100 x 11 / 80 /
  // 2 over six elements and 100 x 10 / 50 / 2 over five.
  EXPECT_EQ(CalcModuleCountMatchScore(1, std::vector{5, 1, 1, 1, 1, 1}, std::vector{10, 1, 1, 1, 1, 1}, 0), 93);
  EXPECT_EQ(CalcModuleCountMatchScore(1, std::vector{5, 1, 1, 1, 1}, std::vector{10, 1, 1, 1, 1}, 0), 90);
}

// A character unit keeps, best first, at most three candidates that score more than half the best: exactly half, as
// 40 of 80, is not enough, and 41 of 81 is (its half is 40.5).
TEST(WidthScores, AUnitKeepsUpToThreeCandidatesAboveHalfTheBest) {
  const struct {
    std::vector<int> scores;
    std::vector<int> kept;
  } kCases[] = {{{40, 80}, {80}}, {{41, 80}, {80, 41}}, {{81, 40, 41}, {81, 41}}, {{60, 90, 70, 80}, {90, 80, 70}}};
  const std::vector<int> modules = {1, 1, 1, 1};
  for (const auto& c : kCases) {
    std::vector<OnedPattern> candidates;
    for (const int score : c.scores) candidates.push_back(OnedPattern::ForRow(modules, score, score));
    OnedUnit unit;
    ASSERT_TRUE(KeepLeadingCandidates(candidates, unit));
    std::vector<int> kept;
    for (int i = 0; i < unit.CandidateCount(); ++i) kept.push_back(unit.Candidate(i).m_nScore);
    EXPECT_EQ(kept, c.kept) << c.scores.size();
    EXPECT_EQ(unit.m_nScore, c.kept.front());
    EXPECT_EQ(unit.m_nKind, UnitKind::Data);
  }
}

TEST(WidthScores, TheStateDecidesTheModuleAndTheOutliers) {
  const std::vector<int> ones{1, 1, 1};
  const struct {
    const char* what;
    FragmentState state;
    std::vector<int> widths;
    bool fits;
  } kCases[] = {
      {"guard at 2.4 modules of the zone", {.bInGuardSearch = true, .nModuleWidth = 10}, {24, 24, 24}, true},
      {"guard at 3 modules of the zone", {.bInGuardSearch = true, .nModuleWidth = 10}, {30, 30, 30}, false},
      // The guard's module may be from 0.3 to 2.5 times the zone's, both included.
      {"guard at 2.5 modules of the zone", {.bInGuardSearch = true, .nModuleWidth = 10}, {25, 25, 25}, true},
      {"guard at 2.6 modules of the zone", {.bInGuardSearch = true, .nModuleWidth = 10}, {26, 26, 26}, false},
      {"guard at 0.3 modules of the zone", {.bInGuardSearch = true, .nModuleWidth = 10}, {3, 3, 3}, true},
      {"guard at 0.2 modules of the zone", {.bInGuardSearch = true, .nModuleWidth = 10}, {2, 2, 2}, false},
      {"one element 9 off", {.nModuleWidth = 10, .bAllowOneOutlier = true}, {10, 19, 10}, true},
      {"two elements 9 off", {.nModuleWidth = 10, .bAllowOneOutlier = true}, {10, 19, 19}, false},
      {"one element 12 off", {.nModuleWidth = 10, .bAllowOneOutlier = true}, {10, 22, 10}, false},
      {"one element 9 off, no outlier allowed", {.nModuleWidth = 10}, {10, 19, 10}, false},
  };
  for (const auto& sample : kCases) {
    FragmentContext context{.state = sample.state};
    EXPECT_EQ(CalcWidthMatchScore(context, sample.widths, ones) > 0, sample.fits) << sample.what;
  }
}

// Strict scoring weighs deviations ten eighths and lets the worst element decide 0.99 of the score: an element 4 off
// a module of 10 scores (10 - 5)^2 = 25, and trunc(0.99 x 25 + 0.01 x 75) = 25 loses 25 x 7 / 100 x 0.5 to the spread.
// Without it the weight is 8, (10 - 4)^2 = 36, and the even blend 78 / 2 + 36 / 2 = 57 loses 57 x 0.035.
TEST(WidthScores, StrictScoringWeighsHarderAndTakesTheWorstElement) {
  const std::vector<int> ones{1, 1, 1};
  const std::vector<int> widths{10, 14, 10};
  for (const auto& [strict, score] : {std::pair{true, 24}, std::pair{false, 55}}) {
    FragmentContext context{.state = {.nModuleWidth = 10, .bStrictScoring = strict}};
    EXPECT_EQ(CalcWidthMatchScore(context, widths, ones), score) << strict;
  }
}

// Two widths 20 apart: a wide element may fall short by 0.7 of that for Code 39, by half of it for the others.
TEST(WidthScores, TwoWidthSymbologiesTolerateAShareOfTheWidthDifference) {
  const std::vector<int> modules{1, 2, 1};
  const struct {
    uint64_t format;
    int wide;
    bool fits;
  } kCases[] = {{BF_CODE_39, 16, true}, {BF_CODE_39, 15, false}, {BF_ITF, 20, true}, {BF_ITF, 19, false}};
  for (const auto& c : kCases) {
    FragmentContext context{
        .state = {.nFormat = c.format, .bTwoWidth = true, .nNarrowWidth = 10, .nWideWidth = 30, .nUnitsPerPixel = 1}};
    EXPECT_EQ(CalcWidthMatchScore(context, std::vector{10, c.wide, 10}, modules) > 0, c.fits)
        << c.format << " " << c.wide;
  }
}

// Straying away from the other width is exact only within half the difference for a narrow element, and within the
// whole difference for a wide one; further out the tolerance, here half the difference of 20, refuses it.
TEST(WidthScores, TwoWidthElementsStrayingAwayFromTheOtherWidthAreExactOnlySoFar) {
  const std::vector<int> modules{1, 2, 1};
  const struct {
    std::vector<int> widths;
    bool fits;
  } kCases[] = {{{11, 40, 20}, true}, {{9, 40, 20}, false}, {{20, 59, 20}, true}, {{20, 61, 20}, false}};
  for (const auto& c : kCases) {
    FragmentContext context{
        .state = {.nFormat = BF_ITF, .bTwoWidth = true, .nNarrowWidth = 20, .nWideWidth = 40, .nUnitsPerPixel = 1}};
    EXPECT_EQ(CalcWidthMatchScore(context, c.widths, modules) > 0, c.fits) << c.widths[0] << " " << c.widths[1];
  }
}

// Scoring a character against one row first measures the module on the character itself, for the formats whose
// characters have a fixed number of modules; the others keep the module they have.
TEST(WidthScores, ScoringAgainstARowMeasuresTheModuleOnTheCharacter) {
  constexpr int kOnes[] = {1, 1, 1, 1, 1, 1};
  const PatternTable table{.table = kOnes, .rows = 1, .elements = 6};
  // 2772 is a multiple of 7, 9, 11 and 12.
  const std::vector<int> widths(6, 462);
  const struct {
    uint64_t format;
    int moduleWidth;
  } kCases[] = {{BF_CODE_128, 252}, {BF_CODE_93, 308},  {BF_EAN_13, 396},
                {BF_UPC_E, 396},    {BF_MSI_CODE, 231}, {BF_CODE_39, 5}};
  for (const auto& c : kCases) {
    FragmentContext context{.pTable = &table, .state = {.nFormat = c.format, .nModuleWidth = 5}};
    ScoreWidthsAgainstRow(context, widths, 0);
    EXPECT_EQ(context.state.nModuleWidth, c.moduleWidth) << c.format;
  }
}

// A family that cannot tell the rows apart has every row tried. For Code 128 only the rows within 5 of the best stay:
// here 68 and 63 of rows 1 and 2, not the 62 of row 0.
TEST(WidthScores, ACode128CharacterTriedOnAllRowsKeepsTheRowsNearTheBest) {
  struct AllRows : QCRIFragmentDecoder {
    bool DecodeCharacter(FragmentContext&, ElementWidths, CharacterReading&) const override { return false; }
    bool MatchCandidateRows(FragmentContext&, ElementWidths, std::span<const int>, int,
                            CandidateRows& rows) const override {
      rows.tryAllRows = true;
      return true;
    }
  };
  constexpr int kRows[] = {1, 2, 1, 2, 3, 2, 1, 3, 1, 2, 3, 1, 2, 2, 1, 2, 3, 1};
  const PatternTable table{.table = kRows, .rows = 3, .elements = 6};
  std::vector<int> widths{13, 22, 13, 20, 29, 10};
  FragmentContext context{.pTable = &table, .state = {.nFormat = BF_CODE_128, .nModuleWidth = 10}};
  OnedUnit unit;
  ASSERT_TRUE(MatchCharacter(AllRows(), context, {widths}, {}, 0, unit));
  std::vector<std::pair<int, int>> rowsAndScores;
  for (int i = 0; i < unit.CandidateCount(); ++i) {
    rowsAndScores.emplace_back(unit.Candidate(i).m_nRow, unit.Candidate(i).m_nScore);
  }
  EXPECT_EQ(rowsAndScores, (std::vector<std::pair<int, int>>{{1, 68}, {2, 63}}));
  EXPECT_EQ(unit.m_nScore, 68);
}

// Counting modules, the widths are taken in tenths of a module, unless the module is to be measured once on them: a
// score then spends that measurement.
TEST(WidthScores, AModuleMeasuredOnceOnTheWidthsServesOneScore) {
  const std::vector<int> ones{1, 1, 1};
  const std::vector<int> widths{20, 20, 20};
  FragmentContext context;
  context.state.bModuleCountScoring = true;
  context.state.bMeasureModuleOnce = true;
  EXPECT_EQ(CalcWidthMatchScore(context, widths, ones), 99);
  EXPECT_FALSE(context.state.bMeasureModuleOnce);
  EXPECT_EQ(CalcWidthMatchScore(context, widths, ones), 0);
}

TEST(WidthScores, Code128ScoresSumsOfNeighbours) {
  // Value 0 (2 1 2 2 2 2) at a module of 15: two elements 10 off stay below 0.7 of a module, three pairs 10 off
  // within their tolerances.
  const std::vector<int> modules{2, 1, 2, 2, 2, 2};
  FragmentContext context{.state = {.nModuleWidth = 15}};
  EXPECT_GT(CalcCode128WidthScore(context, std::vector{40, 15, 20, 30, 30, 30}, modules), 0);
  // Two elements at 0.7 of a module are one too many.
  context.state.nModuleWidth = 10;
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{27, 10, 13, 20, 20, 20}, modules), 0);
  // A pair of three modules may be 0.8 of a module off, but not more.
  EXPECT_GT(CalcCode128WidthScore(context, std::vector{20, 18, 20, 20, 20, 20}, modules), 0);
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{20, 19, 20, 20, 20, 20}, modules), 0);
  // Worked: pair scores 87, 100, 100, 100 give 0.2 x 96 + 0.8 x 87 = 88, less 88 x 0.5 x 3 / 100.
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{22, 10, 20, 20, 20, 20}, modules), 86);
  // One pair may stray further when allowed, but not by 1.4 modules.
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{33, 10, 20, 20, 20, 20}, modules), 0);
  context.state.bAllowOneOutlier = true;
  EXPECT_GT(CalcCode128WidthScore(context, std::vector{33, 10, 20, 20, 20, 20}, modules), 0);
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{35, 10, 20, 20, 20, 20}, modules), 0);
  // It must stay below 1.4 modules: a pair exactly that far off is refused.
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{34, 10, 20, 20, 20, 20}, modules), 0);
  // A pair of two modules is allowed 0.8 of a module as well, not the 0.7 that a tenth a module would give it.
  context.state.bAllowOneOutlier = false;
  const std::vector<int> narrowPair{1, 1, 2, 2, 2, 3};
  EXPECT_GT(CalcCode128WidthScore(context, std::vector{14, 14, 20, 20, 20, 30}, narrowPair), 0);
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{15, 14, 20, 20, 20, 30}, narrowPair), 0);
  // A three-module element counts against the one allowed from 0.9 of a module off, a single module from 0.7; the
  // last element is in no pair, so only the element test can refuse these.
  const std::vector<int> wideFirst{3, 1, 1, 1, 2, 3};
  EXPECT_GT(CalcCode128WidthScore(context, std::vector{38, 10, 17, 10, 20, 30}, wideFirst), 0);
  EXPECT_EQ(CalcCode128WidthScore(context, std::vector{39, 10, 17, 10, 20, 30}, wideFirst), 0);
}

// Counting modules, a Code 128 pattern is scored half on its run widths and half, pair by pair, on its sub-pixel edges.
TEST(WidthScores, ACode128PatternCountedInModulesIsScoredHalfOnItsEdges) {
  const std::vector<int> modules{2, 1, 2, 2, 2, 2};
  std::vector<int> widths{20, 10, 20, 20, 20, 20};
  std::vector<int> edges{22, 10, 20, 20, 20, 20};
  FragmentContext context{.state = {.nFormat = BF_CODE_128}};
  context.state.bModuleCountScoring = true;
  context.state.nEdgeModuleWidth = 10;
  // 97 on the runs, whose spread of 6 costs 3; 86 on the edges, as worked above.
  EXPECT_EQ(ScorePattern(context, {widths, edges}, modules), (97 + 86) / 2);
}

TEST(WidthScores, AGuardFurtherFromTheEndRanksLower) {
  const struct {
    bool moduleCounts;
    int width;
    int matchScore;  // the spread of 3 costs 1.5 at a module of 10, 0.5 at 30
    int thirdScore;
  } kCases[] = {{false, 30, 99, 79},                // 0.6 x (99 - 4 x 99 / 12) + 0.4 x 99
                {true, kTenthsPerModule, 98, 69}};  // 0.9 x (98 - 4 x 98 / 12) + 0.1 x 98
  for (const auto& test : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    FragmentContext context{.pDecoder = &decoder, .state = {.nModuleWidth = test.width}};
    context.state.bModuleCountScoring = test.moduleCounts;
    std::vector<int> widths(12, test.width);
    const std::vector<int> guard{1, 1, 1};
    std::vector<OnedPattern> candidates;
    ASSERT_TRUE(MatchRowWeighted(context, {widths}, guard, 0, true, candidates));
    std::vector<int> firstElements;
    for (const OnedPattern& candidate : candidates) firstElements.push_back(candidate.m_nFirstElement);
    EXPECT_EQ(firstElements, (std::vector{0, 2, 4, 6, 8}));
    EXPECT_EQ(candidates[0].m_nScore, test.matchScore);
    EXPECT_EQ(candidates[2].m_nScore, test.thirdScore) << test.moduleCounts;
    EXPECT_EQ(candidates[2].m_nMatchScore, test.matchScore);
  }
}

// A Code 128 guard candidate carries the module of its widths: a start guard has 11 modules, the stop guard 13.
TEST(WidthScores, ACode128GuardCandidateCarriesTheModuleOfItsWidths) {
  const std::vector<int> start{2, 1, 1, 4, 1, 2};
  const std::vector<int> stop{2, 3, 3, 1, 1, 1, 2};
  for (const std::vector<int>* guard : {&start, &stop}) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    FragmentContext context{.pDecoder = &decoder, .state = {.nFormat = BF_CODE_128, .nModuleWidth = 20}};
    std::vector<int> widths;
    for (const int modules : *guard) widths.push_back(20 * modules);
    std::vector<OnedPattern> candidates;
    ASSERT_TRUE(MatchRowWeighted(context, {widths}, *guard, 0, true, candidates));
    EXPECT_EQ(candidates[0].m_nModuleWidth, 20) << guard->size();
  }
}

// A UPC-E guard found four elements or more inside the row lowers the factor that a failed text keeps; other formats,
// and guards nearer the end, leave it. A call orders only its own candidates, behind those already found.
TEST(WidthScores, AUpcEGuardInsideTheRowLowersTheFactorAFailedTextKeeps) {
  const struct {
    uint64_t format;
    int widthCount;
    float factor;
  } kCases[] = {{BF_UPC_E, 6, 1.0f}, {BF_UPC_E, 7, 1.3f}, {BF_EAN_13, 7, 1.0f}};
  for (const auto& test : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    FragmentContext context{.pDecoder = &decoder, .state = {.nFormat = test.format, .nModuleWidth = 30}};
    std::vector<int> widths(test.widthCount, 30);
    std::vector<OnedPattern> candidates{OnedPattern::ForRow(std::vector{1, 1, 1}, 7, 10)};
    ASSERT_TRUE(MatchRowWeighted(context, {widths}, std::vector{1, 1, 1}, 0, true, candidates));
    EXPECT_FLOAT_EQ(decoder.m_textVerdict.scoreFactor, test.factor) << test.format << " " << test.widthCount;
    EXPECT_EQ(candidates.front().m_nRow, 7);
    EXPECT_GT(candidates[1].m_nScore, candidates.back().m_nScore);
  }
}

// The worked values: a perfect fit loses half a point to the spread; one element a module off costs its outlier.
TEST(WidthScores, AnElementAModuleOffNeedsAnAllowedOutlier) {
  const std::vector<int> ones{1, 1, 1};
  EXPECT_EQ(CalcModuleCountMatchScore(30, std::vector{30, 30, 30}, ones, 0), 99);
  EXPECT_EQ(CalcModuleCountMatchScore(30, std::vector{30, 60, 30}, ones, 0), 0);
  EXPECT_GT(CalcModuleCountMatchScore(30, std::vector{30, 60, 30}, ones, 1), 0);
  EXPECT_LT(CalcModuleCountMatchScore(30, std::vector{30, 60, 30}, ones, 1), 99);
  EXPECT_EQ(CalcModuleCountMatchScore(30, std::vector{30, 60, 60}, ones, 1), 0);
}

// The sub-pixel edges belong to the runs of the row. A stop pattern sought among the last runs is measured on the edges
// of its own runs: here runs 7 to 13, 26 pixels for its 13 modules, behind seven runs of 3 pixels.
TEST(WidthScores, AGuardWindowIsMeasuredOnTheEdgesOfItsOwnRuns) {
  const std::vector<int> stop{2, 3, 3, 1, 1, 1, 2};
  std::vector<ElementEdges> edges;
  float x = 0;
  for (int i = 0; i < 7; ++i, x += 3) edges.push_back({x, x + 3});
  std::vector<int> widths;
  for (const int modules : stop) {
    edges.push_back({x, x + 2.0f * modules});
    x += 2.0f * modules;
    widths.push_back(kTenthsPerModule * modules);
  }
  const std::vector<int> runs{7, 8, 9, 10, 11, 12, 13};
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  FragmentContext context{.pDecoder = &decoder, .edges = edges};
  context.state = {.nFormat = BF_CODE_128, .bInGuardSearch = true, .nModuleWidth = kTenthsPerModule};
  context.state.bModuleCountScoring = true;
  std::vector<OnedPattern> candidates;
  MatchRowWeighted(context, {widths, {}, runs}, stop, 0, false, candidates);
  EXPECT_EQ(context.state.nEdgeModuleWidth, 20);
}

TEST(WidthScores, RanksOfBarsAndSpaces) {
  const RankOrder order = RankElements(std::vector{10, 20, 10, 20, 30});
  EXPECT_EQ(std::vector(order.begin(), order.begin() + 5), (std::vector{4, 0, 2, 1, 3}));

  const struct {
    std::vector<int> modules;
    std::vector<int> measuredRanks;
    bool strictRefuses;
    bool relaxedRefuses;
  } kCases[] = {
      // Bars 3, 2, 1 measured the other way round; one module apart is no clear rank.
      {{3, 1, 2, 1, 1, 3}, {4, 2, 0, 5, 1, 3}, true, false},
      // A bar of four modules is clearly the widest.
      {{4, 1, 1, 1, 1, 3}, {4, 2, 0, 5, 1, 3}, true, true},
      {{3, 1, 2, 1, 1, 3}, {0, 2, 4, 5, 1, 3}, false, false},
      // Bars 3, 1, 1: two modules apart is a clear rank, and a narrowest bar measured widest refuses the row.
      {{3, 2, 1, 2, 1, 2}, {4, 0, 2, 1, 3, 5}, true, true},
      // Two bars of the widest count may change places.
      {{2, 1, 2, 1, 1, 4}, {2, 0, 4, 5, 1, 3}, false, false},
      // Bars 3, 3, 1: the narrowest is two modules clear of the middle one, and a widest bar measured narrowest refuses
      // the row.
      {{3, 1, 3, 1, 1, 2}, {2, 4, 0, 5, 1, 3}, true, true},
  };
  for (const auto& sample : kCases) {
    EXPECT_EQ(ViolatesRankConstraints(sample.measuredRanks, sample.modules, false), sample.strictRefuses);
    EXPECT_EQ(ViolatesRankConstraints(sample.measuredRanks, sample.modules, true), sample.relaxedRefuses);
  }
}

}  // namespace
// Runs of one pixel each, so that a normalised length is its scale.
std::vector<OnedRun> RunsOf(std::span<const int> lengths) {
  std::vector<OnedRun> runs;
  for (size_t i = 0; i < lengths.size(); ++i) {
    runs.push_back(
        {.index = static_cast<int>(i), .length = 1, .normalizedLength = lengths[i], .color = i % 2 == 0 ? 0 : 255});
  }
  return runs;
}

// A stretch of one-module EAN guards, with a space of 2 between them.
const std::vector<int> kGuardStretch{50, 10, 10, 10, 10, 10, 2, 10, 10, 10, 50};

bool FindsEanGuard(std::span<const OnedRun> runs, float spread, bool forward, bool withTable = true) {
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.mBarcodeFormat = BF_EAN_13;
  const PatternTable table;
  FragmentContext context{.pDecoder = &decoder,
                          .runs = runs,
                          .pTable = withTable ? &table : nullptr,
                          .state = {.nModuleWidth = 10, .fSpreadForward = spread, .fSpreadBackward = spread}};
  std::vector<int> units;
  std::vector<int> unused;
  return EanUpcFragmentDecoder().DecodeFragment(context, {0, static_cast<int>(runs.size()) - 1}, units, unused, forward,
                                                false);
}

// The ink spread takes 3 from each space; the space of 2 between the guards vanishes by it. Read forwards, the
// stretch is given up; read backwards, it goes on without that space and finds the stop guard.
TEST(WidthScores, AGuardSearchWhoseSpaceVanishesGoesOnOnlyBackwards) {
  const std::vector<OnedRun> runs = RunsOf(kGuardStretch);
  for (const float spread : {0.0f, 0.3f}) {
    for (const bool forward : {true, false}) {
      EXPECT_EQ(FindsEanGuard(runs, spread, forward), spread == 0 || !forward) << spread << " " << forward;
    }
  }
}

// A context without a character table gets no guard, whichever way it is searched.
TEST(WidthScores, AGuardSearchWithoutATableFindsNothing) {
  const std::vector<OnedRun> runs = RunsOf(kGuardStretch);
  for (const bool forward : {true, false}) {
    EXPECT_TRUE(FindsEanGuard(runs, 0, forward)) << forward;
    EXPECT_FALSE(FindsEanGuard(runs, 0, forward, false)) << forward;
  }
}

// A non-standard format's head (forward) or tail list takes the place of the symbology's own guard, here Code 93's
// 1 1 1 1 4 1; a list left empty where the other is given has no guard on that side, and the search there fails.
TEST(WidthScores, ANonStandardGuardListReplacesTheSymbologysGuard) {
  const std::vector<int> code93Start{10, 10, 10, 10, 40, 10, 10};
  const std::vector<int> head112{10, 10, 20, 10, 10, 10, 10};
  const struct {
    std::vector<int> head;
    std::vector<int> tail;
    std::vector<int> widths;
    bool found;
  } kCases[] = {{{}, {}, code93Start, true},
                {{1, 1, 2}, {3, 1, 1}, head112, true},
                {{1, 1, 2}, {3, 1, 1}, code93Start, false},
                {{}, {3, 1, 1}, code93Start, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = BF_CODE_93;
    decoder.m_nonStandard = {.enabled = true, .headModuleRatio = c.head, .tailModuleRatio = c.tail};
    FragmentContext context{.pDecoder = &decoder, .state = {.nFormat = BF_CODE_93, .nModuleWidth = kTenthsPerModule}};
    std::vector<int> widths = c.widths;
    std::vector<OnedPattern> candidates;
    EXPECT_EQ(Code93FragmentDecoder().MatchGuardPattern(context, {.widths = widths}, true, candidates), c.found)
        << c.head.size() << " " << c.widths[2];
  }
}

// The first bar of the range covers no pixel, so the ink spread is scaled by the space behind it: ten units a pixel
// take 3 from the space of 2, which vanishes, and five take 1, which leaves it. Without any run that covers a pixel
// before the range's last, there is no scale and no guard.
TEST(WidthScores, AGuardSearchTakesItsScaleFromTheFirstRunThatCoversAPixel) {
  const struct {
    std::vector<int> pixels;  // of runs 1, 2, ...
    bool forwardFinds;
    bool backwardFinds;
  } kCases[] = {{{0, 1}, false, true}, {{0, 2}, true, true}, {{0, 0, 0, 0, 0, 0, 0, 0}, false, false}};
  for (const auto& test : kCases) {
    std::vector<OnedRun> runs = RunsOf(kGuardStretch);
    for (size_t i = 0; i < test.pixels.size(); ++i) runs[i + 1].length = test.pixels[i];
    for (const bool forward : {true, false}) {
      EXPECT_EQ(FindsEanGuard(runs, 0.3f, forward), forward ? test.forwardFinds : test.backwardFinds)
          << test.pixels.size() << " " << forward;
    }
  }
}

namespace {

// One Code 128 character on runs 1 to 6 between two wide bars, its edges laid at its widths, in tenths of a pixel.
class Code128Window {
 public:
  Code128Window(const std::vector<int>& widths, const std::array<int, 8>& pixels) : m_decoder(&m_area) {
    float x = 0;
    for (int i = 0; i < 8; ++i) {
      m_runs.push_back({.index = i, .length = pixels[i], .normalizedLength = widths[i], .color = i % 2 == 0 ? 0 : 255});
      m_edges.push_back({x, x + widths[i] / 10.0f});
      x += widths[i] / 10.0f;
    }
    m_decoder.SetFormat(BF_CODE_128);
  }

  // The indices of the units that the character's runs give, read with or without the edges.
  std::vector<int> Build(bool withEdges) {
    FragmentContext context{.pDecoder = &m_decoder, .runs = m_runs, .pTable = &m_table};
    if (withEdges) context.edges = m_edges;
    context.state.nModuleWidth = kTenthsPerModule;
    ContinousOnedUnit fragment;
    Code128FragmentDecoder().BuildUnitsFromSegments(context, {.range = {1, 6}}, fragment);
    return fragment.m_vecUnits;
  }
  const OnedUnit& Unit(int index) { return m_decoder.Unit(index); }

 private:
  std::vector<OnedRun> m_runs;
  std::vector<ElementEdges> m_edges;
  QCR_CodeArea m_area{100, 20};
  QCROnedDecoder m_decoder;
  PatternTable m_table = Code128FragmentDecoder().GetPatternTable(false);
};

}  // namespace

// A Code 128 character on runs of whole modules, 2 1 2 2 2 2. Where its widths lean towards 3 1 1 2 2 2, the matcher's
// choice lies two modules from the runs and is worth nothing, so the alternatives that the edges allow start from the
// even score, 50, before the edges' ratios mark them down; were the choice kept, they would start from its score.
// Where the choice matches the runs, a candidate more than a module from them is worth nothing all the same. Either
// way the unit keeps the score it was read with. Widths that the matcher cannot read at all are guessed from the edges
// from a score of 30, and the unit takes its best guess's score.
TEST(WidthScores, ACharacterTwoModulesFromItsWholeModuleRunsIsRetriedFromTheEvenScore) {
  const struct {
    std::vector<int> widths;
    std::vector<std::pair<int, int>> rowsAndScores;
    bool read = true;  // without edges
  } kCases[] = {{{100, 25, 10, 15, 20, 20, 20, 100}, {{0, 43}, {24, 43}}},
                {{100, 23, 10, 20, 14, 26, 17, 100}, {{0, 70}}},
                {{100, 28, 2, 20, 20, 20, 20, 100}, {{0, 27}}, false}};
  for (const auto& [widths, expected, read] : kCases) {
    Code128Window window(widths, {10, 2, 1, 2, 2, 2, 2, 10});
    const std::vector<int> units = window.Build(true);
    ASSERT_EQ(units.size(), 1u);
    std::vector<std::pair<int, int>> rowsAndScores;
    for (const OnedPattern& candidate : window.Unit(units[0]).ForwardCandidates()) {
      rowsAndScores.emplace_back(candidate.m_nRow, candidate.m_nScore);
    }
    EXPECT_EQ(rowsAndScores, expected) << widths[1];
    const std::vector<int> plain = window.Build(false);
    ASSERT_EQ(!plain.empty(), read) << widths[1];
    const OnedUnit& unit = window.Unit(units[0]);
    EXPECT_EQ(unit.m_nKind, UnitKind::Data);
    EXPECT_EQ(unit.m_nScore, read ? window.Unit(plain[0]).m_nScore : expected[0].second) << widths[1];
  }
}

// Runs of 2 1 2 2 2 3 pixels, a module more than a Code 128 character has: the matcher's choice 2 1 2 2 2 2 lies one
// module from them, so it is neither kept as read nor dropped, but retried from the even score, 50, with the
// alternatives that the edges allow; where the widths are its modules exactly it stays at 50, elsewhere the edges'
// ratios mark the candidates down. Widths that are exactly the modules of one of the alternatives (2 1 2 1 2 3) leave
// that one alone, the others dropped.
TEST(WidthScores, ACharacterAModuleFromItsRunsIsRetriedWithTheCandidatesWithinAModule) {
  const struct {
    std::vector<int> widths;
    std::vector<std::pair<int, int>> rowsAndScores;
  } kCases[] = {{{100, 20, 10, 20, 20, 20, 20, 100}, {{0, 50}}},
                {{100, 22, 10, 20, 18, 20, 20, 100}, {{0, 47}}},
                {{100, 25, 10, 15, 20, 20, 20, 100}, {{0, 43}, {24, 43}}},
                {{100, 20, 10, 20, 20, 20, 30, 100}, {{0, 42}, {3, 41}, {30, 39}}},
                {{100, 20, 10, 20, 10, 20, 30, 100}, {{30, 50}}}};
  for (const auto& [widths, expected] : kCases) {
    Code128Window window(widths, {10, 2, 1, 2, 2, 2, 3, 10});
    const std::vector<int> units = window.Build(true);
    ASSERT_EQ(units.size(), 1u);
    std::vector<std::pair<int, int>> rowsAndScores;
    const OnedUnit& unit = window.Unit(units[0]);
    for (int i = 0; i < unit.CandidateCount(); ++i) {
      rowsAndScores.emplace_back(unit.Candidate(i).m_nRow, unit.Candidate(i).m_nScore);
    }
    EXPECT_EQ(rowsAndScores, expected) << widths[1];
  }
}

// A window of one-module elements further from its end of the range ranks lower: its candidate keeps 0.9 of the match
// score less its share of the way, and 0.1 of the score; the unit takes the match score.
TEST(WidthScores, OneModuleGuardsRankByTheirDistanceFromTheEnd) {
  const std::vector<OnedRun> runs = RunsOf(std::vector(9, kTenthsPerModule));
  const struct {
    uint64_t format;
    bool forward;
    std::vector<int> scores;
    std::vector<int> firstRuns;
  } kCases[] = {{BF_EAN_13, true, {98, 79, 59, 39}, {0, 2, 4, 6}},
                {BF_EAN_13, false, {98, 79, 59, 39}, {6, 4, 2, 0}},
                {BF_UPC_E, false, {97, 78}, {3, 1}}};
  for (const auto& test : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.mBarcodeFormat = test.format;
    std::vector<int> units;
    ASSERT_TRUE(EanUpcFragmentDecoder().SearchGuardsByModules(runs, decoder, {0, 8}, units, test.forward));
    std::vector<int> scores;
    std::vector<int> firstRuns;
    for (const int unit : units) {
      EXPECT_EQ(decoder.Unit(unit).m_nScore, test.scores[0]);
      scores.push_back(decoder.Unit(unit).Best().m_nScore);
      firstRuns.push_back(decoder.Unit(unit).m_nFirstRun);
    }
    EXPECT_EQ(scores, test.scores) << test.format << " " << test.forward;
    EXPECT_EQ(firstRuns, test.firstRuns) << test.format << " " << test.forward;
  }
}

// A Code 128 character read at a module of 10 whose best row misses a pair of neighbouring widths by more than half a
// module is joined by every other row that scores more than 0.8 of it: 45 against 56 is enough, 45 against 57 (row 1
// beside row 0) is not. Where the best row fits every pair, it stays alone.
TEST(WidthScores, Code128RowsNearTheBestJoinItWhenItMissesAPair) {
  const struct {
    std::vector<int> widths;
    std::vector<std::pair<int, int>> rowsAndScores;
  } kCases[] = {{{13, 18, 9, 10, 16, 38}, {{65, 56}, {76, 45}}},
                {{8, 17, 17, 36, 8, 23}, {{7, 57}, {36, 51}, {70, 49}}},
                {{20, 12, 24, 14, 20, 20}, {{0, 57}}},
                {{20, 10, 20, 20, 20, 20}, {{0, 97}}}};
  const QCRIFragmentDecoder& family = Code128FragmentDecoder();
  const PatternTable table = family.GetPatternTable(false);
  for (const auto& [widths, expected] : kCases) {
    QCR_CodeArea area(100, 20);
    QCROnedDecoder decoder(&area);
    decoder.SetFormat(BF_CODE_128);
    FragmentContext context{.pDecoder = &decoder, .pTable = &table};
    context.state.nModuleWidth = kTenthsPerModule;
    std::vector<int> measured = widths;
    std::vector<int> noEdges(widths.size());
    CharacterReading reading;
    ASSERT_TRUE(family.DecodeCharacter(context, {measured, noEdges}, reading));
    std::vector<std::pair<int, int>> rowsAndScores;
    for (int i = 0; i < reading.unit.CandidateCount(); ++i) {
      rowsAndScores.emplace_back(reading.unit.Candidate(i).m_nRow, reading.unit.Candidate(i).m_nScore);
    }
    EXPECT_EQ(rowsAndScores, expected) << widths[0];
  }
}

// Code 128 rows near the measured widths (in tenths of a module) join the candidates: no element may miss by two
// modules, an element that gives back what its neighbour took counts nothing, unless that moves an edge between a
// one- and a three-module element, and what remains may not exceed one module.
TEST(WidthScores, Code128RowsNearTheWidthsJoinTheCandidates) {
  const struct {
    const char* what;
    std::vector<int> widths;
    int row;
    bool joins;
  } kCases[] = {
      {"exact", {20, 10, 20, 20, 20, 20}, 0, true},
      // Ink spread: every bar 0.4 wider, every space 0.4 narrower.
      {"even ink spread", {24, 6, 24, 16, 24, 16}, 0, true},
      {"two deviations", {26, 10, 26, 20, 20, 20}, 0, false},
      {"one element two modules off", {40, 10, 20, 20, 20, 20}, 0, false},
      // Row 33 is 1 1 1 3 2 3, row 3 is 1 2 1 2 2 3.
      {"shifted edge between a one and a three", {10, 10, 16, 24, 20, 30}, 33, false},
      {"shifted edge between a one and a two", {14, 16, 10, 20, 20, 30}, 3, true},
  };
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.SetFormat(BF_CODE_128);
  FragmentContext context{.pDecoder = &decoder, .state = {.nModuleWidth = kTenthsPerModule}};
  const std::vector<float> pairRatios(5, 3.0f);
  for (const auto& c : kCases) {
    std::vector<OnedPattern> candidates;
    Code128FragmentDecoder().RefineCandidatePatterns(candidates, context, c.widths, 0, {}, pairRatios);
    EXPECT_EQ(std::ranges::count(candidates, c.row, &OnedPattern::m_nRow), c.joins ? 1 : 0) << c.what;
  }
}

// EAN/UPC digits near the measured widths (in tenths of a module) join the candidates when the running deviation,
// which falls to 0 where an element gives back exactly what the running value held, sums to one module at most.
TEST(WidthScores, EanUpcRowsNearTheWidthsJoinTheCandidates) {
  const struct {
    const char* what;
    std::vector<int> widths;
    bool joins;
  } kCases[] = {
      // Row 0 is 3 2 1 1.
      {"exact", {30, 20, 10, 10}, true},
      {"one moved edge", {37, 13, 10, 10}, true},
      {"two deviations", {36, 20, 16, 10}, false},
      {"two deviations of one module in all", {25, 20, 15, 10}, true},
      // 7, 0, 7, 0: the third element is weighed against the zeroed running value.
      {"two moved edges", {37, 13, 17, 3}, false},
  };
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.SetFormat(BF_EAN_13);
  const PatternTable table = EanUpcFragmentDecoder().GetPatternTable(false);
  FragmentContext context{.pDecoder = &decoder, .pTable = &table};
  for (const auto& c : kCases) {
    std::vector<OnedPattern> candidates;
    EanUpcFragmentDecoder().RefineCandidatePatterns(candidates, context, c.widths, 0, {}, {});
    EXPECT_EQ(std::ranges::count(candidates, 0, &OnedPattern::m_nRow), c.joins ? 1 : 0) << c.what;
  }
}

// An EAN/UPC candidate loses 2 from both its scores, once, where an element measured exactly as its row lies beside
// one measured at two modules for the row's one or at one for its two.
TEST(WidthScores, EanUpcCandidatesLoseTwoForASwappedModuleBesideAnExactOne) {
  const struct {
    const char* what;
    std::vector<int> widths;
    int score;
  } kCases[] = {
      // Row 0 is 3 2 1 1.
      {"exact", {30, 20, 10, 10}, 80},
      {"two measured as one beside an exact three", {30, 10, 10, 10}, 78},
      {"one measured as two beside an exact two", {33, 20, 20, 10}, 78},
      {"swaps in a row cost once", {30, 10, 20, 10}, 78},
      {"no exact neighbour", {33, 10, 13, 13}, 80},
  };
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.SetFormat(BF_EAN_13);
  const PatternTable table = EanUpcFragmentDecoder().GetPatternTable(false);
  FragmentContext context{.pDecoder = &decoder, .pTable = &table};
  const std::vector<int> row0 = {3, 2, 1, 1};
  for (const auto& c : kCases) {
    std::vector<OnedPattern> candidates = {OnedPattern::ForRow(row0, 0, 80)};
    const std::vector<int> avoid = {0};
    EanUpcFragmentDecoder().RefineCandidatePatterns(candidates, context, c.widths, 0, avoid, {});
    EXPECT_EQ(candidates.front().m_nScore, c.score) << c.what;
    EXPECT_EQ(candidates.front().m_nMatchScore, c.score) << c.what;
  }
}

// Each Code 128 candidate is rescored from the five adjacent-pair sums: t, their total miss in modules, gives
// (1 - t / 6) of the score it came with (nothing past 6), averaged with the score it now has. That may have lost 2,
// once, for a one- and a two-module element swapped beside an exactly measured one.
TEST(WidthScores, Code128CandidatesAreRescoredFromTheirPairSums) {
  const struct {
    const char* what;
    std::vector<int> widths;
    std::vector<float> pairSums;
    int score;
  } kCases[] = {
      // Row 0 is 2 1 2 2 2 2: pair sums 3 3 4 4 4.
      {"pairs as the row", {20, 10, 20, 20, 20, 20}, {3, 3, 4, 4, 4}, 100},
      {"pairs three modules off", {20, 10, 20, 20, 20, 20}, {0, 3, 4, 4, 4}, 75},
      {"pairs past six modules off", {20, 10, 20, 20, 20, 20}, {0, 0, 0, 4, 4}, 50},
      // The one-module space measured at two modules beside two exact bars: 98, and 66 from t = 2 of the score
      // before the swap, not 65 of 98.
      {"one measured as two", {20, 20, 20, 20, 20, 20}, {4, 4, 4, 4, 4}, 82},
      {"two measured as one", {20, 10, 10, 20, 20, 20}, {3, 3, 4, 4, 4}, 99},
  };
  QCR_CodeArea area(100, 20);
  QCROnedDecoder decoder(&area);
  decoder.SetFormat(BF_CODE_128);
  FragmentContext context{.pDecoder = &decoder, .state = {.nModuleWidth = kTenthsPerModule}};
  const std::vector<int> row0 = {2, 1, 2, 2, 2, 2};
  const std::vector<int> rowsToAvoid = {0};
  for (const auto& c : kCases) {
    std::vector<OnedPattern> candidates = {OnedPattern::ForRow(row0, 0, 100)};
    Code128FragmentDecoder().RefineCandidatePatterns(candidates, context, c.widths, 0, rowsToAvoid, c.pairSums);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0].m_nRow, 0) << c.what;
    EXPECT_EQ(candidates[0].m_nScore, c.score) << c.what;
    EXPECT_EQ(candidates[0].m_nMatchScore, c.score) << c.what;
  }
}

}  // namespace quorvex::test
