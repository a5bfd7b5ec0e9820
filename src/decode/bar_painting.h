#pragma once

#include "decode/bar_edges.h"

namespace quorvex::qcr {

// A shorter edge has been clipped away.
inline constexpr int kMinBarEdgeLength = 4;

// The widths, in pixels, that runs are painted with.
struct PaintWidths {
  int module = 1;
  int lostBar = 0;  // when positive, the edges enclose one bar that the image has lost
  int thinBar = 0;  // when positive, the bars between the edges are this much thinner than a module
};

// Fills the space between two edges with alternating runs of about one module, so that they fit what lies on either
// side. Returns how many runs that takes.
int RepaintEdgePair(QVMatrix& binary, BarEdge left, BarEdge right, const ThresholdRegion& region,
                    const PaintWidths& widths);

// Sets `width` pixels rightwards from each pixel of the line; nothing when they do not all lie in the image.
void PaintAlongSegment(QVMatrix& binary, const BarEdge& line, int width, uint8_t value);

}  // namespace quorvex::qcr
