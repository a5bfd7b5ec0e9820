#include <gtest/gtest.h>

#include <algorithm>

#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/symbol_matching.h"
#include "symbology/oned/formats/symbologies.h"

namespace quorvex::qcr {
namespace {

constexpr double kModule = 4.0;
constexpr BarcodeFormat kSymbolMatchingEanFormat = BF_EAN_13 | BF_UPC_A;

// Records of the given counts laid side by side from sample 10, each `widths[k]` modules wide (its count when no
// width is given), bars at level 200 and spaces at 50, with the closing record.
std::vector<OnedDeblurBar> MatchingRecords(const std::vector<int>& counts, std::vector<double> widths = {}) {
  if (widths.empty()) widths.assign(counts.begin(), counts.end());
  std::vector<OnedDeblurBar> records;
  double x = 10;
  for (size_t k = 0; k < counts.size(); ++k) {
    OnedDeblurBar e;
    e.count = e.assignedCount = counts[k];
    e.startPos = x;
    e.endPos = x + widths[k] * kModule;
    e.centre = (e.startPos + e.endPos) / 2;
    e.startPixel = static_cast<int>(x);
    e.endPixel = static_cast<int>(e.endPos) - 1;
    e.localModuleSize = kModule;
    e.peakLevel = k % 2 == 0 ? 200.0f : 50.0f;
    records.push_back(e);
    x = e.endPos;
  }
  OnedDeblurBar closing;
  closing.startPos = x;
  records.push_back(closing);
  return records;
}

std::vector<int> CountsOf(const std::vector<OnedDeblurBar>& records, int first, int elements) {
  std::vector<int> counts;
  for (int k = first; k < first + elements; ++k) counts.push_back(records[k].count);
  return counts;
}

// The 59 element counts of an EAN-13 area: guards of ones around two halves of six digit patterns each.
std::vector<int> EanCounts(const std::vector<std::vector<int>>& digits) {
  std::vector<int> counts = {1, 1, 1};
  for (size_t d = 0; d < digits.size(); ++d) {
    if (d == 6) counts.insert(counts.end(), {1, 1, 1, 1, 1});
    counts.insert(counts.end(), digits[d].begin(), digits[d].end());
  }
  counts.insert(counts.end(), {1, 1, 1});
  return counts;
}

const std::vector<int> kL0 = {3, 2, 1, 1};
const std::vector<int> kL1 = {2, 2, 2, 1};
const std::vector<int> kL5 = {1, 2, 3, 1};
const std::vector<int> kG0 = {1, 1, 2, 3};
const std::vector<int> kG1 = {1, 2, 2, 2};

int EanDigitFirst(int d) { return 3 + 4 * d + (d >= 6 ? 5 : 0); }

// Digits of both halves lock only in the pattern set their half allows once the direction is known; tallies that
// fit neither direction unlock everything.
TEST(SymbolMatching, EanDigitsSettleTheDirectionAndTheHalvesItAllows) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> digits;
    int direction;
    std::vector<int> matched;
  };
  const std::vector<Case> cases = {
      // Forwards: L at both ends; the G pattern of digit 8 is no right-half digit.
      {"forwards",
       {kL0, kG1, kL1, kG0, kL5, kL1, kL0, kL1, kG0, kL5, kL0, kL1},
       1,
       {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11}},
      // Backwards: G at both ends; the L pattern of digit 2 is no left-half digit.
      {"backwards",
       {kG0, kG1, kL1, kG0, kG1, kG0, kL0, kG1, kL1, kG0, kL0, kG1},
       -1,
       {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      // Step one leaves it open (L, then G at the end); L and G on both halves fit neither direction.
      {"neither", {kL0, kG1, kL0, kL1, kL0, kL1, kL0, kG1, kL0, kL1, kL0, kG1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OnedDeblurBar> records = MatchingRecords(EanCounts(c.digits));
    ASSERT_EQ(records.size(), 60u);
    records[0].locked = 1;  // a lock from before: kept unless nothing settles
    int direction = 0;
    std::vector<int> matched = {99};
    MatchEanDigits(records, direction, matched);
    EXPECT_EQ(direction, c.direction);
    EXPECT_EQ(matched, c.matched);
    EXPECT_EQ(records[0].locked, c.direction == 0 ? 0 : 1);
    for (int d = 0; d < 12; ++d) {
      const bool listed = std::ranges::count(c.matched, d) > 0;
      EXPECT_EQ(records[EanDigitFirst(d)].locked, listed ? 1 : 0) << "digit " << d;
    }
  }
}

// An ambiguous element whose alternative makes the digit settles on it; one whose primary count matches drops the
// alternative. Digit look-ups with two ambiguous elements answer nothing.
TEST(SymbolMatching, EanDigitAmbiguitySettlesOnTheCountThatMatched) {
  std::vector<int> counts = EanCounts({kL0, kL1, kL5, kL0, kL1, kL5, kL0, kL1, kL5, kL0, kL1, kL0});
  std::vector<OnedDeblurBar> records = MatchingRecords(counts);
  const int viaAlternative = EanDigitFirst(1) + 2;  // 2 2 3 1 matches nothing, 2 2 2 1 is L1
  records[viaAlternative].count = 3;
  records[viaAlternative].altCount = 2;
  const int viaPrimary = EanDigitFirst(7);  // 2 2 2 1 as it stands; the alternative 3 would not match
  records[viaPrimary].altCount = 3;
  EXPECT_EQ(MatchEanDigitAt(records, 1, 1), 1);
  EXPECT_EQ(MatchEanDigitAt(records, 1, -1), -1);
  std::vector<OnedDeblurBar> twoDoubts = records;
  twoDoubts[EanDigitFirst(1)].altCount = 1;
  EXPECT_EQ(MatchEanDigitAt(twoDoubts, 1, 0), -1);

  int direction = 1;
  std::vector<int> matched;
  MatchEanDigits(records, direction, matched);
  EXPECT_EQ(matched.size(), 12u);
  EXPECT_EQ(records[viaAlternative].count, 2);
  EXPECT_EQ(records[viaAlternative].assignedCount, 2);
  EXPECT_EQ(records[viaAlternative].altCount, 0);
  EXPECT_EQ(records[viaPrimary].count, 2);
  EXPECT_EQ(records[viaPrimary].altCount, 0);
}

// The records of a Code 128 area read forwards: six elements before character 0 (elements 6 to 11) and seven after.
std::vector<OnedDeblurBar> Code128Records(const std::vector<int>& symbol, const std::vector<double>& widths = {}) {
  std::vector<int> counts = {2, 1, 1, 2, 1, 4};
  counts.insert(counts.end(), symbol.begin(), symbol.end());
  counts.insert(counts.end(), {2, 3, 3, 1, 1, 1, 2});
  std::vector<double> spans;
  if (!widths.empty()) {
    spans.assign(counts.begin(), counts.end());
    std::copy(widths.begin(), widths.end(), spans.begin() + 6);
  }
  return MatchingRecords(counts, spans);
}

// Worked costs of one-module changes in 2 1 2 2 2 2 laid at its counts: every change crosses or opens half a module
// on each side inside the symbol (overlap 400 in the middle, 200 doubled at the ends) and misfits by a module, so
// costs 100; counts of 0 or 5 are excluded.
TEST(SymbolMatching, RankingCostsOfOneModuleChanges) {
  const std::vector<OnedDeblurBar> records = Code128Records({2, 1, 2, 2, 2, 2});
  OneD_Debluring deblurring(QVMatrix(2, 10, 255));
  std::vector<RankedChange> ranking;
  EXPECT_EQ(deblurring.RankCountChanges(records, 6, 11, 1, false, ranking, true), 6);
  std::vector<RankedChange> byElement = ranking;
  std::ranges::sort(byElement);
  EXPECT_EQ(byElement, (std::vector<RankedChange>{{6, 100}, {7, 100}, {8, 100}, {9, 100}, {10, 100}, {11, 100}}));
  EXPECT_TRUE(std::ranges::is_sorted(ranking, CompareBySecondAscending));

  std::vector<OnedDeblurBar> wide = Code128Records({4, 1, 1, 1, 1, 3});
  deblurring.RankCountChanges(wide, 6, 11, 1, false, ranking, true);
  EXPECT_EQ(std::ranges::find(ranking, 6, &RankedChange::first)->second, 99999);
  deblurring.RankCountChanges(wide, 6, 11, -1, false, ranking, true);
  for (int k : {7, 8, 9, 10}) EXPECT_EQ(std::ranges::find(ranking, k, &RankedChange::first)->second, 99999) << k;

  std::vector<OnedDeblurBar> shut = records;
  for (int k = 6; k <= 11; ++k) shut[k].fixed = true;
  EXPECT_EQ(deblurring.RankCountChanges(shut, 6, 11, 1, false, ranking, true), -1);
  EXPECT_TRUE(ranking.empty());
}

// A character one module too wide loses it where the measured width disagrees; one a module short of a pattern gets
// it from the cheapest plausible neighbour pair. Every margin here is wide, so a swap search that is not strict
// decides the same way.
TEST(SymbolMatching, Code128CharactersAreBroughtToTheirModuleSum) {
  const std::vector<double> kValue0 = {2, 1, 2, 2, 2, 2};  // laid as value 0
  struct Case {
    const char* name;
    std::vector<int> counts;
    std::vector<double> widths;
    int doubtful = -1;  // an element with an alternative count
    int alternative = 0;
    std::vector<int> after = {2, 1, 2, 2, 2, 2};
  };
  const std::vector<Case> cases = {
      {"a bar counted a module too wide", {2, 1, 3, 2, 2, 2}, kValue0},
      {"a space counted a module too narrow", {2, 1, 2, 1, 2, 2}, kValue0},
      {"a module counted on the wrong side of an edge", {2, 1, 3, 1, 2, 2}, kValue0},
      // Both costly (82), but neighbours: the pair is taken at once.
      {"an edge between the counts", {2, 1, 3, 1, 2, 2}, {2, 1, 2.75, 1.25, 2, 2}},
      // No pair is taken: the shrink (cost 7) stands out by its margin, and the grow candidate, bar 10 at 92, is
      // too costly and no stronger than the median bar, so only the module is taken away.
      {"a grow candidate too costly", {2, 1, 3, 1, 2, 2}, {2, 1, 2, 1.25, 2, 2}, -1, 0, {2, 1, 2, 1, 2, 2}},
      // The cheapest narrowing (space 11 at 85) is no neighbour of the cheapest widening (space 9 at 22); bar 8,
      // beside space 9, costs 95, more than 3 above the cheapest, so it is not paired either. With no pair the
      // widening has the larger margin and the narrowing, above 40, is dropped.
      {"a neighbour pair dearer than the cheapest",
       {2, 1, 3, 1, 2, 2},
       {2, 1.5, 2.5, 2, 1.75, 2},
       -1,
       0,
       {2, 1, 3, 2, 2, 2}},
      // Both of the doubtful space's counts leave the sum short, so a module is added elsewhere.
      {"a bar too narrow beside a doubtful space", {2, 1, 1, 2, 2, 2}, kValue0, 9, 1},
      // The sum is right but no pattern: the doubtful bar is the best to narrow, so it takes its alternative and the
      // module goes to the space that lacks one.
      {"a doubtful bar whose alternative is narrower", {2, 1, 3, 1, 2, 2}, kValue0, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    deblurring.m_barLevels = {{6, 200.0f}, {8, 200.0f}, {10, 200.0f}};
    deblurring.m_spaceLevels = {{7, 50.0f}, {9, 50.0f}, {11, 50.0f}};
    for (const bool strict : {true, false}) {
      std::vector<OnedDeblurBar> records = Code128Records(c.counts, c.widths);
      if (c.doubtful >= 0) records[c.doubtful].altCount = c.alternative;
      EXPECT_EQ(deblurring.MatchSymbolUnderBlur(records, BF_CODE_128, 1, 0, false, true, strict), 1);
      EXPECT_EQ(CountsOf(records, 6, 6), c.after) << strict;
    }
  }
}

// A character four modules short, laid at its counts: every widening costs the same, so the four cheapest elements
// (the first four, in element order) each gain a module, counted from their assigned counts.
TEST(SymbolMatching, ModulesSpreadOverCloseCandidatesCountFromTheAssignedCounts) {
  for (const int assigned : {1, 2}) {
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    std::vector<OnedDeblurBar> records = Code128Records({1, 1, 1, 1, 1, 2});
    records[6].assignedCount = assigned;
    EXPECT_EQ(deblurring.MatchSymbolUnderBlur(records, BF_CODE_128, 1, 0, false, true, true), 1);
    EXPECT_EQ(CountsOf(records, 6, 6), (std::vector<int>{assigned + 1, 2, 2, 2, 1, 2})) << assigned;
  }
}

// Read backwards, a character's counts are looked up reversed, so an ambiguous element's alternative is tried at the
// mirrored place; the count that matched is kept.
TEST(SymbolMatching, ReversedCharactersMatchWithTheAlternativeAtTheMirroredPlace) {
  const std::vector<int> counts = {2, 1, 1, 1, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 1, 1};
  std::vector<OnedDeblurBar> records = MatchingRecords(counts);  // character 0 is elements 7-12
  records[11].altCount = 1;
  ASSERT_EQ(FindCode128Pattern(std::vector<int>{2, 2, 2, 2, 2, 2}), -1);
  ASSERT_EQ(FindCode128Pattern(std::vector<int>{2, 2, 2, 2, 1, 2}), -1);
  ASSERT_EQ(FindCode128Pattern(std::vector<int>{2, 1, 2, 2, 2, 2}), 0);
  std::vector<int> matched;
  EXPECT_EQ(MatchSymbolPatterns(records, -1, matched, BF_CODE_128), 1);
  EXPECT_EQ(matched, std::vector<int>{0});
  for (int k = 7; k <= 12; ++k) EXPECT_EQ(records[k].locked, 1) << k;
  EXPECT_EQ(records[11].count, 1);
  EXPECT_EQ(records[11].assignedCount, 1);
  EXPECT_EQ(records[11].altCount, 0);
}

// An EAN digit read without repair: a doubt that already sums to seven is dropped, an alternative that makes seven
// is taken, and a digit a module short is widened only in reading mode 3.
TEST(SymbolMatching, EanDigitsWithoutRepair) {
  struct Case {
    const char* name;
    std::vector<int> digit;  // counts of digit 1
    int doubtful;            // its element with an alternative, or -1
    int alternative;
    int readingMode;
    std::vector<int> after;
  };
  const std::vector<Case> cases = {
      {"doubt dropped", {2, 2, 2, 1}, 0, 3, 1, {2, 2, 2, 1}},
      {"alternative taken", {2, 2, 1, 1}, 2, 2, 1, {2, 2, 2, 1}},
      {"widened in mode 3", {2, 2, 1, 1}, -1, 0, 3, {2, 2, 2, 1}},
      {"counts kept in mode 1", {2, 2, 1, 1}, -1, 0, 1, {2, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<int>> digits(12, kL0);
    digits[1] = c.digit;
    std::vector<double> widths;
    for (int n : EanCounts(digits)) widths.push_back(n);
    std::copy(kL1.begin(), kL1.end(), widths.begin() + EanDigitFirst(1));  // laid as 2 2 2 1
    std::vector<OnedDeblurBar> records = MatchingRecords(EanCounts(digits), widths);
    if (c.doubtful >= 0) records[EanDigitFirst(1) + c.doubtful].altCount = c.alternative;
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    deblurring.m_readingMode = c.readingMode;
    EXPECT_EQ(deblurring.MatchSymbolUnderBlur(records, kSymbolMatchingEanFormat, 1, 1, false, false, false), 1);
    EXPECT_EQ(CountsOf(records, EanDigitFirst(1), 4), c.after);
    for (int k = EanDigitFirst(1); k < EanDigitFirst(1) + 4; ++k) EXPECT_EQ(records[k].altCount, 0) << k;
  }
}

// When two bars are close in cost to widen (here 50 and 75, close for being under 80), the missing module goes to
// the second when the first's level deficit is more than five points larger.
TEST(SymbolMatching, MissingModuleGoesToTheStrongerOfTwoCloseBars) {
  struct Case {
    float level8;
    float level10;
    int widened;
  };
  for (const Case& c : {Case{170.0f, 200.0f, 10}, Case{194.0f, 200.0f, 8}}) {
    SCOPED_TRACE(c.level8);
    std::vector<OnedDeblurBar> records = Code128Records({2, 1, 1, 2, 2, 2}, {2, 1, 1.5, 2, 2.25, 2});
    records[8].peakLevel = c.level8;
    records[10].peakLevel = c.level10;
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    EXPECT_EQ(deblurring.MatchSymbolUnderBlur(records, BF_CODE_128, 1, 0, false, true, true), 1);
    EXPECT_EQ(records[8].count, c.widened == 8 ? 2 : 1);
    EXPECT_EQ(records[10].count, c.widened == 10 ? 3 : 2);
  }
}

// A Code 39 character two modules short widens the one narrow-counted element that has room by a whole wide step.
TEST(SymbolMatching, Code39CharacterTwoModulesShortWidensOneElementByTwo) {
  std::vector<int> counts(30, 1);
  const std::vector<int> character = {1, 1, 1, 3, 3, 1, 1, 3, 1};  // 15 modules with element 14 counted as one
  std::copy(character.begin(), character.end(), counts.begin() + 10);
  std::vector<double> widths(counts.begin(), counts.end());
  counts[14] = 1;
  std::vector<OnedDeblurBar> records = MatchingRecords(counts, widths);
  OneD_Debluring deblurring(QVMatrix(2, 10, 255));
  EXPECT_EQ(deblurring.MatchSymbolUnderBlur(records, BF_CODE_39, 1, 0, false, true, true), 1);
  EXPECT_EQ(CountsOf(records, 10, 9), character);
  EXPECT_TRUE(records[14].adjusted);
  EXPECT_EQ(records[14].altCount, 1);
}

// Symbols that cannot be handled are left alone: a locked first element, an unknown format, two ambiguous elements.
TEST(SymbolMatching, SymbolsThatCannotBeHandledAreLeftAlone) {
  OneD_Debluring deblurring(QVMatrix(2, 10, 255));
  const std::vector<OnedDeblurBar> start = Code128Records({2, 1, 3, 2, 2, 2}, {2, 1, 2, 2, 2, 2});
  std::vector<OnedDeblurBar> locked = start;
  locked[6].locked = 1;
  EXPECT_EQ(deblurring.MatchSymbolUnderBlur(locked, BF_CODE_128, 1, 0, false, true, true), 0);
  EXPECT_EQ(locked[8].count, 3);
  std::vector<OnedDeblurBar> other = start;
  EXPECT_EQ(deblurring.MatchSymbolUnderBlur(other, BF_CODABAR, 1, 0, false, true, true), 0);
  EXPECT_EQ(other[8].count, 3);
  std::vector<OnedDeblurBar> doubts = start;
  doubts[7].altCount = 2;
  doubts[9].altCount = 1;
  EXPECT_EQ(deblurring.MatchSymbolUnderBlur(doubts, BF_CODE_128, 1, 0, false, true, true), 0);
  EXPECT_EQ(doubts[8].count, 3);
  // Right sum, no pattern, and the doubtful element is no best change: its doubt stays and nothing moves.
  std::vector<OnedDeblurBar> unsettled = Code128Records({2, 1, 3, 1, 2, 2}, {2, 1, 2, 2, 2, 2});
  unsettled[6].altCount = 3;
  deblurring.m_barLevels = {{6, 200.0f}, {8, 200.0f}, {10, 200.0f}};
  deblurring.m_spaceLevels = {{7, 50.0f}, {9, 50.0f}, {11, 50.0f}};
  EXPECT_EQ(deblurring.MatchSymbolUnderBlur(unsettled, BF_CODE_128, 1, 0, false, true, true), 0);
  EXPECT_EQ(CountsOf(unsettled, 6, 6), (std::vector<int>{2, 1, 3, 1, 2, 2}));
  EXPECT_EQ(unsettled[6].altCount, 3);
}

// The guard correction re-lays a matched character's outer element that is off by more than a fifth of a module
// around its centre and moves the outside neighbour's touching edge onto it, recounting that neighbour at its new
// width; an element within a fifth of its count is left where it is.
TEST(SymbolMatching, GuardCorrectionEvensTheEdgesOfMatchedCharacters) {
  struct Case {
    const char* name;
    double neighbourWidth;  // of element 5, counted 4, in modules
    double firstWidth;      // of element 6, counted 2
    double firstStart;      // where element 6 starts afterwards
    int neighbourCount;     // element 5's count afterwards
    double neighbourSpan;   // and its span
  };
  const std::vector<Case> cases = {
      {"within a fifth", 4.0, 2.15, 54.0, 4, 16.0},
      {"off, beside a neighbour that fits", 4.0, 3.0, 56.0, 4, 16.0},
      {"half a module and more off", 2.5, 3.0, 50.0, 3, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> counts = {2, 1, 1, 2, 1, 4, 2, 1, 2, 2, 2, 2, 2, 3, 3, 1, 1, 1, 2};
    std::vector<double> widths(counts.begin(), counts.end());
    widths[5] = c.neighbourWidth;
    widths[6] = c.firstWidth;
    std::vector<OnedDeblurBar> records = MatchingRecords(counts, widths);
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    deblurring.m_direction = 1;
    deblurring.CorrectMatchedSymbolEdges(records, BF_CODE_128);
    EXPECT_EQ(records[6].locked, 1);
    EXPECT_DOUBLE_EQ(records[6].startPos, c.firstStart);
    EXPECT_EQ(records[5].assignedCount, c.neighbourCount);
    EXPECT_DOUBLE_EQ(records[5].endPos - records[5].startPos, c.neighbourSpan);
  }
}

// Characters of eleven modules that spell no pattern, most elements fixed. The fixed ones, and changes past four
// modules, stay in the rankings at their excluded cost: they set the margins of the swap, but are never changed.
TEST(SymbolMatching, ExcludedElementsSetTheMarginsOfTheSwapAndAreNeverChanged) {
  struct Case {
    const char* name;
    std::vector<int> counts;
    std::vector<double> widths;
    std::vector<int> fixed;
    float bar10Level;
    std::vector<int> after;
  };
  const Case kCases[] = {
      // Bar 8 (counted 4, laid 3) narrows at 0, bar 10 (counted 1, laid 1) widens at 100: the narrowing stands
      // further ahead of the excluded entries than the widening does, so only the module is taken away, and a bar of
      // one module is not kept to widen.
      {"a lone costly widening", {2, 1, 4, 1, 1, 2}, {2, 1, 3, 1, 1, 2}, {6, 7, 9, 11}, 200, {2, 1, 3, 1, 1, 2}},
      // Space 7 (counted 4, laid 3) narrows at 0 and cannot widen past four modules; bar 6 comes first among the
      // excluded widenings, right after the one open widening, bar 10, counted 2 and too dim to be plausible. Bar 6
      // would be a
      // plausible neighbour of the narrowing, but the widening goes to bar 10 on the strength of its margin.
      {"an excluded neighbour", {2, 4, 1, 1, 2, 1}, {2, 3, 1, 1, 2, 1}, {6, 8, 9, 11}, 100, {2, 3, 1, 1, 3, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    deblurring.m_barLevels = {{10, c.bar10Level}, {6, 200.0f}, {8, 200.0f}};
    std::ranges::sort(deblurring.m_barLevels, {}, &IndexedLevel::second);
    deblurring.m_spaceLevels = {{7, 50.0f}, {9, 50.0f}, {11, 50.0f}};
    ASSERT_LT(FindCode128Pattern(c.counts), 0);
    std::vector<OnedDeblurBar> records = Code128Records(c.counts, c.widths);
    for (int k : c.fixed) records[k].fixed = true;
    records[10].peakLevel = c.bar10Level;
    EXPECT_EQ(deblurring.MatchSymbolUnderBlur(records, BF_CODE_128, 1, 0, false, true, true), 1);
    EXPECT_EQ(CountsOf(records, 6, 6), c.after);
  }
}

// A character a module short, its elements laid a quarter module narrow but for bar 6, which is laid wider per case:
// the module goes to bar 6 only when widening it costs less than 100; dearer, no module is added at all.
TEST(SymbolMatching, AModuleIsAddedOnlyWhereItCostsUnderAHundred) {
  struct Case {
    double width;  // of bar 6, in modules
    int cost;
    int result;
    int count;
  };
  for (const Case c : {Case{2.125, 102, 0, 2}, Case{2.15, 99, 1, 3}}) {
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    deblurring.m_barLevels = {{6, 200.0f}, {8, 200.0f}, {10, 200.0f}};
    deblurring.m_spaceLevels = {{7, 50.0f}, {9, 50.0f}, {11, 50.0f}};
    std::vector<OnedDeblurBar> records = Code128Records({2, 1, 2, 2, 2, 1}, {c.width, 0.75, 1.75, 1.75, 1.75, 0.75});
    std::vector<RankedChange> ranking;
    deblurring.RankCountChanges(records, 6, 11, 1, false, ranking, true);
    ASSERT_EQ(ranking[0], (RankedChange{6, c.cost}));
    ASSERT_GE(ranking[1].second, 120);  // far from close
    EXPECT_EQ(deblurring.MatchSymbolUnderBlur(records, BF_CODE_128, 1, 0, false, true, true), c.result) << c.width;
    EXPECT_EQ(CountsOf(records, 6, 6), (std::vector<int>{c.count, 1, 2, 2, 2, 1})) << c.width;
  }
}

}  // namespace
}  // namespace quorvex::qcr
