// The codeword columns of an upright, blurred MicroPDF417 or CC-A symbol: how many there are and where each begins.
// Rows are row address columns of 10 modules and data columns of 17; there are no start or stop patterns.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"
#include "symbology/pdf417/deblurrer.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::qcr {

// What earlier attempts and the located area tell of the symbol's columns.
struct MicroColumnFacts {
  bool leftSideFound = false;  // the area's own side flags
  bool rightSideFound = false;
  float narrowestCodeword = -1.0f;  // the area's codeword width estimates, in pixels
  float widestCodeword = -1.0f;
  float codewordWidth = -1.0f;  // voted by the attempts, or -1
  float leftX = -1.0f;          // where earlier attempts saw the symbol's sides, or -1
  float rightX = -1.0f;
  int attemptSides = 0;  // the sides any earlier attempt saw, one bit a side
  bool compositeA = false;
};

// With both sides seen by the attempts, the measured column count (row address columns included) that the side
// distance and the attempts' data column votes agree on; the votes become run counts.
codec::pdf417::ColumnCounts VoteMicroPDF417ColumnCount(const MicroColumnFacts& facts,
                                                       std::map<int, int>& dataColumnVotes,
                                                       codec::pdf417::ColumnCounts counts);

struct MicroColumns {
  std::vector<int> xs;  // ascending
  int columnCount = -1;
  int centreColumn = -1;  // the measured column of the centre row addresses, -1 for none
};

// Every boundary on the strongest rise near where the layout expects it, walking from the side that is known.
// `columnCount` is the measured count or -1. Nothing when the band is empty, the codewords are narrower than 17
// pixels or time is out. `widestGap` grows to the widest column found.
std::optional<MicroColumns> FindMicroPDF417ColumnBoundaries(const QVMatrix& image, const QuadPointsF& corners,
                                                            const MicroColumnFacts& facts, int columnCount,
                                                            int& widestGap, const codec::pdf417::StopCondition& stop);

}  // namespace quorvex::qcr
