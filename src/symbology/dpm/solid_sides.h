#pragma once

#include <array>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr::dpm {

// The quad edges (0 top, 1 right, 2 bottom, 3 left) that carry the solid L of the finder, and the two others.
struct QuadSideLists {
  std::vector<int> solid;
  std::vector<int> other;
};

// Completes side lists that are already given, or chooses the two solid sides afresh: the darker adjacent pair when
// it is clearly darker, else the sides whose grey profile just inside them shows the fewest bright extrema. `level`
// is the grey contrast of the module edges; the edges run clockwise.
QuadSideLists ChooseSolidSides(const std::array<QV_LineSegmentEnhanced, 4>& edges, const QVMatrix& grey,
                               float moduleSize, float level, QuadSideLists given);

}  // namespace quorvex::qcr::dpm
