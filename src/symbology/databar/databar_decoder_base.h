#pragma once

#include "symbology/databar/fragment_decoders.h"
#include "symbology/oned/oned_decoder.h"

namespace quorvex::qcr {

// What the decoders of the DataBar symbols with finders share. A row's outermost finders stand for its start and stop
// guard, so one character of the symbol lies outside each of the two.
class QCRDataBarDecoderBase : public QCROnedDecoder {
 public:
  void CompleteRowGuards(std::vector<int>& startRows, std::vector<int>& stopRows, GuardSides sides) override;
  ZoneCorners ProbeRowsBetweenEdges(int expectedRuns, bool reversed, bool refine) override;
  bool DecodeStackedRows(bool reversed) override;

 protected:
  // The outermost finders of each row are mapped onto these two positions of the row scale.
  QCRDataBarDecoderBase(const QCR_CodeArea* codeArea, uint64_t format, int bandStart, int bandEnd);

  void LayRows(bool reversed);
  // Leaves the width as it is when no row reaches both ends of the symbol.
  void MeasureSymbolWidth();
  void DropUnmatchedFirstUnit();
  void DropUnmatchedLastUnit();
  // The runs of the character beside a unit.
  static RunRange CharacterBeside(const OnedUnit& unit, RunDirection direction);
  // Reads a character or a finder from exactly these runs; -1 when they are none.
  int BuildUnit(FragmentContext context, RunRange runs, int position) const;

  // ---- Reading a single line of runs.
  // Finds the outermost finders and makes the first of them the fragment; null when one is missing.
  RowRef BeginSingleLine(const PreparedRunList& input, std::span<const ElementEdges> hints);
  // Puts the unit that these runs make at one end of the fragment.
  bool AddLineUnit(const PreparedRunList& input, RunRange runs, int position, RowSide side);
  void MeasureLineWidth(const QCROnedRowDecoder& row, RunRange symbol);
  OnedResult BuildSingleLineResult(int lineWidth);

  // A result with everything that follows from the text alone.
  OnedResult MakeResult(FragmentText text, int moduleSize, int size);
  // The text of the fragment's units, as rows measured elsewhere gave them; sizes are not known.
  OnedResult ResolveMeasuredFragment();

  // ---- Stacked symbols, whose rows are read one after the other.
  // Keeps the fragment as that of a symbol row, and clears the way for the next row.
  void FinishSymbolRow();
  void JoinSymbolRows();
  // Draws the widths [first, last) as one row, the last width standing for any beyond the list. Elements at odd
  // indices are bars.
  static void DrawModuleRow(codec::BitMatrix& matrix, int y, std::span<const int> widths, int first, int last,
                            bool reversed);

  std::vector<RowList> m_rowGroups;           // the scan rows that cross each row of the symbol
  std::vector<std::vector<int>> m_rowChains;  // the fragment of each row that has been read
};

}  // namespace quorvex::qcr
