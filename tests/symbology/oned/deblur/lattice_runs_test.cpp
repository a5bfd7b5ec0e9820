#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/symbols.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/lattice/lattice_search.h"

namespace quorvex::qcr {
namespace {

constexpr int kPitch = 4;

// One element of a hand-made grid: its colour, its length in modules, the level of its plateau and whether its
// extreme is placed on the grid.
struct GridRun {
  int colour;
  int modules;
  int level;
  bool peak = true;
};

// A grid of EAN-13 (or `format`) modules laid over a stepped profile: every element is a plateau of its level with its
// peak on its middle module; the modules after the last run are one light run without peaks.
class LatticeGrid {
 public:
  explicit LatticeGrid(const std::vector<GridRun>& runs, BarcodeFormat format = BF_EAN_13) : segment_(0, 0) {
    segment_.format = format;
    const int modules = EanModuleCount(format);
    QVMatrix image(1, modules * kPitch, 255);
    grid_.assign(modules, LatticeModule{});
    int m = 0;
    int element = 0;
    for (const GridRun& run : runs) {
      for (int k = 0; k < run.modules; ++k, ++m) {
        for (int x = m * kPitch; x < (m + 1) * kPitch; ++x) image.at(x, 0) = static_cast<std::uint8_t>(255 - run.level);
        grid_[m].colour = run.colour;
        if (k != run.modules / 2 || !run.peak) continue;
        grid_[m].flags = module_flag::kAssigned;
        grid_[m].peakPosition = m * kPitch + kPitch / 2;
        grid_[m].elementIndex = element;
      }
      if (run.peak) ++element;
    }
    for (int i = 0; i < modules; ++i) {
      grid_[i].firstPixel = i * kPitch;
      grid_[i].lastPixel = i * kPitch + kPitch - 1;
      if (i >= m) grid_[i].colour = 0;
    }
    deblurring_ = std::make_unique<OneD_Debluring>(image);
    deblurring_->ComputeProjection();
    search_ = std::make_unique<LatticeSearchRun>(*deblurring_, grid_, work_, lattice_, segment_);
    search_->SetMeanPitch(kPitch);
    search_->WorkMap().assign(modules, -1);
  }

  LatticeSearchRun& Search() { return *search_; }
  // Runs the gap completion with these fill levels.
  void CompleteGaps(float darkFill = 150, float lightFill = 80) {
    search_->SetFillLevels(darkFill, lightFill);
    search_->CompleteLatticeGaps();
  }
  // The colours of the modules from `first` on, each with the flags word `flags` unless that is -1.
  void ExpectColours(int first, std::span<const int> colours, int flags = -1) const {
    for (size_t k = 0; k < colours.size(); ++k) {
      const LatticeModule& module = grid_[first + k];
      SCOPED_TRACE(first + static_cast<int>(k));
      EXPECT_EQ(module.colour, colours[k]);
      if (flags != -1) {
        EXPECT_EQ(module.flags, flags);
      }
    }
  }
  // Gives the extreme on each of these modules the work record that holds it.
  void MapWork(std::initializer_list<std::pair<int, int>> moduleRecords) {
    for (const auto& [m, record] : moduleRecords) {
      EXPECT_TRUE(grid_[m].IsAssigned()) << m;
      search_->WorkMap()[m] = record;
    }
  }
  // Work records laid end to end from sample `start`, each ending at the next of `ends`.
  void SetWork(int start, std::initializer_list<int> ends) {
    work_.clear();
    for (int end : ends) {
      OnedDeblurBar& record = work_.emplace_back();
      record.startPixel = start;
      record.endPixel = end;
      start = end + 1;
    }
  }
  OneD_Debluring& Deblurring() { return *deblurring_; }
  LatticeModule& Module(int m) { return grid_[m]; }
  std::vector<OnedDeblurBar>& Work() { return work_; }
  std::vector<OnedDeblurBar>& Lattice() { return lattice_; }
  LatticeSegment& Segment() { return segment_; }
  // The module that carries the peak of element e.
  int PeakModule(int e) const {
    for (int m = 0; m < static_cast<int>(grid_.size()); ++m)
      if (grid_[m].elementIndex == e) return m;
    return -1;
  }

 private:
  std::unique_ptr<OneD_Debluring> deblurring_;
  ModuleGrid grid_;
  std::vector<OnedDeblurBar> work_;
  std::vector<OnedDeblurBar> lattice_;
  LatticeSegment segment_;
  std::unique_ptr<LatticeSearchRun> search_;
};

TEST(LatticeRuns, AreaClassifierAnswersNothingForAnElementWhoseAreaCannotBeMeasured) {
  // One-module bars stand at 150 and two-module bars at 200 above spaces at 50. Element 6, a one-module bar, has a
  // space at 130 on its right: beyond its measuring level (150 less 60), so its own area cannot be measured.
  const std::vector<GridRun> runs{{0, 2, 50, false}, {1, 1, 150}, {0, 1, 50},  {1, 2, 200}, {0, 1, 50},
                                  {1, 1, 150},       {0, 1, 50},  {1, 1, 150}, {0, 1, 130}, {1, 2, 200},
                                  {0, 1, 50},        {1, 1, 150}, {0, 1, 50},  {1, 2, 200}, {0, 2, 50}};
  LatticeGrid grid(runs);
  const RunClass measured = grid.Search().ClassifyRunByArea(grid.PeakModule(4), 1, 2, false);
  EXPECT_EQ(measured.group, 1);
  EXPECT_TRUE(measured.likeA);
  const RunClass unmeasured = grid.Search().ClassifyRunByArea(grid.PeakModule(6), 1, 2, false);
  EXPECT_EQ(unmeasured.group, 0);
  EXPECT_FALSE(unmeasured.likeA);
  EXPECT_FALSE(unmeasured.likeB);
}

// Eleven bars between one-module spaces at 50: one-module bars at 150, two of them `wideModules` long at
// `wideLevel`, and the sixth (element 10), one module at `level`, the one classified.
std::vector<GridRun> BarsAround(int level, int wideModules, int wideLevel) {
  std::vector<GridRun> runs{{0, 2, 50, false}};
  const std::vector<int> lengths = {1, 1, wideModules, 1, 1, 1, 1, 1, wideModules, 1, 1};
  for (size_t k = 0; k < lengths.size(); ++k) {
    const int modules = lengths[k];
    runs.push_back({1, modules, k == 5 ? level : (modules > 1 ? wideLevel : 150)});
    runs.push_back({0, k + 1 < lengths.size() ? 1 : 2, 50});
  }
  return runs;
}

// The level classifier for one- against two-module bars: a class once the groups are more than 10 levels apart, a
// flag once they are more than 25 apart; when no two-module bar is near, a second, wider try takes runs of two or
// more with its own limits (a like-narrow flag only within 15 levels of the narrow median, like-wide above 0.6).
TEST(LatticeRuns, LevelClassifierOfOneModuleBars) {
  struct Case {
    const char* name;
    int level;
    int wideModules;
    int wideLevel;
    int group;
    bool likeA;
    bool likeB;
  };
  const std::vector<Case> cases = {
      {"at the narrow median", 150, 2, 200, 1, true, false},
      {"near the wide median", 190, 2, 200, 2, false, true},
      {"between, first try", 166, 2, 200, 1, true, false},
      {"groups 20 apart", 150, 2, 170, 1, false, false},
      {"groups 8 apart", 150, 2, 158, 0, false, false},
      {"second try, near the narrow median", 160, 3, 200, 1, true, false},
      {"second try, 18 from the narrow median", 168, 3, 200, 1, false, false},
      {"second try, 0.64 of the way", 182, 3, 200, 2, false, true},
      {"no wider bars", 150, 1, 150, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid(BarsAround(c.level, c.wideModules, c.wideLevel));
    const int i = grid.PeakModule(10);
    ASSERT_GE(i, 0);
    const RunClass out = grid.Search().ClassifyRunByLevel(i, 1, 2);
    EXPECT_EQ(out.group, c.group);
    EXPECT_EQ(out.likeA, c.likeA);
    EXPECT_EQ(out.likeB, c.likeB);
    EXPECT_FALSE(out.beyondProjection);
  }
  LatticeGrid beyond(BarsAround(150, 2, 200));
  const int i = beyond.PeakModule(10);
  beyond.Module(i).lastPixel = 95 * kPitch;
  const RunClass out = beyond.Search().ClassifyRunByLevel(i, 1, 2);
  EXPECT_TRUE(out.beyondProjection);
  EXPECT_EQ(out.group, 0);
  EXPECT_FALSE(out.likeA || out.likeB);
}

// With strong guards the area classifier goes first. Beside three-module bars only, its one-against-two call finds
// no wide group and its call against three or more answers only like-narrow, which does not count, so the level
// classifier decides: at 168 neither of its second-try flags, at 150 narrow, at 182 wide.
TEST(LatticeRuns, ModuleRunClassifiersTakeTurnsUntilOneFlags) {
  struct Case {
    int level;
    bool likeA;
    bool likeB;
  };
  for (const Case& c : {Case{168, false, false}, Case{150, true, false}, Case{182, false, true}}) {
    SCOPED_TRACE(c.level);
    LatticeGrid grid(BarsAround(c.level, 3, 200));
    const int i = grid.PeakModule(10);
    ASSERT_EQ(grid.Search().ClassifyRunByArea(i, 1, 2, false).group, 0);
    ASSERT_TRUE(grid.Search().ClassifyRunByArea(i, 1, 3, true).likeA);
    grid.Deblurring().m_strongGuards = true;
    const RunClass out = grid.Search().ClassifyModuleRun(i);
    EXPECT_EQ(out.likeA, c.likeA);
    EXPECT_EQ(out.likeB, c.likeB);
  }
  // Beside two-module bars the area calls a bar at 190 narrow and the level wide: the first to flag decides.
  for (const bool strong : {true, false}) {
    SCOPED_TRACE(strong);
    LatticeGrid grid(BarsAround(190, 2, 200));
    grid.Deblurring().m_strongGuards = strong;
    const RunClass out = grid.Search().ClassifyModuleRun(grid.PeakModule(10));
    EXPECT_EQ(out.likeA, strong);
    EXPECT_EQ(out.likeB, !strong);
  }
  // Without strong guards, a module beyond the projection ends the classification with that flag alone.
  LatticeGrid beyond(BarsAround(190, 2, 200));
  const int i = beyond.PeakModule(10);
  beyond.Module(i).lastPixel = 95 * kPitch;
  const RunClass out = beyond.Search().ClassifyModuleRun(i);
  EXPECT_TRUE(out.beyondProjection);
  EXPECT_FALSE(out.likeA || out.likeB);
}

TEST(LatticeRuns, RunsStopAtUnknownModulesAndMovedContentLeavesAnEmptyModule) {
  // Modules 4-5 are a two-module bar with its peak on module 5, between one-module spaces on modules 3 and 6.
  const std::vector<GridRun> runs{{0, 2, 50, false}, {1, 1, 150}, {0, 1, 50},  {1, 2, 200}, {0, 1, 50},
                                  {1, 1, 150},       {0, 1, 50},  {1, 1, 150}, {0, 2, 50}};
  LatticeGrid grid(runs);
  std::array<int, 2> peaks{};
  std::array<int, 2> bounds{};
  EXPECT_EQ(grid.Search().ModuleRun(4, &peaks, &bounds), 2);
  EXPECT_EQ(bounds, (std::array<int, 2>{4, 5}));
  EXPECT_EQ(peaks, (std::array<int, 2>{3, 6}));

  grid.Module(3).colour = -1;
  bounds = {-5, -5};
  EXPECT_EQ(grid.Search().ModuleRun(4, nullptr, &bounds), -1);
  EXPECT_EQ(bounds, (std::array<int, 2>{-5, -5}));
  grid.Module(3).colour = 0;

  // A confirmed peak moved to the other module of its run: the source is emptied and, being free, takes the space
  // colour as a filled module.
  grid.Module(5).flags = module_flag::kAssigned | module_flag::kConfirmed;
  grid.Search().WorkMap()[5] = 7;
  const int peak = grid.Module(5).peakPosition;
  grid.Search().MoveModuleContent(5, 4);
  EXPECT_EQ(grid.Module(4).colour, 1);
  EXPECT_EQ(grid.Module(4).peakPosition, peak);
  EXPECT_TRUE(grid.Module(4).hold);
  EXPECT_EQ(grid.Search().WorkMap()[4], 7);
  EXPECT_EQ(grid.Search().WorkMap()[5], -1);
  EXPECT_EQ(grid.Module(5).elementIndex, -1);
  EXPECT_EQ(grid.Module(5).peakPosition, 0);
  EXPECT_EQ(grid.Module(5).colour, 0);
  EXPECT_EQ(grid.Module(5).flags, module_flag::kFilled);
  EXPECT_EQ(grid.Module(3).colour, 0);  // an assigned neighbour keeps its own content
  EXPECT_EQ(grid.Module(3).flags, module_flag::kAssigned);
}

TEST(LatticeRuns, ARunOfMoreThanOneModuleNeedsAPeakOfItsColour) {
  const std::vector<GridRun> runs{{0, 2, 50, false}, {1, 1, 150}, {0, 1, 50},  {1, 2, 200}, {0, 1, 50},
                                  {1, 1, 150},       {0, 1, 50},  {1, 1, 150}, {0, 2, 50}};
  LatticeGrid grid(runs);
  std::vector<OnedDeblurBar> out;
  EXPECT_EQ(grid.Search().BuildElementFromRun(out, 4, 5), 100);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].assignedCount, 2);
  EXPECT_EQ(out[0].elementIndex, 5);
  EXPECT_DOUBLE_EQ(out[0].startPos, 4 * kPitch);
  EXPECT_DOUBLE_EQ(out[0].endPos, 6 * kPitch - 1);

  grid.Module(5).elementIndex = 3;  // the peak of a space
  EXPECT_EQ(grid.Search().BuildElementFromRun(out, 4, 5), 0);

  grid.Module(5).flags = 0;
  grid.Module(5).peakPosition = 0;
  grid.Module(5).elementIndex = -1;
  EXPECT_EQ(grid.Search().BuildElementFromRun(out, 4, 5), 0);
  grid.Module(3).flags = 0;
  grid.Module(3).peakPosition = 0;
  EXPECT_EQ(grid.Search().BuildElementFromRun(out, 3, 3), 100);  // one module may go without
}

// A run of three or more modules whose peak lies near one end is plausible only when the profile stays within 3.5
// levels of the peak until a sample inside the margin: (ratio + 1) x 0.1 of the span, 0.3 for a dark ratio of 2.
TEST(LatticeRuns, ALongRunWithItsPeakAtAnEndNeedsAFlatProfileTowardsItsMiddle) {
  for (const auto& [secondLevel, plausible] : {std::pair{197, true}, std::pair{196, false}}) {
    const std::vector<GridRun> runs{
        {0, 2, 50, false}, {1, 1, 200}, {1, 1, secondLevel, false}, {1, 1, 180, false}, {0, 2, 50, false}};
    LatticeGrid grid(runs);
    grid.Search().SetRatios(2.0f, 0.0f);
    grid.Module(2).peakPosition = 2 * kPitch;  // the run's first sample; the margin is reached in the second module
    std::vector<OnedDeblurBar> out;
    EXPECT_EQ(grid.Search().BuildElementFromRun(out, 2, 4), plausible ? 100 : 0) << secondLevel;
  }
}

// Elements are built run by run from a grid of the printed EAN-13 modules; a module against the layout's fixed
// colour makes the grid inconsistent though every run stays plausible.
TEST(LatticeRuns, ElementsFromAGridAgainstTheLayoutAreInconsistent) {
  const std::vector<int> widths = test::RunWidths(test::EncodeModules({BARCODE_EANX, "501234567890"}));
  std::vector<GridRun> runs;
  for (size_t k = 0; k < widths.size(); ++k) {
    const int colour = k % 2 == 0 ? 1 : 0;
    runs.push_back({colour, widths[k], colour == 1 ? 200 : 50});
  }
  LatticeGrid grid(runs);
  EXPECT_FALSE(grid.Search().BuildElementsFromModules());
  EXPECT_EQ(grid.Deblurring().m_bars.size(), widths.size());
  // The first guard bar taken for paper, without its peak: one space of two modules, which the layout forbids.
  grid.Module(0).colour = 0;
  grid.Module(0).flags = 0;
  grid.Module(0).peakPosition = 0;
  grid.Module(0).elementIndex = -1;
  EXPECT_TRUE(grid.Search().BuildElementsFromModules());
  EXPECT_EQ(grid.Deblurring().m_bars.size(), widths.size() - 1);
}

// A run whose peaks differ widely in level is plausible only when all but one of them lie within 5 grey levels of a
// neighbouring element's peak; exactly 5 still counts as near.
TEST(LatticeRuns, ARunWithUnevenPeaksNeedsThemNearTheirNeighbours) {
  for (const auto& [neighbourModule, plausible] : {std::pair{4, true}, std::pair{5, false}}) {
    const std::vector<GridRun> runs{{0, 2, 50, false}, {1, 1, 100}, {1, 1, 130}, {0, 1, 105}, {0, 1, 106}};
    LatticeGrid grid(runs);
    grid.Module(2).elementIndex = 1;  // level 100, beside elements 0 and 2
    grid.Module(3).elementIndex = 2;  // level 130, beside elements 1 and 3
    grid.Lattice().assign(4, OnedDeblurBar{});
    for (OnedDeblurBar& bar : grid.Lattice()) bar.peakPosition = kPitch / 2;  // level 50
    grid.Lattice()[0].peakPosition = neighbourModule * kPitch + kPitch / 2;
    std::vector<OnedDeblurBar> out;
    EXPECT_EQ(grid.Search().BuildElementFromRun(out, 2, 3), plausible ? 100 : 0)
        << "neighbour on module " << neighbourModule;
  }
}

TEST(LatticeRuns, AWideRunDoesNotGrowIntoANeighbourFoundWideItself) {
  // Bars of one, two and three modules stand at 120, 160 and 200, spaces at 100, 60 and 20. The grid gives the
  // three-module space T (modules 22 to 24) its first module to the bar before it, and the three-module bar X after
  // it (modules 25 to 27) has a provisional first module. T reads wide and would take that module, but X reads wide
  // as well.
  const std::vector<GridRun> runs{{0, 3, 20, false}, {1, 2, 160}, {0, 2, 60},  {1, 3, 200}, {0, 3, 20},
                                  {1, 2, 160},       {0, 2, 60},  {1, 3, 200}, {0, 1, 100}, {1, 1, 120},
                                  {0, 3, 20},        {1, 3, 200}, {0, 2, 60},  {1, 2, 160}, {0, 3, 20},
                                  {1, 3, 200},       {0, 2, 60},  {1, 2, 160}, {0, 1, 100}, {1, 1, 120}};
  LatticeGrid grid(runs);
  ASSERT_EQ(grid.PeakModule(9), 23);
  ASSERT_EQ(grid.PeakModule(10), 26);
  grid.Module(22).colour = 1;
  grid.Module(25).flags = module_flag::kCompleted;
  grid.Search().RefineLatticeRuns();
  EXPECT_EQ(grid.Module(25).colour, 1);
  EXPECT_EQ(grid.Search().ModuleRun(26), 3);
}

// The grid of the test above: bars of one, two and three modules at 120, 160 and 200, spaces at 100, 60 and 20.
std::vector<GridRun> ThreeWidthRuns() {
  return {{0, 3, 20, false}, {1, 2, 160}, {0, 2, 60},  {1, 3, 200}, {0, 3, 20},  {1, 2, 160}, {0, 2, 60},
          {1, 3, 200},       {0, 1, 100}, {1, 1, 120}, {0, 3, 20},  {1, 3, 200}, {0, 2, 60},  {1, 2, 160},
          {0, 3, 20},        {1, 3, 200}, {0, 2, 60},  {1, 2, 160}, {0, 1, 100}, {1, 1, 120}};
}

TEST(LatticeRuns, ABarFoundWideByLevelAndAreaTakesTheProvisionalEndOfTheNextSpace) {
  // The three-module bar on modules 35 to 37 (peak 36) lost module 37 to the space after it, provisionally.
  struct Case {
    const char* name;
    bool unknownBefore;      // the module before the bar has no colour
    bool provisionalBeyond;  // module 38 is provisional as well
    bool provisionalBefore;  // module 34, the last of the space before the bar, is provisional too
  };
  const Case kCases[] = {{"plain", false, false, false},
                         {"beside a module of unknown colour", true, false, false},
                         {"clearing the provisional module beyond", false, true, false},
                         {"provisional on both sides: the side whose level is nearer the bar's", false, false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid(ThreeWidthRuns());
    ASSERT_EQ(grid.PeakModule(14), 36);
    ASSERT_EQ(grid.PeakModule(15), 39);
    grid.Module(37).colour = 0;
    grid.Module(37).flags = module_flag::kGapFilled;
    if (c.unknownBefore) grid.Module(34).colour = -1;
    if (c.provisionalBeyond) grid.Module(38).flags = module_flag::kGapFilled;
    if (c.provisionalBefore) grid.Module(34).flags = module_flag::kGapFilled;
    // Work records for the extremes on modules 36 and 39, so that the gap completion which follows a clearing can
    // place the gap it leaves: module 38 is cleared and then given the bar's colour again, provisionally.
    grid.Work().resize(16);
    grid.Search().WorkMap()[36] = 14;
    grid.Search().WorkMap()[39] = 15;
    EXPECT_TRUE(grid.Search().RefineLatticeRuns());
    EXPECT_EQ(grid.Module(37).colour, 1);
    EXPECT_EQ(grid.Module(37).flags & ~module_flag::kGapFilled, module_flag::kShifted);
    EXPECT_EQ(grid.Module(38).colour, c.provisionalBeyond ? 1 : 0);
    EXPECT_EQ(grid.Module(38).hold, !c.provisionalBeyond);
    EXPECT_EQ(grid.Module(39).colour, 0);
    EXPECT_EQ(grid.Module(34).colour, c.unknownBefore ? -1 : 0);
  }
}

TEST(LatticeRuns, AWideTwoModuleRunTakesAModuleFromTheNarrowThreeModuleRunBesideIt) {
  // A confirmed two-module bar at 200 on modules 30-31 and after it a space of three modules whose first module,
  // once split off, is as dark as the bar and whose other two stand at the two-module space level.
  std::vector<GridRun> runs = ThreeWidthRuns();
  runs[13] = {1, 2, 200};
  runs[14] = {0, 1, 200, false};
  runs.insert(runs.begin() + 15, GridRun{0, 2, 60});
  LatticeGrid grid(runs);
  ASSERT_EQ(grid.PeakModule(12), 31);
  ASSERT_EQ(grid.PeakModule(13), 34);
  grid.Module(31).flags |= module_flag::kConfirmed;
  grid.Module(32).flags = module_flag::kSplit;
  EXPECT_TRUE(grid.Search().RefineLatticeRuns());
  EXPECT_EQ(grid.Module(32).colour, 1);
  EXPECT_EQ(grid.Module(32).flags, module_flag::kShifted);
  EXPECT_EQ(grid.Search().ModuleRun(31), 3);
  EXPECT_EQ(grid.Search().ModuleRun(34), 2);
}

TEST(LatticeRuns, ARunThatTheLevelCallsNarrowAndTheAreaWideKeepsItsModules) {
  // The three-module bar on modules 7 to 9 stands at the two-module bar level over its whole width.
  std::vector<GridRun> runs = ThreeWidthRuns();
  runs[3] = {1, 3, 160};
  LatticeGrid grid(runs);
  ASSERT_EQ(grid.PeakModule(2), 8);
  const RunClass byLevel = grid.Search().ClassifyRunByLevel(8, 2, 3);
  const RunClass byArea = grid.Search().ClassifyRunByArea(8, 2, 3, false);
  ASSERT_TRUE(byLevel.likeA);
  ASSERT_TRUE(byArea.likeB);
  grid.Search().RefineLatticeRuns();
  EXPECT_EQ(grid.Search().ModuleRun(8), 3);
}

TEST(LatticeRuns, AGapBetweenAnchorsThreeModulesApartIsPlacedFromTheAnchorsWhenNoEdgePlacesIt) {
  // A bar anchor at module 4 and a space anchor at module 7, one work record each and so no edge inside the gap.
  // Module 5 already took the bar's colour from the layout pass and module 6, between the fill levels, has none.
  const std::vector<GridRun> runs{{1, 1, 200, false}, {0, 1, 20, false}, {1, 1, 200, false},
                                  {0, 1, 20, false},  {1, 1, 200},       {1, 1, 200, false},
                                  {0, 1, 100, false}, {0, 1, 20},        {0, 2, 20, false}};
  LatticeGrid grid(runs);
  ASSERT_EQ(grid.PeakModule(0), 4);
  ASSERT_EQ(grid.PeakModule(1), 7);
  grid.Module(5).flags = module_flag::kFixed;
  grid.Module(6).colour = -1;
  grid.Work().resize(2);
  grid.Work()[0].startPixel = 16;
  grid.Work()[0].endPixel = 21;
  grid.Work()[1].startPixel = 22;
  grid.Work()[1].endPixel = 31;
  grid.Search().WorkMap()[4] = 0;
  grid.Search().WorkMap()[7] = 1;
  grid.Search().SetFillLevels(150, 80);
  grid.Search().CompleteLatticeGaps();
  EXPECT_EQ(grid.Module(5).colour, 0);
  EXPECT_EQ(grid.Module(6).colour, 1);
  EXPECT_TRUE(grid.Module(6).Has(module_flag::kGapFilled));
}

TEST(LatticeRuns, AGapWithoutWorkRecordsTakesTheLayoutAndGivesItsFreeNeighboursTheOtherColour) {
  // Modules 8 and 9 are unknown between light extremes on modules 7 and 10; the layout makes module 9, the first
  // character's last, dark. When the hidden bar has its own peak the two light anchors are elements 5 and 7, of one
  // colour, but the lattice list holds neither, so no anchor is moved along it.
  for (const bool barPeak : {false, true}) {
    SCOPED_TRACE(barPeak);
    LatticeGrid grid(
        {{1, 1, 200}, {0, 1, 20}, {1, 1, 200}, {0, 2, 20}, {1, 1, 200}, {0, 2, 20}, {1, 2, 200, barPeak}, {0, 1, 20}});
    ASSERT_EQ(grid.PeakModule(barPeak ? 7 : 6), 10);
    ASSERT_TRUE(grid.Lattice().empty());
    for (int m : {8, 9}) grid.Module(m).colour = -1;
    grid.Search().CompleteLatticeGaps();
    EXPECT_EQ(grid.Module(9).colour, 1);
    EXPECT_EQ(grid.Module(9).flags, module_flag::kLayoutFilled);
    EXPECT_EQ(grid.Module(8).colour, 0);
    EXPECT_EQ(grid.Module(8).flags, module_flag::kLayoutFilled);
  }
}

TEST(LatticeRuns, FourEdgesWithAWeakFirstOneArePrunedAwayAndTheGapIsColouredByLevel) {
  // A bar extreme on module 20 and a space extreme on module 25 with work records 0 and 4; modules 21-24 are unknown
  // at the levels L, 20, 200, 20, whose edges lie at samples 83 (L - 200), 87, 91 and 95 (180 at the last two). With
  // the four records between them ending at 85 (no gradient), 87, 91 and 95, the first edge is not strong against the
  // third, so the first two go, and then the last two: the gap is coloured by level. Ending at 87, 91, 95 and 99, the
  // edges two apart are strong and more than five samples apart, all stay, and the edges place the hidden elements.
  // Ending at 83, 87, 91 and 95, the first edge is strong once it exceeds 0.15 of the third (27 levels).
  struct Case {
    const char* name;
    std::array<int, 4> ends;
    int level21;
    std::array<int, 4> colours;  // of modules 21 to 24, each with flags exactly 0x10
  };
  const Case kCases[] = {
      {"a weak first edge", {85, 87, 91, 95}, 200, {1, 0, 0, 0}},
      {"strong edges far apart", {87, 91, 95, 99}, 200, {1, 0, 1, 0}},
      {"a first edge of 28 against 180", {83, 87, 91, 95}, 172, {1, 0, 1, 0}},
      {"a first edge of 26 against 180", {83, 87, 91, 95}, 174, {1, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<GridRun> runs{{1, 20, 200, false}, {1, 1, 200},        {1, 1, c.level21, false},
                                    {0, 1, 20, false},   {1, 1, 200, false}, {0, 1, 20, false},
                                    {0, 1, 20}};
    LatticeGrid grid(runs);
    for (int m = 21; m <= 24; ++m) grid.Module(m).colour = -1;
    grid.SetWork(80, {c.ends[0], c.ends[1], c.ends[2], c.ends[3], 103});
    grid.MapWork({{20, 0}, {25, 4}});
    grid.CompleteGaps();
    grid.ExpectColours(21, c.colours, module_flag::kGapFilled);
    for (int m = 21; m <= 24; ++m) EXPECT_FALSE(grid.Module(m).hold) << m;
  }
}

TEST(LatticeRuns, AnchorsOfDifferentColoursFrameTheHiddenPairBesideThem) {
  // A bar extreme on module 20 and a space extreme after two or three unknown modules at a level between the fill
  // levels; two work records between them. Three modules apart, the pair fills the two modules between. Four apart,
  // the anchor walks meet no colour, unless an anchor's element index has the parity of the other colour: then the
  // module beside it starts the pair, else the layout's dark module 23 ends it.
  struct Case {
    const char* name;
    int unknown;
    bool oddBarElement;
    std::vector<int> colours;  // of modules 21 onwards
  };
  const Case kCases[] = {{"three apart", 2, false, {0, 1}},
                         {"four apart, a bar element of odd index", 3, true, {0, 1, 0}},
                         {"four apart, the layout closes the pair", 3, false, {1, 0, 1}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<GridRun> runs{{1, 20, 200, false}, {1, 1, 200}};
    for (int k = 0; k < c.unknown; ++k) runs.push_back({0, 1, 100, false});
    runs.push_back({0, 1, 20});
    LatticeGrid grid(runs);
    const int b = 21 + c.unknown;
    for (int m = 21; m < b; ++m) grid.Module(m).colour = -1;
    if (c.oddBarElement) {
      grid.Module(20).elementIndex = 1;
      grid.Module(b).elementIndex = 2;
    }
    grid.Work().resize(3);
    for (int j = 0; j < 3; ++j) {
      grid.Work()[j].startPixel = 80 + 4 * j;
      grid.Work()[j].endPixel = 83 + 4 * j;
    }
    grid.Search().WorkMap()[20] = 0;
    grid.Search().WorkMap()[b] = 2;
    grid.Search().SetFillLevels(150, 80);
    grid.Search().CompleteLatticeGaps();
    for (int m = 21; m < b; ++m) {
      SCOPED_TRACE(m);
      EXPECT_EQ(grid.Module(m).colour, c.colours[m - 21]);
      EXPECT_TRUE(grid.Module(m).Has(module_flag::kGapFilled));
    }
  }
}

TEST(LatticeRuns, AGapWithOneEdgeThatNothingPlacesTakesTheLeftAnchorsColour) {
  // A bar extreme on module 18 and a space extreme on module 22 whose work records meet at one edge, so the gap has
  // no candidate edge. Modules 19 to 21 lie inside a character, where the layout fixes nothing, at a level between
  // the fill levels. The left slot falls on the space anchor with the light colour, the right one beside the bar
  // anchor without a colour, so everything before the space anchor takes the bar's colour.
  const std::vector<GridRun> runs{{1, 18, 200, false}, {1, 1, 200}, {0, 3, 100, false}, {0, 1, 20}};
  LatticeGrid grid(runs);
  for (int m = 19; m <= 21; ++m) grid.Module(m).colour = -1;
  grid.SetWork(68, {81, 95});
  grid.MapWork({{18, 0}, {22, 1}});
  grid.CompleteGaps();
  grid.ExpectColours(19, std::array{1, 1, 1}, module_flag::kGapFilled);
  EXPECT_EQ(grid.Module(22).colour, 0);
}

TEST(LatticeRuns, OfTwoGapsInOneCharacterTheOneWithTheStrongerInnerEdgeIsResolvedFirst) {
  // One character, modules 17 to 23, holds two gaps: modules 18-19 between a space and a bar extreme, whose inner
  // edges rise by 50 where a fall would mark the hidden bar, and modules 21-23 between that bar and a space on module
  // 24, with inner edges of 180. The right gap goes first; its colours give the character four elements, so the left
  // one can take no more and is coloured by level only: module 19 (at 150) joins the bar, module 18 (at 100) has no
  // level colour and stays unknown.
  const std::vector<GridRun> runs{{1, 16, 200, false}, {1, 1, 200}, {0, 1, 20},        {1, 1, 100, false},
                                  {1, 1, 150, false},  {1, 1, 200}, {0, 1, 20, false}, {1, 1, 200, false},
                                  {0, 1, 20, false},   {0, 1, 20}};
  LatticeGrid grid(runs);
  for (int m : {18, 19, 21, 22, 23}) grid.Module(m).colour = -1;
  grid.SetWork(68, {71, 75, 79, 83, 87, 91, 95});
  grid.MapWork({{17, 0}, {20, 3}, {24, 6}});
  grid.CompleteGaps(140, 80);
  grid.ExpectColours(18, std::array{-1, 1, 1, 1, 0, 1});
  for (int m : {19, 21, 22, 23}) EXPECT_EQ(grid.Module(m).flags, module_flag::kGapFilled) << m;
}

TEST(LatticeRuns, ALevelFallbackWaitsForTheSecondRunWhenOneModuleIsUnknown) {
  // Modules 18 (light, coloured before) and 19 (unknown, at 200) lie between a space extreme on 17 and a bar extreme
  // on 20. In the first run the gap to the right, modules 23-24, still counts against this one, so it goes to the
  // level fallback, which leaves a single unknown module alone. In the second run that gap is coloured and gone: the
  // anchors three modules apart place the hidden pair on modules 18 and 19.
  const std::vector<GridRun> runs{{1, 16, 200, false}, {1, 1, 200}, {0, 1, 20},         {0, 1, 20, false},
                                  {1, 1, 200, false},  {1, 1, 200}, {1, 2, 200, false}, {1, 1, 200, false},
                                  {0, 1, 20, false},   {0, 1, 20}};
  LatticeGrid grid(runs);
  grid.Module(18).flags = module_flag::kFixed;
  for (int m : {21, 22}) grid.Module(m).flags = module_flag::kCompleted;
  for (int m : {19, 23, 24}) grid.Module(m).colour = -1;
  grid.SetWork(68, {71, 79, 83, 91, 99, 103});
  grid.MapWork({{17, 0}, {20, 2}, {25, 5}});
  grid.CompleteGaps();
  EXPECT_EQ(grid.Module(18).colour, 1);
  EXPECT_EQ(grid.Module(18).flags, module_flag::kFixed | module_flag::kGapFilled);
  EXPECT_EQ(grid.Module(19).colour, 0);
  EXPECT_EQ(grid.Module(19).flags, module_flag::kGapFilled);
  EXPECT_EQ(grid.Module(23).colour, 1);
  EXPECT_EQ(grid.Module(24).colour, 0);
}

TEST(LatticeRuns, BarAnchorsFacingEachOtherMoveToTheSpaceFoundBesideTheGap) {
  // Bar extremes on modules 18 and 22 (elements 0 and 2) frame the light module 19, coloured before, and the unknown
  // modules 20 (at 20) and 21 (at 200), inside a character where the layout fixes nothing. When the space element 1
  // has its extreme no further than the middle of module 20 (sample 81), the left anchor moves to the module nearest
  // that extreme: a light anchor faces the bar, the character holds four elements, and the level fallback colours the
  // gap from the anchors that share a module's level colour. On module 19 the light anchor colours module 20 too; on
  // module 20 itself, still unknown, the anchor has no colour to give. Past the middle the anchors stay two bars and
  // only the layout, which fixes nothing here, is asked. With the extreme on the dark anchor module itself (sample
  // 75), that module cannot take the space's colour: the anchor stays a bar, the walk from it pairs the light module
  // 19 with module 20, and module 19 is coloured again by the gap.
  struct Case {
    int spacePeak;
    std::array<int, 2> colours;  // of modules 20 and 21
    bool held;
    int flags19;
  };
  const Case kCases[] = {{75, {1, 1}, false, module_flag::kFixed | module_flag::kGapFilled},
                         {77, {0, 1}, false, module_flag::kFixed},
                         {81, {-1, 1}, false, module_flag::kFixed},
                         {82, {-1, -1}, true, module_flag::kFixed}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.spacePeak);
    const std::vector<GridRun> runs{{1, 17, 200, false}, {0, 1, 20, false}, {1, 1, 200},       {0, 2, 20, false},
                                    {1, 1, 200, false},  {1, 1, 200},       {1, 1, 200, false}};
    LatticeGrid grid(runs);
    grid.Module(19).flags = module_flag::kFixed;
    for (int m : {20, 21}) grid.Module(m).colour = -1;
    grid.Module(22).elementIndex = 2;
    grid.Lattice().resize(3);
    grid.Lattice()[0].peakPosition = 74;
    grid.Lattice()[1].peakPosition = c.spacePeak;
    grid.Lattice()[2].peakPosition = 90;
    grid.SetWork(64, {75, 83, 95});
    grid.MapWork({{18, 0}, {22, 2}});
    grid.CompleteGaps();
    grid.ExpectColours(20, c.colours);
    for (int m : {20, 21}) EXPECT_EQ(grid.Module(m).hold, c.held) << m;
    EXPECT_EQ(grid.Module(19).colour, 0);
    EXPECT_EQ(grid.Module(19).flags, c.flags19);
  }
}

TEST(LatticeRuns, TheLevelWalkOfAnAnchorPairsAModuleOnlyWhereTheNextOneChangesColour) {
  // A bar extreme on module 18 and a space extreme on module 22 frame modules 19 to 21, inside a character where the
  // layout fixes nothing, so only the levels can extend an anchor's colour. At 200, 20, 200 the walk from the bar
  // passes dark module 19 and pairs the light module 20 with module 21. At 200, 20, 20 module 21 beyond module 20 is
  // light as well, so that walk stops; from the space nothing pairs, and stepping outwards the right end moves first
  // (module 21 lies 60 below the light fill, module 19 only 50 above the dark one) to three modules from the bar:
  // modules 19 and 20 take the pair, light then dark. At 20, 20, 200 the walk from the bar stops at once for the
  // same reason, and the walk from the space pairs the dark module 21 with module 20.
  struct Case {
    std::array<int, 3> levels;   // of modules 19 to 21
    std::array<int, 3> colours;  // of the same, each with flags exactly 0x10
  };
  const Case kCases[] = {{{200, 20, 200}, {1, 0, 1}}, {{200, 20, 20}, {0, 1, 0}}, {{20, 20, 200}, {1, 0, 1}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.levels[0] * 1000000 + c.levels[1] * 1000 + c.levels[2]);
    std::vector<GridRun> runs{{1, 18, 200, false}, {1, 1, 200}};
    for (int level : c.levels) runs.push_back({0, 1, level, false});
    runs.push_back({0, 1, 20});
    LatticeGrid grid(runs);
    for (int m = 19; m <= 21; ++m) grid.Module(m).colour = -1;
    grid.SetWork(72, {77, 83, 91});
    grid.MapWork({{18, 0}, {22, 2}});
    grid.CompleteGaps();
    grid.ExpectColours(19, c.colours, module_flag::kGapFilled);
  }
}

TEST(LatticeRuns, ACharacterWithTooManyElementsStillTakesAPairBetweenBalancedEdges) {
  // A bar extreme on module 20 and a space extreme on module 23 frame the unknown modules 21 and 22 in a character
  // that already counts five elements, so the gap's mode refuses another pair. Its one candidate edge, from module 21
  // up to module 22, turns from the bar's colour back to it; when the edges on both sides of it are within a factor
  // of five of each other (the first one 200 - L against the last one's 180), the pair is placed all the same: the
  // anchors three apart make modules 21 and 22 light and dark. Otherwise the levels colour the gap: both modules
  // above the dark fill level join the bar, and with module 22 darker than module 21 no edge turns back. Mirrored,
  // the space extreme on module 20 and the bar on module 23 (elements 3 and 4), the candidate must fall: at 58 and 20
  // (edges 38 and 180) the pair is dark, light; at 55 the levels leave both light, like the space; at 100 and 140 the
  // edge rises and neither module has a level colour.
  struct Case {
    bool spaceFirst;
    int level21;
    int level22;
    std::array<int, 2> colours;  // of modules 21 and 22
  };
  const Case kCases[] = {{false, 162, 200, {0, 1}}, {false, 165, 200, {1, 1}}, {false, 100, 60, {-1, 0}},
                         {true, 58, 20, {1, 0}},    {true, 55, 20, {0, 0}},    {true, 100, 140, {-1, -1}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.spaceFirst << " " << c.level21);
    const int d = c.spaceFirst ? 0 : 1;  // the colour of the modules 18 and 20
    const auto plateau = [](int colour) { return colour == 1 ? 200 : 20; };
    const std::vector<GridRun> runs{{1, 17, 200, false},      {1 - d, 1, plateau(1 - d), c.spaceFirst},
                                    {d, 1, plateau(d)},       {1 - d, 1, plateau(1 - d)},
                                    {d, 1, plateau(d)},       {1 - d, 1, c.level21, false},
                                    {d, 1, c.level22, false}, {1 - d, 1, plateau(1 - d)}};
    LatticeGrid grid(runs);
    for (int m : {21, 22}) grid.Module(m).colour = -1;
    grid.SetWork(80, {83, 87, 91, 95});
    grid.MapWork({{20, 0}, {23, 3}});
    grid.CompleteGaps();
    grid.ExpectColours(21, c.colours);
  }
}

TEST(LatticeRuns, TheSlotsOfAnUnplacedGapFallOnTheModulesTheirRecordsOverlapMost) {
  // A bar extreme on module 18 and a space extreme on module 22; modules 19 to 21, inside a character, stand at a
  // level between the fill levels, so nothing places the hidden pair. The left slot, light, lies where the records 1
  // and 2 meet the profile from sample 81 to the end of record 2: module 20 overlaps that range by 2 samples and
  // module 21 by 1 or 2; the one beyond takes the slot only when it overlaps more than 0.9 as much. The right slot,
  // dark, lies on module 19, which overlaps samples 76 to 82 most. Crossing slots leave the right one a module past
  // the left one, and the modules before the left slot join the bar.
  struct Case {
    int record2End;
    std::array<int, 3> colours;  // of modules 19 to 21
  };
  const Case kCases[] = {{85, {1, 0, 1}}, {86, {1, 1, 0}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.record2End);
    const std::vector<GridRun> runs{{1, 18, 200, false}, {1, 1, 200}, {0, 3, 100, false}, {0, 1, 20}};
    LatticeGrid grid(runs);
    for (int m = 19; m <= 21; ++m) grid.Module(m).colour = -1;
    grid.SetWork(64, {75, 81, c.record2End, 95});
    grid.MapWork({{18, 0}, {22, 3}});
    grid.CompleteGaps();
    grid.ExpectColours(19, c.colours, module_flag::kGapFilled);
  }
}

TEST(LatticeRuns, ARecordWhoseEdgesTurnPlacesTheHiddenPairAtTheFlatPointsOfItAndTheNextRecord) {
  // A bar extreme on module 18 and a space extreme on module 22 frame modules 19 to 21, inside a character, at levels
  // between the fill levels, so neither the layout nor the levels colour them. The gap's one candidate is record 1
  // (samples 75 to 79), from the edge into module 19 to the edge into module 20. When those edges fall and then rise
  // (levels 100, 140), its flattest sample lies in module 19 and that of the next record (80 to 86) in module 20: the
  // pair is light on 19 and dark on 20, and module 21 takes the space's colour. When both fall (140, 100), the slots
  // place it instead: the light one on module 20, which the records 1 and 2 overlap most beyond record 1, and the
  // dark one crossing it, so moved past it to module 21. When record 1 runs on to the rising edge into module 21
  // (samples 75 to 83), the two flat points lie two modules apart (19 and 21) and place nothing: the light slot falls
  // on module 21, the dark one crossing it on module 19, and the modules before module 21 join the bar.
  struct Case {
    std::array<int, 3> levels;  // of modules 19 to 21
    int record1End;
    std::array<int, 3> colours;  // of the same, each with flags exactly 0x10
  };
  const Case kCases[] = {
      {{100, 140, 120}, 79, {0, 1, 0}}, {{140, 100, 120}, 79, {1, 0, 1}}, {{100, 110, 140}, 83, {1, 1, 0}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.levels[0] * 1000 + c.record1End);
    std::vector<GridRun> runs{{1, 18, 200, false}, {1, 1, 200}};
    for (int level : c.levels) runs.push_back({0, 1, level, false});
    runs.push_back({0, 1, 20});
    LatticeGrid grid(runs);
    for (int m = 19; m <= 21; ++m) grid.Module(m).colour = -1;
    grid.SetWork(60, {74, c.record1End, 86, 95});
    grid.MapWork({{18, 0}, {22, 3}});
    grid.CompleteGaps();
    grid.ExpectColours(19, c.colours, module_flag::kGapFilled);
  }
}

TEST(LatticeRuns, TheSecondRecordOfASideIsTheFirstOneTwoOnWhoseEdgesDifferEnough) {
  // A space extreme on module 17 and a bar extreme on module 23 frame modules 18 to 22 at the levels 60, 120, 100,
  // 120 and 145, none of which the layout or the walks colour. Records 1 to 4 end at the edges -20, 20, 25 and 55;
  // records 1 and 4 also start on an edge (60 and 25). On the left the weaker candidate, record 1, stands alone, its
  // edges 80 apart; record 2's differ by 20, not more than 0.3 of that, but record 4's by 30, so record 4 is the second
  // and the left slot (dark) lies on module 21, which it shares with the right slot (light): the light one is put a
  // module past it, on module 22, and modules 18 to 20 join the space.
  const std::vector<GridRun> runs{{1, 17, 200, false}, {0, 1, 20},         {0, 1, 60, false},  {0, 1, 120, false},
                                  {0, 1, 100, false},  {0, 1, 120, false}, {0, 1, 145, false}, {1, 1, 200}};
  LatticeGrid grid(runs);
  for (int m = 18; m <= 22; ++m) grid.Module(m).colour = -1;
  grid.Module(17).elementIndex = 1;
  grid.Module(23).elementIndex = 2;
  const std::array<std::array<int, 2>, 6> records{{{64, 71}, {75, 79}, {80, 83}, {84, 87}, {87, 91}, {92, 99}}};
  grid.Work().resize(records.size());
  for (size_t r = 0; r < records.size(); ++r) {
    grid.Work()[r].startPixel = records[r][0];
    grid.Work()[r].endPixel = records[r][1];
  }
  grid.MapWork({{17, 0}, {23, 5}});
  grid.CompleteGaps();
  grid.ExpectColours(18, std::array{0, 0, 0, 1, 0}, module_flag::kGapFilled);
}

TEST(LatticeRuns, AGapBetweenConfirmedModulesJoinsTheNeighbourNearerItsLimitUnlessTheLayoutColoursIt) {
  // Confirmed extremes: a bar at module 20 (level 200), a space at 22 (20) and a bar at 24 (200). Module 21 is free
  // in the layout; module 23 closes a left-half character, which the layout makes dark.
  struct Case {
    float darkLimit;
    float lightLimit;
    int colour21;
    int colour23;
  };
  const Case kCases[] = {{195, 50, 1, 1}, {170, 25, 0, 1}, {190, 30, 1, 1}};  // equal differences: the left
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.darkLimit);
    const std::vector<GridRun> runs{{1, 20, 200, false}, {1, 1, 200},        {0, 1, 100, false},
                                    {0, 1, 20},          {0, 1, 100, false}, {1, 1, 200}};
    LatticeGrid grid(runs);
    for (int m : {20, 22, 24}) grid.Module(m).flags |= module_flag::kConfirmed;
    for (int m : {21, 23}) grid.Module(m).colour = -1;
    grid.Search().SetLimits(c.darkLimit, c.lightLimit);
    grid.Search().NarrowLists() = {{{{22, 20.0f}}, {{20, 200.0f}}}};
    EXPECT_TRUE(grid.Search().FillGapsBetweenConfirmed(true));
    EXPECT_EQ(grid.Module(21).colour, c.colour21);
    EXPECT_EQ(grid.Module(23).colour, c.colour23);
    EXPECT_EQ(grid.Module(21).flags, module_flag::kFilled);
    // The extreme that a gap joined stands for a wider element now.
    const int joined = c.colour21 == 1 ? 20 : 22;
    EXPECT_TRUE(grid.Search().NarrowLists()[c.colour21].empty());
    ASSERT_EQ(grid.Search().WideLists()[c.colour21].size(), 1u);
    EXPECT_EQ(grid.Search().WideLists()[c.colour21][0].first, joined);
  }
}

// Fill levels: the mean of a colour's extreme levels moved 0.3 of their range towards the other colour; only the
// confirmed extremes count unless the guards are strong, and a colour without extremes has none (-1).
TEST(LatticeRuns, FillLevelsLieInsideTheLevelsOfTheExtremes) {
  const std::vector<GridRun> runs{{0, 3, 20, false}, {1, 1, 200}, {0, 1, 40}, {1, 1, 150}, {0, 1, 30}, {1, 1, 170}};
  struct Case {
    bool strongGuards;
    bool spacesConfirmed;
    std::array<float, 2> fill;
  };
  const Case kCases[] = {
      {false, true, {185 - 0.3f * 30, 35 + 0.3f * 10}},  // bars 200 and 170 confirmed; spaces 40 and 30
      {true, true, {173.33333f - 0.3f * 50, 35 + 0.3f * 10}},
      {false, false, {185 - 0.3f * 30, -1.0f}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.strongGuards << c.spacesConfirmed);
    LatticeGrid grid(runs);
    grid.Deblurring().m_strongGuards = c.strongGuards;
    for (int m : {3, 7}) grid.Module(m).flags |= module_flag::kConfirmed;
    if (c.spacesConfirmed)
      for (int m : {4, 6}) grid.Module(m).flags |= module_flag::kConfirmed;
    grid.Search().MeasureFillLevels();
    EXPECT_NEAR(grid.Search().FillLevels()[0], c.fill[0], 1e-3);
    EXPECT_NEAR(grid.Search().FillLevels()[1], c.fill[1], 1e-3);
  }
}

TEST(LatticeRuns, CleanUpClearsLooseModulesOfACharacterThatDoesNotReadAsFourElements) {
  std::vector<GridRun> runs;
  const std::vector<int> widths = test::WidthsOf(BARCODE_EANX, "501234567890");
  for (size_t i = 0; i < widths.size(); ++i) runs.push_back({i % 2 == 0 ? 1 : 0, widths[i], i % 2 == 0 ? 200 : 20});
  LatticeGrid grid(runs);
  grid.Search().CycleMarks().assign(EanModuleCount(BF_EAN_13), 0);
  // Character 1 (modules 3-9) in six runs; character 2 (10-16) the same with module 11 unknown.
  const int sixRuns[] = {0, 1, 0, 1, 0, 1, 1};
  for (int k = 0; k < 7; ++k) {
    grid.Module(3 + k).colour = sixRuns[k];
    grid.Module(10 + k).colour = sixRuns[k];
  }
  grid.Module(11).colour = -1;
  // Character 3 (17-23) reads as four elements but its cycle mark forces the clean-up; character 4 (24-30) reads
  // as four and is left alone.
  grid.Search().CycleMarks()[19] = 1;
  // The first module that decides wins: in character 5 (31-37) a mark before an unknown module still forces the
  // clean-up; in character 6 (38-44) an unknown module before the mark keeps it.
  grid.Search().CycleMarks()[32] = 1;
  grid.Module(34).colour = -1;
  grid.Module(39).colour = -1;
  grid.Search().CycleMarks()[41] = 1;
  for (int m : {5, 6, 7, 13, 20, 27, 35, 42}) {
    LatticeModule& module = grid.Module(m);
    module.hold = false;
    module.peakPosition = 0;
    module.flags = 0;
  }
  grid.Module(6).peakPosition = 26;
  grid.Module(7).flags = module_flag::kFilled;
  grid.Module(4).peakPosition = 0;  // loose, but held
  grid.Module(4).flags = 0;
  EXPECT_TRUE(grid.Search().CleanCharacters());
  struct Expected {
    int module;
    bool cleared;
  };
  for (const Expected e :
       {Expected{5, true}, Expected{6, false}, Expected{7, false}, Expected{4, false}, Expected{13, false},
        Expected{20, true}, Expected{27, false}, Expected{35, true}, Expected{42, false}})
    EXPECT_EQ(grid.Module(e.module).colour == -1, e.cleared) << e.module;
}

// A grid of EAN-13 modules of four samples each over a flat profile of level 100, with no colour and no extreme.
LatticeGrid EmptyGrid(const std::vector<GridRun>& runs = {{0, 95, 100, false}}) {
  LatticeGrid grid(runs);
  for (int m = 0; m < 95; ++m) {
    grid.Module(m) = LatticeModule{};
    grid.Module(m).firstPixel = m * kPitch;
    grid.Module(m).lastPixel = m * kPitch + kPitch - 1;
  }
  return grid;
}

// Gives each (module, colour) pair of `modules` an extreme at the module's middle sample.
void AssignExtremesAt(LatticeGrid& grid, std::initializer_list<std::array<int, 2>> modules) {
  for (const std::array<int, 2> mc : modules) {
    grid.Module(mc[0]).colour = mc[1];
    grid.Module(mc[0]).flags = module_flag::kAssigned;
    grid.Module(mc[0]).peakPosition = mc[0] * kPitch + kPitch / 2;
  }
}

// One-module elements after a light module: bars at `bars` and spaces at `spaces` in turn, each a lattice record
// with sharp edges on the samples before its first and after its last, so that every one of them sets the limits.
struct AlternatingElements {
  std::vector<int> bars;
  std::vector<int> spaces;
};

LatticeGrid SharpElements(const AlternatingElements& levels) {
  std::vector<GridRun> runs{{0, 1, 40, false}};
  std::vector<int> sequence;
  for (size_t k = 0; k < levels.bars.size(); ++k) {
    sequence.push_back(levels.bars[k]);
    if (k < levels.spaces.size()) sequence.push_back(levels.spaces[k]);
  }
  for (size_t e = 0; e < sequence.size(); ++e) runs.push_back({e % 2 == 0 ? 1 : 0, 1, sequence[e]});
  LatticeGrid grid(runs);
  for (size_t e = 0; e < sequence.size(); ++e) {
    OnedDeblurBar record;
    const int m = static_cast<int>(e) + 1;
    record.elementIndex = static_cast<int>(e);
    record.peakLevel = static_cast<float>(sequence[e]);
    record.peakPosition = m * kPitch + kPitch / 2;
    record.startPixel = m * kPitch - 1;
    record.endPixel = m * kPitch + kPitch - 1;
    grid.Lattice().push_back(record);
  }
  grid.Segment().firstElement = 0;
  grid.Segment().lastElement = static_cast<int>(sequence.size()) - 1;
  return grid;
}

// The first bar floor lies a quarter of the level spread below the bar at 30 percent of the sorted bar levels, and
// the first space ceiling as far above the space at 60 percent. When bars lie below the floor, it moves down to the
// middle of the first gap of more than 20 levels below it, or just below the lowest bar; the ceiling moves up alike.
TEST(LatticeRuns, TheFirstLevelLimitsComeFromTheSharpElementsAndSettleInTheirGaps) {
  struct Case {
    const char* name;
    AlternatingElements levels;
    float barFloor;
    float spaceCeiling;
  };
  const std::vector<int> spaces(9, 40);
  const Case kCases[] = {
      {"every bar alike", {{200, 200, 200, 200, 200}, {40, 40, 40, 40}}, 160, 80},
      {"the floor among the low bars", {{100, 110, 120, 200, 200, 200, 200}, {40, 40, 40, 40, 40, 40}}, 80, 80},
      {"two low bars below a gap of 50", {{120, 150, 200, 200, 200, 200, 200, 200, 200, 200}, spaces}, 175, 80},
      {"no gap: below the lowest bar", {{150, 165, 180, 200, 200, 200, 200, 200, 200, 200}, spaces}, 149, 80},
      {"a space gap of 60", {std::vector<int>(8, 200), {40, 40, 40, 40, 50, 110, 120}}, 160, 80},
      {"no space gap: above the highest space",
       {std::vector<int>(11, 200), {40, 55, 70, 85, 100, 115, 130, 145, 160, 175}},
       160,
       176},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid = SharpElements(c.levels);
    grid.Search().MeasureInitialLimits();
    EXPECT_FLOAT_EQ(grid.Search().BarFloor(), c.barFloor);
    EXPECT_FLOAT_EQ(grid.Search().SpaceCeiling(), c.spaceCeiling);
  }
}

// A bar below the bar floor or a space above the space ceiling is weak (1), and the weaker of its two sequence
// neighbours is marked (2): for a bar the lighter-looking space, the earlier one on a tie; for a space the
// darker-looking bar, the later one on a tie.
TEST(LatticeRuns, AWeakElementMarksItsWeakerNeighbour) {
  struct Case {
    const char* name;
    AlternatingElements levels;
    std::vector<int> marks;  // of elements 0 to 10
  };
  const std::vector<int> bars(10, 200);
  const Case kCases[] = {
      {"a weak bar",
       {{200, 200, 200, 200, 100, 200, 200, 200, 200, 200}, {40, 40, 40, 60, 70, 40, 40, 40, 40}},
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0}},
      {"a weak bar between spaces alike",
       {{200, 200, 200, 200, 100, 200, 200, 200, 200, 200}, {40, 40, 40, 60, 60, 40, 40, 40, 40}},
       {0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0}},
      {"a weak space",
       {{200, 190, 200, 200, 200, 200, 200, 200, 200, 200}, {40, 150, 40, 40, 40, 40, 40, 40, 40}},
       {0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"a weak space between bars alike",
       {bars, {40, 150, 40, 40, 40, 40, 40, 40, 40}},
       {0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid = SharpElements(c.levels);
    grid.Search().MeasureInitialLimits();
    grid.Search().MarkWeakElements();
    const std::vector<int>& weak = grid.Search().WeakMarks();
    EXPECT_EQ(std::vector<int>(weak.begin(), weak.begin() + 11), c.marks);
  }
}

// Two extremes meet on module 3, the first module of a left-half character, which the layout keeps light, and neither
// can move to a module whose colour the layout fixes for it (module 4 is open). Bar 0 (peak at sample 14, module 3
// almost alone) takes it first, on the light module; when space 1 (peak at 15, module 4 its second candidate) wants
// it too, the colours decide: the bar does not match the light module it holds and moves on to module 4. Two spaces
// on the same sample are alike in colour and overlap: the first to come keeps the module, the other gets none.
TEST(LatticeRuns, OfTwoExtremesOnOneModuleTheOneOfTheWrongColourMovesOn) {
  struct Case {
    const char* name;
    std::array<int, 2> first;  // element, peak
    std::array<int, 2> second;
    int holderOf3;
    int holderOf4;
    int colourOf4;
  };
  const Case kCases[] = {{"the bar moves on", {0, 14}, {1, 15}, 1, 0, 1},
                         {"two spaces alike: the first keeps it", {1, 14}, {3, 14}, 1, -1, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid = EmptyGrid();
    grid.Lattice().assign(4, OnedDeblurBar{});
    for (int e = 0; e < 4; ++e) {
      grid.Lattice()[e].elementIndex = e;
      grid.Lattice()[e].latticeEligible = e == c.first[0] || e == c.second[0];
      grid.Lattice()[e].peakLevel = e % 2 == 0 ? 200.0f : 40.0f;
    }
    grid.Lattice()[c.first[0]].peakPosition = c.first[1];
    grid.Lattice()[c.second[0]].peakPosition = c.second[1];
    grid.Segment().lastElement = 3;
    grid.Search().MeasureInitialLimits();
    grid.Search().MarkWeakElements();
    grid.Search().AssignExtremes();
    EXPECT_EQ(grid.Module(3).elementIndex, c.holderOf3);
    EXPECT_EQ(grid.Module(3).colour, 0);
    EXPECT_EQ(grid.Module(4).elementIndex, c.holderOf4);
    EXPECT_EQ(grid.Module(4).colour, c.colourOf4);
  }
}

// An extreme between modules 3 and 4 goes to the one it overlaps most, unless the profile over the two differs by
// 10 levels or more: then a bar goes to the darker and a space to the lighter. A module that the extreme's window
// overlaps by less than 0.6 of the best one is no candidate at all.
TEST(LatticeRuns, AnExtremeBetweenTwoModulesGoesToTheOneOfItsLevel) {
  struct Case {
    const char* name;
    int element;
    int peak;  // module 3 takes samples 12 to 15
    int level3;
    int level4;
    int module;
  };
  const Case kCases[] = {
      {"a bar overlapping module 3 by 3 samples", 0, 15, 100, 109, 3},
      {"module 4 darker by 10", 0, 15, 100, 110, 4},
      {"module 4 overlapped by 1 sample", 0, 14, 100, 150, 3},
      {"a space with module 3 darker", 1, 15, 110, 100, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid = EmptyGrid({{0, 3, 100, false}, {0, 1, c.level3, false}, {0, 1, c.level4, false}});
    grid.Lattice().assign(c.element + 1, OnedDeblurBar{});
    for (OnedDeblurBar& record : grid.Lattice()) record.latticeEligible = false;
    OnedDeblurBar& record = grid.Lattice()[c.element];
    record = OnedDeblurBar{};
    record.elementIndex = c.element;
    record.peakPosition = c.peak;
    record.peakLevel = 100;
    grid.Segment().lastElement = c.element;
    grid.Search().MeasureInitialLimits();
    grid.Search().MarkWeakElements();
    grid.Search().AssignExtremes();
    EXPECT_EQ(grid.PeakModule(c.element), c.module);
  }
}

// Two assigned modules of one colour side by side: the one whose colour the layout leaves open takes the other
// colour when the layout confirms its neighbour's, and only the first same-coloured neighbour counts, the left one
// first. Module 3 opens a left-half character (light), module 9 closes it (dark); 4 to 8 are open.
TEST(LatticeRuns, OfTwoAssignedModulesAlikeTheOneTheLayoutLeavesOpenTurns) {
  LatticeGrid grid = EmptyGrid();
  AssignExtremesAt(grid, {{3, 0}, {4, 0}, {7, 1}, {8, 1}, {9, 1}});
  grid.Search().MakeColoursConsistent();
  for (const std::array<int, 2> mc : {std::array<int, 2>{3, 0}, {4, 1}, {7, 1}, {8, 1}, {9, 1}})
    EXPECT_EQ(grid.Module(mc[0]).colour, mc[1]) << mc[0];
}

// The end guard's modules 0 to 2 are one-module elements, dark at 200 and `secondBar`, light at 40 between. A dark
// extreme elsewhere counts as part of a wide element when the unknown module beside it stands above the narrow light
// ceiling: the light median plus the spread of the narrow dark levels, or plus 30 when they spread less.
TEST(LatticeRuns, AnExtremeBesideAnUnknownModuleAboveTheNarrowLightCeilingIsWide) {
  struct Case {
    int secondBar;
    int beside;  // level of module 11, beside the dark extreme on module 10
    bool wide;
  };
  const Case kCases[] = {{210, 71, true}, {210, 70, false}, {240, 80, false}, {240, 81, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.secondBar << " " << c.beside);
    LatticeGrid grid = EmptyGrid(
        {{0, 1, 200}, {0, 1, 40}, {0, 1, c.secondBar}, {0, 7, 40}, {0, 1, 200}, {0, 1, c.beside}, {0, 83, 40}});
    AssignExtremesAt(grid, {{0, 1}, {1, 0}, {2, 1}, {10, 1}});
    grid.Search().MeasureNarrowLists();
    grid.Search().MeasureWideListsAndRatios();
    const auto& wide = grid.Search().WideLists()[1];
    EXPECT_EQ(std::any_of(wide.begin(), wide.end(), [](const IndexedValue& v) { return v.first == 10; }), c.wide);
  }
}

// A dark extreme at 200 on module 10 between light ones at 40 (contrast 160) spans the samples above half its
// contrast below it (120), a threshold that moves back toward the extreme by (80 - 20) times the dark ratio: module
// 11 at 160 and module 9 at 130 join the plateau of the extreme's own four samples as the threshold allows.
TEST(LatticeRuns, APlateauSpansTheSamplesAboveAThresholdThatTheRatioMovesTowardTheExtreme) {
  struct Case {
    float darkRatio;
    int width;
  };
  for (const Case c : {Case{0.0f, 12}, Case{0.5f, 8}, Case{1.0f, 4}}) {
    SCOPED_TRACE(c.darkRatio);
    LatticeGrid grid = EmptyGrid({{0, 9, 40}, {0, 1, 130}, {0, 1, 200}, {0, 1, 160}, {0, 83, 40}});
    AssignExtremesAt(grid, {{8, 0}, {10, 1}, {12, 0}});
    grid.Search().SetRatios(c.darkRatio, 0);
    grid.Search().MeasurePlateauWidths();
    EXPECT_EQ(grid.Search().PlateauWidths()[10], c.width);
  }
}

// The search gives up where the levels contradict the layout. With a sharp dark median (dark ratio above 0.5) a
// hypothesis about a dark centre gives up at once, and the others only when an end lies off its module by no more
// than 0.1 of one (or a whole module more for an end shifted by one). Otherwise a bar extreme on a light module of
// the centre guard may not be stronger than the strong-dark level. And an extreme held by a module of the other
// colour, when that colour is blurred (ratio below 0.5), may stand no more than 40 levels beyond its own median.
TEST(LatticeRuns, TheSearchGivesUpWhereTheLevelsContradictTheLayout) {
  struct Case {
    const char* name;
    std::array<float, 2> ratios;
    int kind = 0;
    std::array<float, 2> ends{0.5f, 94.5f};  // start and end module
    std::array<int, 2> shifts{0, 0};
    int module = -1;  // holds `element` with its extreme at `level`
    int colour = 0;
    int element = 0;
    int level = 0;
    bool givesUp = false;
  };
  const Case kCases[] = {
      {"ends inside their modules", {0.6f, 0}},
      {"a dark centre", {0.6f, 0}, 1, {0.5f, 94.5f}, {0, 0}, -1, 0, 0, 0, true},
      {"start 0.1 off", {0.6f, 0}, 0, {0.1f, 94.5f}, {0, 0}, -1, 0, 0, 0, true},
      {"start 0.9 off", {0.6f, 0}, 0, {0.9f, 94.5f}, {0, 0}, -1, 0, 0, 0, true},
      {"end 0.95 off", {0.6f, 0}, 0, {0.5f, 94.05f}, {0, 0}, -1, 0, 0, 0, true},
      {"start shifted by one", {0.6f, 0}, 0, {1.5f, 94.5f}, {1, 0}, -1, 0, 0, 0, false},
      {"shifted start 1.1 off", {0.6f, 0}, 0, {1.1f, 94.5f}, {1, 0}, -1, 0, 0, 0, true},
      {"end shifted by two", {0.6f, 0}, 0, {0.5f, 92.5f}, {0, 2}, -1, 0, 0, 0, true},
      {"a strong bar in the centre guard", {0.4f, 0.6f}, 0, {0, 95}, {0, 0}, 47, 0, 2, 241, true},
      {"as strong as the strong-dark level", {0.4f, 0.6f}, 0, {0, 95}, {0, 0}, 47, 0, 2, 240, false},
      {"a bar 41 above the dark median on a light module", {0.4f, 0.4f}, 0, {0, 95}, {0, 0}, 10, 0, 2, 241, true},
      {"40 above", {0.4f, 0.4f}, 0, {0, 95}, {0, 0}, 10, 0, 2, 240, false},
      {"41 above with a sharp light median", {0.4f, 0.5f}, 0, {0, 95}, {0, 0}, 10, 0, 2, 241, false},
      {"a space 41 below the light median on a dark module", {0.4f, 0.4f}, 0, {0, 95}, {0, 0}, 10, 1, 3, 59, true},
      {"40 below", {0.4f, 0.4f}, 0, {0, 95}, {0, 0}, 10, 1, 3, 60, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int m = c.module < 0 ? 10 : c.module;
    LatticeGrid grid = EmptyGrid({{0, m, 100, false}, {0, 1, c.level, false}});
    LatticeSegment& segment = grid.Segment();
    segment.kind = c.kind;
    segment.startModule = c.ends[0];
    segment.endModule = c.ends[1];
    segment.startShift = c.shifts[0];
    segment.endShift = c.shifts[1];
    grid.Search().SetRatios(c.ratios[0], c.ratios[1]);
    grid.Search().SetNarrowMedians(200, 100);
    grid.Search().SetStrongDark(240);
    if (c.module >= 0) {
      grid.Lattice().assign(c.element + 1, OnedDeblurBar{});
      grid.Lattice()[c.element].peakPosition = m * kPitch + kPitch / 2;
      grid.Module(m).colour = c.colour;
      grid.Module(m).flags = module_flag::kAssigned;
      grid.Module(m).peakPosition = m * kPitch + kPitch / 2;
      grid.Module(m).elementIndex = c.element;
    }
    EXPECT_EQ(grid.Search().LevelsContradictLayout(), c.givesUp);
  }
}

// Module 5, in the first left-half character (modules 3 to 9), holds confirmed bar 2 at 200 between light modules.
// It may be re-phased while it stands alone: no assigned bar beside it and no more than two of its character's other
// modules its neighbours or assigned bars. Re-phasing turns it light and, where the module beside it looks dark enough
// (above the light limit less 25), moves its extreme there: the left neighbour at 100 does so with a light limit
// below 125; the right one at 40 stays light.
TEST(LatticeRuns, ALoneConfirmedBarIsRephasedTowardTheNeighbourThatLooksDark) {
  struct Case {
    const char* name;
    int otherBar;  // module holding another assigned bar, -1 none
    bool lone;
    float lightLimit;
    bool movedLeft;
  };
  const Case kCases[] = {{"alone", -1, true, 124, true},
                         {"alone, a neighbour 25 below the light limit", -1, true, 125, false},
                         {"a third assigned bar in the character", 8, false, 124, true},
                         {"an assigned bar beside it", 6, false, 124, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid = EmptyGrid({{0, 4, 40}, {0, 1, 100}, {0, 1, 200}, {0, 89, 40}});
    AssignExtremesAt(grid, {{5, 1}});
    for (const std::array<int, 2> mc : {std::array<int, 2>{3, 0}, {4, 0}, {6, 0}, {7, 1}, {8, 0}, {9, 1}})
      grid.Module(mc[0]).colour = mc[1];
    grid.Module(5).flags |= module_flag::kConfirmed;
    grid.Module(5).elementIndex = 2;
    if (c.otherBar >= 0) {
      grid.Module(c.otherBar).flags = module_flag::kAssigned;
      grid.Module(c.otherBar).peakPosition = c.otherBar * kPitch + kPitch / 2;
      grid.Module(c.otherBar).elementIndex = 4;
    }
    EXPECT_EQ(grid.Search().IsLoneBarModuleRun(5), c.lone);
    grid.Search().SetLimits(0, c.lightLimit);
    grid.Search().RephaseAlternatingRun(5);
    EXPECT_EQ(grid.Module(5).colour, 0);
    EXPECT_EQ(grid.Module(4).colour, c.movedLeft ? 1 : 0);
    EXPECT_EQ(grid.Module(5).IsAssigned(), !c.movedLeft);
    EXPECT_EQ(grid.Module(6).colour, 0);
  }
}

// Module 3 opens a left-half character, which the layout keeps light, but holds a confirmed dark extreme at 100. The
// module rules want it light: an extreme less than 10 levels above the dark limit is re-phased away; a stronger one
// keeps its colour while no neighbour of its colour can take it.
TEST(LatticeRuns, ADarkExtremeWhereTheLayoutWantsLightIsRephasedOnlyWhenItIsWeak) {
  for (const auto& c : {std::pair{91.0f, 0}, std::pair{90.0f, 1}}) {
    SCOPED_TRACE(c.first);
    LatticeGrid grid = EmptyGrid();
    AssignExtremesAt(grid, {{3, 1}});
    grid.Module(3).flags |= module_flag::kConfirmed;
    grid.Module(3).elementIndex = 2;
    grid.Search().CycleMarks().assign(95, 0);
    grid.Search().SetLimits(c.first, 255);
    grid.Search().ApplyModuleRules();
    EXPECT_EQ(grid.Module(3).colour, c.second);
  }
}

// Confirmed modules 10 (dark, against the layout) and 12 (light) face each other across the unassigned module 11,
// both with their extremes at the edge next to it. Neither colour is one the layout confirms, so the one farther
// from the fill level of the other colour (dark 200, light 40) moves into the gap; on equal distances the right one.
TEST(LatticeRuns, OfAConfirmedPairAcrossAGapTheOneFartherFromTheOtherColourMovesIn) {
  struct Case {
    int level10;
    int level12;
    int mover;
  };
  for (const Case c : {Case{200, 100, 10}, Case{150, 40, 12}, Case{200, 40, 12}}) {
    SCOPED_TRACE(testing::Message() << c.level10 << " " << c.level12);
    LatticeGrid grid = EmptyGrid({{0, 10, 40}, {0, 1, c.level10}, {0, 1, 120}, {0, 1, c.level12}, {0, 82, 40}});
    AssignExtremesAt(grid, {{10, 1}, {12, 0}});
    grid.Module(10).peakPosition = 43;
    grid.Module(12).peakPosition = 48;
    for (int m : {10, 12}) {
      grid.Module(m).flags |= module_flag::kConfirmed;
      grid.Module(m).elementIndex = m == 10 ? 4 : 5;
    }
    grid.Search().SetFillLevels(200, 40);
    EXPECT_TRUE(grid.Search().ApplyPairRule());
    EXPECT_EQ(grid.Module(11).elementIndex, c.mover == 10 ? 4 : 5);
    EXPECT_FALSE(grid.Module(c.mover).IsAssigned());
    EXPECT_TRUE(grid.Module(22 - c.mover).IsAssigned());
  }
}

// A rebuilt dark record of four modules at `level` among two-module bars at 200: more than 40 below them it
// contradicts its width.
TEST(LatticeRuns, AFourModuleRecordFarBelowTheWideBarsNearItIsInconsistent) {
  for (const auto& c : {std::pair{159, true}, std::pair{160, false}}) {
    SCOPED_TRACE(c.first);
    LatticeGrid grid({{0, 2, 40, false},
                      {1, 1, 150},
                      {0, 1, 40},
                      {1, 2, 200},
                      {0, 1, 40},
                      {1, 4, c.first},
                      {0, 1, 40},
                      {1, 2, 200},
                      {0, 1, 40},
                      {1, 1, 150},
                      {0, 2, 40}});
    grid.Deblurring().m_strongGuards = true;
    OnedDeblurBar record;
    record.colour = 1;
    record.assignedCount = 4;
    record.elementIndex = grid.PeakModule(4);
    grid.Deblurring().m_bars = {record};
    EXPECT_EQ(grid.Search().RecordsContradictLevels(), c.second);
  }
}

TEST(LatticeRuns, ADisplacedElementEndsTheSearchWhenItStandsOutFromItsNeighbours) {
  // Element 1 (level 100) lost its module; its sequence neighbours stand at the levels of the case.
  struct Case {
    int left;
    int right;
    bool contradicts;
  };
  const Case kCases[] = {{141, 55, true}, {141, 115, false}, {145, 120, true},
                         {141, 75, true}, {140, 75, false},  {130, 80, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.right);
    LatticeGrid grid({{1, 1, c.left}, {0, 1, 100}, {1, 1, c.right}});
    grid.Lattice().assign(3, OnedDeblurBar{});
    for (int e = 0; e < 3; ++e) grid.Lattice()[e].peakPosition = e * kPitch + kPitch / 2;
    grid.Search().Displaced() = {1};
    EXPECT_EQ(grid.Search().DisplacedElementsContradict(), c.contradicts);
  }
}

TEST(LatticeRuns, ALightModuleHoldingABarAboveTheStrongDarkLevelFailsTheSearch) {
  // Module 1 is light but holds the extreme of bar element 2 at level 180.
  struct Case {
    float strongDark;
    int element;
    bool fails;
  };
  const Case kCases[] = {{170, 2, true}, {180, 2, false}, {170, 1, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.strongDark);
    LatticeGrid grid({{1, 1, 200, false}, {0, 1, 180}});
    grid.Module(1).elementIndex = c.element;
    grid.Search().SetStrongDark(c.strongDark);
    EXPECT_EQ(grid.Search().StrongBarOnLightModule(), c.fails);
  }
}

// The verdict counts the data characters whose seven modules spell a digit, in the better of the two reading senses,
// and wants more than 70 percent of the twelve: 9 is enough, 8 is not. A right-half position takes only the
// right-half patterns as it runs, so a right half written in the even left-half set reads as nothing.
TEST(LatticeRuns, VerdictWantsMoreThanSeventyPercentOfTheCharactersToReadAsDigits) {
  struct Case {
    const char* name;
    const char* data;
    bool mirrored;
    bool evenRightHalf;  // every right-half character with its widths reversed in place
    int spoiled;         // data characters with a module of unknown colour
    int verdict;
  };
  const Case kCases[] = {{"whole", "501234567890", false, false, 0, 1},
                         {"nine left", "501234567890", false, false, 3, 1},
                         {"eight left", "501234567890", false, false, 4, 0},
                         {"mirrored", "501234567890", true, false, 0, 1},
                         {"mirrored, eight left", "501234567890", true, false, 4, 0},
                         {"right half in the even set", "012345678905", false, true, 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> widths = test::WidthsOf(BARCODE_EANX, c.data);
    ASSERT_EQ(widths.size(), 59u);
    if (c.evenRightHalf)
      for (int first = 32; first < 56; first += 4) std::reverse(widths.begin() + first, widths.begin() + first + 4);
    if (c.mirrored) std::reverse(widths.begin(), widths.end());
    std::vector<GridRun> runs;
    for (size_t i = 0; i < widths.size(); ++i) runs.push_back({i % 2 == 0 ? 1 : 0, widths[i], i % 2 == 0 ? 200 : 20});
    LatticeGrid grid(runs);
    // The middle modules of characters 1, 3, 8 and 10.
    const int middles[] = {3 + 3, 17 + 3, 50 + 3, 64 + 3};
    for (int k = 0; k < c.spoiled; ++k) grid.Module(middles[k]).colour = -1;
    EXPECT_EQ(grid.Search().Verdict(), c.verdict);
  }
}

// Shorter symbols: EAN-8 wants more than 70 percent of its eight characters, UPC-E a single one of its six.
TEST(LatticeRuns, VerdictWantsAShareOfTheCharactersThatSuitsTheSymbol) {
  struct Case {
    BarcodeFormat format;
    int spoiled;
    int verdict;
  };
  const Case kCases[] = {{BF_EAN_8, 0, 1}, {BF_EAN_8, 2, 1}, {BF_EAN_8, 3, 0},
                         {BF_UPC_E, 0, 1}, {BF_UPC_E, 5, 1}, {BF_UPC_E, 6, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.format << ", " << c.spoiled << " spoiled");
    const bool ean8 = c.format == BF_EAN_8;
    const std::vector<int> widths =
        ean8 ? test::WidthsOf(BARCODE_EANX, "1234567") : test::WidthsOf(BARCODE_UPCE, "123456");
    ASSERT_EQ(widths.size(), ean8 ? 43u : 33u);
    std::vector<GridRun> runs;
    for (size_t i = 0; i < widths.size(); ++i) runs.push_back({i % 2 == 0 ? 1 : 0, widths[i], i % 2 == 0 ? 200 : 20});
    LatticeGrid grid(runs, c.format);
    grid.Search().SetUpcEDirection(ean8 ? -1 : 0);  // the three-module guard first
    // The middle modules of the data characters, left to right.
    const std::vector<int> middles =
        ean8 ? std::vector<int>{6, 13, 20, 27, 39, 46, 53, 60} : std::vector<int>{6, 13, 20, 27, 34, 41};
    for (int k = 0; k < c.spoiled; ++k) grid.Module(middles[k]).colour = -1;
    EXPECT_EQ(grid.Search().Verdict(), c.verdict);
  }
}

// The first data character (modules 3 to 9) written one module a run after the start guard, '.' for a module of
// unknown colour; every module carries a peak at its own level. The next character's first module is light.
LatticeGrid FirstDigitGrid(const char* digit, const std::array<int, 7>& levels) {
  std::vector<GridRun> runs{{1, 1, 200}, {0, 1, 20}, {1, 1, 200}};
  for (int k = 0; k < 7; ++k) runs.push_back({digit[k] == '1' ? 1 : 0, 1, levels[k]});
  LatticeGrid grid(runs);
  for (int k = 0; k < 7; ++k)
    if (digit[k] == '.') grid.Module(3 + k).colour = -1;
  grid.Search().SetFillLevels(150, 80);
  return grid;
}

TEST(LatticeColours, AColourIsPossibleOnlyWhenTheDigitCanStillHoldFourElements) {
  struct Case {
    const char* name;
    const char* digit;
    int module;
    int colour;
    int possible;
  };
  const Case kCases[] = {
      {"the layout makes the first module light", "0..1..1", 3, 0, 1},
      {"and forbids it dark", "0..1..1", 3, 1, 0},
      {"a fifth element", "0101.11", 7, 0, 0},
      {"the fourth element", "0101.11", 7, 1, -1},
      {"five runs", "0110.00", 7, 1, 0},
      {"five runs of which two meet across an unknown module", "01.10.1", 8, 0, -1},
      {"an unknown module between bars may still split them", "00..111", 5, 1, -1},
      {"an unknown module between two colours adds no element", "0..0000", 4, 1, 0},
      {"an unknown stretch at the digit's start is followed into the guard", "..11000", 4, 0, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid = FirstDigitGrid(c.digit, {20, 20, 20, 20, 20, 20, 20});
    EXPECT_EQ(grid.Search().IsModuleColourPossible(c.module, c.colour), c.possible);
  }
}

TEST(LatticeColours, AOneModuleElementGrowsIntoOneFreeNeighbour) {
  struct Case {
    const char* name;
    const char* digit;
    std::array<int, 7> levels;
    int element;
    bool likeB;
    int grown;  // the module that takes the element's colour, -1 none
  };
  const Case kCases[] = {
      {"the light side neighbour lies between the fill levels",
       "01001.1",
       {20, 200, 20, 100, 200, 0, 200},
       7,
       false,
       8},
      {"a clearly light neighbour only when the element reads two modules wide",
       "01001.1",
       {20, 200, 20, 20, 200, 0, 200},
       7,
       false,
       -1},
      {"which it does", "01001.1", {20, 200, 20, 20, 200, 0, 200}, 7, true, 8},
      {"not when the digit would hold a fifth element", "0101.01", {20, 200, 20, 200, 0, 100, 200}, 6, true, -1},
      {"two free sides: the nearer level", "0.1.001", {20, 120, 200, 170, 20, 20, 200}, 5, false, 6},
      {"equal levels: the left", "0.1.001", {20, 150, 200, 150, 20, 20, 200}, 5, false, 4},
      {"too far on both sides", "0.1.001", {20, 0, 255, 0, 20, 20, 200}, 5, true, -1},
      {"the side the layout makes dark", "0100.1.", {20, 200, 20, 20, 190, 200, 20}, 8, false, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid = FirstDigitGrid(c.digit, c.levels);
    EXPECT_EQ(grid.Search().ExtendSingleModule(c.element, c.likeB), c.grown != -1);
    for (int m = 3; m <= 9; ++m) {
      if (c.digit[m - 3] != '.') continue;
      SCOPED_TRACE(m);
      EXPECT_EQ(grid.Module(m).colour, m == c.grown ? 1 : -1);
      if (m == c.grown) {
        EXPECT_EQ(grid.Module(m).flags, module_flag::kSplit);
      }
    }
  }
}

TEST(LatticeColours, AnUnknownModuleBetweenTwoOfOneColourTakesTheOnlyPossibleColourOrItsNeighbours) {
  // Every element is confirmed, so only the unknown modules between two of one colour are split.
  struct Case {
    const char* name;
    const char* digit;
    int level;  // of the unknown module
    bool consecutive;
    int colour;
  };
  const Case kCases[] = {
      {"only a bar fits the digit", "00.0111", 20, false, 1},
      {"only a space fits the digit", "0.01101", 200, false, 0},
      {"neither fits: consecutive records on both sides", "000.000", 20, true, 0},
      {"neither fits: between spaces above the bar limit", "000.000", 160, false, 0},
      {"neither fits: between spaces below the bar limit", "000.000", 140, false, -1},
      {"neither fits: between bars below the space limit", "111.111", 50, false, 1},
      {"neither fits: between bars above the space limit", "111.111", 70, false, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::array<int, 7> levels{};
    for (int k = 0; k < 7; ++k) levels[k] = c.digit[k] == '1' ? 200 : c.digit[k] == '0' ? 20 : c.level;
    LatticeGrid grid = FirstDigitGrid(c.digit, levels);
    grid.Search().SetLimits(150, 60);
    for (int m = 0; m < 10; ++m) grid.Module(m).flags |= module_flag::kConfirmed;
    const int k = 3 + static_cast<int>(std::string(c.digit).find('.'));
    if (c.consecutive) {
      grid.Search().WorkMap()[k - 1] = 3;
      grid.Search().WorkMap()[k + 1] = 4;
    }
    grid.Search().SplitLatticeModules();
    EXPECT_EQ(grid.Module(k).colour, c.colour);
    EXPECT_EQ(grid.Module(k).flags,
              c.colour == -1 ? module_flag::kAssigned | module_flag::kConfirmed : module_flag::kSplit);
  }
}

TEST(LatticeColours, UnconfirmedBarsAsStrongAsTheConfirmedOnesSkipTheSplitAndLeaveTheRunLimit) {
  // The first character is a light module, a three-module bar, an unknown module at level 200 and a bar of one or two
  // modules; the start guard's bars are confirmed at 200.
  struct Case {
    const char* name;
    int barLevel;
    int lastBar;
    bool strong;
    int flags;
  };
  const Case kCases[] = {
      {"bars at 210 count as strong: the run limit colours", 210, 2, true, module_flag::kFixed},
      {"bars at 230 do not: the split colours", 230, 2, false, module_flag::kSplit},
      {"three and one dark modules around leave only light", 210, 1, true, module_flag::kFixed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid({{1, 1, 200},
                      {0, 1, 20},
                      {1, 1, 200},
                      {0, 1, 20},
                      {1, 3, c.barLevel},
                      {0, 1, 200, false},
                      {1, c.lastBar, c.barLevel}});
    for (int m : {0, 2}) grid.Module(m).flags |= module_flag::kConfirmed;
    grid.Module(7).colour = -1;
    grid.Search().SetFillLevels(150, 80);
    grid.Search().SetLimits(150, 60);
    grid.Search().CompleteLatticeColours();
    EXPECT_EQ(grid.Deblurring().m_strongGuards, c.strong);
    EXPECT_EQ(grid.Module(7).colour, 0);
    EXPECT_EQ(grid.Module(7).flags, c.flags);
  }
}

TEST(LatticeColours, LeftoverModulesTakeTheLayoutThenAReachingEdgeThenTheNearestLevel) {
  // An unknown module between a two-module bar and a one-module space, its level between the fill levels. The
  // bar's record ends at sample edgeEnd, the space's starts at edgeStart; the unknown module covers samples 28-31.
  struct Case {
    const char* name;
    int level;
    int edgeEnd;
    int edgeStart;
    int colour;
  };
  const Case kCases[] = {
      {"nearer the bars", 140, 29, 30, 1},
      {"nearer the spaces", 100, 29, 30, 0},
      {"the bar's record reaches over half the module", 100, 30, 30, 1},
      {"the space's record does", 140, 29, 29, 0},
      {"both do: the right one", 100, 30, 29, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LatticeGrid grid({{1, 1, 200},
                      {0, 1, 20},
                      {1, 1, 200},
                      {0, 2, 20},
                      {1, 2, 200},
                      {0, 1, c.level, false},
                      {0, 1, 20},
                      {1, 1, 200}});
    grid.Deblurring().m_strongGuards = true;
    grid.Module(7).colour = -1;
    grid.Module(6).edgeEnd = c.edgeEnd;
    grid.Module(8).edgeStart = c.edgeStart;
    grid.Search().SetFillLevels(150, 80);
    grid.Search().CompleteLatticeColours();
    EXPECT_EQ(grid.Module(7).colour, c.colour);
    EXPECT_EQ(grid.Module(7).flags, module_flag::kCompleted);
  }

  // The closing bar module of the first character, unknown at a light level, between a bar and a space whose work
  // records follow each other: the layout makes it dark.
  LatticeGrid grid({{1, 1, 200},
                    {0, 1, 20},
                    {1, 1, 200},
                    {0, 2, 20},
                    {1, 1, 200},
                    {0, 2, 20},
                    {1, 1, 200},
                    {1, 1, 20, false},
                    {0, 1, 20}});
  grid.Deblurring().m_strongGuards = true;
  grid.Module(9).colour = -1;
  grid.Work().resize(5);
  grid.Search().WorkMap()[8] = 3;
  grid.Search().WorkMap()[10] = 4;
  grid.Search().SetFillLevels(150, 80);
  grid.Search().CompleteLatticeColours();
  EXPECT_EQ(grid.Module(9).colour, 1);
  EXPECT_EQ(grid.Module(9).flags, module_flag::kFixed);
}

}  // namespace
}  // namespace quorvex::qcr
