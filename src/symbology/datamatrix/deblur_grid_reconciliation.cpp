// Brings the fitted grid lines to the number of a symbol size and decodes from them in several ways.

#include <algorithm>

#include "symbology/datamatrix/deblurrer.h"
#include "symbology/twod/deblur/single_block_layout.h"

namespace quorvex::qcr {
namespace {

using codec::datamatrix::SymbolSize;

// Blur loses or doubles lines near the edges: up to two lines too many on an axis still make a grid.
constexpr int kMaxSurplusLines = 2;

GridAxis AxisOf(CodeSide side) { return IsHorizontal(side) ? GridAxis::Rows : GridAxis::Columns; }
// The solid edge is the first line of its axis on the top and the left.
bool IsAtStart(CodeSide side) { return side == CodeSide::Top || side == CodeSide::Left; }

int GridCount(SymbolSize grid, GridAxis axis) { return axis == GridAxis::Rows ? grid.rows : grid.columns; }

int& RectEdge(DeblurRect& rect, CodeSide side) {
  switch (side) {
    case CodeSide::Top:
      return rect.top;
    case CodeSide::Right:
      return rect.right;
    case CodeSide::Bottom:
      return rect.bottom;
    case CodeSide::Left:
      return rect.left;
  }
  // Reached only for a value outside the four sides; the function returns a reference, so it still
  // has to name an edge.
  return rect.top;
}

// Drops the lines beyond count + 1 on the side's end of its axis; the number dropped.
int DropSurplusLines(std::vector<int>& lines, int count, CodeSide side) {
  // A grid of n modules needs n + 1 lines: 27 lines for 24 modules leave a surplus of 2.
  const int surplus = static_cast<int>(lines.size()) - (count + 1);
  if (surplus <= 0) return 0;
  if (IsAtStart(side)) {
    lines.erase(lines.begin(), lines.begin() + surplus);
  } else {
    lines.resize(count + 1);
  }
  return surplus;
}

}  // namespace

// True once a symbol is decoded, false when the region partition was tried without a result, and
// no value when the grid was given up earlier or the partition does not apply.
std::optional<bool> DeblurDataMatrix::ReconcileAndDecode(const BandPair& bands, std::optional<CodeSide> solidSide,
                                                         AxisSizes& sizes) {
  // The size is cast before the subtraction, so an axis without lines counts as -1 modules instead
  // of wrapping round to a huge unsigned number.
  const AxisSizes counts{{static_cast<float>(positions[GridAxis::Rows].size()) - 1,
                          static_cast<float>(positions[GridAxis::Columns].size()) - 1}};
  AxisSizes alternativeSizes{};
  const bool exact = MatchSymbolSize(counts, sizes, &alternativeSizes);
  if (!exact) {
    if (sizes[GridAxis::Rows] < 0) return std::nullopt;
    if (!TrimToGrid(solidSide, bands, sizes)) return std::nullopt;
    // The second attempt runs only if the trimmed grid is still out of tolerance, as it refits the
    // lines and may replace m_grid and m_version.
    if (!AcceptsGrid() && !ReconcileAgain(bands, sizes, alternativeSizes)) return std::nullopt;
  }

  // Set before any decoding: the region partition derives its widening and its sampling block from
  // this mean.
  moduleSize = (sizes[GridAxis::Rows] + sizes[GridAxis::Columns]) * 0.5f;
  if (m_wholeBarcode) {
    const bool goesOn = DecodeWholeSymbol(solidSide);
    // The result is tested first, because DecodeWholeSymbol also returns true when it merely ran
    // out of tries.
    if (result) return true;
    if (!goesOn) return std::nullopt;
  }
  if (m_alignmentPartition && !result && IsEcc200() && sizes[GridAxis::Rows] > 1.0f &&
      sizes[GridAxis::Columns] > 1.0f) {
    SetSingleBlock(blockLayout, MakeRef<GridBlock>(positions));
    RunRegionPartition(sizes);
    if (!result) return false;
    return true;
  }
  return std::nullopt;
}

bool DeblurDataMatrix::TrimToGrid(std::optional<CodeSide> solidSide, const BandPair& bands, AxisSizes& sizes) {
  if (solidSide) {
    const GridAxis axis = AxisOf(*solidSide);
    std::vector<int>& lines = positions[axis];
    // The rectangle follows only if lines were dropped; count + 1 of them then remain, so front()
    // and back() exist.
    if (DropSurplusLines(lines, GridCount(m_grid, axis), *solidSide) > 0) {
      RectEdge(rect, *solidSide) = IsAtStart(*solidSide) ? lines.front() : lines.back();
    }
  }
  // Both axes must match exactly. A surplus on the axis without the solid side was not trimmed
  // above, so it leads to a refit too.
  const bool fits = static_cast<int>(positions[GridAxis::Rows].size()) == m_grid.rows + 1 &&
                    static_cast<int>(positions[GridAxis::Columns].size()) == m_grid.columns + 1;
  if (!fits) {
    if (solidSide) {
      const GridAxis axis = AxisOf(*solidSide);
      // The width of the missing modules: 23 lines for 24 modules at 5 pixels give (24 - 23 + 1) *
      // 5 = 10 pixels. It is never negative, since the surplus on this axis is already gone, and
      // it is 0 when only the other axis misfits.
      const float missing =
          static_cast<float>(GridCount(m_grid, axis) - static_cast<int>(positions[axis].size()) + 1) * sizes[axis];
      switch (*solidSide) {
        case CodeSide::Top:
          rect.top = std::max(0, static_cast<int>(rect.top - missing));
          break;
        case CodeSide::Right:
          rect.right = static_cast<int>(std::min(rect.right + missing, WorkColumns() - 1.0f));
          break;
        case CodeSide::Bottom:
          rect.bottom = static_cast<int>(std::min(rect.bottom + missing, WorkRows() - 1.0f));
          break;
        case CodeSide::Left:
          rect.left = std::max(0, static_cast<int>(rect.left - missing));
          break;
      }
      // The moved edge changed the rectangle, so the refit gets module sizes that divide it evenly
      // into the grid.
      sizes = AxisSizes{
          {static_cast<float>(rect.Height()) / m_grid.rows, static_cast<float>(rect.Width()) / m_grid.columns}};
    }
    RefitGrid(bands, sizes, GridSnap::ValleyMidpoints, false);
  }
  AddMissingEdgeLines(solidSide, sizes);
  return true;
}

// One line short: the missing one lies half a module beyond the first or the last.
void DeblurDataMatrix::AddMissingEdgeLines(std::optional<CodeSide> solidSide, const AxisSizes& sizes) {
  std::vector<int>& rows = positions[GridAxis::Rows];
  if (static_cast<int>(rows.size()) == m_grid.rows && !rows.empty()) {
    // An empty side compares unequal to every side, so without a known solid side the row line is
    // added at the top and the column line at the right. With a last row at 200 and modules of 5
    // pixels, the bottom line lands on 202.
    if (solidSide == CodeSide::Bottom) {
      rows.push_back(static_cast<int>(std::min(rows.back() + 0.5f * sizes[GridAxis::Rows], float(WorkRows()))));
    } else {
      rows.insert(rows.begin(), static_cast<int>(std::max(rows.front() - 0.5f * sizes[GridAxis::Rows], 0.0f)));
    }
  }
  std::vector<int>& columns = positions[GridAxis::Columns];
  if (static_cast<int>(columns.size()) == m_grid.columns && !columns.empty()) {
    if (solidSide == CodeSide::Left) {
      columns.insert(columns.begin(),
                     static_cast<int>(std::max(columns.front() - 0.5f * sizes[GridAxis::Columns], 0.0f)));
    } else {
      columns.push_back(
          static_cast<int>(std::min(columns.back() + 0.5f * sizes[GridAxis::Columns], float(WorkColumns()))));
    }
  }
}

// Surplus is counted from the number of modules, not of lines. For 24 modules an axis passes with
// 24, 25 or 26 lines, but 26 on both axes at once is refused.
bool DeblurDataMatrix::AcceptsGrid() const {
  const int rowLines = static_cast<int>(positions[GridAxis::Rows].size());
  const int columnLines = static_cast<int>(positions[GridAxis::Columns].size());
  const int rowSurplus = std::abs(rowLines - m_grid.rows), columnSurplus = std::abs(columnLines - m_grid.columns);
  return rowSurplus <= kMaxSurplusLines && columnSurplus <= kMaxSurplusLines &&
         !(rowSurplus == kMaxSurplusLines && columnSurplus == kMaxSurplusLines) && rowLines >= m_grid.rows &&
         columnLines >= m_grid.columns;
}

// Refits the lines, by whole steps or for a tie's second size, and tests them again.
bool DeblurDataMatrix::ReconcileAgain(const BandPair& bands, const AxisSizes& sizes,
                                      const AxisSizes& alternativeSizes) {
  // Zero rows mean that no second size tied with the first.
  if (m_alternativeGrid.rows == 0) {
    RefitGrid(bands, sizes, GridSnap::ValleyMidpoints, true);
  } else {
    // Grid and version change together, because the region partition takes the region counts from
    // the version and the pitch from the grid.
    m_grid = m_alternativeGrid;
    m_version = m_alternativeVersion;
    RefitGrid(bands, alternativeSizes, GridSnap::ValleyMidpoints, false);
  }
  std::vector<int>& rows = positions[GridAxis::Rows];
  if (static_cast<int>(rows.size()) == m_grid.rows && !rows.empty()) {
    rows.insert(rows.begin(), std::max(rows.front() - 1, 0));
  }
  std::vector<int>& columns = positions[GridAxis::Columns];
  if (static_cast<int>(columns.size()) == m_grid.columns && !columns.empty()) {
    columns.push_back(std::min(columns.back() + 1, WorkColumns()));
  }
  return AcceptsGrid();
}

// From the fitted lines, from lines trimmed on the solid side, from evenly spaced lines and from sharpened values.
// False when a grid gave no module matrices, which ends the try.
bool DeblurDataMatrix::DecodeWholeSymbol(std::optional<CodeSide> solidSide) {
  // DecodeGrid has to run before result is read, as it is what fills it. The return value is thus
  // true for a decoded symbol and false for a grid that could not be built.
  if (!DecodeGrid() || result) return result != nullptr;

  if (solidSide) {
    const GridAxis axis = AxisOf(*solidSide);
    // Without a dropped line the grid is the one just tried, so it is not decoded again.
    if (DropSurplusLines(positions[axis], GridCount(m_grid, axis), *solidSide) > 0 && (!DecodeGrid() || result)) {
      return result != nullptr;
    }
  }

  // The fitted lines are gone from here on. If the parity test below fails, no lines remain, and
  // RunRegionPartition refuses an axis with fewer than two.
  positions = {};
  const bool evenGrid =
      m_oddSize ? (m_grid.rows % 2 == 1 && m_grid.columns % 2 == 1) : (m_grid.rows % 2 == 0 && m_grid.columns % 2 == 0);
  if (evenGrid && FillUniformGridPositions(positions, rect, AxisPair<int>{{m_grid.rows, m_grid.columns}}) &&
      (!DecodeGrid() || result)) {
    return result != nullptr;
  }
  // Sharpening alters the values of the module info left by the earlier tries in place, so it
  // comes last.
  if (m_moduleInfo && m_moduleInfo->HasLargeModules()) return DecodeGrid(true);
  return true;
}

// True says that the matrices were built and handed to the decoders, not that they read anything;
// result tells that.
bool DeblurDataMatrix::DecodeGrid(bool sharpen) {
  if (!BuildModuleMatrices(sharpen)) return false;
  SampleAndDecode();
  return true;
}

}  // namespace quorvex::qcr
