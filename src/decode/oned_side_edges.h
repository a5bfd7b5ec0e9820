// Turning the side edges of a long linear area so that they run along its bars: for each side, the small rotation of
// the edge under which the bars beside it project most sharply.
#pragma once

#include <array>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Edges 1 and 3 of `area` in `image`; `scale` turns the image's lengths into the pixels of the projected bands. True
// when an edge was turned. The area also takes the image's size.
bool RefineOnedSideEdges(const QVMatrix& image, QCR_CodeArea& area, float scale);

// The rotation in whole degrees that makes the bars beside side edge `edge` (1 or 3) of the band steepest; 0 when
// none beats the edge as it is.
int FindSideEdgeRotation(const QVMatrix& image, int edge, const QuadPoints& band, float moduleSize, float scale);

// The positions of `edges` with the three highest values of `profile`, highest first; 0 where there are fewer.
std::array<int, 3> SelectStrongestEdges(const std::vector<int>& edges, const std::vector<double>& profile);

// How steeply the profile falls from the rising positions nearest to the strongest ones to the falling positions on
// either side; 0 when there is none.
double MeanEdgeSlope(const std::array<int, 3>& strongest, const std::vector<int>& rising,
                     const std::vector<int>& falling, const std::vector<double>& profile);

}  // namespace quorvex::qcr
