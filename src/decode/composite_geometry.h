#pragma once
// Where the other component of a GS1 composite symbol lies. Everything is in the coordinates of one binary image;
// quadrilaterals are clockwise, with the two-dimensional component on the side of edge 0.

#include <optional>

#include "codemodel/code_area.h"

namespace quorvex::qcr {

// Pushes edges 0 and 2 of a linear symbol outward for as long as they cross the same bars, provided one of them lies
// near the matching edge of the located area.
void ExtendLinearEdgesBySimilarity(QuadPoints& symbol, int module, const QV_Quad& area, const QVMatrix& image);

// Walks out from edge 0 of an EAN or UPC symbol, across the separator and through the dense region behind it.
std::optional<QuadPoints> FindTwoDComponentBeyondEdge(const QV_Quad& symbol, int module, const QVMatrix& image);

// Widens a candidate at edges 1 and 3, further where one of them still cuts through ink.
void ExtendCompositeCandidateSides(QuadPoints& candidate, const QVMatrix& image, int module);

// The part of the area beyond edge 0 or edge 2 of a symbol that lies in it, numbered like the symbol.
std::optional<QuadPoints> PartBeyondEdge(const QV_Quad& area, const QuadPoints& symbol, int edge);

// Moves a line that lies in the other component, and runs like that edge of the symbol, to the component's far bound.
QV_LineSegmentEnhanced FindFarBound(const QV_LineSegmentEnhanced& line, QCR_CodeArea& symbol, int edge, int step,
                                    const QVMatrix& image);

}  // namespace quorvex::qcr
