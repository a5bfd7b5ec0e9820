#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "codec/bit_matrix.h"
#include "platform/core/quad.h"
#include "platform/imaging/matrix.h"
#include "symbology/dpm/grid_bands.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {

// One grid cell of the quick path.
struct DpmCell {
  float ambiguity = 0;  // 1 halfway between the timing levels, less towards either
  int outputRow = 0;
  int outputColumn = 0;
  // Mark pixels in each half of the cell.
  float markUpper = 0;
  float markLower = 0;
  float markLeft = 0;
  float markRight = 0;
  std::uint8_t preferredBit = 0;
  std::uint8_t otherBit = 1;
  float markRatio = 0;  // share of mark pixels in the cell
  float meanGrey = 0;

  void SetPreferredBit(std::uint8_t bit) {
    preferredBit = bit;
    otherBit = static_cast<std::uint8_t>(1 - bit);
  }
  bool PrefersSetBit() const { return preferredBit == 1; }
};

struct GridPosition {
  int row = 0;
  int column = 0;
};

// How the grid is turned against a DataMatrix in standard orientation (solid sides left and bottom).
enum class GridTurn { Upright = 0, Quarter = 1, Half = 2, ThreeQuarters = 3 };

// The module grid of a rectified symbol, read straight from its column and row bands: each cell's mark share and grey,
// the turn of the symbol, and the matrix in standard orientation that the classification fills.
class QuickGrid {
 public:
  QuickGrid(const QVMatrix& binary, const QVMatrix& grey, const GridBandLists& bands);

  int GridRows() const { return m_rows; }
  int GridColumns() const { return m_columns; }
  int OutputRows() const { return m_outputRows; }
  int OutputColumns() const { return m_outputColumns; }
  GridTurn Turn() const { return m_turn; }
  // Height and width of one data region with its border modules; nothing when no DataMatrix size fits.
  const std::optional<std::pair<int, int>>& RegionSize() const { return m_regionSize; }
  float DarkTimingLevel() const { return m_darkTimingLevel; }
  float LightTimingLevel() const { return m_lightTimingLevel; }
  float GreyMidpoint() const { return m_greyMidpoint; }

  DpmCell& Cell(int row, int column) { return m_cells[row][column]; }
  const DpmCell& Cell(int row, int column) const { return m_cells[row][column]; }
  bool IsOuterCell(int row, int column) const {
    return row == 0 || column == 0 || row == m_rows - 1 || column == m_columns - 1;
  }

  // The cell between its column's and its row's boundary lines. A share of 1 or more insets each side by that many
  // whole pixels; a share below 1 by that share (or its complement above 0.5) of the narrower width and height.
  QV_Quad BuildCellQuad(int row, int column, float inset) const;

  // Output column and row to grid cell; negative output coordinates count from the right and the bottom.
  GridPosition ToGrid(int outputColumn, int outputRow) const;
  // Grid cell to output (column, row).
  std::pair<int, int> ToOutput(int row, int column) const;

  // Writes a module of the output matrix, and of the bit matrix for a set one.
  void SetModule(int outputColumn, int outputRow, QuickModule value);
  // Writes only the output matrix.
  void SetOutputByte(int outputColumn, int outputRow, QuickModule value) {
    m_output.at(outputColumn, outputRow) = static_cast<std::uint8_t>(value);
  }
  std::uint8_t ModuleAt(int outputColumn, int outputRow) const { return m_output.at(outputColumn, outputRow); }
  codec::BitMatrix& Bits() { return m_bits; }
  const codec::BitMatrix& Bits() const { return m_bits; }

  const QVMatrix& Binary() const { return m_binary; }
  const QVMatrix& Grey() const { return m_grey; }

  // The mean grey of the pixels of a quad that lie in the image; 0 for none.
  float MeanGreyIn(const QV_Quad& quad) const;

 private:
  void MeasureCells();
  GridTurn DetectTimingOrientation() const;
  void TakeTimingReferences();
  void FindRegionLayout();

  QVMatrix m_binary;
  QVMatrix m_grey;
  const GridBandLists& m_bands;
  int m_rows = 0;
  int m_columns = 0;
  std::vector<std::vector<DpmCell>> m_cells;
  GridTurn m_turn = GridTurn::Upright;
  int m_outputRows = 0;
  int m_outputColumns = 0;
  QVMatrix m_output;
  codec::BitMatrix m_bits;
  float m_darkTimingLevel = 0;
  float m_lightTimingLevel = 0;
  float m_greyMidpoint = 0;
  std::optional<std::pair<int, int>> m_regionSize;
};

}  // namespace quorvex::qcr::dpm
