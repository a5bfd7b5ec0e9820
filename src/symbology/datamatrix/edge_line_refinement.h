#pragma once

#include "platform/core/line_segment.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

// Moves one border of a data region onto the best line near it.
namespace quorvex::codec::datamatrix {

enum class BorderKind { Solid, Timing };

// Tries parallel copies, and takes the middle of those that are nearly as good as the best. That is the centre line of
// the border's modules. The line is replaced even when it is not good enough to give true.
bool RefineEdgeLine(const QVMatrix& binaryImage, QV_LineSegmentEnhanced& line, BorderKind kind, float moduleSize);

// Tries every line whose ends lie within five modules, for the sharpest outer edge of the border's modules. The line is
// replaced only on true.
bool ExhaustiveEdgeLineSearch(const QVMatrix& binaryImage, QV_LineSegmentEnhanced& line, bool horizontal,
                              BorderKind kind, float moduleSize, const QVTimeoutChecker* timeoutChecker);

// Moves a region border onto its edge: the sharpest outer edge in a straightened image (`outerEdges`), else the
// centre line of the border's modules.
inline bool TraceRegionBorder(const QVMatrix& binaryImage, QV_LineSegmentEnhanced& line, bool horizontal,
                              BorderKind kind, float moduleSize, bool outerEdges, const QVTimeoutChecker* timeout) {
  return outerEdges ? ExhaustiveEdgeLineSearch(binaryImage, line, horizontal, kind, moduleSize, timeout)
                    : RefineEdgeLine(binaryImage, line, kind, moduleSize);
}

}  // namespace quorvex::codec::datamatrix
