#pragma once

#include <vector>

#include "platform/analysis/line_set.h"
#include "platform/core/point.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Where an alignment pattern is expected in a window cut around it, and where it was found.
struct AlignmentSearchRecord {
  QVPoint laidOut;        // Window coordinates.
  QVPoint found{-1, -1};  // Stays (-1, -1) when neither search finds the pattern.
};

// Finds the centre of the alignment pattern in a grey window of about 13 modules: first as the centre of two nested
// outlines near the expected place, else as the middle of a dark ring anywhere in the window.
void SearchAlignmentPatternCentre(AlignmentSearchRecord& record, const QVMatrix& window, float moduleSize,
                                  const QVTimeoutChecker* timeout);

// The nested-outline search alone, over lines of the binary image (255 for dark pixels) that `index` files in cells
// of 2^blockSize pixels.
void FindNestedQuadrilaterals(AlignmentSearchRecord& record, const QVMatrix& binaryImage,
                              const QVSpatialIndexOfLines& index, const std::vector<QV_ContourLine>& lines,
                              float moduleSize, int blockSize);

// The ring search alone. `binaryWindow` holds 255 for dark pixels.
bool LocateAlignmentCentreByRing(const QVMatrix& window, const QVMatrix& binaryWindow, float moduleSize,
                                 AlignmentSearchRecord& record, const QVTimeoutChecker* timeout);

// The light square inside a dark ring of 2 to 5 modules, as (top, bottom, left, right) of a closed binary image.
struct RingInterior {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};
bool FindRingInterior(const QVMatrix& closedImage, float moduleSize, RingInterior& interior);

}  // namespace quorvex::qcr
