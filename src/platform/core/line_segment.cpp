/*
 * Implements a directed segment that stores only its two whole-pixel ends, so length, angle and
 * distances are derived afresh from the start and the difference vector on each call. The sign of
 * a cross product tells right from left. Straight moves work out one rounded shift and add it to
 * the ends, while a rotation rounds each end by itself. Clipping treats the segment as shares from
 * 0 to 1, and pixel listing steps along its longer axis in fixed-point arithmetic.
 */
#include "platform/core/line_segment.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvex {
namespace {

// No image is this long; a segment that is has come from a near-parallel intersection.
constexpr int kMaxPixelatedLength = 1 << 20;

// Screen y grows downwards, so 90 degrees and distance 5 give (0, 5).
QVPoint Offset(double angle, double distance) {
  const double radians = MathUtils::ToRadians(angle);
  return RoundPoint(distance * std::cos(radians), distance * std::sin(radians));
}

double Degrees(QVPoint vector) { return MathUtils::ToDegrees(std::atan2(vector.y, vector.x)); }

// The coordinate on `axis` of the line's point whose other coordinate is `given`.
float CoordinateAt(QVPoint start, QVPoint delta, int axis, float given) {
  const int other = 1 - axis;
  if (delta[other] == 0) return std::numeric_limits<float>::max();
  return static_cast<float>(start[axis] + (static_cast<double>(given) - start[other]) * delta[axis] / delta[other]);
}

}  // namespace

int IntoDomain(double degrees, AngleDomain domain) {
  // Rounding comes before wrapping, so 359.6 becomes 360 and then 0. The enumerator's value serves
  // as the modulus except for Acute: 100 wrapped by 90 would give 10, while its distance from 0 on
  // a circle of 180 is 80.
  const int whole = MathUtils::round(degrees);
  if (domain == AngleDomain::Acute) return MathUtils::AngleDistance(whole, 0, 180);
  return MathUtils::Wrap(whole, static_cast<int>(domain));
}

QV_LineSegmentEnhanced::QV_LineSegmentEnhanced(QVPoint start, double angle, double length)
    : m_vertices{start, start + Offset(angle, length)} {}

// The middle point is worked out on each call rather than kept in a field that a separate call must first fill: a
// stored one would go stale after every move of the ends.
QVPoint QV_LineSegmentEnhanced::GetVertex(Alignment which) const {
  return which == Alignment::Middle ? GetMidPoint() : m_vertices[static_cast<int>(which)];
}

// Each step moves one pixel along the longer axis: (0, 0) to (6, 8) has 9 pixels, though its real
// length is 10.
int QV_LineSegmentEnhanced::GetPixelLength() const { return std::max(std::abs(Delta().x), std::abs(Delta().y)) + 1; }

int QV_LineSegmentEnhanced::GetAngle(AngleDomain domain) const { return IntoDomain(Degrees(Delta()), domain); }

int QV_LineSegmentEnhanced::CalcAngleBetweenLines(const QV_LineSegmentEnhanced& other, AngleDomain domain) const {
  return IntoDomain(Degrees(other.Delta()) - Degrees(Delta()), domain);
}

QVPointF QV_LineSegmentEnhanced::UnitVector(Direction direction) const {
  const float length = GetRealLength();
  const QVPointF forward = length > 0 ? ToFloat(Delta()) / length : QVPointF();
  switch (direction) {
    case Direction::Forward:
      return forward;
    case Direction::Right:
      return {-forward.y, forward.x};
    case Direction::Back:
      return {-forward.x, -forward.y};
    case Direction::Left:
      return {forward.y, -forward.x};
    case Direction::ImageUp:
      return {0, -1};
    case Direction::ImageDown:
      return {0, 1};
    case Direction::ImageLeft:
      return {-1, 0};
    case Direction::ImageRight:
      return {1, 0};
  }
  return {};
}

float QV_LineSegmentEnhanced::CalcX(float y) const { return CoordinateAt(Start(), Delta(), 0, y); }

float QV_LineSegmentEnhanced::CalcY(float x) const { return CoordinateAt(Start(), Delta(), 1, x); }

// A segment of no length has no line, so it gives the plain distance to its one point instead of dividing by zero.
float QV_LineSegmentEnhanced::CalcDistanceToPoint(QVPoint point) const {
  const double length = Start().DistanceTo(End());
  // The cross product is the length times the signed offset: for (0, 0) to (10, 0) and the point
  // (3, 4) it is 40, which gives 4, on the right.
  return static_cast<float>(length > 0 ? Cross(Delta(), point - Start()) / length : Start().DistanceTo(point));
}

LineSide QV_LineSegmentEnhanced::CalcPointPositionStatus(QVPoint point, int tolerance) const {
  const float distance = CalcDistanceToPoint(point);
  if (std::abs(distance) <= std::max(0.0, tolerance - 0.5)) return LineSide::On;
  // The distance has no sign for a segment of no length, so a point beyond the tolerance then
  // counts as Right.
  return distance > 0 ? LineSide::Right : LineSide::Left;
}

float QV_LineSegmentEnhanced::CalcRelativeCoordFromPoint(QVPoint point) const {
  const double squaredLength = Dot(Delta(), Delta());
  return squaredLength > 0 ? static_cast<float>(Dot(Delta(), point - Start()) / squaredLength) : 0;
}

QVPoint QV_LineSegmentEnhanced::CalcTranslatedPoint(QVPoint point, Direction direction, double distance) const {
  const QVPointF unit = UnitVector(direction);
  return point + RoundPoint(unit.x * distance, unit.y * distance);
}

std::optional<QVPointF> QV_LineSegmentEnhanced::CalcLineIntersection(const QV_LineSegmentEnhanced& other) const {
  const double determinant = Cross(Delta(), other.Delta());
  if (determinant == 0) return std::nullopt;
  // The share of this segment at which the other line is met; it may lie outside 0 to 1. For (0,
  // 0)-(10, 0) and (4, -2)-(4, 2) it is 16 / 40 = 0.4, so x is 4.
  const double position = Cross(other.Start() - Start(), other.Delta()) / determinant;
  return QVPointF(static_cast<float>(Start().x + position * Delta().x),
                  static_cast<float>(Start().y + position * Delta().y));
}

void QV_LineSegmentEnhanced::TranslateBasedOnDirection(Direction direction, double distance) {
  Translate(CalcTranslatedPoint({}, direction, distance));
}

QV_LineSegmentEnhanced QV_LineSegmentEnhanced::Translated(Direction direction, double distance) const {
  QV_LineSegmentEnhanced moved = *this;
  moved.TranslateBasedOnDirection(direction, distance);
  return moved;
}

void QV_LineSegmentEnhanced::TranslateBasedOnAngle(double angle, double distance) {
  Translate(Offset(angle, distance));
}

void QV_LineSegmentEnhanced::RotateAbout(double x, double y, double degrees) {
  const double cosine = std::cos(MathUtils::ToRadians(degrees));
  const double sine = std::sin(MathUtils::ToRadians(degrees));
  for (QVPoint& vertex : m_vertices) {
    const double dx = vertex.x - x;
    const double dy = vertex.y - y;
    vertex = RoundPoint(x + dx * cosine - dy * sine, y + dx * sine + dy * cosine);
  }
}

void QV_LineSegmentEnhanced::Rotate(Alignment pivot, double degrees) {
  if (pivot != Alignment::Middle) return Rotate(GetVertex(pivot), degrees);
  // GetMidPoint would cut the centre to a whole pixel. Ends (0, 0) and (5, 0) turn about 2.5, so
  // half a turn swaps them; about 2 they would land on (4, 0) and (-1, 0).
  RotateAbout(0.5 * Start().x + 0.5 * End().x, 0.5 * Start().y + 0.5 * End().y, degrees);
}

void QV_LineSegmentEnhanced::RotateBasedOnDistance(double distance, bool clockwise, Alignment pivot) {
  // Taken once, before a moved end changes the sideways direction. The ends shift straight, not
  // along an arc, so the length grows a little: 10 with a shift of 3 at one end becomes about
  // 10.4.
  const QVPoint shift = CalcTranslatedPoint({}, clockwise ? Direction::Right : Direction::Left, distance);
  if (pivot != Alignment::Start) m_vertices[0] -= shift;
  if (pivot != Alignment::End) m_vertices[1] += shift;
}

void QV_LineSegmentEnhanced::StretchLength(Alignment movedEnd, double amount, StretchMode mode) {
  double pixels = mode == StretchMode::Pixels ? amount : amount * GetRealLength();
  if (movedEnd == Alignment::Middle) pixels /= 2;
  const QVPoint shift = CalcTranslatedPoint({}, Direction::Forward, pixels);
  if (movedEnd != Alignment::End) m_vertices[0] -= shift;
  if (movedEnd != Alignment::Start) m_vertices[1] += shift;
}

bool QV_LineSegmentEnhanced::IsOutOfBounds(int width, int height) const {
  const QVRect image{0, 0, width, height};
  return !image.Contains(Start()) || !image.Contains(End());
}

bool QV_LineSegmentEnhanced::MakeLineInBounds(int width, int height) {
  if (!IsOutOfBounds(width, height)) return true;
  const QVPoint last(std::max(width - 1, 0), std::max(height - 1, 0));
  const QVPoint start = Start();
  const QVPoint delta = Delta();
  double enter = 0;
  double leave = 1;
  for (int axis = 0; axis < 2; ++axis) {
    if (delta[axis] == 0) {
      // Parallel to this axis's borders and outside them, nothing is visible; -1 stays below
      // `enter`, which starts at 0 and only rises.
      if (start[axis] < 0 || start[axis] > last[axis]) leave = -1;
      continue;
    }
    // With start -10, delta 40 and last 10 the borders are met at shares 0.25 and 0.5. A negative
    // delta meets them in reverse order, hence the min and max below.
    const double atFirst = -static_cast<double>(start[axis]) / delta[axis];
    const double atLast = (static_cast<double>(last[axis]) - start[axis]) / delta[axis];
    enter = std::max(enter, std::min(atFirst, atLast));
    leave = std::min(leave, std::max(atFirst, atLast));
  }
  const bool meetsImage = enter <= leave;
  if (meetsImage) {
    SetVertices(RoundPoint(start.x + enter * delta.x, start.y + enter * delta.y),
                RoundPoint(start.x + leave * delta.x, start.y + leave * delta.y));
  }
  for (QVPoint& vertex : m_vertices) vertex = {std::clamp(vertex.x, 0, last.x), std::clamp(vertex.y, 0, last.y)};
  return meetsImage;
}

std::vector<QVPoint> QV_LineSegmentEnhanced::Pixelate(int step) const {
  std::vector<QVPoint> pixels;
  Pixelate(pixels, step);
  return pixels;
}

void QV_LineSegmentEnhanced::Pixelate(std::vector<QVPoint>& appendTo, int step) const {
  constexpr int kFractionBits = 32;
  constexpr std::int64_t kOne = std::int64_t{1} << kFractionBits;
  step = std::max(step, 1);
  const int span = GetPixelLength() - 1;
  // The end pixel is included only when the step divides the span: a span of 10 with step 3 gives
  // 0, 3, 6 and 9.
  const int count = std::min(span / step, kMaxPixelatedLength) + 1;
  // Movement per pixel step, in units of 2^-32. On the longer axis it is exactly one pixel either
  // way; a segment of no length keeps 0 and avoids the division.
  const std::int64_t slopeX = span > 0 ? Delta().x * kOne / span : 0;
  const std::int64_t slopeY = span > 0 ? Delta().y * kOne / span : 0;
  const QVPoint start = Start();
  const auto pixel = [&](int i) {
    // Widened first, because the product needs 64 bits. Adding a half and shifting rounds to the
    // nearest pixel, halves upwards: with delta (4, 2) the y offsets are 0, 1, 1, 2, 2.
    const std::int64_t along = std::int64_t{i} * step;
    return start + QVPoint(static_cast<int>((along * slopeX + kOne / 2) >> kFractionBits),
                           static_cast<int>((along * slopeY + kOne / 2) >> kFractionBits));
  };
  // The pixels are made in batches and appended whole, so that the list is not cleared before it is written; nor is the
  // batch, whose points begin their lives with its storage.
  constexpr int kBatch = 256;
  alignas(16) std::byte storage[kBatch * sizeof(QVPoint)];
  QVPoint* const batch = std::launder(reinterpret_cast<QVPoint*>(storage));
#if defined(__SSE2__)
  // Two pixels at a time, with the products of the formula above summed up pixel by pixel, which is exact in integers.
  // The high half of each 64-bit sum is its value shifted down and cut to an int.
  const std::int64_t strideX = count > 1 ? slopeX * step : 0;
  // A lone pixel needs no stride, and its step may far exceed the segment; zero then keeps the
  // doubled strides below from overflowing.
  const std::int64_t strideY = count > 1 ? slopeY * step : 0;
  __m128i sumsX = _mm_set_epi64x(kOne / 2 + strideX, kOne / 2);
  __m128i sumsY = _mm_set_epi64x(kOne / 2 + strideY, kOne / 2);
  const __m128i twoStridesX = _mm_set1_epi64x(2 * strideX);
  const __m128i twoStridesY = _mm_set1_epi64x(2 * strideY);
  const __m128i origin = _mm_set_epi32(start.y, start.x, start.y, start.x);
  const __m128i highHalves = _mm_set1_epi64x(static_cast<std::int64_t>(~std::uint64_t{0} << kFractionBits));
#endif
  // The running sums carry over from batch to batch. This holds because kBatch is even: only the
  // last batch can leave a pixel to the scalar loop, which does not advance the sums.
  for (int first = 0; first < count; first += kBatch) {
    const int size = std::min(count - first, kBatch);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= size; i += 2) {
      // Each 64-bit lane becomes one point in memory order: x moves down into the low half and y
      // stays in the high half. The 32-bit addition that follows keeps a carry in x out of y.
      const __m128i pair = _mm_or_si128(_mm_srli_epi64(sumsX, kFractionBits), _mm_and_si128(sumsY, highHalves));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&batch[i]), _mm_add_epi32(pair, origin));
      sumsX = _mm_add_epi64(sumsX, twoStridesX);
      sumsY = _mm_add_epi64(sumsY, twoStridesY);
    }
#endif
    for (; i < size; ++i) batch[i] = pixel(first + i);
    appendTo.insert(appendTo.end(), batch, batch + size);
  }
}

}  // namespace quorvex
