#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvex::qcr
