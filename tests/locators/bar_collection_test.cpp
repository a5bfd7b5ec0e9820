#include "locators/lines/bar_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorvex::qcr {
namespace {

struct Segment {
  int x0, y0, x1, y1;
};

// The lines of the group that were given after the seed, by their place in `others`, in ascending order.
std::vector<int> CollectedOthers(Segment seed, const std::vector<Segment>& others, bool drawnLines) {
  std::vector<QV_ContourLine> lines{QV_ContourLine({seed.x0, seed.y0}, {seed.x1, seed.y1})};
  for (const Segment& s : others) lines.emplace_back(QVPoint{s.x0, s.y0}, QVPoint{s.x1, s.y1});
  constexpr int kBlockSize = 4;
  const QVImgLineSet lineSet(400, 200, std::move(lines), kBlockSize);
  LineStates states(lineSet.GetLinesVec().size());
  const BarEdgeGroup group = FitQuadFromLines(lineSet, 0, 0, states, drawnLines);
  EXPECT_EQ(std::ranges::count(group.edges, 0, &ZoneMemberRecord::index), 1);
  std::vector<int> taken;
  for (const ZoneMemberRecord& edge : group.edges) {
    if (edge.index != 0) taken.push_back(edge.index - 1);
  }
  std::ranges::sort(taken);
  // The walk holds its lines only while it runs.
  EXPECT_EQ(std::ranges::count(states, line_state::kHeld), 0);
  return taken;
}

// A seed of 60 pixels searches 36 pixels beyond the last bar, doubled once when a search finds nothing new, and takes
// lines within 8 degrees of it or of the last bar; one of 15 pixels searches 9 pixels and allows 13 degrees.
TEST(BarCollection, WalksFromBarToBarWithinTheSeedsReachAndTolerances) {
  constexpr Segment kLongSeed{100, 40, 100, 100};
  constexpr Segment kShortSeed{100, 40, 100, 55};
  const struct {
    const char* name;
    Segment seed;
    std::vector<Segment> others;
    bool drawnLines;
    std::vector<int> taken;
  } kCases[] = {
      {"a lone seed", kLongSeed, {}, false, {}},
      {"within reach", kLongSeed, {{130, 40, 130, 100}}, false, {0}},
      {"within the doubled reach, which stays doubled",
       kLongSeed,
       {{160, 40, 160, 100}, {240, 40, 240, 100}},
       false,
       {0}},
      {"just within the doubled reach", kLongSeed, {{170, 40, 170, 100}}, false, {0}},
      {"too far even for the doubled reach", kLongSeed, {{175, 40, 175, 100}}, false, {}},
      {"10 degrees off a long seed", kLongSeed, {{120, 40, 131, 100}}, false, {}},
      {"9 degrees off a long seed", kLongSeed, {{120, 40, 129, 100}}, false, {}},
      // Above 60 pixels the tolerance stays at 8 degrees.
      {"8 degrees off a seed of 80", {100, 20, 100, 100}, {{120, 20, 131, 100}}, false, {0}},
      {"9 degrees off a seed of 80", {100, 20, 100, 100}, {{120, 20, 133, 100}}, false, {}},
      {"11 degrees off a short seed", kShortSeed, {{106, 40, 109, 55}}, false, {0}},
      {"the middle beside the swept seed", kLongSeed, {{120, 80, 120, 140}}, false, {}},
      // Each bar is 6 pixels shorter than the one before: within 12 % of the seed's length of it, and within 35 %
      // of the seed's length until the last.
      {"shortening bars",
       kLongSeed,
       {{115, 43, 115, 97}, {130, 46, 130, 94}, {145, 49, 145, 91}, {160, 52, 160, 88}},
       false,
       {0, 1, 2}},
      {"a bar 20 pixels shorter after the seed", kLongSeed, {{120, 50, 120, 90}}, false, {}},
      // Within a fifth of the seed's length a bar is taken whatever the length of the bar before it; from there on
      // only when it is within 12 % of the seed's length of that bar.
      {"a bar 11 pixels shorter after the seed", kLongSeed, {{120, 46, 120, 95}}, false, {0}},
      {"a bar 12 pixels shorter after the seed", kLongSeed, {{120, 46, 120, 94}}, false, {}},
      {"a bar 7 pixels shorter than the one before",
       kLongSeed,
       {{115, 43, 115, 97}, {130, 49, 130, 96}},
       false,
       {0, 1}},
      {"a bar 8 pixels shorter than the one before", kLongSeed, {{115, 43, 115, 97}, {130, 50, 130, 96}}, false, {0}},
      // A bar more than 14 degrees off the seed is not taken, even within the tolerance of the bar before it.
      {"14 degrees off a short seed", kShortSeed, {{104, 40, 106, 55}, {108, 40, 112, 56}}, false, {0, 1}},
      {"15 degrees off a short seed", kShortSeed, {{104, 40, 106, 55}, {108, 40, 112, 55}}, false, {0}},
      // A drawn bar beyond one and a half seed lengths waits until the group grows past it, here never.
      {"a distant drawn bar", kLongSeed, {{195, 40, 195, 100}}, true, {}},
      {"a drawn bar within one and a half seed lengths", kLongSeed, {{185, 40, 185, 100}}, true, {0}},
      // A drawn bar on the seed's base is taken while it is less than seven tenths of the seed shorter.
      {"a drawn bar 40 pixels shorter on the seed's base", kLongSeed, {{120, 40, 120, 60}}, true, {0}},
      {"a drawn bar 42 pixels shorter on the seed's base", kLongSeed, {{120, 40, 120, 58}}, true, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CollectedOthers(c.seed, c.others, c.drawnLines), c.taken);
  }
}

// Ten bars or more of like length whose middles lie on a line, within a tenth of the seed's length, give the walk an
// axis to follow, open the side that was done again and let the walk double its reach once more: far enough for a bar
// 100 pixels beyond the twelfth, and one 100 pixels before the seed. Middles that stray by 2 pixels of the 6 allowed
// score 67, too few; by 1 pixel, 83. Only the bars less than a tenth (6 pixels) off the median length count: with
// three of the twelve 7 pixels short, nine are left, too few for an axis; with two such, or three 4 pixels short,
// ten or more.
TEST(BarCollection, FollowsAnAxisThroughBarsInLine) {
  const struct {
    int stray;
    int shortBars;
    int shortBy;
    bool takesFarBars;
  } kCases[] = {{0, 0, 0, true}, {1, 0, 0, true}, {2, 0, 0, false}, {0, 2, 7, true}, {0, 3, 7, false}, {0, 3, 4, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "stray " << c.stray << ", " << c.shortBars << " bars " << c.shortBy << " short");
    std::vector<Segment> others;
    for (int i = 1; i < 12; ++i) {
      const int y = i % 2 == 0 ? 40 - c.stray : 40 + c.stray;
      const int cut = i <= c.shortBars ? c.shortBy : 0;
      others.push_back({160 + 10 * i, y + cut / 2, 160 + 10 * i, y + 60 - (cut + 1) / 2});
    }
    others.push_back({370, 40, 370, 100});
    others.push_back({60, 40, 60, 100});
    const std::vector<int> taken = CollectedOthers({160, 40 - c.stray, 160, 100 - c.stray}, others, false);
    EXPECT_EQ(std::ssize(taken), c.takesFarBars ? 13 : 11);
  }
}

// Once the walk follows an axis, it goes on from where the axis crosses a bar whose middle lies more than a fifth of
// the seed's length (12 pixels) off it, and from that bar's middle otherwise. Twelve bars in line give the axis; a bar
// 60 pixels on lies 11 or 13 pixels off it, and the last, 90 pixels beyond that, 5 pixels off to the other side: within
// the half width of 15 about the axis, not about a middle 11 pixels away.
TEST(BarCollection, FollowsTheAxisFromWhereItCrossesABarFarFromIt) {
  const struct {
    int offAxis;
    bool takesLast;
  } kCases[] = {{11, false}, {13, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offAxis << " pixels off the axis");
    std::vector<Segment> others;
    for (int i = 1; i < 12; ++i) others.push_back({20 + 10 * i, 40, 20 + 10 * i, 100});
    others.push_back({190, 40 + c.offAxis, 190, 100 + c.offAxis});
    others.push_back({280, 35, 280, 95});
    const std::vector<int> taken = CollectedOthers({20, 40, 20, 100}, others, false);
    EXPECT_EQ(std::ssize(taken), c.takesLast ? 13 : 12);
  }
}

// The cells beyond a bar are read nearest the bar first, by their distance from it. This seed of 43 pixels runs down
// one column of 16-pixel cells. The nearer bar, 34 pixels long, is more than a fifth shorter than the seed and is
// taken only for its likeness to the outermost bar, which it gains once the 37-pixel bar beyond it is taken in a cell
// of that column. Read by their reach along the walk instead, the nearer bar's last cell comes before that.
TEST(BarCollection, ReadsTheCellsBeyondABarByTheirDistanceFromIt) {
  EXPECT_EQ(CollectedOthers({195, 79, 205, 121}, {{197, 78, 208, 110}, {207, 79, 217, 115}}, false),
            (std::vector<int>{0, 1}));
}

// The bar of median length is the one halfway down the group sorted longest first: of twelve bars, the seventh.
TEST(BarCollection, TakesTheMedianBarHalfwayDownTheLengths) {
  // Six bars on one side of the seed and five on the other, ten pixels apart, with their middles on one row.
  constexpr int kLengths[] = {54, 61, 56, 63, 58, 65, 55, 62, 57, 64, 59};
  std::vector<QV_ContourLine> lines{QV_ContourLine({200, 40}, {200, 100})};
  for (int i = 0; i < std::ssize(kLengths); ++i) {
    const int x = i < 6 ? 210 + 10 * i : 190 - 10 * (i - 6);
    lines.emplace_back(QVPoint{x, 70 - kLengths[i] / 2}, QVPoint{x, 70 - kLengths[i] / 2 + kLengths[i]});
  }
  const QVImgLineSet lineSet(400, 200, std::move(lines), 4);
  LineStates states(lineSet.GetLinesVec().size());
  const BarEdgeGroup group = FitQuadFromLines(lineSet, 0, 0, states);
  ASSERT_EQ(group.edges.size(), 12u);
  // 65, 64, 63, 62, 61, the seed's 60, then 59.
  EXPECT_EQ(group.typicalLine, 11);
}

// An axis is followed only when its score is above 70. Twenty bars of 60 pixels, three pixels apart from the seed at
// one end, are all taken in the first round; the fit through their middles runs along the row of the fourteen in line,
// as the six others stray in pairs placed evenly about the middle. Six pixels from that row score 0, so the fit scores
// 70 when those pairs stray by 7 and 14 pixels, too little, and more when they stray by 5 and 10. Only the followed
// axis reaches the bar 100 pixels beyond the last.
TEST(BarCollection, FollowsNoAxisThatScoresExactly70) {
  for (const int stray : {5, 7}) {
    SCOPED_TRACE(testing::Message() << "stray " << stray);
    std::vector<Segment> others;
    for (int x = 176; x <= 230; x += 3) {
      const int shift = x == 197 || x == 206 || x == 191 || x == 212 ? stray : x == 185 || x == 218 ? -2 * stray : 0;
      others.push_back({x, 40 + shift, x, 100 + shift});
    }
    others.push_back({330, 40, 330, 100});
    EXPECT_EQ(std::ssize(CollectedOthers({173, 40, 173, 100}, others, false)), stray == 7 ? 19 : 20);
  }
}

TEST(BarCollection, TakesNothingFromASeedShorterThanTen) {
  std::vector<QV_ContourLine> lines{QV_ContourLine({100, 40}, {100, 49}), QV_ContourLine({103, 40}, {103, 49})};
  const QVImgLineSet lineSet(400, 200, std::move(lines), 4);
  LineStates states(2);
  EXPECT_TRUE(FitQuadFromLines(lineSet, 0, 0, states).edges.empty());
}

}  // namespace
}  // namespace quorvex::qcr
