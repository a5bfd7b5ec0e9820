// The row boundaries of every codeword column of an upright PDF417 symbol, traced from the ends of each column and
// predicted inwards, then made consistent across the columns.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::qcr {

// How an entry of the row table was found.
namespace row_score {
constexpr int kGuessed = 0;     // from the corners
constexpr int kUnrefined = -1;  // an estimate not refined, or rejected
constexpr int kAtBorder = -2;   // the search ran into the image border
}  // namespace row_score

struct RowEntry {
  int y = -1;                       // -1 while unknown
  int score = row_score::kGuessed;  // above 0: the refined edge strength
};

// Boundary row r lies above symbol row r; the last one is the symbol's bottom.
class RowTable {
 public:
  RowTable() = default;
  RowTable(int boundaryRows, int columns)
      : m_rows(boundaryRows), m_columns(columns), m_entries(static_cast<size_t>(boundaryRows * columns)) {}
  int Rows() const { return m_rows; }
  int Columns() const { return m_columns; }
  RowEntry& at(int row, int column) { return m_entries[static_cast<size_t>(row * m_columns + column)]; }
  const RowEntry& at(int row, int column) const { return m_entries[static_cast<size_t>(row * m_columns + column)]; }

 private:
  int m_rows = 0;
  int m_columns = 0;
  std::vector<RowEntry> m_entries;
};

// Which ends of a column to trace.
namespace column_end {
constexpr int kTop = 1;
constexpr int kBottom = 2;
}  // namespace column_end

// Moves `entry` to the sharpest row change within `halfWindow` rows of it, between columns x0 and x1.
void RefineRowBoundary(const QVMatrix& image, RowEntry& entry, int halfWindow, int x0, int x1);

// From the row of `entry`, walks out of the code upwards or downwards; false for an empty band.
bool FindCodeEdgeRow(const QVMatrix& image, RowEntry& entry, bool upward, int halfWindow, int x0, int x1);

struct ColumnEndGuess {
  float top = 0;  // row-middle guesses
  float bottom = 0;
  float rowHeight = 0;
  int halfWindow = 1;
};

// The top (row 0) and bottom (the last row) boundaries of `column` as `ends` asks.
bool TraceColumnEnds(const QVMatrix& image, const ColumnEndGuess& guess, std::span<const int> boundaries,
                     RowTable& table, int column, int ends);

struct RowCountChoice {
  int rowCount = -1;
  float strength = 0;  // how sharp its inner boundaries are
};

// Of the voted row counts, the one that fits the image best; nothing when a trace fails.
std::optional<RowCountChoice> SelectRowCount(const QVMatrix& image, const QuadPointsF& corners,
                                             std::span<const int> boundaries, const std::map<int, int>& votes);

// Traces, predicts and regularises the whole table; false on a failed trace or when time is out.
// A MicroPDF417, `checksEveryStep`, asks the time before every column of the fill and every inner row of the last
// regularisation; a PDF417 before every second column of the fill.
bool CompleteRowTable(const QVMatrix& image, std::span<const int> boundaries, RowTable& table, ColumnEndGuess guess,
                      float strength, const codec::pdf417::StopCondition& stop, bool checksEveryStep = false);

// Repairs the outer rows from their strong neighbours, or brings an inner row to the common height share.
void RegulariseBoundaryRow(RowTable& table, int row, std::span<const float> rowHeights, int threshold, int imageHeight);

}  // namespace quorvex::qcr
