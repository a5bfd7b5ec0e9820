#pragma once

#include <array>
#include <vector>

#include "symbology/dpm/grid_cells.h"

namespace quorvex::qcr::dpm {

// Border sides of a region: 0 top, 1 right, 2 bottom, 3 left.
enum class BorderSide { Top = 0, Right = 1, Bottom = 2, Left = 3 };

// Which border sides are solid (all marked) and which alternate; one horizontal and one vertical side each.
struct SideRoles {
  std::array<BorderSide, 2> solid{BorderSide::Bottom, BorderSide::Left};
  std::array<BorderSide, 2> timing{BorderSide::Top, BorderSide::Right};
};

// The part of the grid that one decode treats as the symbol.
struct GridRegion {
  int firstRow = 0;
  int rows = 0;
  int firstColumn = 0;
  int columns = 0;
  const GridCell& Cell(const CellGrid& grid, int row, int column) const {
    return grid[firstRow + row][firstColumn + column];
  }
};

// What the border of a region teaches about each feature: thresholds, ranges, and how well it separates.
struct FeatureModel {
  std::array<FeatureRecord, kFeatureCount> records{};
  GridRegion region;
};

// For DataMatrix: the solid sides are the border row and column whose mean greys vary least.
SideRoles DecideSolidSides(const CellGrid& grid, const GridRegion& region);

// Learns every feature's model record from the region's border and the histogram of its values. `withoutDots` marks
// an area that localisation found without dot points.
FeatureModel BuildFeatureModel(const CellGrid& grid, const GridRegion& region, const SideRoles& roles,
                               bool withoutDots);

}  // namespace quorvex::qcr::dpm
