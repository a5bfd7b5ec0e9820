#pragma once

#include <array>
#include <optional>
#include <vector>

#include "platform/core/point.h"

namespace quorvex {

// Directions as seen by one who walks a segment from start to end, on screen (y down), and the four of the image.
// Along an edge of a clockwise quadrilateral Right is inward and Left outward. These are `QV_LS_Translating_Direction`,
// with the same values: 3 (Left) moves an edge away from its quadrilateral, 1 (Right) back.
enum class Direction {
  Forward = 0,
  Right = 1,  // the segment's angle + 90
  Back = 2,
  Left = 3,
  ImageUp = 4,
  ImageDown = 5,
  ImageLeft = 6,
  ImageRight = 7,
};

// Where a point lies beside a segment's line; the values are those of Direction.
enum class LineSide { On = 0, Right = 1, Left = 3 };

// The end of a segment that an operation moves or pivots on (`QV_LS_Point_Alignment`, with the same values).
enum class Alignment { Start = 0, End = 1, Middle = 2 };

enum class StretchMode { Pixels = 0, ShareOfLength = 1 };

// Full: 0..359. Undirected: 0..179. Acute: 0..90.
enum class AngleDomain { Acute = 90, Undirected = 180, Full = 360 };

// Rounds to whole degrees.
int IntoDomain(double degrees, AngleDomain domain);

constexpr Direction Opposite(Direction direction) {
  const int value = static_cast<int>(direction);
  return static_cast<Direction>(value < 4 ? value ^ 2 : value ^ 1);
}

// The direction in which a segment moves towards a point on that side.
constexpr Direction Towards(LineSide side) { return static_cast<Direction>(side); }

// A directed segment between two pixels. Angles are degrees, 0 to the right and 90 downwards.
// Every move rounds the ends to whole pixels.
class QV_LineSegmentEnhanced {
 public:
  QV_LineSegmentEnhanced() = default;
  QV_LineSegmentEnhanced(QVPoint start, QVPoint end) : m_vertices{start, end} {}
  QV_LineSegmentEnhanced(QVPoint start, double angle, double length);

  QVPoint Start() const { return m_vertices[0]; }
  QVPoint End() const { return m_vertices[1]; }
  QVPoint Delta() const { return End() - Start(); }
  // `CalcMiddlePointCoord` is merged into this getter: the middle point is worked out when asked for, so there is no
  // stored field to refresh after a move.
  QVPoint GetMidPoint() const { return MidPoint(Start(), End()); }
  QVPoint GetVertex(int index) const { return m_vertices[index]; }
  QVPoint GetVertex(Alignment which) const;
  const std::array<QVPoint, 2>& GetVertices() const { return m_vertices; }
  void SetVertices(QVPoint start, QVPoint end) { m_vertices = {start, end}; }
  void SetVertex(int index, QVPoint point) { m_vertices[index] = point; }
  void SwapVertices() { SetVertices(End(), Start()); }

  float GetRealLength() const { return static_cast<float>(Start().DistanceTo(End())); }
  // The number of pixels that Pixelate gives: 1 for a segment of no length.
  int GetPixelLength() const;
  // The axis along which the segment mainly runs: 0 for x (also at 45 degrees), 1 for y.
  int GetLineDirectionStatus() const { return std::abs(Delta().y) > std::abs(Delta().x) ? 1 : 0; }
  int GetAngle(AngleDomain domain = AngleDomain::Full) const;
  // Unrounded, in (-180, 180]: a whole degree moves the far end of a long line by several pixels.
  double GetExactAngle() const { return MathUtils::ToDegrees(std::atan2(Delta().y, Delta().x)); }
  // The other's angle less this one's; in the acute domain, the angle between the two lines.
  int CalcAngleBetweenLines(const QV_LineSegmentEnhanced& other, AngleDomain domain) const;
  double CalcVectorCrossProductOfTwoLines(const QV_LineSegmentEnhanced& other) const {
    return Cross(Delta(), other.Delta());
  }
  // (0, 0) for a segment of no length, unless the direction is one of the image's.
  QVPointF UnitVector(Direction direction = Direction::Forward) const;

  // The other coordinate on the infinite line; the largest float when there is no single one.
  float CalcX(float y) const;
  float CalcY(float x) const;
  // Signed distance from the infinite line, positive on the right side.
  float CalcDistanceToPoint(QVPoint point) const;
  float CalcAbsDistanceToPoint(QVPoint point) const { return std::abs(CalcDistanceToPoint(point)); }
  // With a tolerance of 1 the pixels of the drawn line are on it; with 0 only the exact ones.
  LineSide CalcPointPositionStatus(QVPoint point, int tolerance = 1) const;
  // 0 is the start and 1 the end.
  QVPoint CalcPointFromRelativeCoord(float position) const {
    return RoundPoint(ToFloat(Start()) + ToFloat(Delta()) * position);
  }
  float CalcRelativeCoordFromPoint(QVPoint point) const;
  // `point` moved in a direction of this segment.
  QVPoint CalcTranslatedPoint(QVPoint point, Direction direction, double distance) const;
  // Where the two infinite lines meet; nothing for parallel ones.
  std::optional<QVPointF> CalcLineIntersection(const QV_LineSegmentEnhanced& other) const;

  void Translate(QVPoint offset) { SetVertices(Start() + offset, End() + offset); }
  void TranslateBasedOnDirection(Direction direction, double distance);
  [[nodiscard]] QV_LineSegmentEnhanced Translated(Direction direction, double distance) const;
  void TranslateBasedOnAngle(double angle, double distance);
  // Moves the segment so that the named vertex lies on the point.
  void TranslateToPoint(QVPoint point, Alignment alignment) { Translate(point - GetVertex(alignment)); }
  // A positive angle raises GetAngle: clockwise on screen.
  void Rotate(Alignment pivot, double degrees);
  void Rotate(QVPoint pivot, double degrees) { RotateAbout(pivot.x, pivot.y, degrees); }
  // Turns the segment so that each free end moves sideways by `distance` pixels.
  void RotateBasedOnDistance(double distance, bool clockwise, Alignment pivot);
  // Changes the length by `amount` at the named end. With Alignment::Middle each end takes half of it.
  void StretchLength(Alignment movedEnd, double amount, StretchMode mode);

  bool IsOutOfBounds(int width, int height) const;  // true when an end lies outside the image
  // Cuts off what lies outside the image. A segment that misses it has its ends clamped, and gives false.
  bool MakeLineInBounds(int width, int height);

  // Every `step`th pixel from start to end; neighbours may touch diagonally.
  std::vector<QVPoint> Pixelate(int step = 1) const;
  void Pixelate(std::vector<QVPoint>& appendTo, int step = 1) const;

  bool operator==(const QV_LineSegmentEnhanced&) const = default;

 private:
  void RotateAbout(double x, double y, double degrees);

  std::array<QVPoint, 2> m_vertices;
};

using QV_LineSegment = QV_LineSegmentEnhanced;

}  // namespace quorvex
