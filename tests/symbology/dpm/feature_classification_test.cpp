#include "symbology/dpm/feature_classification.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "symbology/dpm/cell_features.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr std::uint8_t kDarkModule = ToByte(ModuleValue::Dark);
constexpr std::uint8_t kLightModule = ToByte(ModuleValue::Light);
constexpr std::uint8_t kDoubtfulModule = ToByte(ModuleValue::Ambiguous);

GridCell CellWithFeature(int k, float value, int pixels = 100) {
  GridCell cell;
  cell.features.resize(kFeatureCount);
  cell.features[k].value = value;
  cell.pixelCount = pixels;
  return cell;
}

struct Levels {
  float dark;
  float light;
  float darkMin;
  float darkMax;
  float lightMin;
  float lightMax;
};

FeatureRecord RecordOf(int k, const Levels& l) {
  return {.id = k,
          .darkLevel = l.dark,
          .lightLevel = l.light,
          .usable = true,
          .darkMin = l.darkMin,
          .darkMax = l.darkMax,
          .lightMin = l.lightMin,
          .lightMax = l.lightMax};
}

TEST(DpmFeatureClassification, DecidesACellByWhereItsValueLiesBetweenTheLevels) {
  using enum CellClass;
  const Levels worked{40, 200, 30, 60, 170, 230};  // ranges apart: band 0.43 to 0.63
  const Levels apart{100, 0, 60, 90, 0, 30};       // band 0.35 to 0.55
  const Levels lowDark{0, 100, 10, 40, 70, 100};   // band 0.35 to 0.55; for QR 0.5 to 0.4
  const Levels close{100, 0, 34, 90, 0, 30};       // 0.04 apart: 0.24 to 0.4
  const Levels flatBlocks{0, 100, 0, 8, 20, 100};  // band cut to 0.76 to 0.87
  const Levels overlapping{100, 0, 40, 100, 0, 45};
  const Levels darkGreyLight{50, 200, 20, 120, 40, 250};  // a light range past the dark level: 0.4 to 0.53
  const Levels count{20, 1, 15, 30, 0, 2};
  const struct Case {
    const char* name;
    int feature;
    Levels levels;
    float value;
    CellClass expected;
    Family family = Family::DataMatrix;
    int pixels = 100;
  } kCases[] = {
      {"worked 100", 2, worked, 100, Ambiguous},
      {"worked 90", 2, worked, 90, Dark},
      {"worked 120", 2, worked, 120, Ambiguous},
      {"worked 140", 2, worked, 140, Light},
      {"apart below", 1, apart, 30, Light},
      {"apart inside", 1, apart, 40, Ambiguous},
      {"apart above", 1, apart, 60, Dark},
      {"lower dark level: apart", 1, lowDark, 55, Ambiguous},
      {"QR never takes the ranges apart", 1, lowDark, 55, Light, Family::QrCode},
      {"QR dark", 1, lowDark, 30, Dark, Family::QrCode},
      {"close below", 1, close, 20, Light},
      {"close inside", 1, close, 30, Ambiguous},
      {"close above", 1, close, 41, Dark},
      {"flat blocks light", 6, flatBlocks, 30, Light},
      {"flat blocks doubtful", 6, flatBlocks, 20, Ambiguous},
      {"flat blocks dark below the cut band", 6, flatBlocks, 10, Dark},
      {"blocks reaching the flat level keep their band", 6, {0, 100, 0, 10, 20, 100}, 10, Ambiguous},
      {"bright spot light", 10, overlapping, 30, Light},
      {"bright spot doubtful", 10, overlapping, 40, Ambiguous},
      {"bright spot dark", 10, overlapping, 51, Dark},
      {"mean grey light", 0, darkGreyLight, 150, Light},
      {"mean grey doubtful", 0, darkGreyLight, 130, Ambiguous},
      {"mean grey dark", 0, darkGreyLight, 110, Dark},
      {"side step past 15", 4, {3, 0, 0, 0, 0, 0}, 16, Light},
      {"side step below 15", 4, {3, 0, 0, 0, 0, 0}, -14, Unknown},
      {"side step below three dark levels", 4, {6, 0, 0, 0, 0, 0}, 16, Unknown},
      {"side step past three dark levels", 4, {6, 0, 0, 0, 0, 0}, -19, Light},
      {"count far below, 300 pixels", 12, count, 5, Light, Family::DataMatrix, 300},
      {"count just below, 300 pixels", 12, count, 6, Unknown, Family::DataMatrix, 300},
      {"count below, 50 pixels", 12, count, 9, Light, Family::DataMatrix, 50},
      {"count below, 200 pixels", 12, count, 9, Unknown, Family::DataMatrix, 200},
      {"count above", 12, count, 40, Light, Family::DataMatrix, 300},
      {"count dark and far from light", 12, count, 25, Dark, Family::DataMatrix, 300},
      {"count dark near light", 12, {20, 1, 15, 30, 0, 10}, 25, Unknown, Family::DataMatrix, 300},
      {"roundness outside", 13, {20, 1, 15, 30, 0, 0}, 14, Light},
      {"roundness inside", 13, {20, 1, 15, 30, 0, 0}, 30, Unknown},
      {"offset negative", 14, {20, 1, 15, 30, 0, 0}, -1, Light},
      {"offset far", 14, {20, 1, 15, 30, 0, 0}, 45.5f, Light},
      {"offset near", 14, {20, 1, 15, 30, 0, 0}, 45, Unknown},
      // Equal levels leave no scale: a scaled feature stays unknown, the others keep their own rules.
      {"equal levels, scaled feature", 2, {50, 50, 40, 60, 40, 60}, 90, Unknown},
      {"equal levels, last scaled feature", 11, {50, 50, 40, 60, 40, 60}, 90, Unknown},
      {"equal levels, side step", 4, {0, 0, 0, 0, 0, 0}, 16, Light},
      {"equal levels, count", 12, {5, 5, 3, 8, 0, 0}, 14, Light},
      {"equal levels, offset", 14, {5, 5, 3, 8, 0, 0}, 13, Light},
  };
  for (const Case& c : kCases) {
    FeatureRecord record = RecordOf(c.feature, c.levels);
    const CellVerdict verdict = ClassifyCellByFeature(CellWithFeature(c.feature, c.value, c.pixels), record, c.family);
    EXPECT_EQ(verdict.cellClass, c.expected) << c.name;
    EXPECT_EQ(verdict.value, c.value) << c.name;
  }
  // For QR the levels are put in order in the model itself.
  FeatureRecord record = RecordOf(1, {200, 40, 0, 0, 0, 0});
  ClassifyCellByFeature(CellWithFeature(1, 0), record, Family::QrCode);
  EXPECT_EQ(record.darkLevel, 40);
  EXPECT_EQ(record.lightLevel, 200);
}

TEST(DpmFeatureClassification, SettlesInnerDoubtfulModulesFromTheirDecidedNeighbours) {
  const struct Case {
    float value;
    std::uint8_t expected;
  } kCases[] = {{20, kDarkModule},        {30, kDarkModule},     {32, kDarkModule},
                {32.5f, kDoubtfulModule}, {40, kDoubtfulModule}, {60, kDoubtfulModule},
                {77.5f, kDoubtfulModule}, {78, kLightModule},    {80, kLightModule}};
  // Dark neighbours hold 10 and light ones 100: 32.5 lies three quarters of the way, 77.5 a quarter.
  for (const Case& c : kCases) {
    QVMatrix modules(4, 4, kLightModule);
    std::vector<std::vector<float>> values(4, std::vector<float>(4, 100));
    for (int x = 0; x < 4; ++x) {
      modules.at(x, 0) = kDarkModule;
      values[0][x] = 10;
    }
    modules.at(1, 1) = kDoubtfulModule;
    values[1][1] = c.value;
    modules.at(0, 3) = kDoubtfulModule;  // on the border: never changed
    values[3][0] = 10;
    const QVMatrix resolved = ResolveAmbiguousByNeighbours(modules, values);
    EXPECT_EQ(resolved.at(1, 1), c.expected) << c.value;
    EXPECT_EQ(resolved.at(0, 3), kDoubtfulModule);
    EXPECT_EQ(modules.at(1, 1), kDoubtfulModule);
  }
}

// A 6 x 6 region whose border is painted as a DataMatrix with solid bottom and left sides; its cells hold 100 where
// the border is dark and 20 where it is light, the inner cells as given, the middle cell (3, 3) apart.
struct LabelledRegion {
  CellGrid grid = CellGrid(6, std::vector<GridCell>(6));
  FeatureModel model;

  LabelledRegion(int feature, float dark, float light) {
    model.region = {0, 6, 0, 6};
    model.records[feature] = {.id = feature, .darkLevel = dark, .lightLevel = light, .usable = true};
    for (auto& row : grid) {
      for (GridCell& cell : row) cell.features.resize(kFeatureCount);
    }
    for (int i = 0; i < 6; ++i) {
      Set(feature, i, 0, i % 2 == 0 ? dark : light);  // top: alternating from dark
      Set(feature, 5, i, i % 2 == 0 ? light : dark);  // right: alternating from light
      Set(feature, i, 5, dark);
      Set(feature, 0, i, dark);
    }
  }
  void Set(int feature, int x, int y, float value) { grid[y][x].features[feature].value = value; }
  void FillInner(int feature, float even, float odd) {
    for (int y = 1; y < 5; ++y) {
      for (int x = 1; x < 5; ++x) Set(feature, x, y, (x + y) % 2 == 0 ? even : odd);
    }
  }
};

TEST(DpmFeatureClassification, ClassifiesARegionAndSettlesItsDoubtfulModulesPassByPass) {
  const SideRoles canonical;
  const struct Case {
    const char* name;
    int feature;
    float even;  // inner cells
    float odd;
    float middle;
    std::uint8_t expected;
  } kCases[] = {
      // Inner cells decided at once (100 dark, 20 light): dark from 19/30 of the way, light up to 11/30.
      {"past the dark share", 2, 100, 20, 71, kDarkModule},
      {"short of it", 2, 100, 20, 70, kDoubtfulModule},
      {"between", 2, 100, 20, 50, kDoubtfulModule},
      {"within the light share", 2, 100, 20, 49, kLightModule},
      // The mean grey is low on dark modules: its levels and shares are read the other way.
      {"mean grey dark", 0, 20, 100, 49, kDarkModule},
      {"mean grey between", 0, 20, 100, 60, kDoubtfulModule},
      {"mean grey light", 0, 20, 100, 71, kLightModule},
      // Every inner cell doubtful at first: the middle is decided once its neighbours are, a pass later.
      {"decided in a later pass", 2, 90, 30, 75, kDarkModule},
      {"left doubtful when a pass changes nothing", 2, 90, 30, 60, kDoubtfulModule},
  };
  for (const Case& c : kCases) {
    const bool meanGrey = c.feature == static_cast<int>(CellFeature::MeanGrey);
    LabelledRegion region(c.feature, meanGrey ? 20 : 100, meanGrey ? 100 : 20);
    region.FillInner(c.feature, c.even, c.odd);
    region.Set(c.feature, 3, 3, c.middle);
    QVMatrix modules(6, 6, 77);
    ClassifyRegionByFeature(modules, region.model, region.grid, c.feature, canonical);
    EXPECT_EQ(modules.at(3, 3), c.expected) << c.name;
    std::string top;
    std::string right;
    for (int i = 0; i < 6; ++i) {
      top += modules.at(i, 0) == kDarkModule ? 'D' : 'L';
      right += modules.at(5, i) == kDarkModule ? 'D' : 'L';
      EXPECT_EQ(modules.at(i, 5), kDarkModule) << c.name;
      EXPECT_EQ(modules.at(0, i), kDarkModule) << c.name;
    }
    EXPECT_EQ(top, "DLDLDL") << c.name;
    EXPECT_EQ(right, "LDLDLD") << c.name;
  }
  LabelledRegion unusable(2, 100, 20);
  unusable.model.records[2].usable = false;
  QVMatrix modules(6, 6, 77);
  ClassifyRegionByFeature(modules, unusable.model, unusable.grid, 2, canonical);
  EXPECT_EQ(modules.at(3, 3), 77);
}

// The four sides of a 6 x 6 matrix, each read from its first module: D dark, L light, ? anything else.
std::array<std::string, 4> BorderOf(const QVMatrix& modules) {
  std::array<std::string, 4> sides;
  const auto letter = [](std::uint8_t m) { return m == kDarkModule ? 'D' : m == kLightModule ? 'L' : '?'; };
  for (int i = 0; i < 6; ++i) {
    sides[0] += letter(modules.at(i, 0));
    sides[1] += letter(modules.at(5, i));
    sides[2] += letter(modules.at(i, 5));
    sides[3] += letter(modules.at(0, i));
  }
  return sides;
}

// Each turn of the border is painted into a module matrix and into the labels of a region whose cells all lie
// between the levels, so that only the painted labels decide its border.
TEST(DpmFeatureClassification, PaintsTheSolidAndTimingSidesOfEachTurn) {
  const struct Case {
    SideRoles roles;
    std::array<std::string, 4> border;  // top, right, bottom, left
  } kCases[] = {
      {{}, {"DLDLDL", "LDLDLD", "DDDDDD", "DDDDDD"}},
      {{{BorderSide::Top, BorderSide::Right}, {BorderSide::Bottom, BorderSide::Left}},
       {"DDDDDD", "DDDDDD", "LDLDLD", "DLDLDL"}},
      {{{BorderSide::Top, BorderSide::Left}, {BorderSide::Bottom, BorderSide::Right}},
       {"DDDDDD", "DLDLDL", "DLDLDL", "DDDDDD"}},
      {{{BorderSide::Bottom, BorderSide::Right}, {BorderSide::Top, BorderSide::Left}},
       {"LDLDLD", "DDDDDD", "DDDDDD", "LDLDLD"}},
  };
  for (const Case& c : kCases) {
    QVMatrix painted(6, 6, kDoubtfulModule);
    PaintDataMatrixPatterns(painted, c.roles);
    EXPECT_EQ(BorderOf(painted), c.border);
    EXPECT_EQ(painted.at(2, 2), kDoubtfulModule);

    LabelledRegion region(2, 100, 20);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) region.Set(2, x, y, 60);
    }
    QVMatrix labelled(6, 6, 77);
    ClassifyRegionByFeature(labelled, region.model, region.grid, 2, c.roles);
    EXPECT_EQ(BorderOf(labelled), c.border);
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
