/*
 * Files numbered points in a pyramid of grids, so that a small crowded cell can be found and its
 * points listed. An insertion stores the id once, in the list of its finest cell, and raises one
 * count on every level. The search for a crowded cell reads the counts alone, while listing a
 * coarse cell gathers the lists of the finest cells under it. Erasing and excluding change counts
 * but not lists, so the two may disagree until the index is cleared.
 */
#include "platform/analysis/spatial_index.h"

#include <algorithm>
#include <numeric>

#include "platform/core/quad.h"

namespace quorvex {

// Levels are added until one cell covers the image: 100 by 100 pixels with blockSize 4 give 7, 4,
// 2 and 1 cells a side, so four levels.
QVSpatialIndex::QVSpatialIndex(int rows, int columns, int blockSize)
    : m_rows(std::max(rows, 1)), m_columns(std::max(columns, 1)), m_blockSize(blockSize) {
  while (CellColumns(m_levelCount - 1) > 1 || CellRows(m_levelCount - 1) > 1) ++m_levelCount;
}

std::vector<QVPoint> QVSpatialIndex::CellsAlongLine(const QV_LineSegmentEnhanced& line, int level) const {
  std::vector<QVPoint> cells{CellOf(line.Start(), level)};
  ForEachCellAlongLine(line.Start(), line.End(), level, [&](QVPoint cell) {
    // Cells off the grid are clamped to its edge and can repeat in a row, so comparing with the
    // last one is enough.
    if (cell != cells.back()) cells.push_back(cell);
  });
  return cells;
}

std::vector<QVPoint> QVSpatialIndex::CellsOfQuad(const std::array<QVPoint, 4>& corners, int level) const {
  return QV_Quad(corners).GetAllPixels(CellShift(level), m_columns, m_rows);
}

QVSpatialIndexOfPolygons::QVSpatialIndexOfPolygons(int rows, int columns, int blockSize)
    : QVSpatialIndex(rows, columns, blockSize), m_cells(CellRows() * CellColumns()) {
  // The extra entry closes the last level. Grids of 49, 16, 4 and 1 cells start at 0, 49, 65 and
  // 69, and the end is 70.
  m_levelStarts.resize(LevelCount() + 1);
  for (int level = 0; level < LevelCount(); ++level) {
    m_levelStarts[level + 1] = m_levelStarts[level] + CellRows(level) * CellColumns(level);
  }
  m_counts.resize(m_levelStarts.back());
}

std::span<int> QVSpatialIndexOfPolygons::CountsOfLevel(int level) {
  return std::span(m_counts).subspan(m_levelStarts[level], m_levelStarts[level + 1] - m_levelStarts[level]);
}

std::span<const int> QVSpatialIndexOfPolygons::CountsOfLevel(int level) const {
  return const_cast<QVSpatialIndexOfPolygons*>(this)->CountsOfLevel(level);
}

// Offsets and capacities stay, so refilling reuses the pool. Zeroing the counts also readmits
// excluded cells.
void QVSpatialIndexOfPolygons::ClearSpatialIndex() {
  for (CellList& list : m_cells) list.size = 0;
  std::ranges::fill(m_counts, 0);
}

void QVSpatialIndexOfPolygons::MakeRoom(CellList& list, int more) {
  const int needed = list.size + more;
  if (needed <= list.capacity) return;
  const auto poolSize = static_cast<int>(m_pool.size());
  // The list that ends the pool grows where it is; another one is copied to the end and its old
  // slots are left behind.
  if (list.offset + list.capacity == poolSize) {
    m_pool.resize(list.offset + needed);
  } else {
    m_pool.resize(poolSize + needed);
    std::copy_n(m_pool.begin() + list.offset, list.size, m_pool.begin() + poolSize);
    list.offset = poolSize;
  }
  list.capacity = needed;
}

void QVSpatialIndexOfPolygons::InsertCentralPointOfPolygonsToSpatialIndex(QVPoint point, int id) {
  CellList& list = m_cells[CellNumber(CellOf(point), 0)];
  // One at a time, a list grows by doubling.
  if (list.size == list.capacity) MakeRoom(list, std::max(list.capacity, 4));
  m_pool[list.offset + list.size++] = id;
  AddToCounts(point, 1);
}

void QVSpatialIndexOfPolygons::InsertCentralPoints(std::span<const QVPoint> points, std::span<const int> ids) {
  // Each cell's list grows once, to hold all of its new ids, in a pool that is enlarged once for all of them.
  std::vector<int> added(m_cells.size());
  for (const QVPoint point : points) ++added[CellNumber(CellOf(point), 0)];
  size_t growth = 0;
  for (size_t cell = 0; cell < m_cells.size(); ++cell) {
    const CellList& list = m_cells[cell];
    // A list that moves needs space for its old ids too, so its whole new size is counted.
    if (list.size + added[cell] > list.capacity) growth += list.size + added[cell];
  }
  m_pool.reserve(m_pool.size() + growth);
  for (size_t cell = 0; cell < m_cells.size(); ++cell) MakeRoom(m_cells[cell], added[cell]);
  for (size_t i = 0; i < points.size(); ++i) {
    CellList& list = m_cells[CellNumber(CellOf(points[i]), 0)];
    m_pool[list.offset + list.size++] = ids[i];
    AddToCounts(points[i], 1);
  }
}

void QVSpatialIndexOfPolygons::InsertBlocksToSpatialIndex(std::span<const CodeConnBlock> blocks, RecordPtType type,
                                                          std::span<const CodeConnBlock> moreBlocks) {
  std::vector<QVPoint> points;
  points.reserve(blocks.size() + moreBlocks.size());
  for (const auto list : {blocks, moreBlocks}) {
    for (const CodeConnBlock& block : list) {
      const int side = type == RecordPtType::FirstEnd ? 0 : 2;
      const QVPoint end = MidPoint(block.vertices[side], block.vertices[side + 1]);
      points.push_back(type == RecordPtType::Center ? block.center : end);
    }
  }
  std::vector<int> ids(points.size());
  // Ids restart at 0 on each call; after three blocks, the first of moreBlocks gets id 3.
  std::iota(ids.begin(), ids.end(), 0);
  InsertCentralPoints(points, ids);
}

// The span looks into the shared pool, so a later insertion may invalidate it.
std::span<const int> QVSpatialIndexOfPolygons::IdsInCell(QVPoint cell) const {
  if (!HasCell(cell, 0)) return {};
  const CellList& list = m_cells[CellNumber(cell, 0)];
  return std::span(m_pool).subspan(list.offset, list.size);
}

std::vector<int> QVSpatialIndexOfPolygons::GetPolygonIndexSetInBlock(const Block& block) const {
  std::vector<int> ids;
  if (!HasCell(block.cell, block.level)) return ids;
  const int size = 1 << block.level;
  // Cell (1, 0) of level 2 covers finest columns 4 to 7 and rows 0 to 3, cut off at the grid's
  // edge.
  const QVRect cells =
      QVRect{block.cell.x * size, block.cell.y * size, size, size}.Intersect({0, 0, CellColumns(), CellRows()});
  for (int y = cells.y; y < cells.Bottom(); ++y) {
    for (int x = cells.x; x < cells.Right(); ++x) std::ranges::copy(IdsInCell({x, y}), std::back_inserter(ids));
  }
  return ids;
}

std::optional<QVSpatialIndexOfPolygons::Block> QVSpatialIndexOfPolygons::GetMinBlockWithGivenNumOfPolygons(
    int count) const {
  for (int level = 0; level < LevelCount(); ++level) {
    const std::span<const int> counts = CountsOfLevel(level);
    const auto fullest = std::ranges::max_element(counts);
    // A request for zero or fewer still needs one point, so empty and excluded cells are never
    // returned.
    if (*fullest < std::max(count, 1)) continue;
    const auto number = static_cast<int>(fullest - counts.begin());
    return Block{level, {number % CellColumns(level), number / CellColumns(level)}};
  }
  return std::nullopt;
}

void QVSpatialIndexOfPolygons::EraseGivenPolygonsCountInfo(QVPoint point) { AddToCounts(point, -1); }

// Only this cell on this level is barred; the cells above and below it keep their counts.
void QVSpatialIndexOfPolygons::ExcludeBlock(const Block& block) {
  if (HasCell(block.cell, block.level)) CountsOfLevel(block.level)[CellNumber(block.cell, block.level)] = -1;
}

void QVSpatialIndexOfPolygons::AddToCounts(QVPoint point, int change) {
  for (int level = 0; level < LevelCount(); ++level) {
    int& count = m_counts[m_levelStarts[level] + CellNumber(CellOf(point, level), level)];
    // An excluded cell must stay at -1, as adding a point would otherwise bring it back at 0. The
    // floor of 0 keeps surplus erasures from making a cell look excluded.
    if (count >= 0) count = std::max(count + change, 0);
  }
}

}  // namespace quorvex
