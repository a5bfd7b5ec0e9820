#pragma once

#include <vector>

#include "platform/core/point.h"

namespace quorvex {

// A block of cells of the mark index, both ends included. A cell of level L covers 2^L cells of level 0 each way.
struct MarkIndexBlock {
  int firstRow = 0;
  int lastRow = 0;
  int firstColumn = 0;
  int lastColumn = 0;
  int level = 0;
};

struct MarkIndexCell {
  int row = 0;
  int column = 0;
  bool operator==(const MarkIndexCell&) const = default;
};

// A grid over an image that lists, per cell, the marks (small separate blobs) whose centres lie in it, numbered by the
// caller, and every contour seen there. It finds the densest block of marks, and cells that are emptied stop counting.
class QVSpatialIndexOfMarkMatrix {
 public:
  // Cells of 2^cellLog pixels.
  QVSpatialIndexOfMarkMatrix(int rows, int columns, int cellLog);

  int CellLog() const { return m_cellLog; }
  // Levels in pixel shifts: the finest cells are of level GetMinLevel(), one cell of GetMaxLevel() covers the image.
  int GetMinLevel() const { return m_cellLog; }
  int GetMaxLevel() const;
  // The cell of the finest level that holds the point; outside the grid for points outside it.
  MarkIndexCell CalcPosition(QVPoint point) const { return {point.y >> m_cellLog, point.x >> m_cellLog}; }
  int CellSize() const { return 1 << m_cellLog; }
  int GetLevelRowsByLevel(int level) const { return (m_rows + (1 << level) - 1) >> level; }
  int GetLevelColsByLevel(int level) const { return (m_columns + (1 << level) - 1) >> level; }

  void Clear();
  void InsertBadContourIntoSpatialIndex(int contour, QVPoint centre);
  void InsertSelectedContourIntoSpatialIndex(int member, QVPoint centre);
  // Lists these marks, numbered by position, in place of those listed before.
  void InsertSelectedContourSetIntoSpatialIndex(const std::vector<QVPoint>& centres);
  void ClearGoodContourOfIndex(int row, int column);

  // The coarsest level searched for blocks: cells of twice the finest size.
  static constexpr int kCoarsestSearchLevel = 1;

  // The densest block of connected occupied cells that lists at least `needed` marks; gives the number of marks it
  // lists, or -1 when there is none. The levels from `finestLevel` to `coarsestLevel` are tried in turn, finest first:
  // marks spaced wider than a cell join only in the cells of a coarser level, and the block is then of that level.
  int GetMaxScoreNeededNum(int needed, MarkIndexBlock& block, int finestLevel = 0,
                           int coarsestLevel = kCoarsestSearchLevel) const;

  // The block as a block of level 0: the finest cells it covers, none past the grid's last row and column.
  MarkIndexBlock AtLevelZero(const MarkIndexBlock& block) const;

  // Level-0 cells; nothing outside the grid.
  const std::vector<int>& GoodList(int row, int column) const;
  const std::vector<int>& ContourList(int row, int column) const;
  int Occupancy(int row, int column) const { return static_cast<int>(GoodList(row, column).size()); }

 private:
  int DensestBlockAtLevel(int needed, int level, MarkIndexBlock& block) const;
  struct Cell {
    std::vector<int> good;
    std::vector<int> contours;
  };
  int CellIndexOf(QVPoint centre) const;

  int m_cellLog;
  int m_rows;  // level-0 cells
  int m_columns;
  std::vector<Cell> m_cells;
};

}  // namespace quorvex
