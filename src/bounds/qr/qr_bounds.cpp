#include "bounds/qr/qr_bounds.h"

#include <algorithm>

#include "bounds/edge_search/bound_line_judge.h"
#include "bounds/edge_search/edge_probing.h"
#include "codemodel/geometry.h"

namespace quorvex::qcr {

void CompleteQRQuadFromFinders(const CodeAreaBdInfo& input, const QVMatrix& binaryImage) {
  constexpr int kMinScore = 51;  // above 50
  constexpr float kImageMargin = 0.1f;
  QCR_CodeArea& area = input.Area();
  const auto& finders = area.qr.finders;
  const auto missing = std::ranges::find_if(finders, [](const auto& finder) { return finder.score < kMinScore; });
  const auto convincing = std::ranges::count_if(finders, [](const auto& finder) { return finder.score >= kMinScore; });
  // The corner to rebuild is the one without any pattern. With a fourth convincing pattern, or a weak one in the fourth
  // corner, no corner lacks a pattern and none is rebuilt.
  if (convincing != 3 || missing->score > 0) return;

  const int open = static_cast<int>(missing - finders.begin());
  QuadPoints corners;
  for (int corner = 0; corner < 4; ++corner) corners[corner] = CornerFromInner(finders[corner], 2);
  const auto outerSide = [&](int corner, int towards) {
    return QV_LineSegmentEnhanced(corners[corner], CornerFromInner(finders[corner], towards));
  };
  if (!IntersectLineSegments(outerSide(NextEdge(open), 1), outerSide(PreviousEdge(open), 3), corners[open],
                             binaryImage.GetCols(), binaryImage.GetRows(), kImageMargin)) {
    return;
  }

  const BoundLineJudge judge(input, binaryImage);
  for (const int edge : {1, 2}) {
    BdProbeLineWithNeighbour probe = judge.MakeEdgeProbe(edge);
    ReseatSideAlongFinders(area, edge, probe, {corners[edge], corners[edge + 1]});
    // The edge takes the probe's line: the reseated one, or where the reseat leaves the probe as it was (a doubtful
    // side line over an edge whose probe already shows a clear bound, or no line along the finders that cuts the
    // neighbouring edges) the line that the rounds before placed. The line between the finder corners only guides the
    // reseat: of two doubtful lines, the one that the image confirmed is kept.
    area.SetEdge(edge, probe.Line());
  }
  area.InitQuad();
}

}  // namespace quorvex::qcr
