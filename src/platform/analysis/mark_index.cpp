#include "platform/analysis/mark_index.h"

#include <algorithm>

namespace quorvex {
namespace {

const std::vector<int> kNoEntries;

}  // namespace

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

void QVSpatialIndexOfMarkMatrix::InsertSelectedContourSetIntoSpatialIndex(const std::vector<QVPoint>& centres) {
  for (Cell& cell : m_cells) cell.good.clear();
  for (int i = 0; i < static_cast<int>(centres.size()); ++i) InsertSelectedContourIntoSpatialIndex(i, centres[i]);
}

void QVSpatialIndexOfMarkMatrix::ClearGoodContourOfIndex(int row, int column) {
  if (row >= 0 && column >= 0 && row < m_rows && column < m_columns) m_cells[row * m_columns + column].good.clear();
}

int QVSpatialIndexOfMarkMatrix::GetMaxLevel() const {
  const int extent = std::max(m_rows, m_columns) << m_cellLog;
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

int QVSpatialIndexOfMarkMatrix::GetMaxScoreNeededNum(int needed, MarkIndexBlock& block) const {
  std::vector<bool> seen(m_cells.size(), false);
  std::vector<int> pending;
  int bestCount = -1;
  double bestDensity = -1.0;
  for (int start = 0; start < static_cast<int>(m_cells.size()); ++start) {
    if (seen[start] || m_cells[start].good.empty()) continue;
    MarkIndexBlock found{start / m_columns, start / m_columns, start % m_columns, start % m_columns, 0};
    pending.assign(1, start);
    seen[start] = true;
    while (!pending.empty()) {
      const int cell = pending.back();
      pending.pop_back();
      const int row = cell / m_columns;
      const int column = cell % m_columns;
      found.firstRow = std::min(found.firstRow, row);
      found.lastRow = std::max(found.lastRow, row);
      found.firstColumn = std::min(found.firstColumn, column);
      found.lastColumn = std::max(found.lastColumn, column);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int r = row + dy;
          const int c = column + dx;
          if (r < 0 || c < 0 || r >= m_rows || c >= m_columns) continue;
          const int next = r * m_columns + c;
          if (seen[next] || m_cells[next].good.empty()) continue;
          seen[next] = true;
          pending.push_back(next);
        }
    }
    int count = 0;
    for (int r = found.firstRow; r <= found.lastRow; ++r)
      for (int c = found.firstColumn; c <= found.lastColumn; ++c) count += Occupancy(r, c);
    if (count < needed) continue;
    const int cells = (found.lastRow - found.firstRow + 1) * (found.lastColumn - found.firstColumn + 1);
    const double density = static_cast<double>(count) / cells;
    if (density > bestDensity || (density == bestDensity && count > bestCount)) {
      bestDensity = density;
      bestCount = count;
      block = found;
    }
  }
  return bestCount;
}

}  // namespace quorvex
