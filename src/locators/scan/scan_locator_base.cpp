/*
 * Holds the code area being built and remembers the vertices and families of accepted ones, so
 * that a symbol met again is not added twice. StartArea has to come before AddCodeAreaIfNew, which
 * reads the current area without a null check. The free functions find crossings, corners and rays
 * relative to the image's size.
 */
#include "locators/scan/scan_locator_base.h"

#include <algorithm>

#include "codemodel/geometry.h"

namespace quorvex::qcr {

void QCRDirectScanLocatorBase::ClearResults() {
  m_currentArea.reset();
  m_results.clear();
}

QCR_CodeArea& QCRDirectScanLocatorBase::StartArea(FormatFamily families) {
  m_currentArea = MakeRef<QCR_CodeArea>(Image().GetCols(), Image().GetRows());
  m_currentArea->format.Add(families);
  m_currentArea->localizationMode = LM_SCAN_DIRECTLY;
  return *m_currentArea;
}

bool QCRDirectScanLocatorBase::AddCodeAreaIfNew() {
  const KnownArea area{m_currentArea->GetVertices(), m_currentArea->format.families};
  // The vertex match of code areas at a tolerance of one pixel: the same families, and each vertex at the very place
  // of a vertex of the other, in whatever order the two areas list them.
  const auto isSame = [&](const KnownArea& known) {
    return known.families == area.families && MatchVertices(area.vertices, known.vertices, 1) != VertexMatch::None;
  };
  if (std::ranges::any_of(m_results, isSame)) return false;
  m_results.push_back(area);
  return true;
}

std::optional<QVPoint> CrossingNearImage(const QVMatrix& image, const QV_LineSegmentEnhanced& a,
                                         const QV_LineSegmentEnhanced& b) {
  QVPointF crossing;
  if (!CalcLineSegmentIntersection(a, b, crossing, image.GetCols(), image.GetRows(), 0.1f)) return std::nullopt;
  return RoundPoint(crossing);
}

std::optional<QuadPoints> CornersNearImage(const QVMatrix& image, const QuadEdges& edges) {
  QuadPoints corners;
  for (int i = 0; i < 4; ++i) {
    // Adding 3 and masking steps back one edge with wrap-around: for i = 0 it gives edge 3.
    const std::optional<QVPoint> corner = CrossingNearImage(image, edges[(i + 3) & 3], edges[i]);
    if (!corner) return std::nullopt;
    corners[i] = *corner;
  }
  return corners;
}

QV_LineSegmentEnhanced RayToBorder(const QVMatrix& image, const QV_LineSegmentEnhanced& heading) {
  const QVPoint start = heading.Start();
  // Columns plus rows exceed the diagonal, so a ray starting on the image reaches past the border
  // before it is clipped.
  QV_LineSegmentEnhanced ray(start,
                             heading.CalcTranslatedPoint(start, Direction::Forward, image.GetCols() + image.GetRows()));
  const bool meetsImage = ray.MakeLineInBounds(image.GetCols(), image.GetRows());
  // A ray that misses the image shrinks to its start point.
  return {start, meetsImage ? ray.End() : start};
}

QV_LineSegmentEnhanced StretchedAtBothEnds(QV_LineSegmentEnhanced line, double share) {
  // Growth about the middle is split between the ends, hence the doubling: 0.1 on 100 pixels adds
  // 20, 10 at each end.
  line.StretchLength(Alignment::Middle, 2 * share, StretchMode::ShareOfLength);
  return line;
}

}  // namespace quorvex::qcr
