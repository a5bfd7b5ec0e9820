#include <gtest/gtest.h>

#include <vector>

#include "locators/lines/zone_line_locator.h"

namespace quorvex::qcr {
namespace {

// How far a drawn bar reaches between the top (100) and the bottom (200) of the tallest.
enum Bar { kFull, kAscender, kDescender, kTracker };

struct Drawn {
  Bar bar;
  int width = 8;
};

// Upright bars 20 pixels apart on a page, each as its two edges, the ink to the right of each: the left edge runs up,
// the right one down. An extra line may stand beside them.
CodeAreaList LocateDrawnBars(const std::vector<Drawn>& bars, std::vector<QV_ContourLine> extra = {}) {
  std::vector<QV_ContourLine> lines = std::move(extra);
  for (size_t i = 0; i < bars.size(); ++i) {
    const int left = 100 + 20 * static_cast<int>(i), right = left + bars[i].width;
    const int top = bars[i].bar == kFull || bars[i].bar == kAscender ? 100 : 140;
    const int bottom = bars[i].bar == kFull || bars[i].bar == kDescender ? 200 : 160;
    lines.emplace_back(QVPoint{left, bottom}, QVPoint{left, top});
    lines.emplace_back(QVPoint{right, top}, QVPoint{right, bottom});
  }
  const QVImgLineSet lineSet(800, 400, std::move(lines), QCRBarcodeZoneLineLocator::kDrawnPageBlockSize);
  QVContourImg contours{QVMatrix()};
  contours.SetWidthHeight(lineSet.Width(), lineSet.Height());
  contours.SetOptionBarcodeFormat(BF_POSTALCODE);
  CodeAreaList areas;
  QCRBarcodeZoneLineLocator(contours, lineSet, {}).IterateLinesToAssembleCode(areas);
  std::erase_if(areas, [](const auto& area) { return !area->format.Has(family::kPostal); });
  return areas;
}

std::vector<Drawn> Bars(std::initializer_list<Bar> bars) { return {bars.begin(), bars.end()}; }

TEST(DrawnPostalZones, ReadEachBarsStateFromWhereItsEndsLie) {
  const struct {
    const char* name;
    std::vector<Drawn> bars;
    PostalKind kind;
    std::vector<int> states;
  } kCases[] = {
      // A code turned by 180 degrees reads the same; this one's area is.
      {"full bars only", Bars({kFull, kFull, kFull, kFull, kFull, kFull}), PostalKind::FourState, {0, 0, 0, 0, 0, 0}},
      {"four states",
       Bars({kFull, kAscender, kDescender, kTracker, kFull, kTracker, kAscender}),
       PostalKind::FourState,
       {2, 3, 0, 3, 1, 2, 0}},
      // The full bars stand on the half bars' base line, which becomes the bottom.
      {"full and ascending bars",
       Bars({kFull, kAscender, kAscender, kFull, kAscender, kFull}),
       PostalKind::TwoState,
       {1, 0, 1, 0, 0, 1}},
      {"full and descending bars",
       Bars({kFull, kDescender, kDescender, kFull, kDescender, kFull}),
       PostalKind::TwoState,
       {1, 0, 0, 1, 0, 1}},
      {"bar widths 10, 10, 10, 10 and 14",
       {{kFull, 10}, {kAscender, 10}, {kTracker, 10}, {kFull, 10}, {kDescender, 14}},
       PostalKind::FourState,
       {1, 0, 3, 2, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CodeAreaList areas = LocateDrawnBars(c.bars);
    ASSERT_EQ(areas.size(), 1u);
    const QCR_CodeArea& area = *areas.front();
    EXPECT_EQ(area.postal.kind, c.kind);
    EXPECT_EQ(area.postal.barStates, c.states);
    EXPECT_EQ(area.postal.barOffsets.size(), 2 * c.bars.size());
  }
}

// Bars of two widths, 6 and 12, have no width in common; a bar among them more than 1.3 times as long as the
// tallest ends the search for the area, one 1.2 times as long joins it as a tracker.
TEST(DrawnPostalZones, RefuseUnevenBarsAndALongBarAmongThem) {
  EXPECT_TRUE(
      LocateDrawnBars({{kFull, 6}, {kAscender, 12}, {kTracker, 6}, {kFull, 12}, {kDescender, 6}, {kFull, 12}}).empty());
  const std::vector<Drawn> bars = Bars({kFull, kAscender, kTracker, kFull, kDescender, kFull});
  const auto withBar = [&](int top, int bottom) {
    return LocateDrawnBars(bars,
                           {QV_ContourLine({150, bottom}, {150, top}), QV_ContourLine({154, top}, {154, bottom})});
  };
  EXPECT_TRUE(withBar(80, 220).empty());
  const CodeAreaList areas = withBar(90, 210);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas.front()->postal.barStates, (std::vector<int>{0, 1, 0, 3, 3, 2, 0}));
}

// Two bars are four edges, too few for a postal area. An edge without its pair beyond the last bar leaves an odd
// number of edges, which cannot be counted out into bars.
TEST(DrawnPostalZones, RefuseFourEdgesAndAnOddCount) {
  EXPECT_TRUE(LocateDrawnBars(Bars({kFull, kAscender})).empty());
  const std::vector<Drawn> bars = Bars({kFull, kAscender, kTracker, kFull, kDescender, kFull});
  ASSERT_EQ(LocateDrawnBars(bars).size(), 1u);
  EXPECT_TRUE(LocateDrawnBars(bars, {QV_ContourLine({220, 200}, {220, 100})}).empty());
}

// Nine widths in ten must lie near the mean: eight bars of 8 and two of 12 are too uneven, nine of 8 and one of 12 are
// not. Near is within a fifth of the mean, that fifth included: bars of 8 and 12 in turn, about a mean of 10, all are.
TEST(DrawnPostalZones, NeedNineBarWidthsInTenNearTheMean) {
  for (const int wide : {1, 2}) {
    SCOPED_TRACE(testing::Message() << wide << " wide bars");
    std::vector<Drawn> bars(10, {kFull, 8});
    for (int i = 0; i < wide; ++i) bars[3 + 4 * i].width = 12;
    EXPECT_EQ(LocateDrawnBars(bars).size(), wide == 1 ? 1u : 0u);
  }
  EXPECT_EQ(LocateDrawnBars({{kFull, 8}, {kFull, 12}, {kFull, 8}, {kFull, 12}, {kFull, 8}, {kFull, 12}}).size(), 1u);
}

// A bar's end reaches that of the tallest bar within a twentieth of its length: 5 of 100 pixels short still does, 6 do
// not. The bar in the middle of seven differs only in its top end.
TEST(DrawnPostalZones, ABarEndReachesTheTallestBarsWithinATwentiethOfItsLength) {
  const std::vector<Drawn> bars = Bars({kFull, kAscender, kTracker, kFull, kDescender, kFull});
  for (const int top : {105, 106}) {
    SCOPED_TRACE(testing::Message() << "top at " << top);
    const CodeAreaList areas =
        LocateDrawnBars(bars, {QV_ContourLine({150, 200}, {150, top}), QV_ContourLine({154, top}, {154, 200})});
    ASSERT_EQ(areas.size(), 1u);
    const std::vector<int>& states = areas.front()->postal.barStates;
    ASSERT_EQ(states.size(), 7u);
    if (top == 105) {
      EXPECT_EQ(states[3], states[0]);
    } else {
      // Like the descender, whichever way round the area reads.
      EXPECT_NE(states[3], states[0]);
      EXPECT_TRUE(states[3] == states[1] || states[3] == states[5]) << states[1] << states[3] << states[5];
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr
