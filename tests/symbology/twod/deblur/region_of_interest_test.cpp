#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "blurred_pictures.h"
#include "symbology/twod/deblur/grid_positions.h"
#include "symbology/twod/deblur/region_of_interest.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr int kRegionOfInterestModule = 6;

struct BlurredDataMatrix {
  test::Picture picture;
  DeblurRect rect;
};

BlurredDataMatrix MakeBlurredDataMatrix(const test::Blur& blur) {
  const test::Picture sharp = test::DrawSymbol(
      {.symbology = BARCODE_DATAMATRIX, .data = "REGIONS OF INTEREST 0123456789"}, kRegionOfInterestModule, 4);
  const QuadPoints& c = sharp.corners;
  return {test::Blurred(sharp, blur), {c[0].y, c[2].y, c[0].x, c[2].x}};
}

// Bands across a blurred code give its module size on both axes.
TEST(RegionsOfInterest, EstimateTheModuleSizeOfABlurredCode) {
  for (const test::Blur& blur :
       {test::Blur{}, test::Blur{.sigma = 2.5f}, test::Blur{.sigma = 2.5f, .ink = 60, .paper = 190, .noise = 8}}) {
    const BlurredDataMatrix code = MakeBlurredDataMatrix(blur);
    DeblurRect rect = code.rect;
    RoiEstimate estimate;
    ASSERT_TRUE(EstimateModuleSizeByRegionsOfInterest(code.picture.gray, rect,
                                                      {{kRegionOfInterestModule, kRegionOfInterestModule}}, estimate,
                                                      nullptr, std::nullopt, RoiEdgeMode::ClampOnly));
    // Blur shifts the edges of thin modules, and the trimming of the spacings leans towards the smaller ones.
    EXPECT_NEAR(estimate.moduleSizes[GridAxis::Rows], kRegionOfInterestModule, 1.0);
    EXPECT_NEAR(estimate.moduleSizes[GridAxis::Columns], kRegionOfInterestModule, 1.0);
    EXPECT_EQ(rect, code.rect);  // only clamped
  }
}

TEST(RegionsOfInterest, RefuseEmptyAndFeaturelessRectangles) {
  const QVMatrix flat(60, 60, 120);
  DeblurRect line{10, 10, 5, 50};
  RoiEstimate estimate;
  EXPECT_FALSE(EstimateModuleSizeByRegionsOfInterest(flat, line, {{4, 4}}, estimate, nullptr, std::nullopt,
                                                     RoiEdgeMode::MoveToCandidates));
  EXPECT_FLOAT_EQ(estimate.moduleSizes[GridAxis::Rows], -1.0f);  // untouched
  DeblurRect square{10, 50, 10, 50};
  EXPECT_FALSE(EstimateModuleSizeByRegionsOfInterest(flat, square, {{4, 4}}, estimate, nullptr, std::nullopt,
                                                     RoiEdgeMode::MoveToCandidates));
  EXPECT_FLOAT_EQ(estimate.moduleSizes[GridAxis::Columns], -1.0f);
  // A band that lies on the image's border has no gradient profile, and no transitions.
  const RegionOfInterest1D border(flat,
                                  {QV_LineSegmentEnhanced({0, 0}, {59, 0}), QV_LineSegmentEnhanced({0, 0}, {59, 0})}, 0,
                                  true, nullptr, -1.0f);
  EXPECT_THAT(border.peaks, IsEmpty());
  EXPECT_FLOAT_EQ(border.moduleSize, 0.0f);
}

TEST(RegionsOfInterest, NeedFourteenTransitionsInARootBand) {
  // Dark bars across the rectangle: the band that measures rows sees their edges, the other one nearly nothing. Dark
  // ground above the bars, and below them from some row on, adds edges; one on the band's last row adds a single
  // transition.
  const struct {
    int bars;
    bool darkAbove;
    int darkBelowFrom;  // 0 for none
    int rowTransitions;
    float rowModule;
  } kCases[] = {{3, false, 76, 13, -1.0f}, {3, true, 99, 14, 6.0f}, {4, false, 0, 15, 6.0f}};
  for (const auto& c : kCases) {
    QVMatrix gray(200, 200, 220);
    for (int b = 0; b < c.bars; ++b) gray.Fill({40, 40 + 12 * b, 120, 6}, 30);
    if (c.darkAbove) gray.Fill({40, 0, 120, 34}, 30);
    if (c.darkBelowFrom > 0) gray.Fill({40, c.darkBelowFrom, 120, 200}, 30);
    const DeblurRect rect{40, 46 + 12 * c.bars, 40, 159};
    const RegionOfInterest2D region(gray, rect, {{18, 18}});
    ASSERT_EQ(region.trees[GridAxis::Rows].front()->TransitionCount(), c.rowTransitions);
    ASSERT_LT(region.trees[GridAxis::Columns].front()->TransitionCount(), 14);
    DeblurRect estimated = rect;
    RoiEstimate estimate;
    // The columns have no module size, so the estimate fails either way; only the rows' size tells the two apart.
    EXPECT_FALSE(EstimateModuleSizeByRegionsOfInterest(gray, estimated, {{6, 6}}, estimate, nullptr, std::nullopt,
                                                       RoiEdgeMode::ClampOnly));
    EXPECT_FLOAT_EQ(estimate.moduleSizes[GridAxis::Rows], c.rowModule) << c.bars;
  }
}

TEST(RegionsOfInterest, SplitABandIntoHalvesThatShareItsProfile) {
  const BlurredDataMatrix code = MakeBlurredDataMatrix({.sigma = 2.0f});
  const QVMatrix& gray = code.picture.gray;
  const RegionOfInterest1D band(
      gray, {QV_LineSegmentEnhanced({10, 30}, {21, 30}), QV_LineSegmentEnhanced({10, 80}, {21, 80})}, 0, true, nullptr,
      -1.0f);
  const auto halves = band.SplitInHalf(-1.0f);
  EXPECT_EQ(halves[0]->alongStart, 10);
  EXPECT_EQ(halves[0]->alongEnd, 15);
  EXPECT_EQ(halves[1]->alongStart, 15);
  EXPECT_EQ(halves[1]->alongEnd, 21);
  EXPECT_EQ(halves[1]->level, 1);
  ASSERT_EQ(halves[1]->profile->size(), band.profile->size());
  for (size_t i = 0; i < band.profile->size(); ++i)
    EXPECT_EQ((*halves[1]->profile)[i], (*band.profile)[i] - (*halves[0]->profile)[i]);
}

TEST(RegionsOfInterest, LineTestsNeedRoomAlongTheLine) {
  const QVMatrix gray(40, 40, 200);
  EXPECT_FALSE(IsLightLine(gray, 20, true, 10, 18, 4));  // no room beside two module widths
  EXPECT_FALSE(IsLightLine(gray, -50, true, 5, 35, 4));  // no strip in the image
  EXPECT_FALSE(IsDarkLine(gray, 20, true, 10, 10));
  QVMatrix dark = gray.Clone();
  dark.Fill({0, 19, 40, 3}, 20);
  EXPECT_TRUE(IsDarkLine(dark, 20, true, 0, 39));
  EXPECT_FALSE(IsLightLine(dark, 20, true, 0, 39, 3));
  EXPECT_TRUE(IsLightLine(dark, 24, true, 0, 39, 3));
}

TEST(RegionsOfInterest, LineTestsCompareTheLineWithTheStripsGreyRange) {
  // A strip of 200 with a few black rows, so that its 5 % and 95 % levels are 0 and 200: a line is dark below the
  // middle (100) and light above 80 % of the range (160), both strictly.
  const struct {
    int level;
    bool dark;
    bool light;
  } kCases[] = {{99, true, false}, {100, false, false}, {160, false, false}, {161, false, true}};
  for (const auto& c : kCases) {
    QVMatrix gray(60, 60, 200);
    for (const int row : {16, 17, 20, 21}) gray.Fill({0, row, 60, 1}, 0);
    gray.Fill({0, 29, 60, 3}, c.level);
    EXPECT_EQ(IsDarkLine(gray, 30, true, 0, 49), c.dark) << c.level;
    EXPECT_EQ(IsLightLine(gray, 30, true, 0, 49, 5), c.light) << c.level;
  }
}

// A band over a flat picture, given transitions of height 10 at the positions named: peaks, or valleys.
QVRef<RegionOfInterest1D> BandWithPeaks(const QVMatrix& flat, std::span<const int> positions, bool valleys = false) {
  auto band = MakeRef<RegionOfInterest1D>(
      flat, std::array{QV_LineSegmentEnhanced({0, 10}, {59, 10}), QV_LineSegmentEnhanced({0, 50}, {59, 50})}, 0, true,
      nullptr, -1.0f);
  for (const int position : positions) (valleys ? band->valleys : band->peaks).push_back({position, 10});
  band->ResetSupportArrays();
  return band;
}

// Three bands of 10 pixels on one axis whose own module sizes disagree (4 to 6), the root with peaks `spacing` apart:
// the axis takes the spacing of its supported peaks, and half of it when that is more than 1.4 times the bands' mean
// module size and the mean is below 6.
TEST(RegionsOfInterest, HalveAnAxisWhoseSupportedGapsSpanTwoSmallModules) {
  const QVMatrix flat(60, 60, 120);
  const struct {
    float bandMean;
    int spacing;
    float moduleSize;
  } kCases[] = {{5.5f, 8, 4.0f}, {5.5f, 7, 7.0f}, {5.0f, 10, 5.0f}, {6.0f, 10, 10.0f}};
  for (const auto& c : kCases) {
    std::vector<int> rootPeaks;
    for (int k = 0; k < 5; ++k) rootPeaks.push_back(5 + k * c.spacing);
    std::vector<BandRef> tree{BandWithPeaks(flat, rootPeaks), BandWithPeaks(flat, std::vector{5, 15}),
                              BandWithPeaks(flat, std::vector{5, 15})};
    const float ownSizes[] = {4.0f, 6.0f, 5.0f};
    for (int b = 0; b < 3; ++b) {
      tree[b]->level = b == 0 ? 0 : 1;
      tree[b]->moduleSize = ownSizes[b];
      std::ranges::fill(*tree[b]->peakSupport, 100);
    }
    EXPECT_FLOAT_EQ(SupportedAxisModuleSize(tree, 3, c.bandMean), c.moduleSize) << c.bandMean << " " << c.spacing;
  }
}

// Dark bars across a rectangle and dark ground above or below it: the roots of 127 transitions together are split
// once (3 bands per axis), those of 128 twice (7 bands).
TEST(RegionsOfInterest, SubdivideTwiceWhenTheRootsHoldManyTransitions) {
  const struct {
    bool darkAbove;
    int darkBelowFrom;  // 0 for none; 436 is the last row of the band
    int transitions;
    size_t bands;
  } kCases[] = {{false, 436, 127, 3}, {true, 0, 128, 7}};
  for (const auto& c : kCases) {
    constexpr int kBars = 31;
    QVMatrix gray(600, 200, 220);
    for (int b = 0; b < kBars; ++b) gray.Fill({40, 40 + 12 * b, 120, 6}, 30);
    if (c.darkAbove) gray.Fill({40, 0, 120, 34}, 30);
    if (c.darkBelowFrom > 0) gray.Fill({40, c.darkBelowFrom, 120, 600}, 30);
    RegionOfInterest2D region(gray, {40, 46 + 12 * kBars, 40, 159}, {{18, 18}});
    ASSERT_EQ(region.trees[GridAxis::Rows].front()->TransitionCount() +
                  region.trees[GridAxis::Columns].front()->TransitionCount(),
              c.transitions);
    region.SubdivideForRootTransitions();
    EXPECT_EQ(region.trees[GridAxis::Rows].size(), c.bands) << c.transitions;
    EXPECT_EQ(region.trees[GridAxis::Columns].size(), c.bands) << c.transitions;
  }
}

// Rows of 20-pixel modules whose grey follows a cosine (light at rows 60, 100, 140, dark at 80, 120, 160) above rows
// whose grey follows it across the columns, in a light quiet zone. The gradient across such modules dips sharply at
// their centres: its valleys are narrow (a fifth of a module), so the edges move half a module outward from the module
// centres found near them: the top and right edges from the nearest valley whose line is not light, the bottom and
// left edges from the darkest row or column within a module. The top edge, given on a light row, skips it for the dark
// rows 20 away, the first of them in order. With square modules the valleys are wide and the edges stay; without edge
// moves they always do.
QVMatrix CosineModules(bool square) {
  constexpr int kModule = 20, kQuiet = 60;
  QVMatrix gray(360, 320, 220);
  const auto level = [&](int p) {
    const double wave = std::cos(std::numbers::pi * (p - kQuiet) / kModule);
    return static_cast<uint8_t>(square ? (wave >= 0 ? 220 : 30) : std::lround(125 + 95 * wave));
  };
  for (int y = kQuiet; y < kQuiet + 12 * kModule; ++y) {
    for (int x = kQuiet; x < kQuiet + 10 * kModule; ++x) gray.at(x, y) = level(y < kQuiet + 6 * kModule ? y : x);
  }
  return gray;
}

TEST(RegionsOfInterest, MoveEdgesToTheOuterModuleCentresWhereValleysAreNarrow) {
  const DeblurRect given{100, 299, 60, 259};
  const struct {
    bool square;
    RoiEdgeMode mode;
    DeblurRect rect;
  } kCases[] = {{false, RoiEdgeMode::MoveToCandidates, {70, 289, 68, 249}},
                {false, RoiEdgeMode::ClampOnly, given},
                {true, RoiEdgeMode::MoveToCandidates, given}};
  for (const auto& c : kCases) {
    const QVMatrix gray = CosineModules(c.square);
    DeblurRect rect = given;
    RoiEstimate estimate;
    ASSERT_TRUE(EstimateModuleSizeByRegionsOfInterest(gray, rect, {{20, 20}}, estimate, nullptr, std::nullopt, c.mode));
    EXPECT_EQ(estimate.valleyRatios[GridAxis::Rows] < 0.28f, !c.square);
    EXPECT_EQ(rect, c.rect) << c.square << " " << static_cast<int>(c.mode);
  }
}

TEST(BandTransitions, SupportMatchesWithinHalfAModuleAndFarOnesOnlyInsideARun) {
  // Module 10: peaks match up to 5 apart; one more than 3 apart is supported only inside a run of matches that keep
  // their index offset, not at its ends. A match at distance d is worth (10 + 10) x 10 / (d + 1).
  const QVMatrix flat(60, 60, 120);
  const struct {
    const char* why;
    std::initializer_list<int> first;
    std::initializer_list<int> second;
    std::vector<int> support;
  } kCases[] = {
      {"5 apart inside a run", {10, 20, 30}, {10, 25, 30}, {200, 33, 200}},
      {"6 apart: no match", {10, 20, 30}, {10, 26, 30}, {200, 0, 200}},
      {"5 apart at a run's end", {10, 20}, {10, 25}, {200, 0}},
      {"the run broken by an index offset", {10, 20, 30}, {10, 14, 25, 30}, {200, 0, 200}},
  };
  for (const auto& c : kCases) {
    const auto a = BandWithPeaks(flat, std::vector<int>(c.first));
    const auto b = BandWithPeaks(flat, std::vector<int>(c.second));
    AccumulateMutualSupport(*a, *b, 10.0f);
    EXPECT_EQ(*a->peakSupport, c.support) << c.why;
  }
}

// Bands of one axis given peaks `spacing` apart, each with support 100 and its own module size. A deeper band counts
// for gaps only with more than 8 peaks; bands whose sizes agree (the smallest a quarter above their spread) give their
// mean instead of a spacing at least 0.2 of the largest size above it.
TEST(BandTransitions, ModuleSizeFromTheGapsOfSupportedPeaks) {
  const QVMatrix flat(60, 60, 120);
  struct BandSpec {
    int level;
    int peaks;
    int spacing;
    float moduleSize;
  };
  const struct {
    const char* why;
    std::vector<BandSpec> bands;
    float moduleSize;
  } kCases[] = {
      {"a root of 2 peaks gives one gap, too few", {{0, 2, 12, 4}, {1, 8, 10, 6}, {1, 2, 10, 5}}, -1.0f},
      {"a deeper band of 9 peaks gives gaps", {{0, 2, 12, 4}, {1, 9, 10, 6}, {1, 2, 10, 5}}, 92.0f / 9},
      {"agreeing sizes far below the spacing", {{0, 6, 12, 9}, {1, 2, 10, 9.5f}, {1, 2, 10, 10}}, 9.5f},
      {"agreeing sizes near the spacing", {{0, 6, 12, 11}, {1, 2, 10, 11.5f}, {1, 2, 10, 12}}, 12.0f},
      {"sizes that disagree", {{0, 6, 12, 9}, {1, 2, 10, 9.5f}, {1, 2, 10, 12}}, 12.0f},
      {"no peak support beyond the last", {{0, 1, 12, 9}, {1, 1, 10, 10}, {1, 0, 10, 11}}, -1.0f},
  };
  for (const auto& c : kCases) {
    std::vector<BandRef> tree;
    for (const BandSpec& spec : c.bands) {
      std::vector<int> positions;
      for (int k = 0; k < spec.peaks; ++k) positions.push_back(2 + k * spec.spacing);
      tree.push_back(BandWithPeaks(flat, positions));
      tree.back()->level = spec.level;
      tree.back()->moduleSize = spec.moduleSize;
      std::ranges::fill(*tree.back()->peakSupport, 100);
    }
    EXPECT_FLOAT_EQ(CalcModuleSizeFromSupportedGaps(tree, 3), c.moduleSize) << c.why;
  }
}

// A transition that no other band of its tree supports keeps its own height as its support; matched ones add up the
// values that each match gives.
TEST(BandTransitions, UnsupportedTransitionsKeepTheirOwnHeight) {
  const QVMatrix flat(60, 60, 120);
  RegionOfInterest2D region(flat, {10, 50, 0, 59}, {{0, 0}});
  region.Subdivide();
  region.moduleSizes = {{10.0f, 10.0f}};
  auto& tree = region.trees[GridAxis::Rows];
  tree = {BandWithPeaks(flat, std::vector{10, 20, 40}), BandWithPeaks(flat, std::vector{10, 20}),
          BandWithPeaks(flat, std::vector{10, 30})};
  region.trees[GridAxis::Columns] = {BandWithPeaks(flat, std::vector<int>{}), BandWithPeaks(flat, std::vector<int>{}),
                                     BandWithPeaks(flat, std::vector<int>{})};
  region.AccumulateTransitionSupport();
  // Matches at distance 0 are worth (10 + 10) x 10; the root's peak at 40 and the last half's at 30 have none.
  EXPECT_EQ(*tree[0]->peakSupport, (std::vector{400, 200, 10}));
  EXPECT_EQ(*tree[1]->peakSupport, (std::vector{400, 200}));
  EXPECT_EQ(*tree[2]->peakSupport, (std::vector{400, 10}));
}

TEST(BandTransitions, ABandIsSharpOnlyWhereItsSlopesAreNarrow) {
  // Three light bars on a dark ground, with edges of `ramp` pixels: slopes narrower than 0.3 of a 10-pixel module
  // count as sharp.
  const auto band = [](int ramp, int bars) {
    BandProfile profile(100, 0);
    for (int b = 0; b < bars; ++b) {
      for (int k = 0; k < 10; ++k) profile[20 + 20 * b + k] = 1000;
      for (int k = 1; k <= ramp; ++k) {
        profile[20 + 20 * b - k] = 1000 - 1000 * k / (ramp + 1);
        profile[29 + 20 * b + k] = 1000 - 1000 * k / (ramp + 1);
      }
    }
    const QVMatrix flat(60, 60, 120);
    auto roi = MakeRef<RegionOfInterest1D>(
        flat, std::array{QV_LineSegmentEnhanced({0, 10}, {59, 10}), QV_LineSegmentEnhanced({0, 50}, {59, 50})}, 0, true,
        nullptr, -1.0f);
    roi->profile = std::make_shared<const BandProfile>(profile);
    roi->peaks.clear();
    roi->valleys.clear();
    for (int b = 0; b < bars; ++b) {
      roi->valleys.push_back({15 + 20 * b, -1000});
      roi->peaks.push_back({25 + 20 * b, 1000});
    }
    return roi;
  };
  EXPECT_FALSE(IsBandBlurred(*band(2, 3), 10.0f));
  EXPECT_TRUE(IsBandBlurred(*band(3, 3), 10.0f));
  EXPECT_TRUE(IsBandBlurred(*band(0, 2), 10.0f));  // too few transitions to tell
  // Two more peaks than valleys.
  auto unbalanced = band(0, 4);
  unbalanced->valleys.resize(3);
  unbalanced->peaks.push_back({95, 1000});
  EXPECT_TRUE(IsBandBlurred(*unbalanced, 10.0f));
}

TEST(GridPositions, StepTheModuleSizeWhereNoTransitionPulls) {
  const QVMatrix flat(60, 60, 120);
  const DeblurRect rect{5, 35, 5, 35};
  const BandPair bands = CreateRegionsOfInterestForRect(flat, rect, {{10, 10}});
  GridPositions positions;
  FitGridPositions(rect, {{10, 10}}, bands, positions, {});
  EXPECT_THAT(positions[GridAxis::Rows], ElementsAre(5, 15, 25, 35));
  // A module size that would never reach the far edge leaves the axis empty.
  GridPositions refused;
  FitGridPositions(rect, {{0, -2}}, bands, refused, {});
  EXPECT_THAT(refused[GridAxis::Rows], IsEmpty());
  FitGridPositions(rect, {{0.5f, 0.5f}}, bands, refused, {.snap = GridSnap::Peaks, .roundSteps = true});
  EXPECT_THAT(refused[GridAxis::Columns], IsEmpty());
}

// Rows from 10 to 60 with 10-pixel modules over valleys at the rows named (the band starts at row 10): a step within
// 0.9 of a module of the valleys on both sides, when they lie less than 1.3 modules apart, moves to their mid-point.
TEST(GridPositions, PullAStepBetweenTwoCloseValleys) {
  const QVMatrix flat(120, 60, 120);
  const struct {
    const char* why;
    std::initializer_list<int> valleyRows;
    float moduleSize;
    std::vector<int> rows;
  } kCases[] = {
      {"pulled to the mid-point, half away", {16, 27}, 10, {10, 22, 32, 42, 52, 60}},
      {"1.3 modules apart", {14, 27}, 10, {10, 20, 30, 40, 50, 60}},
      {"0.9 of a module from the one before", {11, 21}, 10, {10, 20, 30, 40, 50, 60}},
      {"0.9 of a module from the one after", {19, 29}, 10, {10, 20, 30, 40, 50, 60}},
      // Under a pixel the steps stop moving the line on: the axis ends there.
      {"a size under a pixel", {}, 0.25f, {10, 60}},
  };
  for (const auto& c : kCases) {
    std::vector<int> positions;
    for (const int row : c.valleyRows) positions.push_back(row - 10);
    const BandPair bands{BandWithPeaks(flat, positions, true), nullptr};
    GridPositions lines;
    FitGridPositions({10, 60, 0, 59}, {{c.moduleSize, 10}}, bands, lines, {});
    EXPECT_EQ(lines[GridAxis::Rows], c.rows) << c.why;
  }
}

// The grid lines of a blurred code fall on its module boundaries.
TEST(GridPositions, SnapToPeaksWithinHalfAModule) {
  // Rows from 10 with 10-pixel modules over peaks at the rows named (the band starts at row 10). A step snaps to
  // the nearer peak within half a module, the later one on a tie; with a known count the steps follow the mean of
  // the last four gaps, and a step far from both peaks moves to the middle between them.
  const QVMatrix flat(120, 60, 120);
  const struct {
    const char* why;
    std::initializer_list<int> peakRows;
    std::optional<int> count;
    int bottom;
    std::vector<int> rows;
  } kCases[] = {
      {"no count", {27, 45, 49}, std::nullopt, 105, {10, 20, 27, 37, 49, 59, 69, 79, 89, 99, 105}},
      {"as many peaks as lines after the first", {30, 40, 60, 80}, 3, 105, {10, 40, 60, 80}},
      {"a count, the end added", {27, 52}, 9, 105, {10, 20, 27, 40, 52, 62, 73, 84, 95, 105}},
      {"a count, the last line near enough to the end", {27, 52}, 8, 99, {10, 20, 27, 40, 52, 62, 73, 84, 95}},
  };
  for (const auto& c : kCases) {
    std::vector<int> positions;
    for (const int row : c.peakRows) positions.push_back(row - 10);
    const BandPair bands{BandWithPeaks(flat, positions), nullptr};
    ASSERT_EQ(bands.horizontal->acrossStart, 10);
    GridPositions lines;
    GridFit fit{.snap = GridSnap::Peaks};
    if (c.count) fit.expectedCounts = AxisPair<int>{{*c.count, *c.count}};
    FitGridPositions({10, c.bottom, 0, 59}, {{10, 10}}, bands, lines, fit);
    EXPECT_EQ(lines[GridAxis::Rows], c.rows) << c.why;
  }
}

TEST(GridPositions, FollowTheModulesOfABlurredCode) {
  const BlurredDataMatrix code = MakeBlurredDataMatrix({.sigma = 2.5f});
  const BandPair bands = CreateRegionsOfInterestForRect(code.picture.gray, code.rect,
                                                        {{kRegionOfInterestModule, kRegionOfInterestModule}});
  GridPositions positions;
  const DeblurRect edges{code.rect.top, code.rect.bottom + 1, code.rect.left, code.rect.right + 1};
  FitGridPositions(edges, {{kRegionOfInterestModule, kRegionOfInterestModule}}, bands, positions, {});
  const int modules = (edges.bottom - edges.top) / kRegionOfInterestModule;
  ASSERT_EQ(static_cast<int>(positions[GridAxis::Rows].size()), modules + 1);
  for (int i = 0; i <= modules; ++i)
    EXPECT_NEAR(positions[GridAxis::Rows][i], edges.top + i * kRegionOfInterestModule, 1) << i;
}

TEST(GridPositions, RegularizeToTheSymbolSize) {
  GridPositions positions;
  for (int i = 0; i <= 21; ++i) {
    if (i < 8 || i > 13) positions[GridAxis::Rows].push_back(i * 10);
  }
  positions[GridAxis::Columns] = {0, 50, 100};
  RegularizeGridPositions({0, 210, 0, 100}, {{21, 4}}, positions, RegularizeMode::KeepFinderLines);
  EXPECT_THAT(positions[GridAxis::Rows], ElementsAre(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140,
                                                     150, 160, 170, 180, 190, 200, 210));
  EXPECT_THAT(positions[GridAxis::Columns], ElementsAre(0, 25, 50, 75, 100));
}

// Runs of one, two, three modules peak the histograms; sampled every second pixel past 256, they count half.
TEST(GridPositions, ModuleSizesFromRunLengths) {
  for (const auto& [pixels, expected] : {std::pair{2, 2.0f}, std::pair{4, 2.0f}}) {
    const std::string data(pixels == 2 ? 30 : 400, 'R');
    const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_QRCODE, .data = data}, pixels, 4);
    const QVMatrix binary = test::Binary(picture);
    ASSERT_EQ(binary.GetCols() > 256, pixels == 4);
    const RunLengthModuleSizes sizes = EstimateModuleSizeByRunLengths(binary);
    EXPECT_NEAR(sizes.horizontal, expected, 0.3f) << pixels;
    EXPECT_NEAR(sizes.vertical, expected, 0.3f) << pixels;
  }
  // Runs of one length alone leave two empty lengths before them: no peak is found.
  QVMatrix stripes(40, 100, kPaper);
  for (int x = 0; x < 100; x += 10) stripes.Fill({x, 0, 5, 40}, kInk);
  EXPECT_FLOAT_EQ(EstimateModuleSizeByRunLengths(stripes).horizontal, -1.0f);
}

}  // namespace
}  // namespace quorvex::qcr
