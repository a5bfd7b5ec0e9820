#include "symbology/dpm/local_reclassification.h"

#include <gtest/gtest.h>

#include <string>

#include "support/symbols.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr std::uint8_t kDark = ToByte(ModuleValue::Dark);
constexpr std::uint8_t kLight = ToByte(ModuleValue::Light);
constexpr std::uint8_t kAmbiguous = ToByte(ModuleValue::Ambiguous);
constexpr std::uint8_t kUnknown = ToByte(ModuleValue::Unknown);

struct FeatureField {
  QVMatrix modules;
  CellGrid grid;

  FeatureField(int rows, int columns) : modules(rows, columns, kAmbiguous), grid(rows, std::vector<GridCell>(columns)) {
    for (auto& row : grid) {
      for (GridCell& cell : row) cell.features.resize(kFeatureCount);
    }
  }
  void Set(int x, int y, std::uint8_t value, float feature) {
    modules.at(x, y) = value;
    for (int k = 0; k < kFeatureCount; ++k) grid[y][x].features[k] = {.value = feature, .id = k};
  }
  void SetFeature(int x, int y, int k, float value) { grid[y][x].features[k].value = value; }
  GridRegion Region() const { return {0, modules.GetRows(), 0, modules.GetCols()}; }
};

// A 12 x 12 checkerboard whose dark modules read 10 and light ones 100 in every feature, but for one dark module of
// 60 and one light of 50 beside the module under test at (5, 5), so that near it the dark range is 10-60 and the
// light one 50-100. A second doubtful module at (6, 6) is one that every ordinary feature can decide.
FeatureField Checkerboard() {
  FeatureField field(12, 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool dark = (x + y) % 2 == 0;
      field.Set(x, y, dark ? kDark : kLight, dark ? 10 : 100);
    }
  }
  field.Set(4, 4, kDark, 60);
  field.Set(5, 4, kLight, 50);
  field.Set(5, 5, kAmbiguous, 0);
  field.Set(6, 6, kAmbiguous, 20);
  return field;
}

// Each feature alone: inside one range, in both (the nearer mean decides the forced value), outside both (the
// nearer end decides); the side steps, the mark count, roundness and offset only ever call a module light.
TEST(DpmLocalReclassification, JudgesADoubtfulModuleByTheRangesOfTheDecidedModulesNearIt) {
  const struct Case {
    int feature;
    float value;
    std::uint8_t first;
    std::uint8_t second;
  } kCases[] = {
      {0, 20, kDark, kDark},       {0, 90, kLight, kLight},    {0, 51, kAmbiguous, kDark},
      {0, 59, kAmbiguous, kLight}, {0, 5, kDark, kDark},       {0, 120, kLight, kLight},
      {11, 30, kDark, kDark},      {3, -121, kLight, kLight},  {3, 120, kUnknown, kUnknown},
      {4, 121, kLight, kLight},    {12, 4.9f, kLight, kLight}, {12, 5, kUnknown, kDark},
      {12, 65.1f, kLight, kLight}, {13, 9.9f, kLight, kLight}, {13, 60, kUnknown, kDark},
      {14, -0.1f, kLight, kLight}, {14, 90, kUnknown, kDark},  {14, 90.1f, kLight, kLight},
  };
  for (const Case& c : kCases) {
    FeatureField field = Checkerboard();
    field.SetFeature(5, 5, c.feature, c.value);
    FeatureCandidates candidates;
    ReclassifyAmbiguousModules(field.modules, field.grid, field.Region(), candidates);
    const std::string name = std::to_string(c.feature) + " at " + std::to_string(c.value);
    EXPECT_EQ(candidates[c.feature].first.at(5, 5), c.first) << name;
    EXPECT_EQ(candidates[c.feature].second.at(5, 5), c.second) << name;
    EXPECT_EQ(candidates[c.feature].first.at(0, 0), kDark) << name;  // decided modules are copied
  }
}

// The module under test gets, per feature, the value that makes it dark (d), doubtful between the ranges (a) or
// light (l) while the helper module is dark; with x both modules are doubtful, so that the feature decided none
// and stays out of the vote. s leaves a side step or mark feature undecided, L makes it light.
TEST(DpmLocalReclassification, VotesWithTheFeaturesThatDecidedEnough) {
  const struct Case {
    const char* features;  // one letter per feature id; the diagonals take no part
    std::uint8_t voted;
  } kCases[] = {
      {"ddassaal--llsss", kLight},      // 2 dark, 3 doubtful, 3 light
      {"ddassaal--xxsss", kAmbiguous},  // 2, 3, 1
      {"dddssalx--xxsss", kDark},       // 3, 1, 1
      {"ddassaaa--llsss", kAmbiguous},  // 2, 4, 2
      {"ddlsslxx--xxsss", kAmbiguous},  // 2, 0, 2
      {"dddsslxx--xxLLL", kLight},      // 3, 0, 1 + 3 mark features
      {"xxxssxxx--xxsss", kAmbiguous},  // no votes
  };
  for (const Case& c : kCases) {
    FeatureField field = Checkerboard();
    for (int k = 0; k < kFeatureCount; ++k) {
      const char code = c.features[k];
      const float tested = code == 'd'   ? 20
                           : code == 'a' ? 55
                           : code == 'l' ? 90
                           : code == 'x' ? 55
                           : code == 'L' ? 130
                                         : 30;
      field.SetFeature(5, 5, k, tested);
      field.SetFeature(6, 6, k, code == 'x' ? 55 : code == 's' || code == 'L' ? 30 : 20);
    }
    FeatureCandidates candidates;
    ReclassifyAmbiguousModules(field.modules, field.grid, field.Region(), candidates);
    EXPECT_EQ(field.modules.at(5, 5), c.voted) << c.features;
    EXPECT_EQ(field.modules.at(4, 4), kDark) << c.features;
    EXPECT_TRUE(candidates[8].first.empty());
  }
}

// The window reaches a sixth of the columns across and a sixth of the rows down, at least 3 and at most 10 modules.
TEST(DpmLocalReclassification, LooksAsFarAsASixthOfTheMatrixEachWay) {
  const struct Case {
    int rows;
    int columns;
    int dx;  // where the dark neighbour lies; the light one lies opposite
    int dy;
    bool decided;
  } kCases[] = {
      {12, 12, 3, 0, true},  {12, 12, 4, 0, false},  {12, 12, 0, 3, true},  {12, 12, 0, 4, false},
      {12, 72, 10, 0, true}, {12, 72, 11, 0, false}, {12, 72, 0, 3, true},  {12, 72, 0, 4, false},
      {72, 12, 0, 10, true}, {72, 12, 3, 0, true},   {72, 12, 4, 0, false},
  };
  for (const Case& c : kCases) {
    FeatureField field(c.rows, c.columns);
    const int x = c.columns / 2;
    const int y = c.rows / 2;
    field.Set(x, y, kAmbiguous, 10);
    field.Set(x + c.dx, y + c.dy, kDark, 10);
    field.Set(x - c.dx, y - c.dy, kLight, 100);
    FeatureCandidates candidates;
    ReclassifyAmbiguousModules(field.modules, field.grid, field.Region(), candidates);
    const std::string name = std::to_string(c.rows) + " x " + std::to_string(c.columns) + " at " +
                             std::to_string(c.dx) + ", " + std::to_string(c.dy);
    EXPECT_EQ(candidates[0].first.at(x, y), c.decided ? kDark : kAmbiguous) << name;
    EXPECT_EQ(candidates[0].second.at(x, y), c.decided ? kDark : kUnknown) << name;
  }
}

// A QR symbol of which six modules are doubtful: too many to decode the matrix as it stands. Each feature calls four of
// them rightly and leaves the others between the ranges, with the forced value right. Two such modules are few
// enough to decode the local decisions; with three the forced decisions are decoded instead.
TEST(DpmLocalReclassification, DecodesTheLocalDecisionsWhenFewAreLeftAndTheForcedOnesOtherwise) {
  const QVMatrix symbol = test::EncodeModules({.symbology = BARCODE_QRCODE, .data = "QR on metal"});
  for (const int between : {2, 3}) {
    FeatureField field(symbol.GetRows(), symbol.GetCols());
    for (int y = 0; y < symbol.GetRows(); ++y) {
      for (int x = 0; x < symbol.GetCols(); ++x) {
        const bool dark = symbol.at(x, y) == kInk;
        field.Set(x, y, dark ? kDark : kLight, dark ? 10 : 100);
      }
    }
    const int y = 12;
    for (int x = 9; x < 15; ++x) {
      const bool dark = symbol.at(x, y) == kInk;
      const bool doubtful = x - 9 < between;
      field.Set(x, y, kAmbiguous, doubtful ? (dark ? 51 : 59) : dark ? 10 : 100);
    }
    // One dark module of 60 and one light of 50 in the row below make the ranges overlap.
    for (const bool dark : {true, false}) {
      for (int x = 9; x < 15; ++x) {
        if ((symbol.at(x, y + 1) == kInk) == dark) {
          field.Set(x, y + 1, dark ? kDark : kLight, dark ? 60 : 50);
          break;
        }
      }
    }
    FeatureCandidates candidates;
    const auto decoded = DecodeModuleCandidates(field.modules, field.grid, field.Region(), candidates, Family::QrCode);
    ASSERT_TRUE(decoded) << between;
    EXPECT_EQ(decoded->decode.decoded.text, "QR on metal");
    EXPECT_EQ(CountUndecidedModules(decoded->modules), between == 2 ? 2 : 0) << between;
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
