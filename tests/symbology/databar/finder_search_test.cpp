#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#include "quorvex/barcode_format.h"
#include "symbology/databar/databar_decoder_base.h"
#include "symbology/databar/fragment_decoders.h"
#include "symbology/oned/row_decoder.h"

namespace quorvex::qcr {
namespace {

constexpr int kSearchModule = 100;  // on the row's normalised scale

struct SearchedFinder {
  int value, firstRun, score;
  bool operator==(const SearchedFinder&) const = default;
};

// Searches a row whose first run is a bar; `widths` are the run widths on the row's scale.
std::optional<SearchedFinder> SearchFinderRow(uint64_t format, bool forward, const std::vector<int>& widths) {
  const auto decoder = CreateDataBarDecoder(format, nullptr);
  const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
  FragmentContext context{.pDecoder = decoder.get(), .runs = runs, .state = {.nFormat = format}};
  std::vector<int> units, stopUnits;
  const RunRange all{0, static_cast<int>(runs.size()) - 1};
  if (!GetDataBarFragmentDecoder(format)->DecodeFragment(context, all, units, stopUnits, forward, false)) {
    return std::nullopt;
  }
  const OnedUnit& unit = decoder->Unit(units.at(0));
  return SearchedFinder{unit.Best().m_nFinderValue, unit.m_nFirstRun, unit.m_nScore};
}

std::optional<SearchedFinder> SearchFinderModules(uint64_t format, bool forward, std::vector<int> modules) {
  for (int& width : modules) width *= kSearchModule;
  return SearchFinderRow(format, forward, modules);
}

std::vector<int> RunsOfOne(int count) { return std::vector<int>(count, 1); }

std::vector<int> JoinedRuns(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

TEST(DataBarFinderSearch, ExpandedRowsTakeTheFirstFinderFromAnyPlaceAllowed) {
  constexpr uint64_t kSingle = BF_GS1_DATABAR_EXPANDED, kStacked = BF_GS1_DATABAR_EXPANDED_STACKED;
  const std::vector<int> first = {1, 8, 4, 1, 1}, mirrored = {1, 1, 4, 8, 1};
  struct Case {
    uint64_t format;
    bool forward;
    std::vector<int> modules;
    std::optional<SearchedFinder> found;
  };
  const Case cases[] = {
      // The symbol's first finder earns a bonus, but only when searched forwards.
      {kStacked, true, JoinedRuns({{1}, first, {1}}), SearchedFinder{0, 1, 100}},
      {kStacked, false, JoinedRuns({{1}, first, {1}}), SearchedFinder{0, 1, 99}},
      // A row of a stacked symbol may start with a bar; a single row is searched forwards from a space only.
      {kStacked, true, JoinedRuns({mirrored, RunsOfOne(4)}), SearchedFinder{1, 0, 99}},
      {kSingle, true, JoinedRuns({mirrored, RunsOfOne(4)}), std::nullopt},
      // Between the outer finder places, windows 5 to 7 are passed over in a row of more than 13 runs.
      {kStacked, true, JoinedRuns({RunsOfOne(5), first, RunsOfOne(2)}), SearchedFinder{0, 5, 100}},
      {kStacked, true, JoinedRuns({RunsOfOne(7), first, {1}}), SearchedFinder{0, 7, 100}},
      {kStacked, true, JoinedRuns({RunsOfOne(5), first, RunsOfOne(7)}), std::nullopt},
      {kStacked, true, JoinedRuns({RunsOfOne(7), first, RunsOfOne(5)}), std::nullopt},
      {kStacked, true, JoinedRuns({RunsOfOne(3), first, RunsOfOne(9)}), SearchedFinder{0, 3, 100}},
      // The search ends after window 14, unless that one was passed over for its colour.
      {kSingle, true, JoinedRuns({RunsOfOne(15), first, {1}}), SearchedFinder{0, 15, 100}},
      {kStacked, true, JoinedRuns({RunsOfOne(15), first, {1}}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchFinderModules(c.format, c.forward, c.modules), c.found) << c.modules.size() << " runs";
  }
}

TEST(DataBarFinderSearch, OmnidirectionalRowsLookForTheLeftFinderAfterACharacter) {
  constexpr uint64_t kOmni = BF_GS1_DATABAR_OMNIDIRECTIONAL;
  const std::vector<int> finder = {3, 8, 2, 1, 1};
  struct Case {
    std::vector<int> modules;
    std::optional<SearchedFinder> found;
  };
  const Case cases[] = {
      {JoinedRuns({RunsOfOne(9), finder, RunsOfOne(3)}), SearchedFinder{0, 9, 99}},
      {JoinedRuns({RunsOfOne(7), finder, RunsOfOne(3)}), std::nullopt},  // closer to the row's start than a character
      {JoinedRuns({RunsOfOne(23), finder, RunsOfOne(3)}), SearchedFinder{0, 23, 99}},
      {JoinedRuns({RunsOfOne(25), finder, RunsOfOne(3)}), std::nullopt},  // beyond the place of the left finder
      // A finder read from its bar side ends the search, even with a good finder further on.
      {JoinedRuns({RunsOfOne(8), finder, RunsOfOne(2), finder, RunsOfOne(3)}), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchFinderModules(kOmni, true, c.modules), c.found) << c.modules.size() << " runs";

  // Finder 1 (3 5 5 1 1) read so that it fits the Expanded finder B (3 6 4 1 1) better than 90 is no finder here.
  for (const auto& [second, found] :
       {std::pair{580, std::optional<SearchedFinder>{{1, 9, 73}}}, std::pair{585, std::optional<SearchedFinder>{}}}) {
    std::vector<int> widths(9, kSearchModule);
    widths.insert(widths.end(), {300, second, 1000 - second, 100, 100, kSearchModule, kSearchModule, kSearchModule});
    EXPECT_EQ(SearchFinderRow(kOmni, true, widths), found) << second;
  }
}

// A window is a finder where 0.4 x its ratio score + 0.6 x its finder score exceeds 65: these two, which fit finders
// 2 and 1 at 56 and 57, do not.
TEST(DataBarFinderSearch, OmnidirectionalFindersNeedACombinedScoreAbove65) {
  for (const auto& [second, third] : {std::pair{200, 500}, {350, 350}}) {
    std::vector<int> widths(9, kSearchModule);
    widths.insert(widths.end(), {300, second, third, 100, 100, kSearchModule, kSearchModule, kSearchModule});
    EXPECT_EQ(SearchFinderRow(BF_GS1_DATABAR_OMNIDIRECTIONAL, true, widths), std::nullopt) << second << " " << third;
  }
}

// An Expanded finder needs a score above 50: 1 3 3 1 1 fits finders 8 and 9 at 49 only.
TEST(DataBarFinderSearch, ExpandedFindersNeedAScoreAbove50) {
  for (const bool forward : {true, false}) {
    EXPECT_EQ(SearchFinderModules(BF_GS1_DATABAR_EXPANDED_STACKED, forward, {1, 1, 1, 3, 3, 1, 1, 1, 1, 1}),
              std::nullopt)
        << forward;
  }
}

// The one finder of a stacked Omnidirectional row is sought in the middle half of its runs, counted half away from
// zero, and among the runs that end beyond the first quarter of the row and begin before its last quarter.
TEST(DataBarFinderSearch, AStackedRowsFinderIsSoughtInTheMiddleOfTheRow) {
  const struct {
    std::vector<int> widths;
    RunRange range;
  } kCases[] = {{std::vector(10, 1), {3, 6}},
                {{1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3}, {5, 8}},
                {{3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1}, {3, 6}},
                {{1, 1}, {}}};
  const QCRIFragmentDecoder& decoder = *GetDataBarFragmentDecoder(BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL);
  for (const auto& c : kCases) {
    const int total = std::accumulate(c.widths.begin(), c.widths.end(), 0);
    const std::vector<OnedRun> runs = BuildRunsFromWidths(c.widths, static_cast<float>(kRowScale) / total);
    const RunRange window{0, static_cast<int>(runs.size()) - 1};
    for (const bool forward : {true, false}) {
      EXPECT_EQ(decoder.GetGuardSearchRange(runs, window, forward, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, 4), c.range)
          << c.widths.size() << " " << c.widths[0];
    }
  }
  // A whole row's two finders are sought as other guards are, over its halves.
  const std::vector<OnedRun> runs = BuildRunsFromWidths(std::vector(12, 1), kRowScale / 12.0f);
  for (const uint64_t format :
       {BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_TRUNCATED}) {
    for (const bool forward : {true, false}) {
      EXPECT_EQ(decoder.GetGuardSearchRange(runs, {0, 11}, forward, format, 4),
                decoder.QCRIFragmentDecoder::GetGuardSearchRange(runs, {0, 11}, forward, format, 2))
          << format << " " << forward;
    }
  }
}

// A finder that the row engine reads in its place is the best of the twelve readings of the Expanded finders, from a
// score of 35: widths of 1.5 7 4 1 1 modules fit finder A at 34, 1 4 4 1 1 fit the mirrored E (value 8) at 36.
TEST(DataBarFinderSearch, AnExpandedFinderReadInItsPlaceNeedsAScoreOf35) {
  const auto decoder = CreateDataBarDecoder(BF_GS1_DATABAR_EXPANDED, nullptr);
  const struct {
    std::vector<int> widths;  // tenths of a module
    int value;                // -1: no candidate
    int score;
  } kCases[] = {{{15, 70, 40, 10, 10}, -1, 0}, {{10, 40, 40, 10, 10}, 8, 36}};
  for (const auto& c : kCases) {
    std::vector<int> widths = c.widths;
    const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
    FragmentContext context{.pDecoder = decoder.get(), .runs = runs, .state = {.nFormat = BF_GS1_DATABAR_EXPANDED}};
    CharacterReading reading;
    reading.unit.m_nDataBarValue = kExpandedFinder;
    const bool read =
        GetDataBarFragmentDecoder(BF_GS1_DATABAR_EXPANDED)->DecodeCharacter(context, {.widths = widths}, reading);
    EXPECT_EQ(read, c.value != -1) << c.widths[0] << " " << c.widths[1];
    if (read) {
      EXPECT_EQ(reading.unit.Best().m_nRow, c.value);
      EXPECT_EQ(reading.unit.Best().m_nFinderValue, c.value);
      EXPECT_EQ(reading.unit.m_nScore, c.score);
    }
  }
}

// Widths of 16 modules with an odd sum of 9 in the odd elements: each odd element one module wider is tried, and those
// that read as characters stay on the unit, best first. The unit's score is that of the reading made last.
TEST(DataBarFinderSearch, AnExpandedCharacterAModuleShortKeepsEachWideningThatReads) {
  const auto decoder = CreateDataBarDecoder(BF_GS1_DATABAR_EXPANDED, nullptr);
  std::vector<int> widths = {10, 10, 40, 20, 30, 20, 10, 20};
  const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
  FragmentContext context{.pDecoder = decoder.get(), .runs = runs, .state = {.nFormat = BF_GS1_DATABAR_EXPANDED}};
  CharacterReading reading;
  reading.unit.m_nDataBarValue = kLeftOfFinder;
  ASSERT_TRUE(
      GetDataBarFragmentDecoder(BF_GS1_DATABAR_EXPANDED)->DecodeCharacter(context, {.widths = widths}, reading));
  const OnedUnit& unit = reading.unit;
  EXPECT_EQ(std::tuple(unit.Candidate(0).m_nRow, unit.Candidate(0).m_nScore), std::tuple(713, 67));
  EXPECT_EQ(std::tuple(unit.Candidate(1).m_nRow, unit.Candidate(1).m_nScore), std::tuple(653, 61));
  EXPECT_EQ(unit.Candidate(2).m_nScore, 0);
  EXPECT_EQ(unit.m_nScore, 61);
}

}  // namespace
}  // namespace quorvex::qcr
