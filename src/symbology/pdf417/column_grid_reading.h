// A second reading of the codeword columns that kept empty cells: the column is cut out, its sides are straightened,
// a grid of 17 modules and one row per symbol row is fitted to it, and every codeword candidate of the column is
// snapped onto that grid.
#pragma once

#include <span>
#include <vector>

#include "platform/imaging/matrix.h"
#include "symbology/pdf417/codeword_matrix.h"
#include "symbology/pdf417/row_table.h"

namespace quorvex::qcr {

// By grid column: the 9 edge columns of each candidate read there, from one module left of the column, then its row.
using ColumnEdgeLists = std::vector<std::vector<int>>;

struct ColumnGridInput {
  const QVMatrix& image;
  const std::vector<int>& boundaries;
  const RowTable& table;
  const ColumnEdgeLists& edges;
  int firstGridColumn = 1;  // the grid column of the matrix's first data column
  int rows = 0;             // symbol rows read
  float moduleWidth = 0;
};

// The matrix columns whose cells are read again: from the first data column with the most empty cells to the last
// data column with any; none when every data cell holds a value.
std::vector<size_t> ColumnsToReread(const codec::pdf417::BarcodeMatrix& cells);

// Rewrites the cells of the columns that ColumnsToReread names; false when time is out.
bool ReadColumnsOnGrid(const ColumnGridInput& input, codec::pdf417::BarcodeMatrix& cells,
                       const codec::pdf417::StopCondition& stop);

// The module counts of a candidate's 9 edge columns snapped onto the module lines of its column: an edge goes to the
// nearest line after the previous edge's, the upper one when half-way.
std::vector<int> SnapEdgesToModuleLines(std::span<const int> edges, const std::vector<int>& lines);

}  // namespace quorvex::qcr
