#pragma once

#include "symbology/pdf417/codeword_reader.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::codec::pdf417 {

// Fills one column of the result from top to bottom with `read(CodewordScan) -> Codeword`. False when stopped.
template <typename Read>
bool ScanColumn(const QVMatrix& image, DetectionResult& result, int index, const StopCondition& stop, Read read) {
  constexpr int kRowsBetweenPolls = 8;
  const BoundingBox& box = result.boundingBox;
  DetectionResultColumn& column = result.columns[index] = {box.minY, box.maxY};
  int lastGoodStart = -1;
  StartColumnEstimate estimate(result, index);
  for (int y = box.minY; y <= box.maxY; ++y) {
    if (y % kRowsBetweenPolls == 0 && stop.isStopped()) return false;
    int start = estimate.at(y);
    if (start < 0 || start > box.maxX) start = lastGoodStart;
    if (start < 0) continue;
    column.at(y) = read(CodewordScan{{image, y}, {box.minX, box.maxX}, result.direction, start});
    if (column.at(y).isDecoded()) lastGoodStart = start;
  }
  return true;
}

// Calls `scan(index) -> bool` for the columns that are still unread, in the result's direction, until it fails.
template <typename Scan>
bool ForEachUnreadColumn(const DetectionResult& result, Scan scan) {
  const int last = result.columnCount() + 1;
  for (int i = 1; i <= last; ++i) {
    const int index = result.direction == ScanDirection::LeftToRight ? i : last - i;
    if (result.columns[index].empty() && !scan(index)) return false;
  }
  return true;
}

}  // namespace quorvex::codec::pdf417
