#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/code_conn_block.h"
#include "platform/core/line_segment.h"
#include "platform/core/point.h"

namespace quorvex {

// The geometry of a pyramid of cell grids over an image. A cell of level L is 2^(blockSize + L) pixels wide, and the
// coarsest level has one cell. A cell is named by a point: x is its column, y its row.
class QVSpatialIndex {
 public:
  // The postal crowds index blocks with this size and line middles with one more: `Spatial_Index_BlockSize` 4 and 5.
  static constexpr int kDefaultBlockSize = 4;

  QVSpatialIndex(int rows, int columns, int blockSize);

  int CellShift(int level = 0) const { return m_blockSize + level; }
  int LevelCount() const { return m_levelCount; }
  // `GetLevelIndexRowColNum` is this pair, one value each, computed from the image size rather than stored per level.
  int CellColumns(int level = 0) const { return ((m_columns - 1) >> CellShift(level)) + 1; }
  int CellRows(int level = 0) const { return ((m_rows - 1) >> CellShift(level)) + 1; }

  // The cell of a pixel; the nearest cell for a point outside the image.
  QVPoint CellOf(QVPoint point, int level = 0) const {
    return {std::clamp(point.x, 0, m_columns - 1) >> CellShift(level),
            std::clamp(point.y, 0, m_rows - 1) >> CellShift(level)};
  }
  // Every cell that a convex quadrilateral touches, row by row.
  std::vector<QVPoint> CellsOfQuad(const std::array<QVPoint, 4>& corners, int level = 0) const;
  // The cells that a segment passes from the middle of its start pixel to that of its end, in order, each once; also a
  // cell whose corner it only cuts.
  std::vector<QVPoint> CellsAlongLine(const QV_LineSegmentEnhanced& line, int level = 0) const;
  // Calls `visit` with every cell after the first that the segment from the middle of pixel `from` to the middle of
  // pixel `to` passes, in order along it; where it runs through a corner of four cells, the two beside the corner come
  // before the one across, the one along x first. A cell off the grid is given as the nearest one on it, so one cell
  // may come several times in a row.
  template <class Visit>
  void ForEachCellAlongLine(QVPoint from, QVPoint to, int level, Visit&& visit) const {
    // In half pixels, pixel middles are odd and cell borders even, so a segment meets a border only between its ends.
    const int64_t size = int64_t{2} << CellShift(level);
    const auto cellOf = [size](int64_t u) { return static_cast<int>(u >= 0 ? u / size : -((-u + size - 1) / size)); };
    const int64_t u0 = 2 * int64_t{from.x} + 1, v0 = 2 * int64_t{from.y} + 1;
    const int64_t du = 2 * (int64_t{to.x} - from.x), dv = 2 * (int64_t{to.y} - from.y);
    QVPoint cell{cellOf(u0), cellOf(v0)};
    const QVPoint last{cellOf(u0 + du), cellOf(v0 + dv)};
    const int stepX = du > 0 ? 1 : -1, stepY = dv > 0 ? 1 : -1;
    const int lastColumn = CellColumns(level) - 1, lastRow = CellRows(level) - 1;
    const auto give = [&](QVPoint c) { visit(QVPoint{std::clamp(c.x, 0, lastColumn), std::clamp(c.y, 0, lastRow)}); };
    // The distance along each axis from the start to the next border that the segment crosses.
    const auto toBorder = [size](int c, int step, int64_t start) {
      return step > 0 ? (c + 1) * size - start : start - c * size;
    };
    int64_t nextX = toBorder(cell.x, stepX, u0), nextY = toBorder(cell.y, stepY, v0);
    const int64_t spanX = du < 0 ? -du : du, spanY = dv < 0 ? -dv : dv;
    while (cell != last) {
      // Which border comes first: nextX / spanX against nextY / spanY.
      const int64_t order = cell.x == last.x ? 1 : cell.y == last.y ? -1 : nextX * spanY - nextY * spanX;
      if (order <= 0) {
        cell.x += stepX;
        nextX += size;
        give(cell);
      }
      if (order >= 0) {
        if (order == 0) give({cell.x - stepX, cell.y + stepY});
        cell.y += stepY;
        nextY += size;
        give(cell);
      }
    }
  }

 protected:
  bool HasCell(QVPoint cell, int level) const {
    return level >= 0 && level < m_levelCount && QVRect{0, 0, CellColumns(level), CellRows(level)}.Contains(cell);
  }
  int CellNumber(QVPoint cell, int level) const { return cell.y * CellColumns(level) + cell.x; }

 private:
  int m_rows;
  int m_columns;
  int m_blockSize;
  int m_levelCount = 1;
};

// Numbered things, each filed under one point.
class QVSpatialIndexOfPolygons : public QVSpatialIndex {
 public:
  // Which point stands for a bar: its centre, or the middle of its short side V0-V1 or V2-V3.
  enum class RecordPtType { Center, FirstEnd, SecondEnd };

  struct Block {
    int level = 0;
    QVPoint cell;
  };

  QVSpatialIndexOfPolygons(int rows, int columns, int blockSize = kDefaultBlockSize);

  void ClearSpatialIndex();
  void InsertCentralPointOfPolygonsToSpatialIndex(QVPoint point, int id);
  // Files many points at once, in their order, the id of points[i] being ids[i].
  void InsertCentralPoints(std::span<const QVPoint> points, std::span<const int> ids);
  // The id of a block is its position; `moreBlocks` continue the numbering. Lines are not filed here: they have an
  // index of their own, QVSpatialIndexOfLines, which also files where each one ends.
  void InsertBlocksToSpatialIndex(std::span<const CodeConnBlock> blocks, RecordPtType type = RecordPtType::Center,
                                  std::span<const CodeConnBlock> moreBlocks = {});

  // The ids in a cell of the finest level; none for a cell outside the grid.
  std::span<const int> IdsInCell(QVPoint cell) const;
  // The ids in a cell of any level, erased ones included.
  std::vector<int> GetPolygonIndexSetInBlock(const Block& block) const;

  // The fullest of the smallest cells that count at least this many points.
  std::optional<Block> GetMinBlockWithGivenNumOfPolygons(int count) const;
  // Takes one point out of the counts. Its id stays listed.
  void EraseGivenPolygonsCountInfo(QVPoint point);
  // Keeps GetMinBlockWithGivenNumOfPolygons from offering this cell again.
  void ExcludeBlock(const Block& block);

 private:
  // A cell's ids lie together in the shared pool; a list that outgrows its room moves to the pool's end.
  struct CellList {
    int offset = 0;
    int size = 0;
    int capacity = 0;
  };

  void AddToCounts(QVPoint point, int change);
  // Makes room in a cell's list for this many more ids.
  void MakeRoom(CellList& list, int more);
  // The counts of one level, by cell.
  std::span<int> CountsOfLevel(int level);
  std::span<const int> CountsOfLevel(int level) const;

  std::vector<CellList> m_cells;
  std::vector<int> m_pool;
  std::vector<int> m_counts;       // Level after level, by cell; negative for an excluded cell.
  std::vector<int> m_levelStarts;  // Where each level's counts begin, and where the last ends.
};

}  // namespace quorvex
