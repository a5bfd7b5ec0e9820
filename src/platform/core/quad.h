#pragma once

#include <array>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/core/point.h"
#include "quorvex/geometry.h"

namespace quorvex {

enum class EdgeMove { Inward = 0, Outward = 1 };

enum class QuadRelation { OnEdge = 0, Inside = 4, Outside = 5 };

// A quadrilateral has no hash of its own: a region's identity is QVRegionObject::GetRegionHashId, over its image and
// its vertices.

using QuadEdges = std::array<QV_LineSegmentEnhanced, 4>;

// A quadrilateral, normally clockwise on screen, with edge i from vertex i to vertex i + 1.
// Edges can be edited apart from the vertices; InitQuad then moves the vertices to where the edge lines meet.
// Indices of vertices and edges are taken modulo 4.
class QV_Quad {
 public:
  QV_Quad() = default;
  explicit QV_Quad(const QuadPoints& vertices) : m_vertices(vertices) { SetEdges(); }
  QV_Quad(QVPoint a, QVPoint b, QVPoint c, QVPoint d) : QV_Quad(QuadPoints{a, b, c, d}) {}
  explicit QV_Quad(const QuadEdges& edges);
  explicit QV_Quad(const CQuadrilateral& exported);
  QV_Quad(const QV_Quad&) = default;
  QV_Quad& operator=(const QV_Quad&) = default;
  virtual ~QV_Quad() = default;

  const QuadPoints& GetVertices() const { return m_vertices; }
  QVPoint GetVertex(int index) const { return m_vertices[index & 3]; }
  // These rebuild the edges.
  void SetVertices(const QuadPoints& vertices);
  void SetVertex(int index, QVPoint point);
  void ReorderVertices(int newFirst);
  void SetVerticesToClockWise();
  void Translate(QVPoint offset);
  void ExpandQuad(double pixels);  // moves every side outward
  void MakeQuadInBounds(int maxX, int maxY);

  const QuadEdges& GetEdges() const { return m_edges; }
  const QV_LineSegmentEnhanced& GetEdge(int index) const { return m_edges[index & 3]; }
  // These leave the vertices as they are.
  QV_LineSegmentEnhanced& MutableEdge(int index) { return m_edges[index & 3]; }
  void SetEdge(int index, const QV_LineSegmentEnhanced& edge) { MutableEdge(index) = edge; }
  void TranslateEdge(int index, EdgeMove move, double distance) {
    SetEdge(index, GetTranslatedEdge(index, move, distance));
  }
  QV_LineSegmentEnhanced GetTranslatedEdge(int index, EdgeMove move, double distance) const;
  // The edge turned about one of its ends, so that the other end moves by `distance`.
  QV_LineSegmentEnhanced GetRotatedEdge(int index, Alignment pivot, EdgeMove move, double distance) const;

  // Rebuilds the vertices from the edge lines, then the edges from the vertices. Returns IsValid(). Callers use it
  // after moving an edge; after SetVertices the edges already join the vertices, so the rebuild gives them back.
  bool InitQuad();
  // False when the last InitQuad met parallel neighbours or gave a shape that is not convex.
  bool IsValid() const { return m_valid; }

  // The vertex order of a quadrilateral without area counts as clockwise.
  // `IsPointsClockWise` is this test on a quadrilateral made of the points: callers that hold four loose points wrap
  // them in one.
  bool IsClockWise() const { return SignedArea() >= 0; }
  bool IsConvex() const;
  bool IsOutOfBounds(int width, int height) const;  // true when a vertex lies outside the image
  // In whole pixels, rounded. Not virtual: no class built on a quadrilateral measures its area otherwise.
  int GetArea() const { return MathUtils::round(std::abs(SignedArea())); }
  // The central point, the mean of the vertices: where the lines joining the middles of opposite edges cross.
  // `GetCentralPoint` is this function too: the centre is not cached, so one call serves both names.
  QVPoint CalcCentralPoint() const;
  QVRect GetBoundingRect() const;
  std::array<int, 4> GetInteriorAngles() const;
  // The direction from the middle of edge 3 to the middle of edge 1. In a near square, whose side edges tell as much as
  // the others, it is the median of edge 0, edge 2 and the normal of the sides, which one leaning edge does not turn.
  int GetOrientationAngle(AngleDomain domain = AngleDomain::Full) const;
  // x runs from edge 3 (0) to edge 1 (1), y from edge 0 to edge 2.
  QVPoint CalcPointFromRelativeCoord(float x, float y) const;

  // A point within the tolerance of an edge (1: a pixel of the drawn edge) is neither inside nor outside: it gives
  // OnEdge, so that callers choose for themselves whether the border belongs to the shape (most take it as inside by
  // testing for != Outside). `IsPointInQuadrilateral` is this test, not virtual: no subclass changes it.
  QuadRelation CalcPointPositionRelation(QVPoint point, int tolerance = 1) const;
  // Whether the two convex quadrilaterals share a point; touching counts.
  bool IsOverlapWithOtherQuad(const QV_Quad& other) const;
  // The cells (column, row) of 2^level pixels that the quadrilateral touches within an image, row by row. The list
  // grows as it is filled, so a caller reserves no room beforehand, and there is no `GetAllPixelsReserveSize` to tell
  // it how much.
  std::vector<QVPoint> GetAllPixels(int level, int width, int height) const;

  CQuadrilateral ConvertToQuadrilateral() const;

 protected:
  // Called whenever the vertices have changed.
  virtual void Init() {}
  // Sets the vertices from the edges, then the edges from the vertices.
  virtual void CalcIntersectionsOfEdges();
  void SetEdges();

  QuadPoints m_vertices;
  QuadEdges m_edges;

 private:
  double SignedArea() const;
  Direction DirectionOf(EdgeMove move) const;

  bool m_valid = true;
};

inline float Perimeter(const QV_Quad& quad) {
  float sum = 0;
  for (const QV_LineSegmentEnhanced& edge : quad.GetEdges()) sum += edge.GetRealLength();
  return sum;
}

// A centre on an edge counts.
inline bool HoldsCentreOf(const QV_Quad& outer, const QV_Quad& other) {
  return outer.CalcPointPositionRelation(other.CalcCentralPoint()) != QuadRelation::Outside;
}

// For a convex quadrilateral of either orientation; its edges count as inside. Cheaper than a QV_Quad. The cross
// products are taken in doubles, exact for any picture: in single floats they are exact only while the differences
// stay under 4096 pixels, and beyond that a point beside an edge could be put on its other side.
inline bool IsPointInsideQuad(QVPoint point, const QuadPoints& quad) {
  const auto side = [&](int from, int to) { return Cross(quad[to] - quad[from], point - quad[from]); };
  return side(0, 1) * side(3, 2) <= 0 && side(0, 3) * side(1, 2) <= 0;
}

}  // namespace quorvex
