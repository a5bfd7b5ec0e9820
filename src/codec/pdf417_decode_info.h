#pragma once

#include <optional>
#include <vector>

#include "platform/core/point.h"
#include "platform/core/ref.h"
#include "platform/imaging/transform.h"

namespace quorvex::codec {

// What one attempt learned about a PDF417 symbol that was located but not decoded.
struct PDF417DecodeInfo : QVObjectBase {
  // The corners of a start or stop pattern; the outer ones are corners of the symbol.
  struct GuardCorners {
    QVPoint outerTop;
    QVPoint outerBottom;
    QVPoint innerTop;
    QVPoint innerBottom;
  };

  // One value that image rows read in a cell, with its votes, the modules it was read from and where in the source
  // image it was read; (-1, -1) marks a reading of unknown place.
  struct CandidateVote {
    int value = 0;
    int count = 0;
    int pattern = 0;
    std::vector<QVPoint> positions{};
  };
  // By symbol row, then by column, row indicators included: the values that each cell was read as.
  // Nested vectors rather than a flat cell array reached through row pointers, and each value keeps its own reading
  // places, so no second table of positions runs beside it.
  using CandidateCells = std::vector<std::vector<std::vector<CandidateVote>>>;

  // Which guards were found, one bit a side.
  static constexpr int kStopSide = 1;
  static constexpr int kStartSide = 2;
  static constexpr int kBothSides = kStartSide | kStopSide;
  int SideFlags() const { return (start ? kStartSide : 0) | (stop ? kStopSide : 0); }

  std::optional<GuardCorners> start;  // Nothing for a side that was not found.
  std::optional<GuardCorners> stop;
  bool reversedRows = false;  // The symbol lies upside down.
  bool compositeA = false;    // A MicroPDF417 attempt read the symbol as the CC-A component of a composite.
  // The attempts on one barcode are merged in the order of this key: the decode unit that made the record.
  int unitId = -1;
  int rowCount = -1;
  int columnCount = -1;  // Data columns.
  int errorCorrectionLevel = -1;
  // Half the sum of the narrowest and widest codeword widths, so a whole or half pixel; kept exact, and the deblurrer
  // votes on it as it is: nothing reads it truncated.
  float averageCodewordWidth = -1.0f;
  int pixelExtent = -1;       // The symbol's height in whole pixels; the deblurrer sums it.
  CandidateCells candidates;  // Empty when the cells were never filled.
};

// A copy of `info` whose places are carried through `map`: the guard corners that were found and the reading places
// that are known. A record holds no transform of its own into the source image: its places are mapped with this
// whenever it moves between the images of the decode units, so they always lie in the image that holds the record.
inline QVRef<PDF417DecodeInfo> MapDecodeInfo(const PDF417DecodeInfo& info, const Matrix3& map) {
  auto mapped = MakeRef<PDF417DecodeInfo>(info);
  for (std::optional<PDF417DecodeInfo::GuardCorners>* guard : {&mapped->start, &mapped->stop}) {
    if (!*guard) continue;
    for (QVPoint* corner : {&(*guard)->outerTop, &(*guard)->outerBottom, &(*guard)->innerTop, &(*guard)->innerBottom})
      if (corner->x >= 0) *corner = map.Map(*corner);
  }
  for (auto& row : mapped->candidates) {
    for (auto& cell : row) {
      for (PDF417DecodeInfo::CandidateVote& vote : cell) {
        for (QVPoint& position : vote.positions)
          if (position.x > 0) position = map.Map(position);
      }
    }
  }
  return mapped;
}

}  // namespace quorvex::codec
