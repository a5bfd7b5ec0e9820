#include "locators/zone_locator.h"

#include <gtest/gtest.h>

#include "locators/postal_area.h"

namespace quorvex::qcr {
namespace {

TEST(ZoneGroups, JoinsNearGroupsAndSkipsSmallOnes) {
  // Sizes, each with the gap that follows it; the threshold is 10.
  std::vector<ZoneMemberRecord> records;
  for (const auto& [size, gap] : {std::pair(6, 50.0f), {2, 12}, {9, 20}, {6, 21}, {7, 99}}) {
    for (int i = 1; i <= size; ++i) records.push_back({static_cast<int>(records.size()), i == size ? gap : 3});
  }
  const MemberGroups result = GroupZoneRecordsByGap(records, 25, 10, false);
  std::vector<std::pair<int, int>> groups;
  for (const MemberRange group : result.groups) groups.emplace_back(group.first, group.last);
  EXPECT_EQ(groups, (std::vector<std::pair<int, int>>{{8, 22}, {0, 5}, {23, 29}}));
  EXPECT_EQ(result.groupOfMember, 2);
  EXPECT_EQ(GroupZoneRecordsByGap(records, 6, 10, false).groupOfMember, -1);
}

// The area holds bars 2 to 5 of eight, and each end edge lies a pixel short of the next bar beyond it.
TEST(PostalArea, TakesInTheBarsThatFollowInStepBeyondItsEnds) {
  constexpr int kBar = 8, kPitch = 16, kFirst = 20, kBars = 8;
  QVMatrix image(60, 2 * kFirst + kBars * kPitch, kPaper);
  for (int bar = 0; bar < kBars; ++bar) image.Fill({kFirst + bar * kPitch, 10, kBar, 40}, kInk);
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  const int left = kFirst + kPitch + kBar, right = kFirst + 6 * kPitch - 1;
  area.SetVertices({{{left, 10}, {right, 10}, {right, 49}, {left, 49}}});
  area.moduleSize = kBar;
  ExtendOverHalfBars(image, area);
  const QVRect box = area.GetBoundingRect();
  EXPECT_LE(box.x, kFirst);
  EXPECT_GE(box.Right(), kFirst + (kBars - 1) * kPitch + kBar);
}

TEST(StackedZone, TellsStartAndStopPatternsFromRowAddresses) {
  const struct {
    StackedZoneEnd start, stop;
    FormatFamily families;
    int confidence;
  } kCases[] = {{{4, 0}, {5, 0}, family::kPdf417, 100},
                {{4, 0}, {6, 0}, family::kPdf417, 90},
                {{1, 0}, {5, 1}, family::kPdf417, 80},
                {{3, 3}, {4, 4}, family::kMicroPdf417, 100},
                {{3, 1}, {4, 1}, family::kPdf417 | family::kMicroPdf417, 65}};
  for (const auto& c : kCases) {
    QCR_CodeArea area;
    JudgePdf417StartStopPatterns(area, c.start, c.stop);
    EXPECT_EQ(area.format.families, c.families);
    EXPECT_EQ(area.format.Confidence(c.families == family::kPdf417 ? family::kPdf417 : family::kMicroPdf417),
              c.confidence);
  }
}

}  // namespace
}  // namespace quorvex::qcr
