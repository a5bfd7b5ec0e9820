#include <gtest/gtest.h>

#include "symbology/oned/oned_unit.h"

namespace quorvex::test {
namespace {

using namespace qcr;

TEST(OnedUnit, ADefaultUnitIsAnUnmatchedGapWithoutCandidates) {
  const OnedUnit unit;
  EXPECT_EQ(unit.m_nKind, UnitKind::Gap);
  EXPECT_EQ(unit.Range(), (RunRange{0, 0}));
  EXPECT_EQ(unit.CandidateCount(), 0);
  EXPECT_EQ(unit.m_nRowPos, -1);
  EXPECT_EQ(unit.m_nIndex, -1);
  EXPECT_EQ(unit.m_nDataBarValue, -1);
  EXPECT_EQ(unit.Best().m_nRow, -1);
  EXPECT_EQ(unit.Best().m_nFinderValue, -1);
  EXPECT_FALSE(unit.Best().m_chChar);
}

// Candidates of equal score keep the order in which they were found; a copied unit holds candidates of its own.
TEST(OnedUnit, CandidatesRankByScoreAndCopyByValue) {
  std::vector<OnedPattern> found(4);
  const int scores[] = {70, 90, 70, 60};
  for (int i = 0; i < 4; ++i) {
    found[i].m_nScore = scores[i];
    found[i].m_nRow = i;
  }
  SortByScore(found);
  std::vector<int> rows;
  for (const OnedPattern& pattern : found) rows.push_back(pattern.m_nRow);
  EXPECT_EQ(rows, (std::vector{1, 0, 2, 3}));

  OnedUnit unit;
  unit.SetCandidates(found, 4);
  EXPECT_EQ(unit.CandidateCount(), 4);
  EXPECT_EQ(unit.m_nKind, UnitKind::Data);
  EXPECT_EQ(unit.m_nScore, 90);
  OnedUnit copy = unit;
  copy.Candidate(3).m_nScore = 5;
  copy.Best().m_nRow = 7;
  EXPECT_EQ(unit.Candidate(3).m_nScore, 60);
  EXPECT_EQ(unit.Best().m_nRow, 1);
}

// A candidate for a table row covers its elements from 0 on, with both scores held to 100 at most.
TEST(OnedUnit, ACandidateForATableRowCoversItsElementsWithAScoreOfAtMost100) {
  const OnedPattern pattern = OnedPattern::ForRow(std::vector{2, 1, 2}, 4, 120);
  EXPECT_EQ(pattern.Modules().size(), 3u);
  EXPECT_EQ(pattern.m_nModules[3], 0);
  EXPECT_EQ(pattern.m_nFirstElement, 0);
  EXPECT_EQ(pattern.m_nLastElement, 2);
  EXPECT_EQ(pattern.m_nRow, 4);
  EXPECT_EQ(pattern.m_nScore, 100);
  EXPECT_EQ(pattern.m_nMatchScore, 100);
}

}  // namespace
}  // namespace quorvex::test
