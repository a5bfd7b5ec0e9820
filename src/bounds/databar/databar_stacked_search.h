// Looks above and below a row of DataBar finders for a further row of the same symbol.
#pragma once

#include <functional>
#include <optional>

#include "bounds/databar/databar_scan_frame.h"

namespace quorvex::qcr {

// The first finder of each further row.
struct StackedRows {
  std::optional<DataBarFinderHit> beyondEdge0;
  std::optional<DataBarFinderHit> beyondEdge2;
  int rowHeight = -1;

  bool Found() const { return beyondEdge0 || beyondEdge2; }
};

// `knownHeight` is that of one row, when positive. Only slices that pass `looksLinear` are searched for finders; those
// that are found join `hits`.
StackedRows SearchStackedRow(const QVMatrix& binaryImage, const DataBarScanFrame& frame, int knownHeight,
                             const std::function<bool(const QV_Quad&)>& looksLinear, DataBarFinderHits& hits);

}  // namespace quorvex::qcr
