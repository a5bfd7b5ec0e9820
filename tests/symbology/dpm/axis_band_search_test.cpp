#include "symbology/dpm/axis_band_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "symbology/dpm/band_growth.h"
#include "symbology/dpm/finder_sides.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr int kPitch = 10;
constexpr int kSize = 120;

// Round dark dots of `dot` pixels on a pitch of 10 across the whole image, on a light surface; with a light centre
// when `hollow` (the rim shows as two valleys).
QVMatrix DotField(int dot, bool hollow) {
  QVMatrix image(kSize, kSize, 200);
  for (int cy = 5; cy < kSize; cy += kPitch) {
    for (int cx = 5; cx < kSize; cx += kPitch) {
      for (int y = cy - dot / 2; y < cy - dot / 2 + dot; ++y) {
        for (int x = cx - dot / 2; x < cx - dot / 2 + dot; ++x) {
          const bool centre = std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1;
          image.at(x, y) = hollow && centre ? 150 : 40;
        }
      }
    }
  }
  return image;
}

std::vector<double> ColumnMeans(const QVMatrix& image) {
  std::vector<double> profile;
  for (int x = 0; x < image.GetCols(); ++x) {
    double sum = 0;
    for (int y = 0; y < image.GetRows(); ++y) sum += image.at(x, y);
    profile.push_back(sum / image.GetRows());
  }
  return profile;
}

std::vector<DpmGridBand> Search(const QVMatrix& image, std::vector<double> profile) {
  std::vector<DpmGridBand> bands;
  SearchAxisBands(profile, 0, bands,
                  {.image = image,
                   .range = {0, kSize - 1, 0, kSize - 1},
                   .moduleStep = kPitch,
                   .moduleSize = 7,
                   .firstPass = true});
  return bands;
}

int Along(QVPoint p, int axis) { return axis == 0 ? p.x : p.y; }

// Band bounds as (first line, second line) along the axis.
std::vector<std::pair<int, int>> Bounds(const std::vector<DpmGridBand>& bands, int axis) {
  std::vector<std::pair<int, int>> bounds;
  for (const DpmGridBand& b : bands) bounds.emplace_back(Along(b.first.Start(), axis), Along(b.second.Start(), axis));
  return bounds;
}

std::vector<std::pair<int, int>> Regular(int first, int width, int count) {
  std::vector<std::pair<int, int>> bounds;
  for (int k = 0; k < count; ++k) bounds.emplace_back(first + k * kPitch, first + k * kPitch + width);
  return bounds;
}

TEST(DpmAxisBandSearch, EvenDotsGiveBandsBetweenTheLightGaps) {
  // The valleys of solid dots form single-valley runs, which give way to the chains of peaks between them.
  const QVMatrix image = DotField(7, false);
  const std::vector<DpmGridBand> bands = Search(image, ColumnMeans(image));
  EXPECT_EQ(Bounds(bands, 0), Regular(9, kPitch, 10));
  for (const DpmGridBand& b : bands) EXPECT_EQ(b.lineIndex, 0);
}

TEST(DpmAxisBandSearch, LightCentredDotsGiveBandsFromRimToRim) {
  const QVMatrix image = DotField(7, true);
  const std::vector<DpmGridBand> bands = Search(image, ColumnMeans(image));
  EXPECT_EQ(Bounds(bands, 0), Regular(1, 8, 11));
  for (const DpmGridBand& b : bands) EXPECT_EQ(b.lineIndex, 1);
}

TEST(DpmAxisBandSearch, WideLightGapsBoundTheBandsAtTheirEdges) {
  // Dots of 4 on a pitch of 10 leave light gaps of 6 columns: each band runs from the end of one flat gap to the
  // start of the next, not from gap centre to gap centre.
  const QVMatrix image = DotField(4, false);
  const std::vector<DpmGridBand> bands = Search(image, ColumnMeans(image));
  EXPECT_EQ(Bounds(bands, 0), Regular(12, 5, 10));
}

TEST(DpmAxisBandSearch, ProfilesWithoutStructureGiveNoBands) {
  const QVMatrix image = DotField(7, false);
  const std::vector<double> profile = ColumnMeans(image);
  EXPECT_TRUE(Search(image, {}).empty());
  // Too short to measure its contrast, and flat.
  EXPECT_TRUE(Search(image, std::vector<double>(profile.begin(), profile.begin() + 13)).empty());
  EXPECT_TRUE(Search(image, std::vector<double>(kSize, 200.0)).empty());
}

TEST(DpmAxisBandSearch, BandsOfDisagreeingWidthsAreDropped) {
  // Eight modules of 10 pixels, then eight of 20: each pitch on its own is regular.
  std::vector<double> profile;
  for (int period : {10, 10, 10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20, 20, 20, 20}) {
    for (int i = 0; i < period; ++i) profile.push_back(40 + 160.0 * std::abs(2.0 * i / period - 1));
  }
  const int length = static_cast<int>(profile.size());
  const QVMatrix even(40, length, 120);
  const auto search = [&](const std::vector<double>& values) {
    std::vector<DpmGridBand> bands;
    SearchAxisBands(values, 0, bands,
                    {.image = even, .range = {0, length - 1, 0, 39}, .moduleStep = kPitch, .moduleSize = 7});
    return bands;
  };
  const std::vector<double> regular(profile.begin(), profile.begin() + 80);
  EXPECT_FALSE(search(regular).empty());
  EXPECT_TRUE(search(profile).empty());
}

TEST(DpmAxisBandSearch, KeepsTheFirstOfRepeatedBandsAndDropsReversedOnes) {
  using Bounds2 = std::vector<std::pair<int, int>>;
  const struct {
    const char* name;
    Bounds2 given, kept;
  } kCases[] = {
      {"both lines within a pixel", {{10, 18}, {11, 19}, {20, 28}}, {{10, 18}, {20, 28}}},
      {"a row of repeats keeps its first", {{10, 18}, {11, 19}, {12, 20}}, {{10, 18}}},
      {"one line apart by two", {{10, 18}, {11, 20}}, {{10, 18}, {11, 20}}},
      {"second line before the first", {{10, 18}, {30, 25}, {40, 48}}, {{10, 18}, {40, 48}}},
  };
  for (const auto& c : kCases) {
    std::vector<DpmGridBand> bands{{.first = {QVPoint(0, 0), QVPoint(0, 9)}}};  // bands from before stay
    for (const auto& [a, b] : c.given) {
      bands.push_back({.first = {QVPoint(0, a), QVPoint(50, a)}, .second = {QVPoint(0, b), QVPoint(50, b)}});
    }
    DropRepeatedAndReversedBands(bands, 1, 1);
    ASSERT_FALSE(bands.empty()) << c.name;
    EXPECT_EQ(Bounds(std::vector(bands.begin() + 1, bands.end()), 1), c.kept) << c.name;
  }
}

GridBandLists RowsOf(const std::vector<DpmGridBand>& columns) {
  GridBandLists bands;
  for (const DpmGridBand& b : columns) {
    const int a = b.first.Start().x;
    const int c = b.second.Start().x;
    bands[1].push_back(
        {.first = {QVPoint(0, a), QVPoint(kSize - 1, a)}, .second = {QVPoint(0, c), QVPoint(kSize - 1, c)}});
  }
  return bands;
}

TEST(DpmBandGrowth, AnAxisWithoutBandsGrowsFromASeedAndLearnsThePitch) {
  const QVMatrix image = DotField(7, false);
  GridBandLists bands = RowsOf(Search(image, ColumnMeans(image)));
  std::array<int, 4> steps{12, 12, 10, 10};
  GrowBandsToEdges(
      bands, steps,
      {.grey = image, .range = {0, kSize - 1, 0, kSize - 1}, .validRange = {2, 117, 2, 117}, .moduleSize = 7});
  // The seed's second line moved from 12 onto the gap at 10.
  std::vector<std::pair<int, int>> columns{{0, 10}, {10, 19}};
  for (const auto& bound : Regular(19, kPitch, 10)) columns.push_back(bound);
  EXPECT_EQ(Bounds(bands[0], 0), columns);
  EXPECT_EQ(steps[0], 10);
  EXPECT_EQ(steps[1], 10);
  // The rows grow at the pitch before their first band, held inside the valid range, and past their last one.
  std::vector<std::pair<int, int>> rows{{2, 9}};
  for (const auto& bound : Regular(9, kPitch, 11)) rows.push_back(bound);
  EXPECT_EQ(Bounds(bands[1], 1), rows);
  EXPECT_EQ(steps[2], 10);
}

std::vector<std::pair<int, int>> Spaced(int first, int pitch, int count) {
  std::vector<std::pair<int, int>> bounds;
  for (int k = 0; k < count; ++k) bounds.emplace_back(first + k * pitch, first + (k + 1) * pitch);
  return bounds;
}

// Column bands [a, b) straight down the image.
GridBandLists ColumnBandLists(const std::vector<std::pair<int, int>>& bounds) {
  GridBandLists bands;
  for (const auto& [a, b] : bounds) {
    bands[0].push_back({.first = {QVPoint(a, 0), QVPoint(a, kSize - 1)},
                        .second = {QVPoint(b, 0), QVPoint(b, kSize - 1)},
                        .lineIndex = 1,
                        .fitted = true});
  }
  return bands;
}

// Band bounds as "first-second" along the axis, separated by spaces.
std::string Spans(const std::vector<DpmGridBand>& bands, int axis) {
  std::string spans;
  for (const auto& [a, b] : Bounds(bands, axis)) {
    spans += (spans.empty() ? "" : " ") + std::to_string(a) + "-" + std::to_string(b);
  }
  return spans;
}

// Growth of one axis on a field of dots on a pitch of 10, whose light gaps lie at 9 to 11 (mod 10).
TEST(DpmBandGrowth, GrowthPitchMarginsJumpsAndFittingFollowTheCoverage) {
  const QVMatrix image = DotField(7, false);
  const SearchRange whole{0, kSize - 1, 0, kSize - 1};
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> given;
    int step;
    SearchRange range;
    SearchRange valid;
    float moduleSize;
    const char* grown;
  } kCases[] = {
      // 70 of 119 (0.588) grows at the pitch of the end bands; 80 of 119 at the step (16: from 4 before the first
      // band, and after it by jumps onto the bands within 8 of each step, to a band from 106); fitted either way.
      {"seven bands", Regular(20, kPitch, 7), 12, whole, whole, 7,
       "0-9 9-19 20-30 30-40 40-50 50-60 60-70 70-80 80-89 89-99 99-109 109-119"},
      {"eight bands", Regular(20, kPitch, 8), 16, whole, whole, 7,
       "2-12 20-30 30-40 40-50 50-60 60-70 70-80 80-90 90-100 108-117"},
      // After 29 the next step lands at 39, within half a pitch of the band at 44: the growth goes on from there.
      {"a band 4 off the grid",
       {{0, 10}, {10, 20}, {44, 54}, {54, 64}, {64, 74}, {74, 84}, {84, 94}, {94, 104}, {104, 114}},
       10,
       whole,
       whole,
       7,
       "0-10 10-19 19-29 29-39 44-54 54-64 64-74 74-84 84-94 94-104 104-113 113-119"},
      // A step of 5 has a margin of 1: a band from 18 would lie 2 before the range's start at 20.
      {"step 5",
       Spaced(23, 5, 18),
       5,
       {20, 119, 0, 119},
       whole,
       4,
       "23-28 28-33 33-38 38-43 43-48 48-53 53-58 58-63 63-68 68-73 73-78 78-83 83-88 88-93 93-98 98-103 103-108 "
       "108-112 112-119"},
      // A band over twice the module size wide widens the margin of 10 to 13: a band from 8 is still grown.
      {"wide bands", {{30, 52}, {52, 74}, {74, 96}}, 22, {20, 119, 0, 119}, whole, 7, "9-29 30-52 52-74 74-96 98-119"},
      // The pitch of the end bands steps onto the band of no width at 50, and the next band would have none.
      {"a band of no width", {{0, 10}, {10, 20}, {50, 50}}, 10, whole, whole, 7, "0-10 10-20 50-50"},
      {"a valid range to 105",
       Regular(0, kPitch, 10),
       10,
       whole,
       {0, 105, 0, 119},
       7,
       "0-10 10-20 20-30 30-40 40-50 50-60 60-70 70-80 80-90 90-99 99-103 103-103"},
      // Past 0.85 of the range a band whose next one would end beyond the margin is placed without fitting.
      {"covering 0.92",
       Regular(0, 6, 10),
       10,
       {0, 104, 0, 119},
       whole,
       7,
       "0-6 10-16 20-26 30-36 40-46 50-56 60-66 70-76 80-86 90-96 100-106"},
      {"covering 0.83",
       Regular(0, 6, 9),
       10,
       {0, 103, 0, 119},
       whole,
       7,
       "0-6 10-16 20-26 30-36 40-46 50-56 60-66 70-76 80-86 89-98 99-109"},
  };
  for (const auto& c : kCases) {
    GridBandLists bands = ColumnBandLists(c.given);
    std::array<int, 4> steps{c.step, c.step, c.step, c.step};
    GrowAxisBands(bands[0], 0, steps,
                  {.grey = image, .range = c.range, .validRange = c.valid, .moduleSize = c.moduleSize});
    EXPECT_EQ(Spans(bands[0], 0), c.grown) << c.what;
  }
}

// Column bands [10 k, 10 k + 10] for k in [c0, c1) and row bands likewise for k in [r0, r1), across a 60 x 60 image.
GridBandLists TenPixelBands(int c0, int c1, int r0, int r1) {
  GridBandLists bands;
  for (int k = c0; k < c1; ++k)
    bands[0].push_back({.first = {{10 * k, 0}, {10 * k, 59}}, .second = {{10 * k + 10, 0}, {10 * k + 10, 59}}});
  for (int k = r0; k < r1; ++k)
    bands[1].push_back({.first = {{0, 10 * k}, {59, 10 * k}}, .second = {{0, 10 * k + 10}, {59, 10 * k + 10}}});
  return bands;
}

TEST(DpmBandGrowth, QuietEndBandsByTheirTone) {
  const struct {
    BandTone end;
    float othersMean, deviationMean, deviationSpread;
    bool quiet;
  } kCases[] = {
      {{101, 4.9f}, 100, 10, 5, true},   // evener (below half) and lighter
      {{100, 4.9f}, 100, 10, 5, false},  // evener but not lighter
      {{101, 5}, 100, 10, 5, false},
      {{101, 7.9f}, 100, 10, 0.9f, true},  // below 0.8 with neighbours of like deviation
      {{101, 7.9f}, 100, 10, 1, false},
      {{101, 8}, 100, 10, 0.9f, false},
      {{131, 10}, 100, 10, 5, true},  // much lighter
      {{130, 10}, 100, 10, 5, false},
      {{50, 2.9f}, 100, 10, 5, true},  // far evener, even when darker
      {{50, 3}, 100, 10, 5, false},
      {{50, 1}, 100, 0, 5, false},  // neighbours without deviation: never evener
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToneLooksLikeQuietZone(c.end, c.othersMean, c.deviationMean, c.deviationSpread), c.quiet)
        << c.end.mean << " " << c.end.deviation << " " << c.deviationSpread;
  }
}

TEST(DpmBandGrowth, QuietEndBandsByTheirProfileAcross) {
  const auto profile = [](float mean, float deviation, float minimum, float range) {
    return BandProfile{.mean = mean, .deviation = deviation, .minimum = minimum, .range = range, .usable = true};
  };
  const BandProfile inner = profile(100, 20, 40, 60);
  const struct {
    BandProfile end;
    bool quiet;
  } kCases[] = {
      {profile(101, 11.9f, 51, 39), true},   // small range, lighter, evener, higher minimum
      {profile(101, 11.9f, 51, 40), false},  // range 40 is not small
      {profile(101, 12, 51, 39), false},     // deviation ratio 0.6 is not evener
      {profile(101, 11.9f, 50, 39), false},  // minimum only 10 away
      {profile(100, 11.9f, 51, 39), false},  // not lighter
      {profile(151, 30, 40, 39), true},      // much lighter
      {profile(150, 30, 40, 39), false},    {profile(60, 30, 40, 23.9f), true},  // range below 0.4 of the neighbour's
      {profile(60, 30, 40, 24), false},
  };
  for (const auto& c : kCases) EXPECT_EQ(ProfileLooksLikeQuietZone(c.end, inner), c.quiet) << c.end.range;
  // A neighbour's range of 45 makes 39 fall short of 0.8 of it: 36 is needed.
  EXPECT_FALSE(ProfileLooksLikeQuietZone(profile(101, 11.9f, 51, 39), profile(100, 20, 40, 45)));
  EXPECT_TRUE(ProfileLooksLikeQuietZone(profile(101, 11.9f, 51, 35), profile(100, 20, 40, 45)));
}

TEST(DpmBandGrowth, MarginTrimmingFallsBackOnProfilesAcrossTheBands) {
  // Five column bands; the first holds stripes across its whole width, dark in the rows where the others hold
  // dots. Its midline reads like those of the dotted bands, so the tone keeps it; across the band the stripes are
  // flat, so the profile takes it. Four row bands keep the rows even.
  QVMatrix image(60, 60, 200);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 50; ++x) {
      const bool darkRow = y % 10 >= 2 && y % 10 <= 7;
      if (darkRow && (x <= 10 || (x % 10 >= 2 && x % 10 <= 7))) image.at(x, y) = 30;
    }
  }
  GridBandLists bands = TenPixelBands(0, 5, 1, 5);
  TrimMarginBands(bands, image);
  EXPECT_EQ(Bounds(bands[0], 0), (std::vector<std::pair<int, int>>{{10, 20}, {20, 30}, {30, 40}, {40, 50}}));
  EXPECT_EQ(bands[1].size(), 4u);
}

TEST(DpmBandGrowth, MarginTrimmingComparesAnEndBandWithFourNeighbours) {
  // Six plain column bands of 150, 100, 100, 150, 150, 150: the first is 25 lighter than the mean of the four next
  // to it, short of the 30 that marks a quiet zone (against the two next to it alone it would be 50 lighter). Five
  // row bands make the counts odd.
  const int greys[] = {150, 100, 100, 150, 150, 150};
  QVMatrix image(60, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) image.at(x, y) = static_cast<std::uint8_t>(greys[x / 10]);
  }
  GridBandLists bands = TenPixelBands(0, 6, 0, 5);
  TrimMarginBands(bands, image);
  EXPECT_EQ(bands[0].size(), 6u);
  EXPECT_EQ(bands[1].size(), 5u);
}

TEST(DpmBandGrowth, MarginTrimmingNeedsAnOddCountAndFourBands) {
  const QVMatrix image = DotField(7, false);
  GridBandLists even = RowsOf(Search(image, ColumnMeans(image)));
  even[0] = RowsOf(Search(image, ColumnMeans(image)))[1];
  const GridBandLists before = even;
  TrimMarginBands(even, image);
  EXPECT_EQ(Bounds(even[1], 1), Bounds(before[1], 1));

  // A light quiet-zone band at the start of an odd list goes; a list of three stays.
  QVMatrix quiet = image;
  quiet.Fill({0, 0, kSize, 20}, 200);
  GridBandLists odd = RowsOf(Search(image, ColumnMeans(image)));
  odd[1].erase(odd[1].begin() + 9);
  odd[0] = {odd[1].begin(), odd[1].begin() + 3};
  TrimMarginBands(odd, quiet);
  EXPECT_EQ(Bounds(odd[1], 1), (std::vector<std::pair<int, int>>(Regular(19, kPitch, 8))));
  EXPECT_EQ(odd[0].size(), 3u);
}

TEST(DpmBandGrowth, MarginTrimmingTakesQuietBandsFromBothEnds) {
  // Five column bands 10 wide; dots (30 on 200) only under the middle three, so the first and the last band are
  // plain light quiet zone. Four row bands keep the rows even, and rows over the dots alike stay.
  QVMatrix image(60, 60, 200);
  for (int y = 0; y < 60; ++y) {
    for (int x = 10; x < 40; ++x) {
      if (x % 10 >= 2 && x % 10 <= 7 && y % 10 >= 2 && y % 10 <= 7) image.at(x, y) = 30;
    }
  }
  GridBandLists bands = TenPixelBands(0, 5, 1, 5);
  TrimMarginBands(bands, image);
  EXPECT_EQ(Bounds(bands[0], 0), (std::vector<std::pair<int, int>>{{10, 20}, {20, 30}, {30, 40}}));
  EXPECT_EQ(bands[1].size(), 4u);
}

TEST(DpmRetrySparseAxes, AnAxisWithoutBandsIsSearchedAgainOnTheBinaryImage) {
  const QVMatrix image = DotField(7, false);
  QVMatrix binary(kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) binary.at(x, y) = image.at(x, y) < 100 ? 255 : 0;
  }
  GridBandLists bands = RowsOf(Search(image, ColumnMeans(image)));
  const GridBandLists before = bands;
  const SparseAxesInput input{
      .binary = binary,
      .grey = image,
      .vertices = {QVPoint(0, 0), QVPoint(kSize - 1, 0), QVPoint(kSize - 1, kSize - 1), QVPoint(0, kSize - 1)},
      .range = {0, kSize - 1, 0, kSize - 1},
      .solidSides = {2, 3},
      .profileLengths = {kSize, kSize},
      .moduleSteps = {kPitch, kPitch},
      .moduleSize = 7,
      .smallerMarkSize = 7};
  RetrySparseAxes(bands, input);
  EXPECT_EQ(Bounds(bands[0], 0), Regular(11, 8, 10));
  // Rows covering most of the axis are kept as they were.
  EXPECT_EQ(Bounds(bands[1], 1), Bounds(before[1], 1));

  // With both axes bare, taking the columns at once ends the search on the plain image: the rows are searched only
  // with the dots joined, which finds none of them, and stay bare.
  GridBandLists bare;
  RetrySparseAxes(bare, input);
  EXPECT_EQ(Bounds(bare[0], 0), Regular(11, 8, 10));
  EXPECT_TRUE(bare[1].empty());
}

// Column bands from (first, second) bounds along axis 0, straight across the image.
std::vector<DpmGridBand> ColumnBands(const std::vector<std::pair<int, int>>& bounds) {
  std::vector<DpmGridBand> bands;
  for (const auto& [from, to] : bounds) {
    bands.push_back(
        {.first = {QVPoint(from, 0), QVPoint(from, kSize - 1)}, .second = {QVPoint(to, 0), QVPoint(to, kSize - 1)}});
  }
  return bands;
}

// The columns of the grid searched again on its binary image come out as 8 wide bands from 11 to 109, a coverage of
// 0.82: an axis that is retried takes them at once, one that is not keeps what it had. A retry covering less than
// half is taken only by an axis that had no bands.
TEST(DpmRetrySparseAxes, AnAxisIsRetriedWhenItsBandsCoverLittleOrAMiddlingShareUnevenly) {
  const QVMatrix image = DotField(7, false);
  QVMatrix binary(kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) binary.at(x, y) = image.at(x, y) < 100 ? 255 : 0;
  }
  QVMatrix halfBinary = binary.Clone();
  halfBinary.Fill({60, 0, kSize - 60, kSize}, 0);
  const struct Case {
    const char* name;
    std::vector<std::pair<int, int>> columns;
    int retried;        // the number of columns the retry found, 0 when the axis is not retried
    bool half = false;  // dots only on the left half of the binary image: the retry finds 4 columns, 0.32
  } kCases[] = {
      {"60 % however uneven", {{10, 18}, {18, 40}, {40, 82}}, 0},
      {"40 %, widths 8 11 14", {{10, 18}, {20, 31}, {44, 58}}, 10},
      {"40 %, widths 8 10 12", {{10, 18}, {20, 30}, {46, 58}}, 0},
      {"40 %, widths 12 18: six apart but 1.5 times", {{10, 22}, {40, 58}}, 0},
      {"35 % exactly", {{10, 20}, {20, 30}, {42, 52}}, 10},
      {"37 % even", {{10, 20}, {20, 30}, {44, 54}}, 0},
      {"none: a third is taken", {}, 4, true},
      {"20 %: a third gains too little", {{10, 20}, {20, 34}}, 0, true},
  };
  for (const Case& c : kCases) {
    GridBandLists bands = RowsOf(Search(image, ColumnMeans(image)));
    bands[0] = ColumnBands(c.columns);
    const GridBandLists before = bands;
    RetrySparseAxes(bands, {.binary = c.half ? halfBinary : binary,
                            .grey = image,
                            .vertices = {QVPoint(0, 0), QVPoint(kSize - 1, 0), QVPoint(kSize - 1, kSize - 1),
                                         QVPoint(0, kSize - 1)},
                            .range = {0, kSize - 1, 0, kSize - 1},
                            .solidSides = {2, 3},
                            .profileLengths = {kSize, kSize},
                            .moduleSteps = {kPitch, kPitch},
                            .moduleSize = 7,
                            .smallerMarkSize = 7});
    EXPECT_EQ(Bounds(bands[0], 0), c.retried > 0 ? Regular(11, 8, c.retried) : c.columns) << c.name;
    EXPECT_EQ(Bounds(bands[1], 1), Bounds(before[1], 1)) << c.name;
  }
}

TEST(DpmFinderSides, OnlyTheOuterBoundariesAreClippedToTheImage) {
  const QVMatrix grey(40, 60);  // 60 columns, 40 rows
  const auto column = [](int from, int to) {
    return DpmGridBand{.first = {QVPoint(from, 0), QVPoint(from, 39)}, .second = {QVPoint(to, 0), QVPoint(to, 39)}};
  };
  const auto row = [](int from, int to) {
    return DpmGridBand{.first = {QVPoint(0, from), QVPoint(59, from)}, .second = {QVPoint(0, to), QVPoint(59, to)}};
  };
  GridBandLists bands{std::vector<DpmGridBand>{column(-3, 20), column(-1, 62), column(40, 61)},
                      std::vector<DpmGridBand>{row(2, 20), row(20, 42)}};
  ClipOuterBoundaries(bands, grey);
  EXPECT_EQ(bands[0][0].first.Start(), QVPoint(0, 0));
  EXPECT_EQ(bands[0][0].first.End(), QVPoint(0, 39));
  EXPECT_EQ(bands[0][2].second.Start(), QVPoint(59, 0));
  EXPECT_EQ(bands[0][2].second.End(), QVPoint(59, 39));
  // Lines between the outer ones, and lines already inside, keep their places.
  EXPECT_EQ(bands[0][1].first.Start().x, -1);
  EXPECT_EQ(bands[0][1].second.Start().x, 62);
  EXPECT_EQ(bands[1][0].first.Start(), QVPoint(0, 2));
  EXPECT_EQ(bands[1][1].second.Start(), QVPoint(0, 39));
  EXPECT_EQ(bands[1][1].second.End(), QVPoint(59, 39));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
