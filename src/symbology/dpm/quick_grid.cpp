/*
 * Measures the cells of a module grid, works out from its border cells how the symbol is turned,
 * and sets up output matrices in standard orientation with the levels that cells are judged
 * against. The constructor's order matters: the cell measures decide the turn, the turn fixes the
 * output size and the mapping between grid and output, and the timing references are taken through
 * that mapping. Grid positions are given as row then column, output positions as column then row.
 */
#include "symbology/dpm/quick_grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "codemodel/geometry.h"
#include "symbology/datamatrix/version.h"

namespace quorvex::qcr::dpm {
namespace {

float MeanOfFloats(const std::vector<float>& values) {
  if (values.empty()) return 0;
  return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

QVPoint QuickGridCrossing(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  QVPoint point;
  GetLineSegmentsIntersection(a, b, point);
  return point;
}

// Sum of the mark-share steps between the cells of whole pairs along one grid row or column.
template <typename MarkAt>
float PairVariation(int count, MarkAt markAt) {
  float sum = 0;
  // Shares of 0.9, 0.1, 0.8 and 0.2 give 0.8 + 0.6 = 1.4, while a solid side stays near 0. The
  // last cell of an odd count has no partner and is left out.
  for (int k = 0; k + 1 < count; k += 2) sum += std::abs(markAt(k + 1) - markAt(k));
  return sum;
}

}  // namespace

// The bands are kept by reference and must outlive the grid, since BuildCellQuad reads them on
// later calls too. Neither list may be empty, as the orientation test reads the first and last row
// and column.
QuickGrid::QuickGrid(const QVMatrix& binary, const QVMatrix& grey, const GridBandLists& bands)
    : m_binary(binary),
      m_grey(grey),
      m_bands(bands),
      m_rows(static_cast<int>(bands[1].size())),
      m_columns(static_cast<int>(bands[0].size())),
      m_cells(m_rows, std::vector<DpmCell>(m_columns)) {
  MeasureCells();
  m_turn = DetectTimingOrientation();
  const bool upright = m_turn == GridTurn::Upright || m_turn == GridTurn::Half;
  // A quarter or three-quarter turn swaps the axes: a grid of 8 rows and 18 columns gives an
  // output of 18 rows and 8 columns.
  m_outputRows = upright ? m_rows : m_columns;
  m_outputColumns = upright ? m_columns : m_rows;
  m_output = QVMatrix(m_outputRows, m_outputColumns, static_cast<std::uint8_t>(QuickModule::Clear));
  m_bits = codec::BitMatrix(m_outputColumns, m_outputRows);
  TakeTimingReferences();
  FindRegionLayout();
}

QV_Quad QuickGrid::BuildCellQuad(int row, int column, float inset) const {
  const DpmGridBand& columnBand = m_bands[0][column];
  const DpmGridBand& rowBand = m_bands[1][row];
  QVPoint p0 = QuickGridCrossing(columnBand.first, rowBand.first);
  QVPoint p1 = QuickGridCrossing(columnBand.second, rowBand.first);
  QVPoint p2 = QuickGridCrossing(columnBand.second, rowBand.second);
  QVPoint p3 = QuickGridCrossing(columnBand.first, rowBand.second);
  int dx = 0;
  int dy = 0;
  if (inset >= 1) {
    dx = dy = static_cast<int>(inset);
  } else {
    // An inset of 0.75 acts as 0.25, which moves each side of a cell 12 pixels wide in by 3. The
    // cast drops fractions, so a cell 3 pixels wide is not narrowed at all.
    const float share = inset > 0.5f ? 1 - inset : inset;
    dx = static_cast<int>(static_cast<float>(std::min(p1.x - p0.x, p2.x - p3.x)) * share);
    dy = static_cast<int>(static_cast<float>(std::min(p3.y - p0.y, p2.y - p1.y)) * share);
  }
  p0 += QVPoint(dx, dy);
  p1 += QVPoint(-dx, dy);
  p2 += QVPoint(-dx, -dy);
  p3 += QVPoint(dx, -dy);
  return QV_Quad(p0, p1, p2, p3);
}

float QuickGrid::MeanGreyIn(const QV_Quad& quad) const {
  const std::vector<QVPoint> pixels = quad.GetAllPixels(0, m_grey.GetCols(), m_grey.GetRows());
  if (pixels.empty()) return 0;
  float sum = 0;
  for (QVPoint p : pixels) sum += m_grey.at(p);
  return sum / static_cast<float>(pixels.size());
}

void QuickGrid::MeasureCells() {
  // Limited to the area that both images cover, because each listed pixel is read from both.
  const int width = std::min(m_binary.GetCols(), m_grey.GetCols());
  const int height = std::min(m_binary.GetRows(), m_grey.GetRows());
  for (int i = 0; i < m_rows; ++i) {
    for (int j = 0; j < m_columns; ++j) {
      const QV_Quad quad = BuildCellQuad(i, j, 1.0f);
      const QVPoint centre = quad.CalcCentralPoint();
      // Pixels outside the image are not listed, so they count for nothing.
      const std::vector<QVPoint> pixels = quad.GetAllPixels(0, width, height);
      // Such a cell keeps its zero measures, and the divisions below never see a total of 0.
      if (pixels.empty()) continue;
      DpmCell& cell = m_cells[i][j];
      float marks = 0;
      float greySum = 0;
      for (QVPoint p : pixels) {
        // Grey is summed over marks and surface alike, so this stays ahead of the skip for
        // unmarked pixels.
        greySum += m_grey.at(p);
        if (!IsMarkPixel(m_binary.at(p))) continue;
        // Each mark pixel counts once in either split; one level with the centre goes to the lower
        // or the right half.
        ++marks;
        (p.y < centre.y ? cell.markUpper : cell.markLower) += 1;
        (p.x < centre.x ? cell.markLeft : cell.markRight) += 1;
      }
      const auto total = static_cast<float>(pixels.size());
      cell.markRatio = marks / total;
      cell.meanGrey = greySum / total;
    }
  }
}

GridTurn QuickGrid::DetectTimingOrientation() const {
  // The timing sides alternate and the solid sides do not: the row and the column that vary more are the timing ones.
  // The columns are compared on their own sums. Carried on from the rows' sums, the column test would weigh the top
  // row's steps against the right column's on an upright symbol, both timing sides, and turn it at random.
  bool timingAtTop = true;
  if (m_columns > 1) {
    const float top = PairVariation(m_columns, [&](int k) { return m_cells[0][k].markRatio; });
    const float bottom = PairVariation(m_columns, [&](int k) { return m_cells[m_rows - 1][k].markRatio; });
    // A tie counts as timing at the top, as a single column does; the left side is favoured in the
    // same way below.
    timingAtTop = !(bottom > top);
  }
  bool timingAtLeft = true;
  if (m_rows > 1) {
    const float left = PairVariation(m_rows, [&](int k) { return m_cells[k][0].markRatio; });
    const float right = PairVariation(m_rows, [&](int k) { return m_cells[k][m_columns - 1].markRatio; });
    timingAtLeft = !(right > left);
  }
  // The timing sides are top and right when upright, bottom and right after a quarter, bottom and
  // left after a half, top and left after three quarters.
  if (timingAtTop) return timingAtLeft ? GridTurn::ThreeQuarters : GridTurn::Upright;
  return timingAtLeft ? GridTurn::Half : GridTurn::Quarter;
}

GridPosition QuickGrid::ToGrid(int outputColumn, int outputRow) const {
  const int a = outputColumn < 0 ? outputColumn + m_outputColumns : outputColumn;
  const int b = outputRow < 0 ? outputRow + m_outputRows : outputRow;
  switch (m_turn) {
    case GridTurn::Upright:
      return {b, a};
    case GridTurn::Quarter:
      return {a, m_columns - 1 - b};
    case GridTurn::Half:
      return {m_rows - 1 - b, m_columns - 1 - a};
    case GridTurn::ThreeQuarters:
      return {m_rows - 1 - a, b};
  }
  return {b, a};
}

// Undoes ToGrid, so the two switches must change together. On a quarter turn with 10 grid columns,
// row 2, column 3 goes to output column 2, row 6, and ToGrid(2, 6) leads back to column 10 - 1 - 6
// = 3.
std::pair<int, int> QuickGrid::ToOutput(int row, int column) const {
  switch (m_turn) {
    case GridTurn::Upright:
      return {column, row};
    case GridTurn::Quarter:
      return {row, m_columns - 1 - column};
    case GridTurn::Half:
      return {m_columns - 1 - column, m_rows - 1 - row};
    case GridTurn::ThreeQuarters:
      return {m_rows - 1 - row, column};
  }
  return {column, row};
}

void QuickGrid::SetModule(int outputColumn, int outputRow, QuickModule value) {
  m_output.at(outputColumn, outputRow) = static_cast<std::uint8_t>(value);
  // Bits are only ever set here: writing another value changes the output matrix but leaves a bit
  // that was set before.
  if (value == QuickModule::Set) m_bits.set(outputColumn, outputRow);
}

void QuickGrid::TakeTimingReferences() {
  // In standard orientation the right column is dark on odd rows, the top row dark on even columns.
  std::vector<float> darkMarks;
  std::vector<float> lightMarks;
  std::vector<float> darkGreys;
  std::vector<float> lightGreys;
  for (int b = 0; b < m_outputRows; ++b) {
    const GridPosition at = ToGrid(m_outputColumns - 1, b);
    const DpmCell& cell = m_cells[at.row][at.column];
    (b % 2 == 1 ? darkMarks : lightMarks).push_back(cell.markRatio);
    (b % 2 == 1 ? darkGreys : lightGreys).push_back(cell.meanGrey);
  }
  // Column 0 belongs to the solid side, and the last column was already taken with the right side,
  // so neither corner is counted here.
  for (int a = 1; a <= m_outputColumns - 2; ++a) {
    const GridPosition at = ToGrid(a, 0);
    (a % 2 == 0 ? darkMarks : lightMarks).push_back(m_cells[at.row][at.column].markRatio);
  }
  m_darkTimingLevel = MeanOfFloats(darkMarks);
  m_lightTimingLevel = MeanOfFloats(lightMarks);
  // The grey midpoint rests on the right column alone, as the top row adds only mark shares.
  m_greyMidpoint = (MeanOfFloats(lightGreys) + MeanOfFloats(darkGreys)) / 2;
}

void QuickGrid::FindRegionLayout() {
  const int rows = std::min(m_outputRows, m_outputColumns);
  const int columns = std::max(m_outputRows, m_outputColumns);
  const codec::datamatrix::DMVersion* version = codec::datamatrix::GetDataMatrixVersionForDimensions(rows, columns);
  // The region size stays empty, which makes ClassifyQuickCells return without judging a cell.
  if (version == nullptr) return;
  const int regionRows = version->dataRegionRows + 2;
  const int regionColumns = version->dataRegionColumns + 2;
  // The lookup takes the shorter side as rows, so a tall symbol needs its region turned back: 18
  // rows by 8 columns is looked up as 8 by 18, and its region is stored as 18 high and 8 wide.
  if (m_outputRows > m_outputColumns) {
    m_regionSize = std::pair(regionColumns, regionRows);
  } else {
    m_regionSize = std::pair(regionRows, regionColumns);
  }
}

}  // namespace quorvex::qcr::dpm
