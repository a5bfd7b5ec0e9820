#pragma once

#include "symbology/databar/expanded_decoder.h"
#include "symbology/databar/expanded_row_groups.h"

namespace quorvex::qcr {

// Reads DataBar Expanded Stacked: each row of the symbol like an Expanded symbol, then their fragments as one.
class QCRDataBarExpandedStackedDecoder final : public QCRDatabarExpandedDecoder {
 public:
  explicit QCRDataBarExpandedStackedDecoder(const QCR_CodeArea* codeArea)
      : QCRDatabarExpandedDecoder(codeArea, 1000, 9000) {}

  OnedResult DecodeArea(bool reversed) override;
  GuardPair MergeGuardsOverRows(GuardSides sides) override;
  ZoneCorners ProbeRowsBetweenEdges(int expectedRuns, bool reversed, bool refine) override;
  codec::BitMatrix BuildRowBitMatrix(std::span<const int> widths) override;

  // ---- A symbol whose rows come as runs measured elsewhere.
  void BeginMeasuredRows();
  // The characters and finders of one row, in reading order; empty when it shows none.
  std::vector<int> ReadMeasuredRow(std::span<const OnedRun> runs, int lineWidth);
  // The values of the first and the last finder among the units; -1 where there is none.
  std::pair<int, int> OuterFinderValues(std::span<const int> units) const;
  // The text of the units of all rows, joined in reading order.
  OnedResult ResolveMeasuredRows(std::vector<int> units);

 private:
  OnedResult DecodeInDirection(bool reversed);
  void RelayReversedRows(bool reversed);
  bool DecodeSymbolRow(int index, bool reversed);
  int OuterCharacterReach(GuardPair finders) const;
  void RescaleAroundFinders(QCROnedRowDecoder& row, int reach);

  int FindUpperEdge(const RowList& group, bool reversed);
  int FindLowerEdge(const RowList& group, bool reversed);
  QV_LineSegmentEnhanced FitFirstEdge(QV_LineSegmentEnhanced edge) const;

  ExpandedRowLayout m_layout;
  int m_findersInRow = 0;       // of the symbol row that is being read
  int m_findersInFirstRow = 0;  // as read, for the width of the module matrix
};

}  // namespace quorvex::qcr
