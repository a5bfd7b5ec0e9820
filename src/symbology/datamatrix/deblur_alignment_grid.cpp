// Fits the module lines of each data region anew on the rectified image, so that neighbouring regions meet, and
// places each region's lines in the whole symbol's grid as a block of the layout.

#include <cmath>

#include "quorvex/barcode_format.h"
#include "symbology/datamatrix/deblurrer.h"
#include "symbology/twod/deblur/grid_block_alignment.h"

namespace quorvex::qcr {
namespace {

// A peak a little before the bound is taken when the next one lies too close after it.
constexpr float kEarlyPeakModules = 0.5f;
constexpr float kCloseNextPeakModules = 0.7f;

int HalfRounded(float size) { return MathUtils::round(size) / 2; }

// The block that gives a module its pixels, when it is a fitted block rather than the whole symbol's.
const GridBlock* FittedBlockAt(const GridBlockLayout& layout, int row, int column) {
  if (row < 0 || row >= layout.moduleRows || column < 0 || column >= layout.moduleColumns) return nullptr;
  const std::vector<int>& cell = layout.Cell(row, column);
  if (cell.empty() || cell.back() == 0) return nullptr;
  return cell.back() < static_cast<int>(layout.blocks.size()) ? layout.blocks[cell.back()].get() : nullptr;
}

const GridBlock* LastBlockAt(const GridBlockLayout& layout, int row, int column) {
  if (row < 0 || row >= layout.moduleRows || column < 0 || column >= layout.moduleColumns) return nullptr;
  const std::vector<int>& cell = layout.Cell(row, column);
  if (cell.empty() || cell.back() < 0 || cell.back() >= static_cast<int>(layout.blocks.size())) return nullptr;
  return layout.blocks[cell.back()].get();
}

std::optional<int> LineAt(const std::vector<int>& lines, int index) {
  if (index < 0 || index >= static_cast<int>(lines.size())) return std::nullopt;
  return lines[index];
}

// What one region carries to the next.
struct CarriedLines {
  int firstRow = 0;
  int firstColumn = 0;
  int lastRow = 0;
  int lastColumn = 0;
  bool inside = true;  // no border region has reached out of the image
};

}  // namespace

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
  const auto junction = [&](int i, int j) -> const AlignmentPatternInfo& { return m_junctions[i * (columns + 1) + j]; };
  CarriedLines carried;
  std::vector<BlockSeams> seams;

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (IsNeedExiting()) return false;
      const SubBlock& cell = m_subBlocks[r * columns + c];
      const bool topRow = r == rows - 1, bottomRow = r == 0, leftColumn = c == 0, rightColumn = c == columns - 1;
      const AlignmentPatternInfo &j00 = junction(r, c), &j01 = junction(r, c + 1), &j10 = junction(r + 1, c),
                                 &j11 = junction(r + 1, c + 1);
      int rowCount = j00.rowIndex - j10.rowIndex + (straightened ? 0 : 1);
      int columnCount = j01.columnIndex - j00.columnIndex + (straightened ? 0 : 1);
      const int topModule = topRow ? 0 : (leftColumn ? j11.rowIndex : j10.rowIndex);
      const int bottomModule = bottomRow ? m_version->symbolRows : j00.rowIndex;
      const int leftModule = leftColumn ? 0 : (topRow ? j10.columnIndex : j00.columnIndex);
      const auto& [u0, u1, u2, u3] = cell.rectifiedJunctions;

      // ---- The outer bounds ----
      DeblurRect bounds = cell.GetBounds();
      int knownBottom = -1, knownRight = -1, foundRow = 0, foundColumn = 0;
      if (bottomRow) {
        bounds.bottom = std::max(u2.y, u3.y) + hH;
        if (bounds.bottom < 0) carried.inside = false;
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
          break;
        }
      }
      if (leftColumn) {
        bounds.left = std::max(u0.x, u3.x) - hW;
        if (bounds.left < 0) carried.inside = false;
      } else {
        for (int j = leftModule - 1; j >= 0; --j) {
          if (!FittedBlockAt(blockLayout, topModule + 2, j)) continue;
          const GridBlock* before = LastBlockAt(blockLayout, topModule, j);
          const std::optional<int> line =
              before ? LineAt(before->positions[GridAxis::Columns], j - before->columnOffset + 1) : std::nullopt;
          if (line) {
            bounds.left = *line + hW;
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
      bounds = bounds.ClampedTo(WorkColumns(), WorkRows());

      // ---- The region's first and last lines ----
      const BandPair bands = CreateRegionsOfInterestForRect(m_auxImage, bounds, moduleSizes);
      DeblurRect span = bounds;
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

      // The first peak at or after the bound, or one just before it when the next lies close after it.
      const auto firstPeak = [](const TransitionList& peaks, const RegionOfInterest1D& band, int bound, bool skipFilled,
                                float size) -> std::optional<size_t> {
        for (size_t q = 0; q < peaks.size(); ++q) {
          if (skipFilled && peaks[q].value == 0) continue;
          const int p = band.ToImage(peaks[q].position);
          if (p >= bound - 1) return q;
          if (q + 1 < peaks.size()) {
            const int next = band.ToImage(peaks[q + 1].position);
            if (kEarlyPeakModules * size > bound - p && next > bound && kCloseNextPeakModules * size > next - bound) {
              return q;
            }
          }
        }
        return std::nullopt;
      };

      const RegionOfInterest1D& rowBand = *bands.horizontal;
      const TransitionList& rowPeaks = rowBand.peaks;
      const int innerTop = std::min(u0.y, u1.y), outerBottom = std::max(u2.y, u3.y);
      if (const auto q = firstPeak(rowPeaks, rowBand, bounds.top, topRow, mH)) {
        const int p = rowBand.ToImage(rowPeaks[*q].position);
        int line = p;
        if (p > innerTop) {
          const int stepped = p - MathUtils::round(mH);
          line = mH > p - expTop && stepped > expTop - kH ? stepped : expTop - kH;
        }
        span.top = std::max(0, line);
        if (!bottomRow) {
          for (size_t next = *q + 1; next < rowPeaks.size(); ++next) {
            if (rowBand.ToImage(rowPeaks[next].position) >= innerTop - kH2) break;
            ++rowCount;
          }
        }
      }
      for (size_t q = rowPeaks.size(); q-- > 0;) {
        const int p = rowBand.ToImage(rowPeaks[q].position);
        if ((bottomRow && rowPeaks[q].value == 0) || p > bounds.bottom + 1 ||
            (knownBottom >= 0 && p > knownBottom + kH)) {
          continue;
        }
        int line = p;
        if (p < outerBottom) {
          line = mH > expBottom - p && expBottom + kH > p + mH ? static_cast<int>(p + mH) : expBottom + kH;
        }
        span.bottom = std::min(line, auxRows - 1);
        if (span.bottom <= outerBottom - kH2) --rowCount;
        break;
      }

      const RegionOfInterest1D& columnBand = *bands.vertical;
      const TransitionList& columnPeaks = columnBand.peaks;
      const int outerLeft = std::max(u0.x, u3.x), innerLeft = std::min(u0.x, u3.x);
      const int outerRight = std::max(u1.x, u2.x);
      if (const auto q = firstPeak(columnPeaks, columnBand, bounds.left, leftColumn, mW)) {
        const int p = columnBand.ToImage(columnPeaks[*q].position);
        int line = p;
        if (p > outerLeft) {
          line = mW > p - expLeft && p - mW > expLeft - kW ? static_cast<int>(p - mW) : expLeft - kW;
        }
        if (line > innerLeft) line = expLeft - (leftColumn ? 0 : kW);
        span.left = std::max(0, line);
        if (!leftColumn) {
          for (size_t next = *q + 1; next < columnPeaks.size(); ++next) {
            if (columnBand.ToImage(columnPeaks[next].position) >= innerLeft - kW2) break;
            ++columnCount;
          }
        }
      }
      for (size_t q = columnPeaks.size(); q-- > 0;) {
        const int p = columnBand.ToImage(columnPeaks[q].position);
        if ((rightColumn && columnPeaks[q].value == 0) || p > bounds.right + 1 ||
            (knownRight >= 0 && p > knownRight + kW)) {
          continue;
        }
        int line = p;
        if (p < outerRight) {
          line = mW > expRight - p && expRight + kW > p + mW ? static_cast<int>(p + mW) : expRight + kW;
        }
        if (line < outerRight - kW2) --columnCount;
        span.right = std::min(line, auxColumns - 1);
        break;
      }

      if (rows * columns == 1) {
        rowCount = m_version->symbolRows;
        columnCount = m_version->symbolColumns;
      }
      // A region that lost all its modules to the rules above has no grid to fit.
      if (rowCount <= 0 || columnCount <= 0) return false;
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
      std::vector<QVPoint> points;
      std::vector<ModuleCoord> modules;
      for (const AlignmentPatternInfo* corner : cell.junctions) {
        if (!corner || corner->refined.x < 0 || !transform) continue;
        points.push_back(RoundPoint(transform->Map(ToFloat(corner->refined))));
        modules.push_back({corner->rowIndex, corner->columnIndex});
      }
      const auto place = [&](uint64_t format) {
        auto block = MakeRef<GridBlock>(lines);
        const GridBlock::Location location = block->LocateInModuleGrid(points, modules, format, false);
        if (location.columnOffsetMissing) block->columnOffset = foundColumn == 0 ? 0 : foundColumn + 1;
        if (location.rowOffsetMissing) block->rowOffset = foundRow == 0 ? 0 : foundRow + 1;
        return block;
      };
      QVRef<GridBlock> block = place(straightened ? BF_DATAMATRIX : BF_QR_CODE);

      if (carried.inside) {
        const int firstR = topRow ? 0 : std::max(0, block->rowOffset);
        const int lastR = std::min(m_version->symbolRows,
                                   static_cast<int>(lines[GridAxis::Rows].size()) - 1 + std::max(0, block->rowOffset));
        const int firstC = leftColumn ? 0 : std::max(0, block->columnOffset);
        const int lastC = std::min(m_version->symbolColumns, static_cast<int>(lines[GridAxis::Columns].size()) - 1 +
                                                                 std::max(0, block->columnOffset));
        const AxisPair<int> counts{{rowCount, columnCount}};
        const bool repaired = lastR - firstR != rowCount || lastC - firstC != columnCount;
        if (repaired) RegularizeGridPositions(span, counts, lines, RegularizeMode::Even);
        if (static_cast<int>(lines[GridAxis::Rows].size()) != rowCount + 1 ||
            static_cast<int>(lines[GridAxis::Columns].size()) != columnCount + 1) {
          lines = {};
          if (!FillUniformGridPositions(lines, span, counts)) return false;
          block = place(BF_QR_CODE);
        } else if (repaired) {
          block = place(BF_QR_CODE);
        }
      }

      const std::vector<int>& rowLines = lines[GridAxis::Rows];
      const std::vector<int>& columnLines = lines[GridAxis::Columns];
      if (topRow && leftColumn) {
        if (rowLines.empty() || columnLines.empty()) return false;
        carried.firstRow = rowLines.front();
        carried.firstColumn = columnLines.front();
      } else if (rightColumn) {
        carried.lastColumn = LineAt(columnLines, columnCount).value_or(-1);
      } else if (bottomRow) {
        carried.lastRow = LineAt(rowLines, rowCount).value_or(-1);
      }
      if (rowLines.empty() || columnLines.empty()) return false;
      blockLayout.AddBlock(block);
      seams.push_back({static_cast<int>(blockLayout.blocks.size()) - 1, !bottomRow, !rightColumn});
    }
  }
  return AlignGridBlocks(blockLayout, MathUtils::round(moduleSize), seams);
}

}  // namespace quorvex::qcr
