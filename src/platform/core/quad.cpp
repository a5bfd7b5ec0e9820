/*
 * Keeps a quadrilateral as four corners and four edges that must agree, edge i running from corner
 * i to the next. New corners go through SetVertices, which rebuilds the edges; new edges go
 * through InitQuad, which intersects neighbouring lines to get the corners, then rewrites the
 * edges to end on them and judges the shape. The remaining methods measure angles, overlap and
 * point positions from the corners, or list the grid cells that the shape covers.
 */
#include "platform/core/quad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorvex {
namespace {

// The perpendicular distance counts only when the foot of the perpendicular lies within the
// segment; otherwise the nearer end is the closest point. A segment of no length has position 0
// and so uses its start.
double DistanceToSegment(const QV_LineSegmentEnhanced& segment, QVPoint point) {
  const float position = segment.CalcRelativeCoordFromPoint(point);
  if (position <= 0) return point.DistanceTo(segment.Start());
  if (position >= 1) return point.DistanceTo(segment.End());
  return segment.CalcAbsDistanceToPoint(point);
}

// Starts reversed, so that the first value compared replaces both bounds.
struct Extent {
  double low = std::numeric_limits<double>::max();
  double high = std::numeric_limits<double>::lowest();
};

// An edge of the outline with its upper end first, and how far its x moves a row when it is not level.
struct OutlineEdge {
  QVPoint upper;
  QVPoint lower;
  double slope = 0;
};

std::array<OutlineEdge, 4> OutlineEdges(const QuadPoints& vertices) {
  std::array<OutlineEdge, 4> edges;
  for (int i = 0; i < 4; ++i) {
    OutlineEdge& edge = edges[i];
    edge.upper = vertices[i];
    edge.lower = vertices[(i + 1) & 3];
    if (edge.upper.y > edge.lower.y) std::swap(edge.upper, edge.lower);
    const double first = edge.upper.x;
    const double second = edge.lower.x;
    if (edge.upper.y != edge.lower.y) edge.slope = (second - first) / (edge.lower.y - edge.upper.y);
  }
  return edges;
}

// The x range of the outline between two heights.
Extent HorizontalExtent(const std::array<OutlineEdge, 4>& edges, double top, double bottom) {
  Extent extent;
  for (const auto& [upper, lower, slope] : edges) {
    if (lower.y < top || upper.y > bottom) continue;
    double first = upper.x;
    double second = lower.x;
    if (upper.y != lower.y) {
      // The edge is cut to the band, and being straight it has its extreme x at the cut ends: (0,
      // 0) to (10, 20) between heights 4 and 7 gives 2 and 3.5. A level edge counts whole.
      first = upper.x + slope * (std::max<double>(top, upper.y) - upper.y);
      second = upper.x + slope * (std::min<double>(bottom, lower.y) - upper.y);
    }
    extent.low = std::min({extent.low, first, second});
    extent.high = std::max({extent.high, first, second});
  }
  return extent;
}

}  // namespace

QV_Quad::QV_Quad(const QuadEdges& edges) : m_edges(edges) { InitQuad(); }

QV_Quad::QV_Quad(const CQuadrilateral& exported) {
  for (int i = 0; i < 4; ++i) m_vertices[i] = RoundPoint(exported.points[i].x, exported.points[i].y);
  SetEdges();
}

void QV_Quad::SetEdges() {
  for (int i = 0; i < 4; ++i) m_edges[i].SetVertices(GetVertex(i), GetVertex(i + 1));
}

void QV_Quad::SetVertices(const QuadPoints& vertices) {
  m_vertices = vertices;
  // Set without a look at the shape; InitQuad is where convexity is tested.
  m_valid = true;
  SetEdges();
  Init();
}

void QV_Quad::SetVertex(int index, QVPoint point) {
  m_vertices[index & 3] = point;
  SetVertices(m_vertices);
}

void QV_Quad::ReorderVertices(int newFirst) {
  SetVertices({GetVertex(newFirst), GetVertex(newFirst + 1), GetVertex(newFirst + 2), GetVertex(newFirst + 3)});
}

void QV_Quad::SetVerticesToClockWise() {
  const QVPointF centre = ToFloat(m_vertices[0] + m_vertices[1] + m_vertices[2] + m_vertices[3]) / 4;
  const auto bearing = [centre](QVPoint p) { return std::atan2(p.y - centre.y, p.x - centre.x); };
  QuadPoints sorted = m_vertices;
  // With y downwards, a rising bearing around the centre runs clockwise on screen. The rotation
  // that follows puts the former first corner back in front.
  std::ranges::sort(sorted, {}, bearing);
  std::ranges::rotate(sorted, std::ranges::find(sorted, m_vertices[0]));
  SetVertices(sorted);
}

void QV_Quad::Translate(QVPoint offset) {
  for (QVPoint& vertex : m_vertices) vertex += offset;
  SetVertices(m_vertices);
}

void QV_Quad::ExpandQuad(double pixels) {
  // A sharp corner would shoot far out; it moves by no more than about four times the margin.
  constexpr double kMinMitre = 0.125;
  const Direction outward = DirectionOf(EdgeMove::Outward);
  QuadPoints expanded;
  for (int i = 0; i < 4; ++i) {
    const QVPointF before = QV_LineSegmentEnhanced(GetVertex(i + 3), GetVertex(i)).UnitVector(outward);
    const QVPointF after = QV_LineSegmentEnhanced(GetVertex(i), GetVertex(i + 1)).UnitVector(outward);
    // Scales the sum of the two outward normals so that both edges move by `pixels`. At a right
    // angle the dot product is 0, and a margin of 5 moves the top left corner by (-5, -5); on a
    // straight run it is 1, which halves the doubled normal.
    const double reach = pixels / std::max(1 + Dot(before, after), kMinMitre);
    expanded[i] = m_vertices[i] + RoundPoint((before.x + after.x) * reach, (before.y + after.y) * reach);
  }
  SetVertices(expanded);
}

void QV_Quad::MakeQuadInBounds(int maxX, int maxY) {
  // The limits are the last valid coordinates, not sizes. Corners are clamped one by one, so the
  // angles may change.
  for (QVPoint& vertex : m_vertices)
    vertex = {std::max(0, std::min(vertex.x, maxX)), std::max(0, std::min(vertex.y, maxY))};
  SetVertices(m_vertices);
}

Direction QV_Quad::DirectionOf(EdgeMove move) const {
  // Right is inward on a clockwise quad and outward on the other kind, so the two conditions must
  // agree for Right.
  return (move == EdgeMove::Inward) == IsClockWise() ? Direction::Right : Direction::Left;
}

QV_LineSegmentEnhanced QV_Quad::GetTranslatedEdge(int index, EdgeMove move, double distance) const {
  return GetEdge(index).Translated(DirectionOf(move), distance);
}

QV_LineSegmentEnhanced QV_Quad::GetRotatedEdge(int index, Alignment pivot, EdgeMove move, double distance) const {
  QV_LineSegmentEnhanced edge = GetEdge(index);
  const int freeEnd = pivot == Alignment::End ? 0 : 1;
  edge.SetVertex(freeEnd, edge.CalcTranslatedPoint(edge.GetVertex(freeEnd), DirectionOf(move), distance));
  return edge;
}

void QV_Quad::CalcIntersectionsOfEdges() {
  for (int i = 0; i < 4; ++i) {
    // Corner i lies where the edge before it meets edge i. The edges must stay untouched until all
    // four corners are known, hence SetEdges after the loop.
    const auto corner = GetEdge(i + 3).CalcLineIntersection(GetEdge(i));
    m_vertices[i] = corner ? RoundPoint(*corner) : GetEdge(i).Start();
  }
  SetEdges();
}

bool QV_Quad::InitQuad() {
  bool linesMeet = true;
  // Tested on the edges as given, because the next call replaces them with ones drawn between
  // rounded corners.
  for (int i = 0; i < 4; ++i) linesMeet = linesMeet && GetEdge(i).CalcVectorCrossProductOfTwoLines(GetEdge(i + 1)) != 0;
  CalcIntersectionsOfEdges();
  Init();
  m_valid = linesMeet && IsConvex();
  return m_valid;
}

// Half the cross product of the diagonals, positive when clockwise on screen: a square of side 10
// has diagonals (10, 10) and (-10, 10), which give 200 / 2 = 100.
double QV_Quad::SignedArea() const { return Cross(m_vertices[2] - m_vertices[0], m_vertices[3] - m_vertices[1]) / 2; }

bool QV_Quad::IsConvex() const {
  const double area = SignedArea();
  for (int i = 0; i < 4; ++i) {
    // Each turn must go the same way as the whole outline. A straight corner, a repeated corner or
    // a zero area gives 0 and fails.
    if (Cross(GetVertex(i + 1) - GetVertex(i), GetVertex(i + 2) - GetVertex(i + 1)) * area <= 0) return false;
  }
  return true;
}

bool QV_Quad::IsOutOfBounds(int width, int height) const {
  const QVRect image{0, 0, width, height};
  return !std::ranges::all_of(m_vertices, [&](QVPoint vertex) { return image.Contains(vertex); });
}

QVPoint QV_Quad::CalcCentralPoint() const { return CalcPointFromRelativeCoord(0.5f, 0.5f); }

QVRect QV_Quad::GetBoundingRect() const {
  const auto [left, right] = std::ranges::minmax(m_vertices, {}, &QVPoint::x);
  const auto [top, bottom] = std::ranges::minmax(m_vertices, {}, &QVPoint::y);
  return QVRect::FromCorners({left.x, top.y}, {right.x, bottom.y});
}

std::array<int, 4> QV_Quad::GetInteriorAngles() const {
  std::array<int, 4> angles;
  for (int i = 0; i < 4; ++i) {
    const QVPoint back = GetVertex(i + 3) - GetVertex(i);
    const QVPoint ahead = GetVertex(i + 1) - GetVertex(i);
    // The absolute value limits the result to 0..180, so a reflex corner of 270 degrees is
    // reported as 90.
    angles[i] = MathUtils::round(MathUtils::ToDegrees(std::atan2(std::abs(Cross(back, ahead)), Dot(back, ahead))));
  }
  return angles;
}

int QV_Quad::GetOrientationAngle(AngleDomain domain) const {
  constexpr float kMinSquareness = 0.8f;
  const auto [a, b, c, d] = m_vertices;
  const QV_LineSegmentEnhanced along({}, (b - a) + (c - d));
  const QV_LineSegmentEnhanced across({}, (d - a) + (c - b));
  if (MathUtils::SizeLikeness(along.GetRealLength(), across.GetRealLength()) < kMinSquareness) {
    return along.GetAngle(domain);
  }
  const QVPoint base = along.Delta();
  // Angles are taken relative to the base direction, so that averaging is not upset by the jump at
  // 180 degrees: 179 and -179 would otherwise average to 0.
  const auto lean = [&](QVPoint edge) { return std::atan2(Cross(base, edge), Dot(base, edge)); };
  const auto leanOfSide = [&](QVPoint side) { return lean({side.y, -side.x}); };
  const auto [low, high] = std::minmax({lean(b - a), lean(c - d)});
  // In a near-square shape the sides, turned back a quarter, have a say too, but only between the
  // leans of top and bottom: with those at -2 and 2 degrees, a side mean of 5 counts as 2.
  const double median = std::clamp((leanOfSide(d - a) + leanOfSide(c - b)) / 2, low, high);
  return IntoDomain(MathUtils::ToDegrees(std::atan2(base.y, base.x) + median), domain);
}

QVPoint QV_Quad::CalcPointFromRelativeCoord(float x, float y) const {
  const auto [a, b, c, d] = ToFloat(m_vertices);
  const QVPointF top = a + (b - a) * x;
  const QVPointF bottom = d + (c - d) * x;
  return RoundPoint(top + (bottom - top) * y);
}

bool QV_Quad::IsOverlapWithOtherQuad(const QV_Quad& other) const {
  // Two convex shapes are apart exactly when the line of one of their edges separates them.
  const auto separatedAlongNormalOf = [](const QV_Quad& owner, int edge, const QV_Quad& a, const QV_Quad& b) {
    const QVPoint direction = owner.GetVertex(edge + 1) - owner.GetVertex(edge);
    const QVPoint normal(-direction.y, direction.x);
    const auto project = [&](const QV_Quad& quad) {
      std::pair<double, double> range{Dot(normal, quad.GetVertex(0)), Dot(normal, quad.GetVertex(0))};
      for (int i = 1; i < 4; ++i) {
        const double value = Dot(normal, quad.GetVertex(i));
        range = {std::min(range.first, value), std::max(range.second, value)};
      }
      return range;
    };
    const auto [lowA, highA] = project(a);
    const auto [lowB, highB] = project(b);
    // Strict comparisons, so quads that merely touch overlap. An edge of no length projects
    // everything to 0 and separates nothing.
    return highA < lowB || highB < lowA;
  };
  for (int edge = 0; edge < 4; ++edge) {
    if (separatedAlongNormalOf(*this, edge, *this, other) || separatedAlongNormalOf(other, edge, *this, other))
      return false;
  }
  return true;
}

QuadRelation QV_Quad::CalcPointPositionRelation(QVPoint point, int tolerance) const {
  const double reach = std::max(0.0, tolerance - 0.5);
  bool inside = false;
  for (int i = 0; i < 4; ++i) {
    const QVPoint a = GetVertex(i);
    const QVPoint b = GetVertex(i + 1);
    const double cross = Cross(b - a, point - a);
    // The squared test against the infinite line spares most points a square root; the second test
    // rejects points near the line but beyond the edge's ends.
    if (cross * cross <= reach * reach * Dot(b - a, b - a) && DistanceToSegment({a, b}, point) <= reach) {
      return QuadRelation::OnEdge;
    }
    // Counts the edges crossed to the right of the point, and an odd count means inside. The
    // uneven comparison of heights skips level edges and counts a corner shared by a rising and a
    // continuing edge once.
    if ((a.y > point.y) != (b.y > point.y) && (cross > 0) == (b.y > a.y)) inside = !inside;
  }
  return inside ? QuadRelation::Inside : QuadRelation::Outside;
}

std::vector<QVPoint> QV_Quad::GetAllPixels(int level, int width, int height) const {
  std::vector<QVPoint> cells;
  const QVRect box = GetBoundingRect().Intersect({0, 0, width, height});
  if (box.empty()) return cells;
  // Room for the cells of the bounding box, up to a size that a few doublings would reach anyway.
  constexpr int kMaxReserved = 4096;
  const int boxCells =
      (((box.Bottom() - 1) >> level) - (box.y >> level) + 1) * (((box.Right() - 1) >> level) - (box.x >> level) + 1);
  cells.reserve(static_cast<size_t>(std::min(boxCells, kMaxReserved)));
  const std::array<OutlineEdge, 4> edges = OutlineEdges(m_vertices);
  for (int row = box.y >> level; row <= (box.Bottom() - 1) >> level; ++row) {
    // A cell covers 2^level pixels each way: at level 2, row 3 spans heights 12 to 15. Filling
    // between the outermost x values suits a convex outline.
    const Extent extent = HorizontalExtent(edges, row << level, ((row + 1) << level) - 1);
    const int left = std::max(MathUtils::round(extent.low), 0);
    const int right = std::min(MathUtils::round(extent.high), width - 1);
    if (left > right) continue;
    for (int column = left >> level; column <= right >> level; ++column) cells.emplace_back(column, row);
  }
  return cells;
}

CQuadrilateral QV_Quad::ConvertToQuadrilateral() const {
  CQuadrilateral exported;
  for (int i = 0; i < 4; ++i) exported.points[i] = {m_vertices[i].x, m_vertices[i].y};
  return exported;
}

}  // namespace quorvex
