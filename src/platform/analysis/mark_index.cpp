/*
 * Keeps mark and contour numbers in a flat, row-by-row grid of square cells and searches that grid
 * for the rectangle where marks lie densest. Insertions turn a pixel position into a cell number
 * and drop whatever falls outside the grid. The search reads how many marks the cells hold at that
 * moment, so clearing a cell takes its marks out of the next search, while the contour lists have
 * no effect on it.
 */
#include "platform/analysis/mark_index.h"

#include <algorithm>

namespace quorvex {
namespace {

// Shared by both list getters: they return references, so the empty answer has to outlive the
// call.
const std::vector<int> kNoEntries;

}  // namespace

// Sizes round up, so 100 pixels in cells of 16 give 7 cells, the last partly filled; an image
// without pixels still gets one cell.
QVSpatialIndexOfMarkMatrix::QVSpatialIndexOfMarkMatrix(int rows, int columns, int cellLog)
    : m_cellLog(cellLog),
      m_rows(std::max(1, (rows + (1 << cellLog) - 1) >> cellLog)),
      m_columns(std::max(1, (columns + (1 << cellLog) - 1) >> cellLog)),
      m_cells(static_cast<std::size_t>(m_rows) * m_columns) {}

void QVSpatialIndexOfMarkMatrix::Clear() {
  for (Cell& cell : m_cells) {
    cell.good.clear();
    cell.contours.clear();
  }
}

int QVSpatialIndexOfMarkMatrix::CellIndexOf(QVPoint centre) const {
  const int row = centre.y >> m_cellLog;
  const int column = centre.x >> m_cellLog;
  // A point past the image but inside the last, partly covered cell is still accepted.
  if (centre.x < 0 || centre.y < 0 || row >= m_rows || column >= m_columns) return -1;
  return row * m_columns + column;
}

void QVSpatialIndexOfMarkMatrix::InsertBadContourIntoSpatialIndex(int contour, QVPoint centre) {
  const int cell = CellIndexOf(centre);
  if (cell >= 0) m_cells[cell].contours.push_back(contour);
}

void QVSpatialIndexOfMarkMatrix::InsertSelectedContourIntoSpatialIndex(int member, QVPoint centre) {
  const int cell = CellIndexOf(centre);
  if (cell >= 0) m_cells[cell].good.push_back(member);
}

// Contour lists stay as they are. A centre outside the grid is not listed but still uses up its
// number, so listed numbers remain positions in `centres`.
void QVSpatialIndexOfMarkMatrix::InsertSelectedContourSetIntoSpatialIndex(const std::vector<QVPoint>& centres) {
  for (Cell& cell : m_cells) cell.good.clear();
  for (int i = 0; i < static_cast<int>(centres.size()); ++i) InsertSelectedContourIntoSpatialIndex(i, centres[i]);
}

void QVSpatialIndexOfMarkMatrix::ClearGoodContourOfIndex(int row, int column) {
  if (row >= 0 && column >= 0 && row < m_rows && column < m_columns) m_cells[row * m_columns + column].good.clear();
}

int QVSpatialIndexOfMarkMatrix::GetMaxLevel() const {
  const int extent = std::max(m_rows, m_columns) << m_cellLog;
  // For 7 by 5 cells of 16 pixels the extent is 112, and the level climbs from 4 to 7, the first
  // at which 111 shifts down to 0.
  int level = m_cellLog;
  while (level < 30 && ((extent - 1) >> level) > 0) ++level;
  return level;
}

const std::vector<int>& QVSpatialIndexOfMarkMatrix::GoodList(int row, int column) const {
  if (row < 0 || column < 0 || row >= m_rows || column >= m_columns) return kNoEntries;
  return m_cells[row * m_columns + column].good;
}

const std::vector<int>& QVSpatialIndexOfMarkMatrix::ContourList(int row, int column) const {
  if (row < 0 || column < 0 || row >= m_rows || column >= m_columns) return kNoEntries;
  return m_cells[row * m_columns + column].contours;
}

MarkIndexBlock QVSpatialIndexOfMarkMatrix::AtLevelZero(const MarkIndexBlock& block) const {
  const int shift = block.level;
  // Rows 1 to 2 of level 1 become rows 2 to 5; in a grid of 5 rows the last is cut to 4.
  return {block.firstRow << shift, std::min(((block.lastRow + 1) << shift) - 1, m_rows - 1), block.firstColumn << shift,
          std::min(((block.lastColumn + 1) << shift) - 1, m_columns - 1), 0};
}

int QVSpatialIndexOfMarkMatrix::GetMaxScoreNeededNum(int needed, MarkIndexBlock& block, int finestLevel,
                                                     int coarsestLevel) const {
  // Levels count from the finest cells here, not in pixel shifts. The first level with a large
  // enough block wins, even if a coarser one would list more marks; `block` is left untouched when
  // none has one.
  for (int level = finestLevel; level <= std::min(coarsestLevel, kCoarsestSearchLevel); ++level) {
    const int found = DensestBlockAtLevel(needed, level, block);
    if (found != -1) return found;
  }
  return -1;
}

int QVSpatialIndexOfMarkMatrix::DensestBlockAtLevel(int needed, int level, MarkIndexBlock& block) const {
  const int rows = GetLevelRowsByLevel(level);
  const int columns = GetLevelColsByLevel(level);
  const int size = 1 << level;
  // A cell of this level lists the marks of the finest cells it covers.
  std::vector<int> counts(static_cast<std::size_t>(rows) * columns, 0);
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c) counts[(r >> level) * columns + (c >> level)] += Occupancy(r, c);
  std::vector<bool> seen(counts.size(), false);
  std::vector<int> pending;
  int bestCount = -1;
  double bestDensity = -1.0;
  for (int start = 0; start < static_cast<int>(counts.size()); ++start) {
    if (seen[start] || counts[start] == 0) continue;
    MarkIndexBlock found{start / columns, start / columns, start % columns, start % columns, level};
    pending.assign(1, start);
    seen[start] = true;
    while (!pending.empty()) {
      const int cell = pending.back();
      pending.pop_back();
      const int row = cell / columns;
      const int column = cell % columns;
      found.firstRow = std::min(found.firstRow, row);
      found.lastRow = std::max(found.lastRow, row);
      found.firstColumn = std::min(found.firstColumn, column);
      found.lastColumn = std::max(found.lastColumn, column);
      // Cells that touch only at a corner join too. Each is flagged when pushed, so none is queued
      // twice.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int r = row + dy;
          const int c = column + dx;
          if (r < 0 || c < 0 || r >= rows || c >= columns) continue;
          const int next = r * columns + c;
          if (seen[next] || counts[next] == 0) continue;
          seen[next] = true;
          pending.push_back(next);
        }
    }
    // Counted over the whole rectangle, so marks of another group that reaches into it count as
    // well.
    int count = 0;
    for (int r = found.firstRow; r <= found.lastRow; ++r)
      for (int c = found.firstColumn; c <= found.lastColumn; ++c) count += counts[r * columns + c];
    if (count < needed) continue;
    // Measured in finest cells: two cells of level 1 make 8, and 12 marks there give a density of
    // 1.5.
    const int cells = (found.lastRow - found.firstRow + 1) * (found.lastColumn - found.firstColumn + 1) * size * size;
    const double density = static_cast<double>(count) / cells;
    // On equal density the larger count wins, so 9 marks on 9 cells beat 4 on 4; a full tie keeps
    // the block met first.
    if (density > bestDensity || (density == bestDensity && count > bestCount)) {
      bestDensity = density;
      bestCount = count;
      block = found;
    }
  }
  return bestCount;
}

}  // namespace quorvex
