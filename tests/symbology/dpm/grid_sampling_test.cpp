#include "symbology/dpm/grid_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/dotted_marks.h"
#include "symbology/dpm/ambiguous_decoding.h"
#include "symbology/dpm/histogram_peaks.h"

namespace quorvex::qcr::dpm {
namespace {

std::optional<GridSamplingRead> SampleDotted(const QVMatrix& modules, Family family, int extraColumns = 0) {
  const test::DotStyle style{.pixelsPerModule = 10, .dotShare = 0.7f};
  const test::Picture picture = test::DrawDots(modules, style);
  const QVMatrix binary = test::Binary(picture);
  const GridBandLists bands = test::ModuleBands(picture, modules.GetCols() + extraColumns, modules.GetRows(), 10);
  return FitGridAndSample({.binary = binary, .grey = picture.gray, .bands = bands, .moduleSize = 10, .family = family},
                          {});
}

TEST(DpmGridSampling, ReadsDottedQrAndDataMatrixFromTheirFeatures) {
  const struct Case {
    int symbology;
    std::string text;
    Family family;
  } kCases[] = {
      {BARCODE_DATAMATRIX, "DM 12345", Family::DataMatrix},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto read = SampleDotted(test::EncodeModules({.symbology = c.symbology, .data = c.text}), c.family);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->decode.decoded.text, c.text);
  }
}

TEST(DpmGridSampling, DropsABorderColumnOfWrongParity) {
  // One band too many to the right: the region without it decodes.
  const auto read =
      SampleDotted(test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "extra"}), Family::DataMatrix, 1);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decode.decoded.text, "extra");
  EXPECT_EQ(read->columns, 12);
}

TEST(DpmGridSampling, AGridOfOneLineOfTheWrongParityHoldsNoRegion) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "line"});
  const test::Picture picture = test::DrawDots(modules, {.pixelsPerModule = 10, .dotShare = 0.7f});
  const QVMatrix binary = test::Binary(picture);
  for (const auto& [columns, rows] : {std::pair(1, 12), std::pair(12, 1), std::pair(1, 1)}) {
    SCOPED_TRACE(testing::Message() << columns << " x " << rows);
    const GridBandLists bands = test::ModuleBands(picture, columns, rows, 10);
    EXPECT_FALSE(FitGridAndSample(
        {.binary = binary, .grey = picture.gray, .bands = bands, .moduleSize = 10, .family = Family::DataMatrix}, {}));
  }
}

// The axis of the wrong parity (odd for QR, even for DataMatrix) loses its last line, then instead its first; rows vary
// slowest.
TEST(DpmGridSampling, SplitsAGridOfTheWrongParityIntoRegions) {
  using Regions = std::vector<std::array<int, 4>>;  // first row, rows, first column, columns
  const struct {
    Family family;
    int rows, columns;
    Regions regions;
  } kCases[] = {
      {Family::DataMatrix, 12, 12, {{0, 12, 0, 12}}},
      {Family::DataMatrix, 13, 12, {{0, 12, 0, 12}, {1, 12, 0, 12}}},
      {Family::DataMatrix, 13, 13, {{0, 12, 0, 12}, {0, 12, 1, 12}, {1, 12, 0, 12}, {1, 12, 1, 12}}},
      {Family::QrCode, 21, 21, {{0, 21, 0, 21}}},
      {Family::QrCode, 22, 21, {{0, 21, 0, 21}, {1, 21, 0, 21}}},
  };
  for (const auto& [family, rows, columns, expected] : kCases) {
    SCOPED_TRACE(testing::Message() << rows << " x " << columns);
    Regions regions;
    for (const GridRegion& region : RegionsOf(rows, columns, family)) {
      regions.push_back({region.firstRow, region.rows, region.firstColumn, region.columns});
    }
    EXPECT_EQ(regions, expected);
  }
}

TEST(DpmGridSampling, GreyLevelsFrom190To199AreAmbiguous) {
  for (const auto& [level, module] : {std::pair(0, 0), std::pair(189, 0), std::pair(190, 127), std::pair(199, 127),
                                      std::pair(200, 255), std::pair(255, 255)}) {
    EXPECT_EQ(ModuleOfGreyLevel(level), module) << level;
  }
}

TEST(DpmGridSampling, QuickGreyLevelsComeFromTheShareOfMarks) {
  const struct {
    int marks, pixels, level;
  } kCases[] = {{0, 100, 255}, {100, 100, 0}, {33, 100, 170}, {1, 3, 169}, {0, 0, 255}};
  for (const auto& [marks, pixels, level] : kCases) {
    GridCell cell;
    cell.markCount = marks;
    cell.pixelCount = pixels;
    EXPECT_EQ(MarkGreyLevel(cell), level)
        << marks << " of " << pixels;  // truncated: 170.85 gives 170, 169.99 gives 169
  }
  // Six undecided modules stay for the decoder to try both ways; a seventh settles them all by 128.
  for (const int undecided : {6, 7}) {
    QVMatrix modules(21, 21, 255);
    for (int i = 0; i < undecided; ++i) modules.at(i, 5) = i == 0 ? 200 : 127;
    SettleQuickModules(modules, Family::QrCode);
    EXPECT_EQ(modules.at(0, 5), undecided > 6 ? 255 : 200) << undecided;
    EXPECT_EQ(modules.at(1, 5), undecided > 6 ? 0 : 127) << undecided;
  }
}

TEST(DpmGridSampling, TriesUsableFeaturesInScoreOrderAndTheLastThreePositionsAlways) {
  using Trials = std::vector<std::pair<int, bool>>;  // feature, trusted
  const auto trialsOf = [](const FeatureModel& model, int maxTrials) {
    Trials trials;
    for (const FeatureTrial& t : FeatureTrialsOf(model, maxTrials)) trials.emplace_back(t.feature, t.trusted);
    return trials;
  };
  FeatureModel model;
  for (int k = 0; k < kFeatureCount; ++k) model.records[k] = {.id = k, .usable = true, .score = 1};
  // Equal scores keep the id order; the diagonals 8 and 9 are never tried but hold their positions.
  const Trials all{{0, true}, {1, true},  {2, true},  {3, true},   {4, true},   {5, true},  {6, true},
                   {7, true}, {10, true}, {11, true}, {12, false}, {13, false}, {14, false}};
  EXPECT_EQ(trialsOf(model, 20), all);
  EXPECT_EQ(trialsOf(model, 3), (Trials{{0, true}, {1, true}, {2, true}}));
  // The best score leads and moves the others one position on; an unusable record is passed over among the first
  // twelve positions only (3 at position 4), not after them (12 and 13 at positions 13 and 14).
  model.records[14].score = 2;
  model.records[3].usable = false;
  model.records[13].usable = false;
  model.records[12].usable = false;
  EXPECT_EQ(trialsOf(model, 20), (Trials{{14, true},
                                         {0, true},
                                         {1, true},
                                         {2, true},
                                         {4, true},
                                         {5, true},
                                         {6, true},
                                         {7, true},
                                         {10, true},
                                         {11, false},
                                         {12, false},
                                         {13, false}}));
}

// A 4 x 4 trial: the top row dark (10), the left column's lower half and the bottom row's first cells light (100), the
// rest ambiguous (20). The inner module (1, 1) sees both colours and would settle dark.
TEST(DpmGridSampling, OnlyTrustedTrialsWithMoreDecidedThanAmbiguousModulesSettleFromNeighbours) {
  const struct {
    bool trusted;
    int light;  // light modules
    std::uint8_t inner;
  } kCases[] = {{true, 5, 0}, {true, 4, 127}, {false, 5, 127}};
  for (const auto& [trusted, light, inner] : kCases) {
    QVMatrix modules(4, 4, 127);
    std::vector<std::vector<float>> values(4, std::vector<float>(4, 20));
    for (int x = 0; x < 4; ++x) {
      modules.at(x, 0) = 0;
      values[0][x] = 10;
    }
    const std::array<std::pair<int, int>, 5> lights{{{0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}};
    for (int i = 0; i < light; ++i) {
      modules.at(lights[i].first, lights[i].second) = 255;
      values[lights[i].second][lights[i].first] = 100;
    }
    const ModuleCandidate candidate = CandidateOf(modules, values, trusted);
    SCOPED_TRACE(testing::Message() << trusted << ", " << light << " light");
    EXPECT_EQ(candidate.first.at(1, 1), inner);
    EXPECT_EQ(candidate.dark, inner == 0 ? 5 : 4);
    EXPECT_EQ(candidate.light, light);
    EXPECT_EQ(candidate.ambiguous, 12 - light - (inner == 0 ? 1 : 0));
  }
}

// A 10 x 10 candidate: the first `ambiguous` modules 127, the last `light` 255, the rest 0.
ModuleCandidate SamplingCandidate(int ambiguous, int light) {
  ModuleCandidate candidate{.first = QVMatrix(10, 10), .light = light, .ambiguous = ambiguous};
  candidate.dark = 100 - ambiguous - light;
  for (int i = 0; i < 100; ++i) {
    candidate.first.at(i % 10, i / 10) = i < ambiguous ? 127 : i >= 100 - light ? 255 : 0;
  }
  return candidate;
}

// With more than five candidates and a first one that left under 40 % ambiguous, a candidate that agrees with it on
// fewer than 90 % of the modules both decided and leaves more than five ambiguous is dropped.
TEST(DpmGridSampling, DropsCandidatesThatDisagreeWithTheFirst) {
  const struct {
    int candidates, firstAmbiguous, ambiguous, light;
    bool kept;
  } kCases[] = {
      {6, 0, 6, 10, false},   // 84 of 94 agree
      {6, 0, 5, 10, true},    // five ambiguous
      {6, 0, 6, 9, true},     // 85 of 94
      {6, 40, 6, 10, true},   // the first is 40 % ambiguous
      {6, 39, 6, 10, false},  // 51 of 61
      {5, 0, 6, 10, true},    // too few candidates
  };
  const GridRegion region{0, 10, 0, 10};
  for (const auto& [count, firstAmbiguous, ambiguous, light, kept] : kCases) {
    SCOPED_TRACE(testing::Message() << count << " candidates, " << firstAmbiguous << " / " << ambiguous << " / "
                                    << light);
    std::vector<ModuleCandidate> candidates;
    for (int i = 0; i + 1 < count; ++i) candidates.push_back(SamplingCandidate(firstAmbiguous, 0));
    candidates.push_back(SamplingCandidate(ambiguous, light));
    FilterDisagreeing(candidates, region);
    EXPECT_EQ(std::ssize(candidates), kept ? count : count - 1);
  }
}

TEST(DpmGridSampling, VotesAColourOnlyWithoutDissentAndAboveSixTenths) {
  const struct {
    std::vector<int> votes;
    int module;
  } kCases[] = {
      {{0, 0, 0, 127}, 0},
      {{0, 0, 0, 0, 255}, 127},
      {{0, 255}, 127},
      {{0, 0, 0, 127, 127}, 127},
      {{255, 255, 255, 255, 127}, 255},
      {{0, 0, 200, 200}, 0},
      {{200}, 127},
      {{127}, 127},
  };
  const GridRegion region{0, 1, 0, 1};
  for (const auto& [votes, module] : kCases) {
    std::vector<ModuleCandidate> candidates;
    for (const int vote : votes) {
      candidates.push_back({.first = QVMatrix(1, 1)});
      candidates.back().first.at(0, 0) = static_cast<std::uint8_t>(vote);
    }
    EXPECT_EQ(VoteCandidates(candidates, region).at(0, 0), module) << testing::PrintToString(votes);
  }
}

QVMatrix ModuleBytes(const QVMatrix& modules) {
  QVMatrix bytes(modules.GetRows(), modules.GetCols());
  for (int y = 0; y < bytes.GetRows(); ++y) {
    for (int x = 0; x < bytes.GetCols(); ++x) bytes.at(x, y) = modules.at(x, y) == kInk ? 0 : 255;
  }
  return bytes;
}

TEST(DpmAmbiguousDecoding, TriesTheUndecidedModulesBothWays) {
  QVMatrix bytes = ModuleBytes(test::EncodeModules({.symbology = BARCODE_QRCODE, .data = "QR on metal"}));
  // Undecided modules are first taken as dark; light ones among them need the alternatives.
  int undecided = 0;
  for (int x = 9; x < 12; ++x) {
    undecided += bytes.at(x, 10) == 255 ? 1 : 0;
    bytes.at(x, 10) = x % 2 == 0 ? 127 : 200;
  }
  ASSERT_GT(undecided, 0);
  const auto decoded = DecodeWithAmbiguousModules(bytes, Family::QrCode);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->decoded.text, "QR on metal");
}

TEST(DpmAmbiguousDecoding, RefusesQrMatricesOfTheWrongShape) {
  EXPECT_FALSE(DecodeWithAmbiguousModules(QVMatrix(22, 22, 255), Family::QrCode));
  EXPECT_FALSE(DecodeWithAmbiguousModules(QVMatrix(21, 25, 255), Family::QrCode));
}

TEST(DpmAmbiguousDecoding, TurnsDataMatrixSolidSidesToTheLowerLeft) {
  const QVMatrix bytes = ModuleBytes(test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "turn"}));
  for (int turns = 0; turns < 4; ++turns) {
    QVMatrix turned = test::TurnedModules(bytes, turns);
    NormalizeDataMatrixOrientation(turned);
    const auto decoded = DecodeWithAmbiguousModules(turned, Family::DataMatrix);
    ASSERT_TRUE(decoded) << turns;
    EXPECT_EQ(decoded->decoded.text, "turn");
  }
}

TEST(DpmAmbiguousDecoding, TrimsLightBordersByParity) {
  QVMatrix even(14, 14, 0);
  for (int y = 0; y < 14; ++y) even.at(0, y) = 255;
  TrimLightBorder(even);
  EXPECT_EQ(even.GetCols(), 14);  // a light first column alone stays on an even count
  QVMatrix odd(15, 15, 0);
  for (int y = 0; y < 15; ++y) odd.at(0, y) = odd.at(14, y) = 255;
  TrimLightBorder(odd);
  EXPECT_EQ(odd.GetCols(), 14);  // only the last column goes
  EXPECT_EQ(odd.at(0, 7), 255);
  QVMatrix oddRows(15, 15, 0);
  for (int x = 0; x < 15; ++x) oddRows.at(x, 0) = oddRows.at(x, 14) = 255;
  TrimLightBorder(oddRows);
  EXPECT_EQ(oddRows.GetRows(), 14);  // only the first row goes
  EXPECT_EQ(oddRows.at(7, 13), 255);
}

// Six light modules taken for dark spoil more codewords than a QR symbol of the lowest level corrects; other
// values for them are tried until it decodes.
TEST(DpmAmbiguousDecoding, GoesOnTryingValuesForTheUndecidedModules) {
  QVMatrix bytes = ModuleBytes(test::EncodeModules({.symbology = BARCODE_QRCODE, .data = "DPM 1234", .option1 = 1}));
  QVMatrix allDark = bytes.Clone();
  int marked = 0;
  for (int y = 9; y < 21 && marked < 6; y += 4) {
    for (int x = 13; x < 21 && marked < 6; x += 4) {
      for (int k = 0; k < 8; ++k) {
        const int mx = x + k % 2;
        const int my = y + k / 2;
        if (bytes.at(mx, my) == 255) {
          bytes.at(mx, my) = 127;
          allDark.at(mx, my) = 0;
          ++marked;
          break;
        }
      }
    }
  }
  ASSERT_EQ(marked, 6);
  ASSERT_FALSE(DecodeWithAmbiguousModules(allDark, Family::QrCode));
  const auto decoded = DecodeWithAmbiguousModules(bytes, Family::QrCode);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->decoded.text, "DPM 1234");
}

// A DataMatrix border in the standard layout, with inner values to show how a turn reads them again.
QVMatrix CanonicalBorder() {
  QVMatrix m(6, 6, 0);
  for (int i = 0; i < 6; ++i) {
    m.at(i, 0) = i % 2 == 0 ? 0 : 255;
    m.at(5, i) = i % 2 == 0 ? 255 : 0;
  }
  m.at(0, 0) = m.at(5, 5) = 0;
  const std::uint8_t inner[] = {80, 79, 180, 181, 200, 127, 0, 255};
  for (int i = 0; i < 8; ++i) m.at(1 + i % 4, 1 + i / 4) = inner[i];
  return m;
}

// The two quietest sides become the left column and the bottom row; the values are read again (below 80 dark, above
// 180 light, doubtful between) and the standard border painted. With the quietest sides opposite nothing changes.
TEST(DpmAmbiguousDecoding, TurnsTheQuietestSidesToTheLowerLeftAndReadsTheValuesAgain) {
  const std::uint8_t expected[] = {127, 0, 127, 255, 255, 127, 0, 255};
  for (int turns = 0; turns < 4; ++turns) {
    QVMatrix m = test::TurnedModules(CanonicalBorder(), turns);
    NormalizeDataMatrixOrientation(m);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.at(1 + i % 4, 1 + i / 4), expected[i]) << turns << " " << i;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(m.at(i, 0), i % 2 == 0 ? 0 : 255) << turns;
      EXPECT_EQ(m.at(5, i), i % 2 == 0 ? 255 : 0) << turns;
      EXPECT_EQ(m.at(0, i), 0) << turns;
      EXPECT_EQ(m.at(i, 5), 0) << turns;
    }
  }
  // Quietest top and bottom: left as it is.
  QVMatrix opposite(6, 6, 0);
  for (int i = 0; i < 6; ++i) opposite.at(0, i) = opposite.at(5, i) = i % 2 == 0 ? 0 : 255;
  opposite.at(2, 2) = 80;
  NormalizeDataMatrixOrientation(opposite);
  EXPECT_EQ(opposite.at(2, 2), 80);
  // All sides alike: the bottom and left are taken, so the layout stays, read again.
  QVMatrix even(6, 6, 0);
  even.at(2, 2) = 80;
  NormalizeDataMatrixOrientation(even);
  EXPECT_EQ(even.at(2, 2), 127);
  EXPECT_EQ(even.at(5, 0), 255);
}

// The options change the walk: a floor passes over the bins near zero (so that a peak can follow a peak, and the
// earlier one goes once a valley is known), a gap asks a step of 30 of neighbours closer than it, and the walk may
// begin further in.
TEST(DpmHistogramPeaks, FindsAlternatingExtrema) {
  const struct Case {
    std::vector<double> histogram;
    std::vector<int> peaks;
    std::vector<int> valleys;
    float floor = -1;
    int gap = 1;
    int start = 0;
  } kCases[] = {
      {{0, 5, 0, 5, 0}, {1, 3}, {2}},
      {{0, 4, 4, 4, 0}, {3}, {}},
      {{0, 1, 2, 3, 4}, {}, {}},
      {{0, 5, 4, 9, 0}, {3}, {}},
      {{0, 10, 9, 20, 0, 3, 0}, {3, 5}, {4}},
      {{0, 5, 0, 8, 0}, {1, 3}, {}, 1},
      {{0, 5, 2, 5, 0, 8, 0}, {1, 5}, {2}, 1},
      {{0, 10, 0, 10, 0}, {}, {}, -1, 3},
      {{0, 40, 0, 40, 0}, {1, 3}, {2}, -1, 3},
      {{0, 5, 0, 5, 0}, {3}, {2}, -1, 1, 1},
  };
  for (const Case& c : kCases) {
    std::vector<int> peaks;
    std::vector<int> valleys;
    FindHistogramPeaksAndValleys(c.histogram, peaks, valleys,
                                 {.minGap = c.gap, .start = c.start, .floor = c.floor, .minStep = 2});
    EXPECT_EQ(peaks, c.peaks) << testing::PrintToString(c.histogram);
    EXPECT_EQ(valleys, c.valleys) << testing::PrintToString(c.histogram);
  }
}

std::vector<float> HistogramValuesRepeated(std::initializer_list<std::pair<int, float>> runs) {
  std::vector<float> values;
  for (const auto& [count, value] : runs) values.insert(values.end(), count, value);
  return values;
}

std::vector<float> HistogramValuesCountingDown(int count) {
  std::vector<float> values;
  for (int i = count - 1; i >= 0; --i) values.push_back(static_cast<float>(i));
  return values;
}

// A tenth of the value count bins, two to twenty, of a whole width; the last bin reaches past the largest value; a
// lone peak that holds most of the values is searched again with a smaller step.
TEST(DpmHistogramPeaks, BinsValuesAndLooksAgainBesideADominantPeak) {
  std::vector<float> nineteenAndAFraction = HistogramValuesCountingDown(19);
  nineteenAndAFraction.push_back(19.9f);
  const struct Case {
    const char* name;
    std::vector<float> values;
    float share;
    float binWidth;
    std::vector<double> counts;
    std::vector<int> peaks;
  } kCases[] = {
      {"three values", {10, 0, 5}, 0.1f, 5, {1, 1, 1}, {}},
      {"nineteen values", HistogramValuesCountingDown(19), 0.1f, 9, {9, 9, 1}, {1}},
      {"up to 19.9", nineteenAndAFraction, 0.1f, 10, {10, 10}, {1}},
      {"all equal", {3, 3, 3, 3}, 0.1f, 0, {}, {}},
      {"a small second mode", HistogramValuesRepeated({{44, 2.0f}, {6, 45.0f}}), 0.2f, 9, {44, 0, 0, 0, 6}, {0, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> values = c.values;
    const ValueHistogram histogram = BuildValueHistogramPeaks(values, c.share);
    EXPECT_TRUE(std::ranges::is_sorted(values));
    EXPECT_EQ(histogram.binWidth, c.binWidth);
    EXPECT_EQ(histogram.counts, c.counts);
    EXPECT_EQ(histogram.peaks, c.peaks);
  }
  std::vector<float> many = HistogramValuesCountingDown(250);
  const ValueHistogram twenty = BuildValueHistogramPeaks(many, 0.1f);
  EXPECT_EQ(twenty.binWidth, 12);  // 249 / 20, rounded
  EXPECT_EQ(twenty.counts.size(), 21u);
}

}  // namespace
}  // namespace quorvex::qcr::dpm
