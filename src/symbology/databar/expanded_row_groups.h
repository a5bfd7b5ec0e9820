// Sorts the scan rows across a DataBar Expanded Stacked symbol into the rows of the symbol, by the finders they show.
#pragma once

#include <optional>
#include <vector>

#include "symbology/oned/row_decoder.h"

namespace quorvex::qcr {

// Whether `next` directly follows `value` in one of the finder sequences. This is the decoders' `IsAdjacentPatternPair`
// as the expanded decoder answers it; every other decoder would answer false, and only rows of expanded symbols are
// chained by it, so it is one function rather than a virtual one.
bool IsAdjacentPatternPair(int value, int next);

struct ExpandedRowGroups {
  std::vector<RowList> groups;  // in the symbol's order, each sorted by position
  int firstRowStopValue = -1;
  int lastFinderValue = -1;
};

// Of very many rows, the first and the last few are likely to lie beside the symbol.
RowList WithoutOuterRows(RowList rows);

// `rows` are sorted by position.
ExpandedRowGroups GroupRowsByFinders(const RowList& rows, bool reversed);

struct ExpandedRowLayout {
  int rows = 0;
  int findersPerRow = 0;
  int findersInLastRow = 0;

  // With an even number of finders in a row, every second row is printed from right to left.
  bool IsReversed(int row) const {
    return findersPerRow % 2 == 0 && row % 2 != 0 && (row < rows - 1 || findersInLastRow % 2 == 0);
  }
};

std::optional<ExpandedRowLayout> DetermineRowLayout(const ExpandedRowGroups& rowGroups);

// Whether the rows of both groups begin at the same place and in the same way.
bool StartAlike(const RowList& a, const RowList& b);

}  // namespace quorvex::qcr
