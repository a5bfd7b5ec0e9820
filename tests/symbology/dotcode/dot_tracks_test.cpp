#include <gtest/gtest.h>

#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

constexpr int kTolerance = 100;
const DotTrack kFiller = {{0, -1}};

// Tracks of one dot each: (line, position) in order of position.
DotTracks TracksOf(std::vector<std::pair<int, int>> dots) {
  DotTracks tracks;
  for (const auto& [line, position] : dots) tracks.push_back({{line, position}});
  return tracks;
}

TEST(DotTracks, FillsTheTracksMissingBetweenNeighbours) {
  struct Case {
    const char* name;
    DotTracks tracks;
    std::vector<int> fillersBefore;  // how many fillers end up before each original track
    bool fits;
  };
  const Case kCases[] = {
      {"neighbours", TracksOf({{0, 1000}, {1, 1100}}), {0, 0}, true},
      {"same parity, close", TracksOf({{4, 1000}, {6, 1100}}), {0, 1}, true},
      {"2.3 spacings", TracksOf({{0, 1000}, {1, 1230}}), {0, 0}, true},
      {"2.45 spacings", TracksOf({{0, 1000}, {1, 1245}}), {0, 2}, true},
      // Two fillers would leave 0.6 spacings over: in single precision a little less, enough for them to fit.
      {"2.4 spacings", TracksOf({{0, 1000}, {1, 1240}}), {0, 2}, true},
      {"3.5 spacings", TracksOf({{0, 1000}, {1, 1350}}), {0, 2}, true},
      {"5 spacings", TracksOf({{0, 1000}, {1, 1500}}), {}, false},
      // 1.7 spacings are no neighbours, yet too few for a filler, and leave the average spacing as it was: the next
      // gap of 3 spacings takes two fillers.
      {"1.7 spacings, then 3", TracksOf({{0, 1000}, {1, 1170}, {0, 1470}}), {0, 0, 2}, true},
  };
  for (const auto& [name, original, fillersBefore, fits] : kCases) {
    DotTracks tracks = original;
    ASSERT_EQ(FillTrackGaps(tracks, kTolerance, 2), fits) << name;
    if (!fits) continue;
    DotTracks expected;
    for (size_t i = 0; i < original.size(); ++i) {
      expected.insert(expected.end(), fillersBefore[i], kFiller);
      expected.push_back(original[i]);
    }
    EXPECT_EQ(tracks, expected) << name;
  }
}

TEST(DotTracks, RefusesMoreCellsThanASymbolHas) {
  // 33 neighbouring tracks, the last two on lines of the same parity: one filler makes 34.
  std::vector<std::pair<int, int>> dots;
  for (int i = 0; i < 33; ++i) dots.emplace_back(i == 32 ? 1 : i % 2, 100 * i);
  for (const auto& [lines, fits] : {std::pair{100, true}, {101, false}}) {
    DotTracks tracks = TracksOf(dots);
    EXPECT_EQ(FillTrackGaps(tracks, kTolerance, lines), fits) << lines;
    if (fits) {
      EXPECT_EQ(tracks.size(), 34u);
    }
  }
}

TEST(DotTracks, ChainsDotsOnLinesOfTheLatticeParity) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> lists;
    std::optional<DotTracks> expected;
  };
  const Case kCases[] = {
      // Next to the track on the line before, to its left: joins the track two lines back.
      {"two lines back", {{1000}, {1100}, {1020}}, DotTracks{{{0, 1000}, {2, 1020}}, {{1, 1100}}}},
      {"new track between", {{1000, 1200}, {1100}}, DotTracks{{{0, 1000}}, {{1, 1100}}, {{0, 1200}}}},
      {"far dot on the second line", {{1000}, {5000}}, DotTracks{{{0, 1000}}, {{1, 5000}}}},
      {"a line without dots between", {{1000}, {}, {1000}}, std::nullopt},
  };
  for (const auto& [name, lists, expected] : kCases) EXPECT_EQ(ChainDotTracks(lists, kTolerance), expected) << name;
}

}  // namespace
}  // namespace quorvex::qcr
