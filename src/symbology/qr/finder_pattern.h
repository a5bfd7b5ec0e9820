#pragma once

#include <array>
#include <optional>
#include <vector>

#include "codec/result_point.h"

namespace quorvex::codec::qrcode {

// The three ways to place the centre of a finder pattern. Ink spread and blur move them apart.
enum CentreEstimate {
  kOuterCentre,  // Between the outer edges of the dark ring.
  kInnerCentre,  // Between its inner edges.
  kCoreCentre,   // Of the dark square inside.
  kCentreEstimateCount
};

constexpr int kFinderModules = 7;

// Where one measured row or column crossed a pattern: the nested dark and light squares that it met, outermost first.
// Ring j runs from the pattern's module boundary j to boundary 7 - j, its end being the last pixel before that.
struct FinderLineRecord {
  struct Ring {
    QVPoint start;
    QVPoint end;
  };

  int moduleLine = -1;  // which of the pattern's seven module rows (or columns) the line follows; -1 unusable
  std::vector<Ring> rings;
};

// One of the large squares of a QR or Micro QR symbol.
// A record that holds its points rather than a ResultPoint itself: a point has no virtual accessors here, so the
// code reads position() and the centres directly. The alignment pattern record does the same.
struct FinderPattern {
  ResultPoint position() const { return ResultPoint(*centres[kOuterCentre]); }
  float getEstimatedModuleSize() const { return (moduleSize.x + moduleSize.y) / 2; }

  std::array<std::optional<QVPointF>, kCentreEstimateCount> centres;  // The outer one is always there.
  QVPointF moduleSize;                                                // Along rows and along columns.
  float confidence = 0;                                               // 0 to 1.
  bool measured = false;  // Otherwise it was taken over from the code area as it stood.
  // The lines that the measurement kept, along rows and along columns.
  std::array<std::vector<FinderLineRecord>, 2> lines;
};

struct FinderPatternInfo {
  FinderPattern bottomLeft;
  FinderPattern topLeft;
  FinderPattern topRight;
  // Localisation had little trust in a pattern, which was taken over unmeasured: it may lie outside the image.
  bool takenOver = false;
};

}  // namespace quorvex::codec::qrcode
