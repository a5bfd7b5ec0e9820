#include "symbology/dpm/feature_model.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace quorvex::qcr::dpm {
namespace {

// A 5 x 5 grid of mean greys: the given top and bottom rows, and left and right columns between them.
CellGrid GreyBorder(const std::array<float, 5>& top, const std::array<float, 5>& bottom,
                    const std::array<float, 3>& left, const std::array<float, 3>& right) {
  CellGrid grid(5, std::vector<GridCell>(5));
  for (auto& row : grid) {
    for (GridCell& cell : row) cell.features.resize(kFeatureCount);
  }
  for (int i = 0; i < 5; ++i) {
    grid[0][i].features[0].value = top[i];
    grid[4][i].features[0].value = bottom[i];
  }
  for (int i = 0; i < 3; ++i) {
    grid[1 + i][0].features[0].value = left[i];
    grid[1 + i][4].features[0].value = right[i];
  }
  return grid;
}

// The quieter border row and column are the solid sides: by the summed differences between neighbours when the two
// sums differ by more than 10, else by the deviation; a tie of the columns goes to the left.
TEST(DpmSolidSides, TakesTheQuieterRowAndColumnOfMeanGreys) {
  const std::array<float, 5> top{0, 25, 0, 25, 0};            // differences 100, deviation 12.2
  const std::array<float, 5> smoothBottom{0, 0, 0, 40, 40};   // differences 40, deviation 19.6
  const std::array<float, 5> closeBottom{0, 0, 0, 47.5f, 0};  // differences 95, deviation 19
  const std::array<float, 3> flat{0, 0, 0};
  const std::array<float, 3> alternating{100, 0, 100};
  const struct Case {
    const char* name;
    CellGrid grid;
    BorderSide solidRow;
    BorderSide solidColumn;
  } kCases[] = {
      {"differences decide", GreyBorder(top, smoothBottom, flat, alternating), BorderSide::Bottom, BorderSide::Left},
      {"deviations decide", GreyBorder(top, closeBottom, flat, alternating), BorderSide::Top, BorderSide::Left},
      {"right column quiet", GreyBorder(top, closeBottom, alternating, flat), BorderSide::Top, BorderSide::Right},
      {"columns alike", GreyBorder(top, closeBottom, flat, flat), BorderSide::Top, BorderSide::Left},
  };
  for (const Case& c : kCases) {
    const SideRoles roles = DecideSolidSides(c.grid, {0, 5, 0, 5});
    EXPECT_EQ(roles.solid[0], c.solidRow) << c.name;
    EXPECT_EQ(roles.solid[1], c.solidColumn) << c.name;
    EXPECT_EQ(roles.timing[0], c.solidRow == BorderSide::Top ? BorderSide::Bottom : BorderSide::Top) << c.name;
    EXPECT_EQ(roles.timing[1], c.solidColumn == BorderSide::Left ? BorderSide::Right : BorderSide::Left) << c.name;
  }
}

// A 10 x 10 region whose solid sides are the top row and the left column and whose timing sides alternate from a
// dark corner; every cell holds `dark` or `light` in each feature, and the inner cells are dark on a chequer.
struct Region {
  CellGrid grid;
  static constexpr GridRegion kWhole{0, 10, 0, 10};
  static constexpr SideRoles kRoles{.solid = {BorderSide::Top, BorderSide::Left},
                                    .timing = {BorderSide::Bottom, BorderSide::Right}};
  static bool Dark(int row, int column) {
    if (row == 0 || column == 0) return true;
    if (row == 9) return column % 2 == 0;
    if (column == 9) return row % 2 == 1;
    return (row + column) % 2 == 0;
  }
  Region(float dark, float light) : grid(10, std::vector<GridCell>(10)) {
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 10; ++c) {
        grid[r][c].features.resize(kFeatureCount);
        for (FeatureRecord& f : grid[r][c].features) f.value = Dark(r, c) ? dark : light;
      }
    }
  }
  void Set(int feature, const std::function<float(int, int)>& value) {
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 10; ++c) grid[r][c].features[feature].value = value(r, c);
    }
  }
  FeatureModel Model(bool withoutDots = false) const { return BuildFeatureModel(grid, kWhole, kRoles, withoutDots); }
};

// Values of 100 and 20 fill 11 bins of 8 from 20 on; the peaks lie 10 bins apart and hold every value.
TEST(DpmFeatureModel, LearnsAFeaturesLevelsFromTheTwoPeaksOfItsHistogram) {
  const struct Case {
    float dark;
    float light;
    float darkLevel;
    float lightLevel;
  } kCases[] = {{100, 20, 104, 24}, {20, 100, 24, 104}};
  for (const Case& c : kCases) {
    const FeatureModel model = Region(c.dark, c.light).Model();
    const FeatureRecord& record = model.records[1];
    EXPECT_TRUE(record.usable) << c.dark;
    EXPECT_EQ(record.id, 1);
    EXPECT_EQ(record.darkLevel, c.darkLevel);
    EXPECT_EQ(record.lightLevel, c.lightLevel);
    EXPECT_FLOAT_EQ(record.score, 1.0f + 10.0f / 11.0f);  // the peaks' share of the values and their distance
    EXPECT_EQ(record.darkMin, c.dark);
    EXPECT_EQ(record.lightMax, c.light);
  }
}

// The left column holds 95 and 105 (mean 100, deviation 5), the top row its mean +- 5.5.
TEST(DpmFeatureModel, TakesTheDarkRangeOfBothSolidSidesOnlyWhenTheyAgree) {
  const struct Case {
    float topMean;
    float darkMax;
  } kCases[] = {{119, 124.5f},  // means 1.19 apart, deviations 1.1: both sides
                {121, 105}};    // 1.21 apart: the side nearer the timing sides' dark modules alone
  for (const Case& c : kCases) {
    Region region(100, 20);
    region.Set(1, [&](int r, int col) {
      if (r == 0) return col % 2 == 0 ? c.topMean - 5.5f : c.topMean + 5.5f;
      if (col == 0 && r < 9) return r % 2 == 0 ? 95.0f : 105.0f;
      return region.grid[r][col].features[1].value;
    });
    const FeatureModel model = region.Model();
    const FeatureRecord& record = model.records[1];
    EXPECT_EQ(record.darkMin, 95) << c.topMean;
    EXPECT_EQ(record.darkMax, c.darkMax) << c.topMean;
  }
}

// The left column holds 95 and 105; the top row the same when the solid sides are to agree, else 100 throughout (no
// deviation: they do not). A timing side whose light modules read 100 lies in the widened dark range 85.5 .. 115.5.
TEST(DpmFeatureModel, LeavesATimingSideThatLooksDarkOutOfTheLightRangeUnlessTheSolidSidesAgree) {
  const struct Case {
    const char* name;
    bool agree;
    bool darkBottom;
    bool darkRight;
    float lightMin;
    float lightMax;
  } kCases[] = {
      {"bottom left out", false, true, false, 20, 20},
      {"agreeing sides keep it", true, true, false, 20, 100},
      {"both left out are both taken back", false, true, true, 100, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Region region(100, 20);
    region.Set(1, [&](int r, int col) {
      const bool inner = r >= 1 && r <= 8;
      if (r == 0) return c.agree ? (col % 2 == 0 ? 95.0f : 105.0f) : 100.0f;
      if (col == 0 && inner) return r % 2 == 0 ? 95.0f : 105.0f;
      if ((r == 9 && c.darkBottom) || (col == 9 && inner && c.darkRight)) return 100.0f;
      return region.grid[r][col].features[1].value;
    });
    const FeatureModel model = region.Model();
    const FeatureRecord& record = model.records[1];
    EXPECT_EQ(record.lightMin, c.lightMin);
    EXPECT_EQ(record.lightMax, c.lightMax);
  }
}

TEST(DpmFeatureModel, LearnsNoDarkLevelOfAMarkFeatureWithMoreThanTwoPeaks) {
  Region region(100, 20);
  for (int k = 12; k < kFeatureCount; ++k)
    region.Set(k, [](int r, int c) { return 10.0f + 50.0f * ((r * 10 + c) % 3); });
  const FeatureModel model = region.Model();
  for (int k = 12; k < kFeatureCount; ++k) {
    EXPECT_EQ(model.records[k].id, k);
    EXPECT_FALSE(model.records[k].usable);
    EXPECT_EQ(model.records[k].darkLevel, 0) << k;
  }
  // With two levels each learns one.
  const FeatureModel twoLevels = Region(100, 20).Model();
  for (int k = 12; k < kFeatureCount; ++k) EXPECT_GT(twoLevels.records[k].darkLevel, 0) << k;
}

}  // namespace
}  // namespace quorvex::qcr::dpm
