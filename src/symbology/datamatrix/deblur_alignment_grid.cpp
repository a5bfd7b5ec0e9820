// Fits the module lines of each data region anew on the rectified image, so that neighbouring regions meet, and
// places each region's lines in the whole symbol's grid as a block of the layout.

#include <cmath>

#include "quorvex/barcode_format.h"
#include "symbology/datamatrix/deblurrer.h"
#include "symbology/datamatrix/region_lines.h"
#include "symbology/twod/deblur/grid_block_alignment.h"

namespace quorvex::qcr {
namespace {

// A peak a little before the bound is taken when the next one lies too close after it.
constexpr float kEarlyPeakModules = 0.5f;
// With modules of 10 pixels and a bound of 100, a peak at 96 is taken when the next one lies from
// 101 to 106.
constexpr float kCloseNextPeakModules = 0.7f;

// Rounds before it halves, and the integer division drops the remainder: 7.4 gives 7 and then 3,
// while rounding half of 7.4 gives 4. The line margins can therefore be a pixel smaller than the
// margins of the outer bounds.
int HalfRounded(float size) { return MathUtils::round(size) / 2; }

// The block that gives a module its pixels, when it is a fitted block rather than the whole symbol's.
const GridBlock* FittedBlockAt(const GridBlockLayout& layout, int row, int column) {
  // The last index in a cell names the block that counts. Index 0 is the whole symbol's block and
  // gives null here, as does a module outside the layout.
  if (row < 0 || row >= layout.moduleRows || column < 0 || column >= layout.moduleColumns) return nullptr;
  const std::vector<int>& cell = layout.Cell(row, column);
  if (cell.empty() || cell.back() == 0) return nullptr;
  return cell.back() < static_cast<int>(layout.blocks.size()) ? layout.blocks[cell.back()].get() : nullptr;
}

// Differs from FittedBlockAt in that it also accepts block 0, so a caller that needs a fitted
// block must ask that function first.
const GridBlock* LastBlockAt(const GridBlockLayout& layout, int row, int column) {
  if (row < 0 || row >= layout.moduleRows || column < 0 || column >= layout.moduleColumns) return nullptr;
  const std::vector<int>& cell = layout.Cell(row, column);
  if (cell.empty() || cell.back() < 0 || cell.back() >= static_cast<int>(layout.blocks.size())) return nullptr;
  return layout.blocks[cell.back()].get();
}

// Gives nothing for an index outside the list, so callers can pass a computed index without
// checking it.
std::optional<int> LineAt(const std::vector<int>& lines, int index) {
  if (index < 0 || index >= static_cast<int>(lines.size())) return std::nullopt;
  return lines[index];
}

// The first peak at or after the bound, or one just before it when the next lies close after it.
std::optional<size_t> LeadingPeak(const RegionAxis& axis) {
  const TransitionList& peaks = *axis.peaks;
  const int bound = axis.leadingBound;
  for (size_t q = 0; q < peaks.size(); ++q) {
    // On the symbol's outer side, peaks of value 0 are passed over and cannot become the first
    // line.
    if (axis.leadingSkipsFilled && peaks[q].value == 0) continue;
    const int p = peaks[q].position + axis.acrossStart;
    // Peak positions count from the start of the band, so acrossStart moves them into image
    // coordinates. One pixel short of the bound still counts as reaching it.
    if (p >= bound - 1) return q;
    if (q + 1 < peaks.size()) {
      const int next = peaks[q + 1].position + axis.acrossStart;
      if (kEarlyPeakModules * axis.moduleSize > bound - p && next > bound &&
          kCloseNextPeakModules * axis.moduleSize > next - bound) {
        return q;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Scans the peaks forwards for the first line and backwards for the last one. A side without a
// usable peak stays empty, and the caller then keeps its own bound. countChange gathers the
// modules gained or lost against the count that the junctions gave, and may be negative.
RegionAxisLines ChooseRegionLines(const RegionAxis& axis) {
  const TransitionList& peaks = *axis.peaks;
  const float size = axis.moduleSize;
  const int k = axis.margin;
  const bool rows = axis.axis == GridAxis::Rows;
  RegionAxisLines chosen;
  if (const std::optional<size_t> q = LeadingPeak(axis)) {
    const int p = peaks[*q].position + axis.acrossStart;
    const int expected = axis.leadingExpected;
    int line = p;
    if (p > axis.leadingOuter) {
      // A peak past the corners is a line inside the region: the one before it, or the expected line. The rows step
      // back by a whole rounded module, the columns by the module size itself.
      if (rows) {
        // With a size of 10, an expected line at 100 and a margin of 5, a peak at 108 steps back
        // to 98, which is taken. A peak at 112 lies more than a module away, so the line falls
        // back to 95.
        const int stepped = p - MathUtils::round(size);
        line = size > p - expected && stepped > expected - k ? stepped : expected - k;
      } else {
        // The cast drops the fraction after subtracting the exact size, so a column line can
        // differ by a pixel from what the row rule would give.
        line = size > p - expected && p - size > expected - k ? static_cast<int>(p - size) : expected - k;
      }
    }
    // Only the columns check the line once more against the corners' inner coordinate.
    if (!rows && line > axis.leadingInner) line = expected - axis.leadingResetMargin;
    // A fallback line can lie before the image's start, so it is held at 0.
    chosen.first = std::max(0, line);
    // Each further peak that lies clearly before the corner means one more module in the region.
    // With an inner coordinate of 100 and no count margin, following peaks at 90 and 105 add one
    // module, since the second ends the search.
    if (axis.leadingCounts) {
      for (size_t next = *q + 1; next < peaks.size(); ++next) {
        if (peaks[next].position + axis.acrossStart >= axis.leadingInner - axis.countMargin) break;
        ++chosen.countChange;
      }
    }
  }
  // Runs from the last peak to the first. The test comes before the decrement, so the unsigned
  // index does not wrap inside the loop and an empty list is skipped.
  for (size_t q = peaks.size(); q-- > 0;) {
    const int p = peaks[q].position + axis.acrossStart;
    // Leaves out peaks more than a pixel past the bound, and those past the known outer edge by
    // more than the margin. A negative trailingKnown means that there is no such edge.
    if ((axis.trailingSkipsFilled && peaks[q].value == 0) || p > axis.trailingBound + 1 ||
        (axis.trailingKnown >= 0 && p > axis.trailingKnown + k)) {
      continue;
    }
    const int expected = axis.trailingExpected;
    int line = p;
    if (p < axis.trailingOuter) {
      // Mirrors the leading rule by stepping outwards. With a size of 10, an expected line at 100
      // and a margin of 5, a peak at 92 gives 102, and a peak at 88 falls back to 105.
      line = size > expected - p && expected + k > p + size ? static_cast<int>(p + size) : expected + k;
    }
    const int outer = axis.trailingOuter - axis.countMargin;
    // The rows compare the clamped line and count a line on the corner as short; the columns compare the line
    // before clamping, and only one strictly inside.
    const int last = std::min(line, axis.trailingLimit);
    // With the outer coordinate and the line both at 100, the rows lose a module and the columns
    // do not.
    if (rows ? last <= outer : line < outer) --chosen.countChange;
    chosen.last = last;
    break;
  }
  return chosen;
}

QVRef<GridBlock> RegionPlacement::Place(const GridPositions& lines, uint64_t format) const {
  auto block = MakeRef<GridBlock>(lines);
  const GridBlock::Location location = block->LocateInModuleGrid(points, modules, format, false);
  // Used only when the corner points could not settle the offset. The region starts one module
  // after the neighbour's last one, so a foundColumn of 11 gives an offset of 12. Zero means that
  // no neighbour was found.
  if (location.columnOffsetMissing) block->columnOffset = foundColumn == 0 ? 0 : foundColumn + 1;
  if (location.rowOffsetMissing) block->rowOffset = foundRow == 0 ? 0 : foundRow + 1;
  return block;
}

QVRef<GridBlock> RegionPlacement::First(const GridPositions& lines) const {
  return Place(lines, straightened ? BF_DATAMATRIX : BF_QR_CODE);
}

// Passes the same format for straightened and other images, unlike First. It serves blocks whose
// lines were changed after their first placement.
QVRef<GridBlock> RegionPlacement::Again(const GridPositions& lines) const { return Place(lines, BF_QR_CODE); }

// Keeps the lines that later regions on the same outer side take as their expected ones. The cases
// exclude each other: the top-left region sets only the first lines, and a region that is both
// right and bottom sets only the last column. It fails only when the top-left region has no lines.
bool CarriedLines::Remember(bool topRow, bool leftColumn, bool bottomRow, bool rightColumn, const GridPositions& lines,
                            AxisPair<int> counts) {
  const std::vector<int>& rowLines = lines[GridAxis::Rows];
  const std::vector<int>& columnLines = lines[GridAxis::Columns];
  if (topRow && leftColumn) {
    if (rowLines.empty() || columnLines.empty()) return false;
    firstRow = rowLines.front();
    firstColumn = columnLines.front();
  } else if (rightColumn) {
    // A region of n modules has n + 1 lines, so the count itself is the index of the closing line.
    // A missing line becomes -1, which the readers ignore because they test for values above 0.
    lastColumn = LineAt(columnLines, counts[GridAxis::Columns]).value_or(-1);
  } else if (bottomRow) {
    lastRow = LineAt(rowLines, counts[GridAxis::Rows]).value_or(-1);
  }
  return true;
}

// Walks the regions from the bottom row upwards and from left to right, so that the neighbours
// below and to the left are already in blockLayout when a region looks for a shared line. It
// returns false on a stop request or when a region yields no usable grid, and blocks added before
// that stay in the layout.
bool DeblurDataMatrix::FitAlignmentGrid(const AxisSizes& moduleSizes) {
  const bool straightened = hints->deformationResisted;
  const float mH = moduleSizes[GridAxis::Rows], mW = moduleSizes[GridAxis::Columns];
  // Half a module of margin on the outer bounds and in the line rules; a straightened image needs none, and takes it
  // in the count corrections instead.
  const int hH = straightened ? 0 : MathUtils::round(0.5f * mH), hW = straightened ? 0 : MathUtils::round(0.5f * mW);
  const int kH = straightened ? 0 : HalfRounded(mH), kW = straightened ? 0 : HalfRounded(mW);
  const int kH2 = straightened ? HalfRounded(mH) : 0, kW2 = straightened ? HalfRounded(mW) : 0;
  const int rows = m_regions.rows, columns = m_regions.columns;
  const int auxRows = m_auxImage.GetRows(), auxColumns = m_auxImage.GetCols();
  // There is one more junction than regions along each axis, hence the stride of columns + 1. Row
  // 0 of the junctions is the bottom one.
  const auto junction = [&](int i, int j) -> const AlignmentPatternInfo& { return m_junctions[i * (columns + 1) + j]; };
  // Lives across all regions. Once an outer bound has left the image, inside stays false and the
  // later regions are not repaired either.
  CarriedLines carried;
  std::vector<BlockSeams> seams;

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (IsNeedExiting()) return false;
      const SubBlock& cell = m_subBlocks[r * columns + c];
      const bool topRow = r == rows - 1, bottomRow = r == 0, leftColumn = c == 0, rightColumn = c == columns - 1;
      const AlignmentPatternInfo &j00 = junction(r, c), &j01 = junction(r, c + 1), &j10 = junction(r + 1, c),
                                 &j11 = junction(r + 1, c + 1);
      // Module rows count downwards while r counts upwards, so the lower junction has the larger
      // index. Row indices of 24 and 12 give 12 modules when straightened and 13 otherwise. The
      // neighbour and peak rules below adjust this count.
      int rowCount = j00.rowIndex - j10.rowIndex + (straightened ? 0 : 1);
      int columnCount = j01.columnIndex - j00.columnIndex + (straightened ? 0 : 1);
      const int topModule = topRow ? 0 : (leftColumn ? j11.rowIndex : j10.rowIndex);
      const int bottomModule = bottomRow ? m_version->symbolRows : j00.rowIndex;
      const int leftModule = leftColumn ? 0 : (topRow ? j10.columnIndex : j00.columnIndex);
      // The corners run clockwise from the top left: u0 and u1 are the top ones, u2 the bottom
      // right and u3 the bottom left.
      const auto& [u0, u1, u2, u3] = cell.rectifiedJunctions;

      // ---- The outer bounds ----
      DeblurRect bounds = cell.GetBounds();
      int knownBottom = -1, knownRight = -1, foundRow = 0, foundColumn = 0;
      if (bottomRow) {
        bounds.bottom = std::max(u2.y, u3.y) + hH;
        if (bounds.bottom < 0) carried.inside = false;
        // Taken before the bounds are clamped to the work image, so it can lie beyond the image.
        knownBottom = bounds.bottom;
      } else {
        for (int i = bottomModule; i < m_version->symbolRows; ++i) {
          if (!FittedBlockAt(blockLayout, i, leftModule + 2)) continue;
          const GridBlock* above = LastBlockAt(blockLayout, i, leftModule);
          const std::optional<int> line =
              above ? LineAt(above->positions[GridAxis::Rows], i - above->rowOffset) : std::nullopt;
          if (line) {
            bounds.bottom = *line + hH;
            rowCount = rowCount - 1 + (j00.rowIndex - i);
            foundRow = i;
          }
          // Only the nearest fitted block is asked. If it lacks the wanted line, the search still
          // ends and the region keeps its own bound and count.
          break;
        }
      }
      if (leftColumn) {
        bounds.left = std::max(u0.x, u3.x) - hW;
        if (bounds.left < 0) carried.inside = false;
      } else {
        // Searches leftwards for the nearest fitted block. The probe looks two modules below the
        // region's top, while the line itself is read from the block at the top module.
        for (int j = leftModule - 1; j >= 0; --j) {
          if (!FittedBlockAt(blockLayout, topModule + 2, j)) continue;
          const GridBlock* before = LastBlockAt(blockLayout, topModule, j);
          const std::optional<int> line =
              before ? LineAt(before->positions[GridAxis::Columns], j - before->columnOffset + 1) : std::nullopt;
          if (line) {
            bounds.left = *line + hW;
            // With j00.columnIndex at 12, a neighbour that ends at module 11 leaves the count as
            // it was. One that ends at module 10 adds a module, since the region then reaches one
            // further left.
            columnCount = columnCount - 1 + (j00.columnIndex - j);
            foundColumn = j;
          }
          break;
        }
      }
      if (topRow) {
        bounds.top = std::min(u0.y, u1.y) - hH;
        if (bounds.top < 0) carried.inside = false;
      } else {
        bounds.top -= hH;
      }
      if (rightColumn) {
        bounds.right = std::min(u1.x, u2.x) + hW;
        knownRight = bounds.right;
        if (bounds.right >= auxColumns - 1) carried.inside = false;
      } else {
        bounds.right += hW;
      }
      // Must follow all the margins above, since each of them can push an edge outside the work
      // image.
      bounds = bounds.ClampedTo(WorkColumns(), WorkRows());

      // ---- The region's first and last lines ----
      const BandPair bands = CreateRegionsOfInterestForRect(m_auxImage, bounds, moduleSizes);
      DeblurRect span = bounds;
      // The expected lines replace a peak that the rules reject. On an outer side, a line carried
      // over from an earlier region comes first, then the bound moved in by half a module. On an
      // inner side, it is the mean of the two corners there.
      const int expTop = topRow && carried.firstRow > 0 ? carried.firstRow
                         : topRow                       ? MathUtils::round(bounds.top + (straightened ? 0 : 0.5f * mH))
                                                        : MathUtils::round((u0.y + u1.y) * 0.5f);
      const int expBottom = bottomRow && carried.lastRow > 0 ? carried.lastRow
                            : bottomRow ? MathUtils::round(bounds.bottom - (straightened ? 0 : 0.5f * mH))
                                        : MathUtils::round((u2.y + u3.y) * 0.5f);
      const int expLeft = leftColumn && carried.firstColumn > 0 ? carried.firstColumn
                          : leftColumn ? MathUtils::round(bounds.left + (straightened ? 0 : 0.5f * mW))
                                       : MathUtils::round((u3.x + u0.x) * 0.5f);
      const int expRight = rightColumn && carried.lastColumn > 0 ? carried.lastColumn
                           : rightColumn ? MathUtils::round(bounds.right - (straightened ? 0 : 0.5f * mW))
                                         : MathUtils::round((u1.x + u2.x) * 0.5f);

      const RegionOfInterest1D& rowBand = *bands.horizontal;
      // The rows pass the same coordinate as outer and inner, since only the columns use the inner
      // one for a second check. Peaks of value 0 are skipped on the symbol's outer sides alone.
      const RegionAxisLines rowLines = ChooseRegionLines({.axis = GridAxis::Rows,
                                                          .peaks = &rowBand.peaks,
                                                          .acrossStart = rowBand.acrossStart,
                                                          .moduleSize = mH,
                                                          .margin = kH,
                                                          .countMargin = kH2,
                                                          .leadingBound = bounds.top,
                                                          .leadingOuter = std::min(u0.y, u1.y),
                                                          .leadingInner = std::min(u0.y, u1.y),
                                                          .leadingExpected = expTop,
                                                          .leadingSkipsFilled = topRow,
                                                          .leadingCounts = !bottomRow,
                                                          .trailingBound = bounds.bottom,
                                                          .trailingOuter = std::max(u2.y, u3.y),
                                                          .trailingExpected = expBottom,
                                                          .trailingKnown = knownBottom,
                                                          .trailingSkipsFilled = bottomRow,
                                                          .trailingLimit = auxRows - 1});
      const RegionOfInterest1D& columnBand = *bands.vertical;
      // On a slanted left side the two corners differ in x. The larger one decides whether a peak
      // lies inside the region, and the smaller one serves the second check and the count.
      const RegionAxisLines columnLines = ChooseRegionLines({.axis = GridAxis::Columns,
                                                             .peaks = &columnBand.peaks,
                                                             .acrossStart = columnBand.acrossStart,
                                                             .moduleSize = mW,
                                                             .margin = kW,
                                                             .countMargin = kW2,
                                                             .leadingBound = bounds.left,
                                                             .leadingOuter = std::max(u0.x, u3.x),
                                                             .leadingInner = std::min(u0.x, u3.x),
                                                             .leadingExpected = expLeft,
                                                             .leadingSkipsFilled = leftColumn,
                                                             .leadingCounts = !leftColumn,
                                                             .leadingResetMargin = leftColumn ? 0 : kW,
                                                             .trailingBound = bounds.right,
                                                             .trailingOuter = std::max(u1.x, u2.x),
                                                             .trailingExpected = expRight,
                                                             .trailingKnown = knownRight,
                                                             .trailingSkipsFilled = rightColumn,
                                                             .trailingLimit = auxColumns - 1});
      // Where no peak was chosen, the clamped bound remains as the edge of the span.
      span.top = rowLines.first.value_or(span.top);
      span.bottom = rowLines.last.value_or(span.bottom);
      span.left = columnLines.first.value_or(span.left);
      span.right = columnLines.last.value_or(span.right);
      rowCount += rowLines.countChange;
      columnCount += columnLines.countChange;

      // A symbol with a single region takes its counts from the version, which overrides every
      // correction made above.
      if (rows * columns == 1) {
        rowCount = m_version->symbolRows;
        columnCount = m_version->symbolColumns;
      }
      // A region that lost all its modules to the rules above has no grid to fit.
      if (rowCount <= 0 || columnCount <= 0) return false;
      // A span from 100 to 220 with 12 modules gives a pitch of 10. The counts must already be
      // known to be positive here, as they divide.
      const AxisSizes pitches{{static_cast<float>(span.bottom - span.top) / rowCount,
                               static_cast<float>(span.right - span.left) / columnCount}};
      // First and last lines that meet or cross leave no positive pitch to lay a grid with.
      if (!(pitches[GridAxis::Rows] > 0) || !(pitches[GridAxis::Columns] > 0)) return false;

      GridPositions lines;
      FitGridPositions(span, pitches, bands, lines,
                       {.snap = straightened || m_usePeaks ? GridSnap::Peaks : GridSnap::ValleyMidpoints,
                        .roundSteps = false,
                        .expectedCounts = AxisPair<int>{{rowCount, columnCount}}});

      // ---- Placing the block ----
      const std::optional<Matrix3>& transform = m_warpBlocks[cell.blockIndex].GetTransform();
      // The two lists run in parallel: each point belongs to the module at the same index, so a
      // corner is skipped for both or for neither. Without a transform both stay empty.
      std::vector<QVPoint> points;
      std::vector<ModuleCoord> modules;
      for (const AlignmentPatternInfo* corner : cell.junctions) {
        if (!corner || corner->refined.x < 0 || !transform) continue;
        points.push_back(RoundPoint(transform->Map(ToFloat(corner->refined))));
        modules.push_back({corner->rowIndex, corner->columnIndex});
      }
      const RegionPlacement placement{.points = points,
                                      .modules = modules,
                                      .straightened = straightened,
                                      .foundRow = foundRow,
                                      .foundColumn = foundColumn};
      QVRef<GridBlock> block = placement.First(lines);

      // A region cut off by the image's edge cannot be held to its full count, so the check runs
      // only while all outer bounds have been inside.
      if (carried.inside) {
        const int firstR = topRow ? 0 : std::max(0, block->rowOffset);
        // One line more than modules bounds a region, hence the subtraction. With an offset of 12,
        // 13 lines and 24 symbol rows, the last row is 24, and the 12 rows covered match a count
        // of 12.
        const int lastR = std::min(m_version->symbolRows,
                                   static_cast<int>(lines[GridAxis::Rows].size()) - 1 + std::max(0, block->rowOffset));
        const int firstC = leftColumn ? 0 : std::max(0, block->columnOffset);
        const int lastC = std::min(m_version->symbolColumns, static_cast<int>(lines[GridAxis::Columns].size()) - 1 +
                                                                 std::max(0, block->columnOffset));
        const AxisPair<int> counts{{rowCount, columnCount}};
        const bool repaired = lastR - firstR != rowCount || lastC - firstC != columnCount;
        if (repaired) RegularizeGridPositions(span, counts, lines, RegularizeMode::Even);
        // Checked even when nothing was repaired, because a clamped range can match the count
        // while the list has a different length. Evenly spaced lines then replace the fitted ones.
        if (static_cast<int>(lines[GridAxis::Rows].size()) != rowCount + 1 ||
            static_cast<int>(lines[GridAxis::Columns].size()) != columnCount + 1) {
          lines = {};
          if (!FillUniformGridPositions(lines, span, counts)) return false;
          block = placement.Again(lines);
        } else if (repaired) {
          // The first block was built from the lines before the repair, so it has to be built and
          // placed again.
          block = placement.Again(lines);
        }
      }

      // Must follow the repair, so that later regions get the final lines. The index it reads also
      // relies on the final counts.
      if (!carried.Remember(topRow, leftColumn, bottomRow, rightColumn, lines, {{rowCount, columnCount}})) return false;
      if (lines[GridAxis::Rows].empty() || lines[GridAxis::Columns].empty()) return false;
      blockLayout.AddBlock(block);
      // Records the new block's index and whether it has a neighbour below and one to the right.
      seams.push_back({static_cast<int>(blockLayout.blocks.size()) - 1, !bottomRow, !rightColumn});
    }
  }
  // Runs after the loop because a region's right neighbour is added only after the region itself.
  return AlignGridBlocks(blockLayout, MathUtils::round(moduleSize), seams);
}

}  // namespace quorvex::qcr
