#include "symbology/dpm/feature_model.h"

#include <gtest/gtest.h>

#include <array>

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

}  // namespace
}  // namespace quorvex::qcr::dpm
