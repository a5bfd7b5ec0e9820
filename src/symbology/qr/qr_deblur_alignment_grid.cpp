/*
 * Lays module lines over a QR symbol cell by cell, a cell being the area between four neighbouring
 * junctions of the alignment grid. FitAlignmentGrid goes row by row because an inner cell takes
 * its top and left bounds from blocks already added above and before it. On each axis the two
 * Choose functions pick the cell's first and last line from band peaks and correct its module
 * count; the lines between are then fitted, and respaced where they disagree with that count.
 * Border lines are carried to later cells, and the blocks are aligned at the end unless the grid
 * is finder-anchored.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "quorvex/barcode_format.h"
#include "symbology/qr/qr_cell_lines.h"
#include "symbology/qr/qr_deblurrer.h"
#include "symbology/twod/deblur/grid_block_alignment.h"

namespace quorvex::qcr {
namespace {

// How far a found border line may lie from the expected one: half a module at the symbol's border, where the
// finder patterns give the lines, 0.7 inside.
constexpr double kBorderTolerance = 0.5;
constexpr double kInnerTolerance = 0.7;
// A line this many pixels short of a junction centre still counts as the junction's row or column.
constexpr float kJunctionSlack = 2.0f;

// Rounds before halving: a module of 5.4 pixels gives 5 / 2 = 2, where RoundHalf gives round(2.7)
// = 3. Bounds are moved by this one and chosen lines by the other, so swapping them shifts results
// by a pixel.
int HalfModule(float moduleSize) { return MathUtils::round(moduleSize) / 2; }
int RoundHalf(float moduleSize) { return MathUtils::round(0.5 * moduleSize); }

// What one cell's fit carries to the cells after it.
struct CarriedLines {
  // Zero, or the -1 stored when a block has no such line, means not known; readers test for > 0.
  // The top-left cell sets the first pair, cells along the right and bottom borders the last pair.
  int firstRow = 0;
  int firstColumn = 0;
  int lastRow = 0;
  int lastColumn = 0;
};

// The module lines of a cell along one axis: where they start and end, and how many modules lie between.
struct AxisSpan {
  int first = 0;
  int last = 0;
  // Starts as the number the junction indexes give and is changed by the Choose functions to match
  // the lines they pick.
  int count = 0;
};

CellBandPeaks PeaksOf(const RegionOfInterest1D& band) { return {band.peaks, band.acrossStart}; }

// The line of a block at a module of the whole grid, or nothing outside the block.
std::optional<int> LineAt(const GridBlock& block, GridAxis axis, int module) {
  const std::vector<int>& lines = block.positions[axis];
  // The lines start at the block's own first module, so with a row offset of 22 module 24 is at
  // index 2.
  const int index = module - (axis == GridAxis::Rows ? block.rowOffset : block.columnOffset);
  if (index < 0 || index >= std::ssize(lines)) return std::nullopt;
  return lines[index];
}

}  // namespace

int ChooseFirstCellLine(const CellBandPeaks& band, const CellLineAxis& axis, int& count) {
  const int half = RoundHalf(axis.moduleSize);
  int first = axis.before;
  size_t k = 0;
  for (; k < band.peaks.size(); ++k) {
    const int p = band.acrossStart + band.peaks[k].position;
    // At the symbol's border a peak of value 0 is passed over; inside, such a peak is accepted.
    if ((!axis.atFirstBorder || band.peaks[k].value != 0) && p >= axis.before) break;
  }
  if (k == band.peaks.size()) return first;
  int p = band.acrossStart + band.peaks[k].position;
  const double share = axis.atFirstBorder ? kBorderTolerance : kInnerTolerance;
  const int tolerance = MathUtils::round(static_cast<double>(axis.moduleSize) * share);
  // Two corrections follow each other. Inside, with modules of 6 pixels and junction centres at
  // 100, the tolerance is round(4.2) = 4: a peak at 105 becomes 103, which is past the centres and
  // so becomes 97, the near edge of the junction's module.
  if (p >= axis.expectedFirst + tolerance) {
    if (axis.atFirstBorder) {
      // An expected line that was not carried lies half a module inside the band, so taking half a
      // module off leads back to about the band's start. A carried line is a real line and is used
      // as it is.
      p = axis.firstLineKnown ? axis.expectedFirst : axis.expectedFirst - half;
    } else {
      p = axis.expectedFirst + half;
    }
  }
  if (static_cast<float>(p) > axis.innerFirst) p = axis.atFirstBorder ? axis.expectedFirst : axis.expectedFirst - half;
  first = p;
  if (!axis.atFirstBorder) {
    // The count already includes the junction's own module. With centres at 100 and modules of 6,
    // a first line at 91 is followed by a peak at 97, which is below 98 and adds the module
    // between the two; a peak at 103 ends the loop.
    for (++k; k < band.peaks.size(); ++k) {
      if (!(static_cast<float>(band.acrossStart + band.peaks[k].position) < axis.innerFirst - kJunctionSlack)) break;
      ++count;
    }
  }
  return first;
}

int ChooseLastCellLine(const CellBandPeaks& band, const CellLineAxis& axis, int& count) {
  const int half = RoundHalf(axis.moduleSize);
  // Goes backwards and returns at the first peak that qualifies, so the count drops by one at
  // most.
  for (auto peak = band.peaks.rbegin(); peak != band.peaks.rend(); ++peak) {
    int p = band.acrossStart + peak->position;
    if ((axis.atLastBorder && peak->value == 0) || p > axis.after) continue;
    const double share = axis.atLastBorder ? kBorderTolerance : kInnerTolerance;
    const int tolerance = MathUtils::round(static_cast<double>(axis.moduleSize) * share);
    const bool columns = axis.axis == GridAxis::Columns;
    // With modules of 6 pixels and an expected inner line at 100, a peak at 96 is exactly at the
    // tolerance: a column line moves to 97, a row line stays at 96.
    const bool tooHigh = columns ? p <= axis.expectedLast - tolerance : p < axis.expectedLast - tolerance;
    if (tooHigh) {
      if (axis.atLastBorder) {
        p = axis.lastLineKnown ? axis.expectedLast : axis.expectedLast + half;
      } else {
        p = axis.expectedLast - half;
      }
    }
    const float limit = axis.outerLast - (axis.atLastBorder ? kJunctionSlack : 0.0f);
    // A line short of the junction centres closes the cell before the junction's own module, which
    // the count had included. At the symbol's border the line may fall two pixels short before
    // this applies.
    if (columns ? static_cast<float>(p) < limit : static_cast<float>(p) <= limit) --count;
    return p;
  }
  return axis.after;
}

bool RefillCellLinesEvenly(std::vector<int>& lines, int first, int last, int count) {
  lines.clear();
  const auto span = static_cast<float>(last + 1 - first);
  // A step below one pixel would put several lines on the same pixel. The lines are already
  // cleared when this returns false.
  if (count <= 0 || span < static_cast<float>(count)) return false;
  const float step = span / static_cast<float>(count);
  for (int i = 0;; ++i) {
    const int value = MathUtils::round(static_cast<float>(first) + static_cast<float>(i) * step);
    // From 10 to 29 with 4 modules the step is 5 and the lines are 10, 15, 20, 25 and 30; the
    // next, 35, ends the loop. So `count` modules get count + 1 lines, the last one pixel past
    // `last`.
    if (value > last + 1) break;
    lines.push_back(value);
  }
  return true;
}

// Needs m_junctions and m_subBlocks filled for the current version. Blocks are added to
// blockLayout as the cells are fitted, so a false return can leave some of them there.
bool DeblurQRCode::FitAlignmentGrid(const AxisSizes& moduleSizes, bool wideValley) {
  const int n = m_alignmentCount;
  const int d = Dimension();
  const float rowSize = moduleSizes[GridAxis::Rows];
  const float columnSize = moduleSizes[GridAxis::Columns];
  const int rows = workImage.GetRows();
  const int columns = workImage.GetCols();
  const CodeCornersI& topLeftFinder = Finder(QRFinder::TopLeft);
  const CodeCornersI& topRightFinder = Finder(QRFinder::TopRight);
  const CodeCornersI& bottomLeftFinder = Finder(QRFinder::BottomLeft);
  CarriedLines carried;
  // Once a border cell's bound falls outside the picture this stays false, and neither that cell
  // nor the later ones have their line counts enforced.
  bool inside = true;
  std::vector<BlockSeams> seams;

  for (int r = 0; r + 1 < n; ++r) {
    for (int c = 0; c + 1 < n; ++c) {
      if (IsNeedExiting()) return false;
      // n junctions along a side enclose n - 1 cells, and the cells are stored row after row.
      const SubBlock& cell = m_subBlocks[r * (n - 1) + c];
      const AlignmentPatternInfo& tlJunction = *cell.junctions[static_cast<int>(CellCorner::TopLeft)];
      const AlignmentPatternInfo& trJunction = *cell.junctions[static_cast<int>(CellCorner::TopRight)];
      const AlignmentPatternInfo& blJunction = *cell.junctions[static_cast<int>(CellCorner::BottomLeft)];
      const int tlRow = tlJunction.rowIndex;
      const int tlColumn = tlJunction.columnIndex;
      // Both junctions' modules are included: rows 22 and 38 give 17. Border cells replace this
      // below so that the symbol's outer modules count too; in a symbol of 45 modules a first
      // junction row at 22 gives 23, rows 0 to 22.
      int rowCount = blJunction.rowIndex - tlRow + 1;
      int columnCount = trJunction.columnIndex - tlColumn + 1;
      DeblurRect bounds = cell.GetBounds();

      // The outer bounds come from the finder patterns at the border, and from the blocks above and left within.
      std::optional<int> foundRow;
      std::optional<int> foundColumn;
      if (r == 0) {
        // Starts half a module outside the lower of the two finder tops, so that the border line
        // itself falls within the band.
        bounds.top = std::max(topLeftFinder.topRight.y, topRightFinder.topLeft.y) - HalfModule(rowSize);
        rowCount = blJunction.rowIndex + 1;
      } else {
        // The probe two modules into the cell has to lie in the layout, and the block above has to hold the found
        // row's line; where either fails, the cell keeps its own top and no row is found.
        for (int i = tlRow - 1; i >= 0 && tlColumn + 2 < blockLayout.moduleColumns; --i) {
          // The last entry of a layout cell is an index into blockLayout.blocks. Modules whose
          // last index is 0 are passed over, so the search goes on up to the nearest one covered
          // by another block.
          if (blockLayout.Cell(i, tlColumn + 2).back() == 0) continue;
          const GridBlock& above = *blockLayout.blocks[blockLayout.Cell(i, tlColumn).back()];
          if (const auto line = LineAt(above, GridAxis::Rows, i)) {
            // The line found is the upper edge of module i. Half a module further on, the next
            // peak to expect is that module's lower edge, where this block has to meet the one
            // above.
            bounds.top = *line + HalfModule(rowSize);
            // Rows between the found module and the junction's belong to this cell: with the
            // junction at 22 and module 19 found, rows 20 and 21 add two.
            rowCount += tlRow - i - 1;
            foundRow = i;
          }
          break;
        }
      }
      if (c == 0) {
        bounds.left = std::max(topLeftFinder.bottomLeft.x, bottomLeftFinder.topLeft.x) - HalfModule(rowSize);
        columnCount = trJunction.columnIndex + 1;
      } else {
        for (int j = tlColumn - 1; j >= 0 && tlRow + 2 < blockLayout.moduleRows; --j) {
          if (blockLayout.Cell(tlRow + 2, j).back() == 0) continue;
          const GridBlock& before = *blockLayout.blocks[blockLayout.Cell(tlRow, j).back()];
          if (const auto line = LineAt(before, GridAxis::Columns, j)) {
            bounds.left = *line + HalfModule(columnSize);
            columnCount += tlColumn - j - 1;
            foundColumn = j;
          }
          break;
        }
      }
      if (r == n - 2) {
        bounds.bottom = std::min(bottomLeftFinder.bottomLeft.y, bottomLeftFinder.bottomRight.y) + HalfModule(rowSize);
        rowCount = d - tlRow;
      } else {
        bounds.bottom += HalfModule(rowSize);
      }
      if (c == n - 2) {
        bounds.right = std::min(topRightFinder.topRight.x, topRightFinder.bottomRight.x) + HalfModule(rowSize);
        columnCount = d - tlColumn;
      } else {
        bounds.right += HalfModule(columnSize);
      }
      // Has to come before the clamping, after which a negative bound can no longer be seen.
      if ((r == 0 && bounds.top < 0) || (r == n - 2 && bounds.bottom < 0) || (c == 0 && bounds.left < 0) ||
          (c == n - 2 && bounds.right < 0)) {
        inside = false;
      }
      bounds = bounds.ClampedTo(columns, rows);

      const BandPair bands = CreateRegionsOfInterestForRect(m_rectified, bounds, moduleSizes);
      const auto& own = cell.rectifiedJunctions;
      const QVPoint tl = own[static_cast<int>(CellCorner::TopLeft)];
      const QVPoint tr = own[static_cast<int>(CellCorner::TopRight)];
      const QVPoint br = own[static_cast<int>(CellCorner::BottomRight)];
      const QVPoint bl = own[static_cast<int>(CellCorner::BottomLeft)];
      // At the border the expected line undoes the half module added to the bounds: a finder top
      // at 40 with modules of 6 gives a bound of 37 and an expected line of 37 + 3 = 40. Inside,
      // it is the mean of the two junction centres, while innerFirst and outerLast take the
      // extreme one.
      const CellLineAxis rowAxis = {
          .atFirstBorder = r == 0,
          .atLastBorder = r == n - 2,
          .before = bounds.top,
          .after = bounds.bottom,
          .expectedFirst =
              r == 0 ? (carried.firstRow > 0 ? carried.firstRow : MathUtils::round(0.5 * rowSize + bounds.top))
                     : MathUtils::round((tl.y + tr.y) * 0.5),
          .expectedLast =
              r == n - 2 ? (carried.lastRow > 0 ? carried.lastRow : MathUtils::round(bounds.bottom - 0.5 * rowSize))
                         : MathUtils::round((bl.y + br.y) * 0.5),
          .firstLineKnown = carried.firstRow > 0,
          .lastLineKnown = carried.lastRow > 0,
          .innerFirst = static_cast<float>(std::min(tl.y, tr.y)),
          .outerLast = static_cast<float>(std::max(bl.y, br.y)),
          .moduleSize = rowSize,
          .axis = GridAxis::Rows};
      const CellLineAxis columnAxis = {
          .atFirstBorder = c == 0,
          .atLastBorder = c == n - 2,
          .before = bounds.left,
          .after = bounds.right,
          .expectedFirst = c == 0 ? (carried.firstColumn > 0 ? carried.firstColumn
                                                             : MathUtils::round(0.5 * columnSize + bounds.left))
                                  : MathUtils::round((tl.x + bl.x) * 0.5),
          .expectedLast = c == n - 2 ? (carried.lastColumn > 0 ? carried.lastColumn
                                                               : MathUtils::round(bounds.right - 0.5 * columnSize))
                                     : MathUtils::round((tr.x + br.x) * 0.5),
          .firstLineKnown = carried.firstColumn > 0,
          .lastLineKnown = carried.lastColumn > 0,
          .innerFirst = static_cast<float>(std::min(tl.x, bl.x)),
          .outerLast = static_cast<float>(std::max(tr.x, br.x)),
          .moduleSize = columnSize,
          .axis = GridAxis::Columns};
      AxisSpan rowSpan{.count = rowCount};
      AxisSpan columnSpan{.count = columnCount};
      rowSpan.first = ChooseFirstCellLine(PeaksOf(*bands.horizontal), rowAxis, rowSpan.count);
      rowSpan.last = ChooseLastCellLine(PeaksOf(*bands.horizontal), rowAxis, rowSpan.count);
      columnSpan.first = ChooseFirstCellLine(PeaksOf(*bands.vertical), columnAxis, columnSpan.count);
      columnSpan.last = ChooseLastCellLine(PeaksOf(*bands.vertical), columnAxis, columnSpan.count);
      // The only cell then covers the whole symbol, but the counts above start at the finder
      // centre's module and would leave out those before it.
      if (n == 2) rowSpan.count = columnSpan.count = d;
      // A cell without a module between its lines cannot be fitted, nor its module size measured.
      if (rowSpan.count <= 0 || columnSpan.count <= 0) return false;

      AxisSizes sizes = moduleSizes;
      // Each cell then gets its own module size, measured between its chosen lines, in place of
      // one size for the whole symbol.
      if (hints && hints->deformationResisted) {
        sizes = {{static_cast<float>(rowSpan.last - rowSpan.first) / static_cast<float>(rowSpan.count),
                  static_cast<float>(columnSpan.last - columnSpan.first) / static_cast<float>(columnSpan.count)}};
      }
      // A step of no length would never cross the cell.
      if (!(sizes[GridAxis::Rows] > 0) || !(sizes[GridAxis::Columns] > 0)) return false;
      const DeblurRect span{rowSpan.first, rowSpan.last, columnSpan.first, columnSpan.last};
      GridPositions lines;
      FitGridPositions(span, sizes, bands, lines,
                       {.snap = m_finderAnchored || wideValley ? GridSnap::Peaks : GridSnap::ValleyMidpoints,
                        .expectedCounts = AxisPair<int>{{rowSpan.count, columnSpan.count}}});

      // Placed by the junctions found at its corners; where they do not tell, after the block above or left.
      std::vector<QVPoint> points;
      std::vector<ModuleCoord> modules;
      for (int k = 0; k < 4; ++k) {
        if (!cell.junctions[k]->IsPlaced()) continue;
        points.push_back(own[k]);
        modules.push_back({cell.junctions[k]->rowIndex, cell.junctions[k]->columnIndex});
      }
      // Called again for a remade block, which needs its offsets anew. An offset that the
      // junctions do not settle follows the neighbouring block: a found row 21 gives 22, and no
      // found row gives 0.
      const auto place = [&](GridBlock& block) {
        const GridBlock::Location location = block.LocateInModuleGrid(points, modules, BF_QR_CODE, false);
        if (location.columnOffsetMissing) block.columnOffset = foundColumn.value_or(0) > 0 ? *foundColumn + 1 : 0;
        if (location.rowOffsetMissing) block.rowOffset = foundRow.value_or(0) > 0 ? *foundRow + 1 : 0;
      };
      auto block = MakeRef<GridBlock>(lines);
      place(*block);

      if (inside) {
        const int rowOffset = std::max(block->rowOffset, 0);
        const int columnOffset = std::max(block->columnOffset, 0);
        // Modules the block covers within the symbol. Cells of the first row subtract nothing,
        // since their count runs from module 0.
        const int rowExtent =
            std::min(static_cast<int>(lines[GridAxis::Rows].size()) - 1 + rowOffset, d) - (r == 0 ? 0 : rowOffset);
        const int columnExtent = std::min(static_cast<int>(lines[GridAxis::Columns].size()) - 1 + columnOffset, d) -
                                 (c == 0 ? 0 : columnOffset);
        bool remade = false;
        if (rowExtent != rowSpan.count || columnExtent != columnSpan.count) {
          RegularizeGridPositions(span, {{rowSpan.count, columnSpan.count}}, lines, RegularizeMode::Even);
          remade = true;
        }
        const std::array<std::pair<GridAxis, AxisSpan>, 2> axisSpans = {
            {{GridAxis::Rows, rowSpan}, {GridAxis::Columns, columnSpan}}};
        // The clipped extents can agree while the lines do not: at offset 22 of 45 modules, 25
        // lines give min(46, 45) - 22 = 23, equal to a count of 23, yet 24 lines are needed.
        for (const auto& [axis, axisSpan] : axisSpans) {
          if (std::ssize(lines[axis]) == axisSpan.count + 1) continue;
          if (!RefillCellLinesEvenly(lines[axis], axisSpan.first, axisSpan.last, axisSpan.count)) return false;
          remade = true;
        }
        if (remade) {
          block = MakeRef<GridBlock>(lines);
          place(*block);
        }
      }

      const std::vector<int>& blockRows = block->positions[GridAxis::Rows];
      const std::vector<int>& blockColumns = block->positions[GridAxis::Columns];
      if (r == 0 && c == 0) {
        carried.firstRow = blockRows.empty() ? 0 : blockRows.front();
        carried.firstColumn = blockColumns.empty() ? 0 : blockColumns.front();
      } else if (c == n - 2) {
        // The line at index `count` closes the last module. Later cells on this border take it as
        // their expected last line.
        carried.lastColumn = columnSpan.count < std::ssize(blockColumns) ? blockColumns[columnSpan.count] : -1;
      } else if (r == n - 2) {
        carried.lastRow = rowSpan.count < std::ssize(blockRows) ? blockRows[rowSpan.count] : -1;
      }
      // Later cells look up their neighbours in the layout, so the block has to be in it before
      // the next cell starts. The seam flags are false where no cell follows below or to the
      // right.
      blockLayout.AddBlock(block);
      seams.push_back({static_cast<int>(blockLayout.blocks.size()) - 1, r != n - 2, c != n - 2});
    }
  }
  if (m_finderAnchored) return true;
  return AlignGridBlocks(blockLayout, MathUtils::round(m_inputModuleSize), seams);
}

}  // namespace quorvex::qcr
