#pragma once

// Looks along and across one edge of a code area in its binary image.

#include <optional>

#include "bounds/binary_colors.h"
#include "bounds/probes/neighbour_probe_line.h"
#include "codemodel/code_area.h"

namespace quorvex::qcr {

// Where the solid side `edge` (2 or 3) of a DataMatrix symbol really ends. The line starts at the corner of the L.
QVPoint FindDataMatrixSideEnd(const QVMatrix& image, const BinaryColorInvertor& colors,
                              const QV_LineSegmentEnhanced& line, int edge, float moduleSize);

// The end of the last bar of the timing pattern that the line runs along, a few pixels beyond its end at most.
QVPoint FindRegularRunsEnd(const QVMatrix& image, const BinaryColorInvertor& colors, const QV_LineSegmentEnhanced& line,
                           float moduleSize);

struct TimingOffset {
  // Pixels outward from the edge to the last line that scored above 74; nothing, rather than a far-off sentinel
  // offset, when no line did.
  std::optional<int> offset;
  float moduleSize = 0.0f;  // the mean over all timing patterns seen; 0 for none
};

// Sweeps edge 0 or 1 of a DataMatrix area from a little inside to `maxOffset` pixels outside.
TimingOffset FindDataMatrixTimingOffset(const QCR_CodeArea& area, const QVMatrix& image, int edge, int maxOffset);

struct RotationSearch {
  int count = 0;  // of tilts to either side
  int secondHalfWeight = 1;
  // Pixels that the free end moves from one tilt to the next, times `scale`; below 1, a fiftieth of the line's length
  // and a fifth of a pixel.
  int step = 1;
  float scale = 1.0f;
};

// The move of the free end from one tilt to the next, in pixels.
int RotationStep(const RotationSearch& search, float lineLength);

// Of the line and its copies tilted about the vertex `pivot`, the one with most bars inside and fewest outside. Its
// contrast is not given back: the callers take the line only.
BdProbeLineWithNeighbour BestRotatedProbeLine(const BdProbeLineWithNeighbour& line, int pivot,
                                              const RotationSearch& search);

// Edges 1 and 2 of a QR area with three finders end at the corner without one. Replaces the probe by the best line
// that leaves the finder at the end of `sideLine` about parallel to the opposite side of the symbol. This is the QR
// bound correction `CorrectQRBoundLine`.
void ReseatSideAlongFinders(const QCR_CodeArea& area, int edge, BdProbeLineWithNeighbour& probe,
                            const QV_LineSegmentEnhanced& sideLine);

}  // namespace quorvex::qcr
