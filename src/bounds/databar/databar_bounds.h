#pragma once

// The rows of a DataBar symbol differ in length, and its finders tell where it ends. These use both for its bounds.

#include <array>

#include "bounds/edge_search/small_step_adjuster.h"

namespace quorvex::qcr {

// Cuts each edge to the stretch that the code runs along, or goes on beyond, and tells which edges it has cut. The
// vertices are left to InitQuad. No separate answer says whether the quadrilateral changed: it changed exactly when an
// edge was cut, which the caller reads from the flags.
std::array<bool, 4> StretchBdForBetterAdjust_DataBar(QCR_CodeArea& area, const QVMatrix& binaryImage);

// Moves edges 1 and 3 to where the finders say that the symbol ends. True when one has moved; RefitDataBarEdges must
// then follow.
bool PlaceDataBarSides(QCR_CodeArea& area);

// Searches all four bounds anew, edges 0 and 2 also from where they were before. True when one of those has moved far.
bool RefitDataBarEdges(QCR_CodeArea& area, const QVMatrix& binaryImage, SmallStepBoundAdjuster& adjuster,
                       const QuadEdges& previousEdges);

// Moves edges 0 and 2 of a stacked symbol out to the rows that were seen beyond them.
void ExtendToDataBarRowsBeyond(QCR_CodeArea& area);

}  // namespace quorvex::qcr
