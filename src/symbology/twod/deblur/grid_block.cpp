#include "symbology/twod/deblur/grid_block.h"

#include <algorithm>
#include <map>

#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

// The module that a coordinate lies in, searched from the end of the lines that it is nearer to; nothing when it
// lies outside them. Each module holds its first line and not its last: searched forward, a point on the first line
// lies in the first module; searched backward, a point on the last line lies in none.
std::optional<int> ModuleAt(const std::vector<int>& lines, int coordinate, bool backward) {
  const int count = static_cast<int>(lines.size());
  if (backward) {
    if (coordinate < lines.front()) return std::nullopt;
    for (int i = count - 2; i >= 0; --i) {
      if (lines[i + 1] <= coordinate) return i == count - 2 ? std::nullopt : std::optional(i + 1);
    }
    return std::nullopt;
  }
  if (coordinate >= lines.back()) return std::nullopt;
  for (int i = 0; i < count; ++i) {
    if (coordinate < lines[i]) return i == 0 ? std::nullopt : std::optional(i - 1);
  }
  return std::nullopt;
}

bool SearchesBackward(const std::vector<int>& lines, int coordinate) {
  return std::abs(coordinate - lines.front()) >= std::abs(coordinate - lines.back());
}

// A third of the mean module size of the lines.
int ThirdOfModule(const std::vector<int>& lines) {
  constexpr float kThird = 0.33333334f;
  const float spacing =
      static_cast<float>(lines.back() - lines.front()) / static_cast<float>(static_cast<int>(lines.size()) - 1);
  return MathUtils::round(spacing * kThird);
}

// A DataMatrix reference point is a corner shared by modules; this moves it into the module that it stands for, by
// its place in the list.
void Nudge(int index, int rowThird, int columnThird, QVPoint& point, ModuleCoord& module) {
  struct Move {
    int down;
    int right;
    int rowChange;
    int columnChange;
  };
  constexpr Move kMoves[] = {{-1, 1, -1, 0}, {-1, -1, -1, -1}, {1, -1, 0, -1}, {1, 1, 0, 0}, {1, -1, 0, -1}};
  const Move& move = kMoves[std::min(index, 4)];
  point.y += move.down * rowThird;
  point.x += move.right * columnThird;
  module.row += move.rowChange;
  module.column += move.columnChange;
}

// The most frequent value; of equally frequent ones, the first to appear.
int MostFrequent(const std::vector<int>& values) {
  std::map<int, int> counts;
  int most = 0;
  for (int value : values) most = std::max(most, ++counts[value]);
  return *std::ranges::find_if(values, [&](int value) { return counts[value] == most; });
}

// Removes the block from the cell, searching from its end; the cell's first block stays.
void RemoveFromCell(std::vector<int>& cell, int block) {
  for (int i = static_cast<int>(cell.size()) - 1; i >= 1; --i) {
    if (cell[i] == block) {
      cell.erase(cell.begin() + i);
      return;
    }
  }
}

}  // namespace

GridBlock::Location GridBlock::LocateInModuleGrid(std::span<const QVPoint> points, std::span<const ModuleCoord> modules,
                                                  uint64_t formatId, bool noNudge) {
  const std::vector<int>& rows = positions[GridAxis::Rows];
  const std::vector<int>& columns = positions[GridAxis::Columns];
  Location location;
  if (rows.empty() || columns.empty()) return location;
  // One line spans no module at all.
  if (rows.size() < 2 || columns.size() < 2) return {true, true};
  const int rowThird = ThirdOfModule(rows), columnThird = ThirdOfModule(columns);
  const bool nudges = formatId == BF_DATAMATRIX && !noNudge;
  std::vector<int> rowVotes, columnVotes;
  for (size_t k = 0; k < points.size() && k < modules.size(); ++k) {
    QVPoint point = points[k];
    ModuleCoord module = modules[k];
    const bool rowsBackward = SearchesBackward(rows, point.y);
    const bool columnsBackward = SearchesBackward(columns, point.x);
    if (nudges) Nudge(static_cast<int>(k), rowThird, columnThird, point, module);
    const std::optional<int> row = ModuleAt(rows, point.y, rowsBackward);
    const std::optional<int> column = ModuleAt(columns, point.x, columnsBackward);
    if (!row || !column) continue;
    rowVotes.push_back(module.row - *row);
    columnVotes.push_back(module.column - *column);
  }
  if (rowVotes.empty()) return {true, true};
  rowOffset = MostFrequent(rowVotes);
  columnOffset = MostFrequent(columnVotes);
  return location;
}

void GridBlockLayout::AddBlock(QVRef<GridBlock> block) {
  const int index = static_cast<int>(blocks.size());
  GridBlock& added = *block;
  blocks.push_back(std::move(block));
  // A layout without modules (counts still -1) gets no cells, but the block's clipped range is set all the same.
  if (moduleRows > 0 && moduleColumns > 0) cells.resize(static_cast<size_t>(moduleRows) * moduleColumns);
  const int firstRow = std::max(added.rowOffset, 0);
  const int endRow = std::min(added.rowOffset + added.ModuleRows(), moduleRows);
  const int firstColumn = std::max(added.columnOffset, 0);
  const int endColumn = std::min(added.columnOffset + added.ModuleColumns(), moduleColumns);
  added.clipped = {firstRow - added.rowOffset, endRow - added.rowOffset, firstColumn - added.columnOffset,
                   endColumn - added.columnOffset};
  for (int r = firstRow; r < endRow; ++r) {
    for (int c = firstColumn; c < endColumn; ++c) {
      std::vector<int>& cell = Cell(r, c);
      // The first block to cover a cell stays first; the newest follows it.
      cell.insert(cell.empty() ? cell.begin() : cell.begin() + 1, index);
    }
  }
}

void GridBlockLayout::ShiftBlock(int index, int rowShift, int columnShift) {
  if (index < 1 || index >= static_cast<int>(blocks.size())) return;
  GridBlock& block = *blocks[index];
  GridBlock::ClippedRange& clipped = block.clipped;
  const int rows = block.ModuleRows(), columns = block.ModuleColumns();
  const int firstRow = block.rowOffset + clipped.firstRow, endRow = block.rowOffset + clipped.endRow;
  const int firstColumn = block.columnOffset + clipped.firstColumn, endColumn = block.columnOffset + clipped.endColumn;
  const auto inLayout = [this](int r, int c) { return r >= 0 && r < moduleRows && c >= 0 && c < moduleColumns; };
  const auto leaveRow = [&](int r) {
    for (int c = firstColumn; c < endColumn; ++c)
      if (inLayout(r, c)) RemoveFromCell(Cell(r, c), index);
  };
  const auto leaveColumn = [&](int c) {
    for (int r = firstRow; r < endRow; ++r)
      if (inLayout(r, c)) RemoveFromCell(Cell(r, c), index);
  };

  block.rowOffset += rowShift;
  clipped.firstRow -= rowShift;
  clipped.endRow -= rowShift;
  if (clipped.firstRow < 0) {
    for (int r = firstRow; r < endRow && clipped.firstRow < 0; ++r, ++clipped.firstRow) leaveRow(r);
  } else if (clipped.endRow > rows) {
    for (int r = endRow - 1; r >= firstRow && clipped.endRow > rows; --r, --clipped.endRow) leaveRow(r);
  }
  block.columnOffset += columnShift;
  clipped.firstColumn -= columnShift;
  clipped.endColumn -= columnShift;
  if (clipped.firstColumn < 0) {
    for (int c = firstColumn; c < endColumn && clipped.firstColumn < 0; ++c, ++clipped.firstColumn) leaveColumn(c);
  } else if (clipped.endColumn > columns) {
    for (int c = endColumn - 1; c >= firstColumn && clipped.endColumn > columns; --c, --clipped.endColumn)
      leaveColumn(c);
  }
}

bool FillUniformGridPositions(GridPositions& positions, const DeblurRect& rect, const AxisPair<int>& moduleCounts) {
  for (GridAxis axis : kGridAxes) {
    const int count = moduleCounts[axis];
    const bool isRows = axis == GridAxis::Rows;
    const int first = isRows ? rect.top : rect.left, last = isRows ? rect.bottom : rect.right;
    // Without a positive step the lines would never reach the far edge.
    const float step = count > 0 ? static_cast<float>(last - first) / static_cast<float>(count) : 0.0f;
    if (!(step > 0.0f)) return false;
    for (float at = static_cast<float>(first); static_cast<float>(last + 1) >= at; at += step) {
      positions[axis].push_back(MathUtils::round(at));
    }
  }
  return true;
}

}  // namespace quorvex::qcr
