#pragma once

// Small measures of a quadrilateral that locating, bound detection and decoding share.

#include <algorithm>

#include "platform/core/quad.h"

namespace quorvex::qcr {

constexpr int NextEdge(int edge) { return (edge + 1) % 4; }
constexpr int OppositeEdge(int edge) { return (edge + 2) % 4; }
constexpr int PreviousEdge(int edge) { return (edge + 3) % 4; }

inline QV_Quad QuadStartingAt(const QV_Quad& quad, int vertex) {
  return {quad.GetVertex(vertex), quad.GetVertex(vertex + 1), quad.GetVertex(vertex + 2), quad.GetVertex(vertex + 3)};
}

// A copy in which `line` takes the place of an edge, with the vertices rebuilt.
inline QV_Quad QuadWithEdge(QV_Quad quad, int edge, const QV_LineSegmentEnhanced& line) {
  quad.SetEdge(edge, line);
  quad.InitQuad();
  return quad;
}

inline float EdgeLength(const QV_Quad& quad, int edge) { return quad.GetEdge(edge).GetRealLength(); }

// An edge and the opposite one together: exactly, and each in whole pixels.
inline float EdgePairLength(const QV_Quad& quad, int edge) {
  return EdgeLength(quad, edge) + EdgeLength(quad, edge + 2);
}
inline float MeanEdgePairLength(const QV_Quad& quad, int edge) { return EdgePairLength(quad, edge) / 2; }
// The same mean measured between the vertices, which stay where they are when an edge is edited on its own.
inline double MeanVertexPairDistance(const QV_Quad& quad, int edge) {
  return (quad.GetVertex(edge).DistanceTo(quad.GetVertex(edge + 1)) +
          quad.GetVertex(edge + 2).DistanceTo(quad.GetVertex(edge + 3))) /
         2;
}
inline int WholeEdgePairLength(const QV_Quad& quad, int edge) {
  return MathUtils::trunc(EdgeLength(quad, edge)) + MathUtils::trunc(EdgeLength(quad, edge + 2));
}

// The pixel lengths of an edge and the opposite one: the smaller, then the larger.
inline std::pair<int, int> EdgePairPixelLengths(const QV_Quad& quad, int edge) {
  return std::minmax({quad.GetEdge(edge).GetPixelLength(), quad.GetEdge(edge + 2).GetPixelLength()});
}

// Whether some edge is more than `ratio` times as long as the opposite one.
inline bool IsTaperedBeyond(const QV_Quad& quad, float ratio) {
  for (int edge = 0; edge < 4; ++edge) {
    if (EdgeLength(quad, edge) > ratio * EdgeLength(quad, edge + 2)) return true;
  }
  return false;
}

// From edge 3 to edge 1 at the relative height `v`, and from edge 0 to edge 2 at the relative position `u`.
inline QV_LineSegmentEnhanced RowAcross(const QV_Quad& quad, float v) {
  return {quad.CalcPointFromRelativeCoord(0, v), quad.CalcPointFromRelativeCoord(1, v)};
}
inline QV_LineSegmentEnhanced ColumnAcross(const QV_Quad& quad, float u) {
  return {quad.CalcPointFromRelativeCoord(u, 0), quad.CalcPointFromRelativeCoord(u, 1)};
}

// The image points of an upright rectangle in relative coordinates, clockwise.
inline QuadPoints RelativeRectangle(const QV_Quad& quad, QVPointF low, QVPointF high) {
  return {quad.CalcPointFromRelativeCoord(low.x, low.y), quad.CalcPointFromRelativeCoord(high.x, low.y),
          quad.CalcPointFromRelativeCoord(high.x, high.y), quad.CalcPointFromRelativeCoord(low.x, high.y)};
}

inline QV_LineSegmentEnhanced Reversed(const QV_LineSegmentEnhanced& line) { return {line.End(), line.Start()}; }

// Between two points, or the middles of two lines, in whole pixels.
inline int WholeDistance(QVPoint a, QVPoint b) { return MathUtils::trunc(a.DistanceTo(b)); }
inline int MidPointDistance(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  return WholeDistance(a.GetMidPoint(), b.GetMidPoint());
}

}  // namespace quorvex::qcr
