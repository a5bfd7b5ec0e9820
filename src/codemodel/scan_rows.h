#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/point.h"

namespace quorvex::qcr {

// One finder pattern on a row of a stacked symbol.
struct ScanRowSegment {
  // From a decoder: the centres of the finder's five runs, in percent of the area's width, and the longest of them.
  std::array<uint8_t, 5> runCentres{};
  int longestRun = -1;
  // From the DataBar classifier: the finder's ends in the image and along the probe line.
  QVPoint start{-1, -1};
  QVPoint end{-1, -1};
  int startPosition = 0;
  int endPosition = 0;
};

// A row keeps no start and end within the area (in percent of the zone): no reader asks where a recorded row lies, and
// the stacked decoders lay their own rows. The segments vector's size is the segment count.
struct ScanRowInfo {
  static constexpr size_t kMaxSegments = 11;

  std::vector<ScanRowSegment> segments;

  // Turns the finders of a row that was read backwards.
  void MirrorSegments() {
    for (ScanRowSegment& segment : segments) {
      std::ranges::reverse(segment.runCentres);
      segment.longestRun = static_cast<int>(segment.runCentres.size()) - 1 - segment.longestRun;
    }
  }
};

// The first finder of a further row that lies outside the area.
struct RowBeyondEdge {
  bool found = false;
  QVPoint start{-1, -1};
  QVPoint end{-1, -1};
};

// What the DataBar classifier and earlier decode attempts know about the rows of a linear or stacked symbol.
// Its flags lead the record; a fifth flag that no step reads is not kept.
struct ScanRowsInfo {
  static constexpr size_t kMaxRows = 11;

  // `m_confirmed`, `m_classified` and `m_stackedFormat` are confirmed, classified and stackedFormat.
  bool confirmed = false;   // the finder rows are beyond doubt
  bool flipped = false;     // the symbol reads from edge 1 to edge 3
  bool classified = false;  // the DataBar classifier has run
  bool stacked = false;
  RowBeyondEdge beyondEdge0;
  RowBeyondEdge beyondEdge2;
  // Pixels. The acceptance test also takes it as the DataBar length threshold below which a low area is no DataBar.
  int rowHeight = -1;
  // At most kMaxRows; the vector's size is the count of rows in use, `m_rowCount`.
  std::vector<ScanRowInfo> rows;

  // The rating of the recorded layout and the format it was read as; a better rating replaces the record. The format
  // is kept whole rather than as its low word: every stacked format lies in the low word, so the two agree. No word
  // follows the score: nothing reads one.
  int score = 0;
  uint64_t stackedFormat = 0;
};

}  // namespace quorvex::qcr
