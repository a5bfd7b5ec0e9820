#include <gtest/gtest.h>

#include <set>

#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

// Records of the given primary counts, modules of 4, each placed as wide as its count; `spans` overrides widths.
OneD_Debluring CountedArea(BarcodeFormat format, int direction, const std::vector<int>& counts) {
  OneD_Debluring deblurring(QVMatrix(2, 400, 255));
  std::vector<int> widths;
  for (int c : counts) widths.push_back(4 * c);
  deblurring.m_bars = quorvex::test::ElementRecords(widths, 4.0);
  double x = 10;
  for (size_t k = 0; k < counts.size(); ++k) {
    OnedDeblurBar& e = deblurring.m_bars[k];
    e.count = e.assignedCount = counts[k];
    e.startPos = x;
    e.endPos = x += 4.0 * counts[k];
  }
  deblurring.m_bars.back().startPos = x;
  deblurring.m_targetFormat = format;
  deblurring.m_direction = direction;
  return deblurring;
}

// Gives element k an alternative count and a span of `span` samples, and builds the groups.
void GroupWithDoubt(OneD_Debluring& deblurring, int k, int alternative, double span, std::vector<CountEntry>& counts,
                    std::vector<AmbiguityGroup>& groups) {
  OnedDeblurBar& doubtful = deblurring.m_bars[k];
  doubtful.altCount = alternative;
  doubtful.endPos = doubtful.startPos + span;
  deblurring.BuildAmbiguityGroups(false, counts, groups);
}

// Code 128 areas group by characters: forward the start character has six elements, reversed the stop pattern
// seven, and the other end the rest.
TEST(AmbiguityGroups, Code128GroupsFollowTheDirection) {
  struct Case {
    int direction;
    int doubtful;
    int first;
    int last;
  };
  for (const Case c : {Case{1, 6, 6, 11}, Case{-1, 6, 0, 6}, Case{1, 20, 18, 24}, Case{-1, 20, 19, 24}}) {
    OneD_Debluring deblurring = CountedArea(BF_CODE_128, c.direction, std::vector<int>(25, 2));
    deblurring.m_bars[c.doubtful].altCount = 3;
    std::vector<CountEntry> counts;
    std::vector<AmbiguityGroup> groups;
    deblurring.BuildAmbiguityGroups(false, counts, groups);
    ASSERT_EQ(groups.size(), 1u) << c.direction << " " << c.doubtful;
    EXPECT_EQ(groups[0].firstElement, c.first) << c.direction << " " << c.doubtful;
    EXPECT_EQ(groups[0].lastElement, c.last) << c.direction << " " << c.doubtful;
  }
}

// The start character of a forward Code 128 is no data symbol: its two ways are scored by the doubtful element's fit
// (20 either way: a span of 10 for 2 or 3 modules of 4), 100, and 100 per module away from 11, 200 at exactly 11.
TEST(AmbiguityGroups, ARunThatSumsToOneCharacterPaysTwice) {
  OneD_Debluring deblurring = CountedArea(BF_CODE_128, 1, {2, 1, 1, 2, 3, 2, 2, 1, 2, 2, 2, 2, 2, 3, 3, 1, 1, 1, 2});
  std::vector<CountEntry> counts;
  std::vector<AmbiguityGroup> groups;
  GroupWithDoubt(deblurring, 5, 3, 10, counts, groups);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].candidateCount, 2);
  EXPECT_EQ(groups[0].candidates[0].counts, (std::vector<int>{2, 1, 1, 2, 3, 3}));
  EXPECT_EQ(groups[0].candidates[0].score, 20 + 100 + 100);
  EXPECT_EQ(groups[0].candidates[1].counts, (std::vector<int>{2, 1, 1, 2, 3, 2}));
  EXPECT_EQ(groups[0].candidates[1].score, 20 + 100 + 200);
}

// Without a format a lone doubtful element is a group of its two counts, the better fit first (9 samples: 2 modules
// of 4 miss by 1, 3 by 3); an EAN-13 area of another element count than 59 gives nothing to decode.
TEST(AmbiguityGroups, ALoneElementKeepsBothCountsAndEanNeedsFiftyNineElements) {
  OneD_Debluring deblurring = CountedArea(BF_NULL, 0, {1, 1, 3, 1, 1});
  std::vector<CountEntry> counts;
  std::vector<AmbiguityGroup> groups;
  GroupWithDoubt(deblurring, 2, 2, 9, counts, groups);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].candidateCount, 2);
  EXPECT_EQ(groups[0].candidates[0].counts, std::vector<int>{2});
  EXPECT_EQ(groups[0].candidates[0].score, 10);
  EXPECT_EQ(groups[0].candidates[1].score, 30);
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[2].group, 0);

  OneD_Debluring ean = CountedArea(BF_EAN_13 | BF_UPC_A, 1, std::vector<int>(57, 1));
  ean.m_bars[10].altCount = 2;
  ean.BuildAmbiguityGroups(false, counts, groups);
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(groups.empty());
}

// Without a format the doubtful run of elements 2-5 is one group whose middle, element 3, is left to the span. An
// element without a primary count (4) takes no count from an earlier combination on its primary choice.
TEST(AmbiguityGroups, AnElementWithoutACountTakesNoneFromAnEarlierCombination) {
  OneD_Debluring deblurring = CountedArea(BF_NULL, 0, {1, 1, 2, 2, 2, 2, 1, 1});
  for (int k : {2, 3}) deblurring.m_bars[k].altCount = 3;
  deblurring.m_bars[4].count = 0;
  deblurring.m_bars[4].altCount = 2;
  deblurring.m_bars[5].altCount = 1;
  std::vector<CountEntry> counts;
  std::vector<AmbiguityGroup> groups;
  deblurring.BuildAmbiguityGroups(false, counts, groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].firstElement, 2);
  EXPECT_EQ(groups[0].lastElement, 5);
  // The primaries first (worst fit: element 4's 0 modules against 8 samples), then four combinations, none twice.
  std::set<std::vector<int>> read;
  for (int c = 0; c < groups[0].candidateCount; ++c) read.insert(groups[0].candidates[c].counts);
  EXPECT_EQ(groups[0].candidateCount, 5);
  EXPECT_EQ(read, (std::set<std::vector<int>>{{2, 2, 0, 2}, {3, 3, 0, 2}, {2, 2, 2, 2}, {2, 3, 2, 1}, {3, 2, 2, 1}}));
  EXPECT_EQ(groups[0].candidates[groups[0].candidateCount - 1].score, 80);
}

// A Code 128 area too short for a start and a stop character: below six elements nothing is grouped or listed;
// from six to eleven its one group spans the whole area.
TEST(AmbiguityGroups, AShortCode128AreaIsOneGroupOrNothing) {
  struct Case {
    int elements;
    int doubtful;  // -1: none
    size_t entries;
    size_t groups;
  };
  for (const Case c : {Case{5, 2, 0, 0}, Case{8, 3, 1, 1}, Case{11, 10, 1, 1}, Case{8, -1, 8, 0}}) {
    OneD_Debluring deblurring = CountedArea(BF_CODE_128, 1, std::vector<int>(c.elements, 2));
    if (c.doubtful >= 0) deblurring.m_bars[c.doubtful].altCount = 3;
    std::vector<CountEntry> counts;
    std::vector<AmbiguityGroup> groups;
    deblurring.BuildAmbiguityGroups(false, counts, groups);
    EXPECT_EQ(counts.size(), c.entries) << c.elements;
    ASSERT_EQ(groups.size(), c.groups) << c.elements;
    if (c.groups > 0) {
      EXPECT_EQ(groups[0].firstElement, 0);
      EXPECT_EQ(groups[0].lastElement, c.elements - 1);
    }
  }
}

// A combination that spells a data symbol scores 0. Code 128 characters from element 6 on (read forwards) are data,
// the start character not; in EAN-13 read forwards a G-set digit is data only in the left half.
TEST(AmbiguityGroups, CombinationsThatSpellADataSymbolScoreNothing) {
  struct Case {
    BarcodeFormat format;
    int elements;
    int first;                 // of the symbol
    std::vector<int> primary;  // a doubtful last element, whose alternative completes the pattern
    int alternative;
    bool data;
  };
  const Case kCases[] = {
      {BF_CODE_128, 25, 6, {2, 1, 2, 2, 2, 3}, 2, true},       // character 0, 212222
      {BF_CODE_128, 25, 0, {2, 1, 1, 2, 1, 5}, 4, false},      // start A, 211412, is no data symbol
      {BF_EAN_13 | BF_UPC_A, 59, 3, {1, 1, 2, 4}, 3, true},    // G-set 0, 1123, on the left
      {BF_EAN_13 | BF_UPC_A, 59, 32, {1, 1, 2, 4}, 3, false},  // ... and on the right
      {BF_EAN_13 | BF_UPC_A, 59, 32, {3, 2, 1, 2}, 1, true},   // L-set 0, 3211, on the right
  };
  for (const Case& c : kCases) {
    std::vector<int> all(c.elements, 1);
    std::copy(c.primary.begin(), c.primary.end(), all.begin() + c.first);
    OneD_Debluring deblurring = CountedArea(c.format, 1, all);
    const int last = c.first + static_cast<int>(c.primary.size()) - 1;
    deblurring.m_bars[last].altCount = c.alternative;
    std::vector<CountEntry> counts;
    std::vector<AmbiguityGroup> groups;
    deblurring.BuildAmbiguityGroups(false, counts, groups);
    ASSERT_EQ(groups.size(), 1u) << c.first;
    const AmbiguityGroup& g = groups[0];
    ASSERT_EQ(g.firstElement, c.first);
    ASSERT_GT(g.candidateCount, 0);
    std::vector<int> spelt = c.primary;
    spelt.back() = c.alternative;
    if (c.data) {
      EXPECT_EQ(g.candidates[0].counts, spelt) << c.first;
      EXPECT_EQ(g.candidates[0].score, 0) << c.first;
    } else {
      for (int k = 0; k < g.candidateCount; ++k) EXPECT_GT(g.candidates[k].score, 0) << c.first;
    }
  }
}

// Without a format the run 2-4 is one group; its middle, element 3, is laid between its neighbours at their counts
// (2 and 1 modules of 4) in the room the area leaves. With 10 samples of room it misfits two modules by half a module
// and is moved by one toward its span, a new way of counting the group; with 9 samples (a quarter) it stays.
TEST(AmbiguityGroups, AMiddleHalfAModuleOffIsMovedTowardItsSpan) {
  struct Case {
    double nextStart;  // of element 5; 22 samples after element 1 leave 10 for the middle
    std::set<std::vector<int>> candidates;
  };
  const Case kCases[] = {
      {40, {{2, 2, 1}, {2, 3, 1}, {3, 2, 1}, {2, 2, 2}}},
      {39, {{2, 2, 1}}},
  };
  for (const Case& c : kCases) {
    OneD_Debluring deblurring = CountedArea(BF_NULL, 0, {1, 1, 2, 2, 1, 1});
    deblurring.m_bars[2].altCount = 3;
    deblurring.m_bars[3].altCount = 3;
    deblurring.m_bars[4].altCount = 2;
    deblurring.m_bars[5].startPos = c.nextStart;
    std::vector<CountEntry> counts;
    std::vector<AmbiguityGroup> groups;
    deblurring.BuildAmbiguityGroups(false, counts, groups);
    ASSERT_EQ(groups.size(), 1u);
    std::set<std::vector<int>> read;
    for (int k = 0; k < groups[0].candidateCount; ++k) read.insert(groups[0].candidates[k].counts);
    EXPECT_EQ(read, c.candidates) << c.nextStart;
  }
}

// In reading mode 3 the group 2-4 of the area above is scored by how its spans match its counts, the middle at its
// primary and at its alternative count: element 4, one module of 4 or two, spans 5 to 7 samples. A fair match, down
// to 51 of 100 at 6.8 samples, is a candidate; a span past one module's tolerance leaves one module out.
TEST(AmbiguityGroups, ModuleMatchesKeepEveryFairWayOfCounting) {
  struct Case {
    double span;  // of element 4
    std::vector<std::pair<std::vector<int>, int>> candidates;
  };
  const Case kCases[] = {
      {5.0, {{{2, 2, 1}, 22}, {{2, 2, 2}, 37}}},
      {6.8, {{{2, 2, 2}, 17}, {{2, 2, 1}, 49}}},
      {7.0, {{{2, 2, 2}, 14}}},
  };
  for (const Case& c : kCases) {
    OneD_Debluring deblurring = CountedArea(BF_NULL, 0, {1, 1, 2, 2, 1, 1});
    deblurring.m_readingMode = 3;
    deblurring.m_bars[2].altCount = 3;
    deblurring.m_bars[3].altCount = 3;
    deblurring.m_bars[4].altCount = 2;
    deblurring.m_bars[4].endPos = deblurring.m_bars[4].startPos + c.span;
    std::vector<CountEntry> counts;
    std::vector<AmbiguityGroup> groups;
    deblurring.BuildAmbiguityGroups(false, counts, groups);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::pair<std::vector<int>, int>> read;
    for (int k = 0; k < groups[0].candidateCount; ++k) {
      read.emplace_back(groups[0].candidates[k].counts, groups[0].candidates[k].score);
    }
    EXPECT_EQ(read, c.candidates) << c.span;
  }
}

}  // namespace
}  // namespace quorvex::qcr
