#include "codec/white_rectangle_detector.h"

#include <algorithm>
#include <cmath>

namespace quorvex::codec {

std::optional<WhiteRectangleDetector> WhiteRectangleDetector::create(const QVMatrix& image, int initSize, int x,
                                                                     int y) {
  const WhiteRectangleDetector detector(image, initSize, x, y);
  if (!detector.IsInsideImage(detector.m_start) || detector.m_start.left == 0) return std::nullopt;
  return detector;
}

std::optional<WhiteRectangleDetector> WhiteRectangleDetector::createAtCentre(const QVMatrix& image, float moduleSize) {
  const int size = std::max(MathUtils::round(3 * moduleSize), std::min(image.GetCols(), image.GetRows()) / 5);
  return create(image, size, image.GetCols() / 2, image.GetRows() / 2);
}

// The half size is C++'s halving, which truncates, where a floored halving is meant; the two differ only for a
// negative size, and every caller passes a size of 0 or more (a radius or a module size scaled up).
WhiteRectangleDetector::WhiteRectangleDetector(const QVMatrix& image, int initSize, int x, int y)
    : m_image(image),
      m_startSize(initSize),
      m_start{x - initSize / 2, x + initSize / 2, y - initSize / 2, y + initSize / 2} {}

bool WhiteRectangleDetector::IsInsideImage(const Rectangle& rectangle) const {
  return m_image.isValidPoint(rectangle.left, rectangle.up) && m_image.isValidPoint(rectangle.right, rectangle.down);
}

bool WhiteRectangleDetector::HasDarkPixel(const Rectangle& area) const {
  for (int y = area.up; y <= area.down; ++y) {
    for (int x = area.left; x <= area.right; ++x) {
      if (m_image.at(x, y) != kPaper) return true;
    }
  }
  return false;
}

bool WhiteRectangleDetector::expandRectangle(Rectangle& rectangle, const std::atomic<bool>* stop, int minSize,
                                             bool allowBorder) const {
  struct Side {
    int Rectangle::*position;
    int Rectangle::*opposite;
    int outward;
  };
  constexpr Side kSides[] = {{&Rectangle::right, &Rectangle::left, 1},
                             {&Rectangle::down, &Rectangle::up, 1},
                             {&Rectangle::left, &Rectangle::right, -1},
                             {&Rectangle::up, &Rectangle::down, -1}};
  const auto crossesSymbol = [&](const Side& side) {
    Rectangle line = rectangle;
    line.*side.opposite = line.*side.position;
    return HasDarkPixel(line);
  };
  const auto widenToMinSize = [minSize](int& low, int& high) {
    if (std::abs(high - low) >= minSize) return false;
    --low;
    ++high;
    return true;
  };

  rectangle = m_start;
  bool blackSeen = false;
  for (bool grew = true; grew && !(stop && *stop);) {
    grew = false;
    for (const Side& side : kSides) {
      while (crossesSymbol(side)) {
        rectangle.*side.position += side.outward;
        if (!IsInsideImage(rectangle)) return false;
        grew = blackSeen = true;
      }
    }
    if (grew) continue;
    grew |= widenToMinSize(rectangle.left, rectangle.right);
    grew |= widenToMinSize(rectangle.up, rectangle.down);
    if (!IsInsideImage(rectangle)) return allowBorder && blackSeen;
  }
  return blackSeen;
}

// Takes a rectangle that has been grown already: a caller that wants it grown first calls expandRectangle itself, and
// the stop flag is handled there. All four corners are searched before any is checked: the searches change nothing,
// so stopping at the first miss would give the same answer.
std::optional<WhiteRectangleDetector::Corners> WhiteRectangleDetector::detect(const Rectangle& rectangle) const {
  const auto [left, right, up, down] = rectangle;
  if (right <= left || down <= up) return std::nullopt;
  const auto topLeft = FindPointNearCorner({left, up}, {1, 1}, right - left);
  const auto bottomLeft = FindPointNearCorner({left, down}, {1, -1}, right - left);
  const auto topRight = FindPointNearCorner({right, up}, {-1, 1}, right - left);
  const auto bottomRight = FindPointNearCorner({right, down}, {-1, -1}, right - left);
  if (!topLeft || !bottomLeft || !topRight || !bottomRight) return std::nullopt;
  return Corners{*topLeft, *bottomLeft, *topRight, *bottomRight};
}

// Cuts ever deeper across the corner until a cut meets the symbol.
std::optional<ResultPoint> WhiteRectangleDetector::FindPointNearCorner(QVPoint corner, QVPoint inward,
                                                                       int maxDistance) const {
  for (int i = 1; i < maxDistance; ++i) {
    const QVPoint onColumn(corner.x, corner.y + i * inward.y), onRow(corner.x + i * inward.x, corner.y);
    if (const auto point = getBlackPointOnSegment(ToFloat(onColumn), ToFloat(onRow))) return point;
  }
  return std::nullopt;
}

// The ends are made from pixel positions, so their distance is never NaN and is not tested for it.
std::optional<ResultPoint> WhiteRectangleDetector::getBlackPointOnSegment(QVPointF a, QVPointF b) const {
  // The squares are summed in float and the root is taken in double and rounded from there: a float root could
  // reach a half where the double one stays below it, and so take one step more on a long segment.
  const QVPointF delta = a - b;
  const double length = std::sqrt(static_cast<double>(delta.x * delta.x + delta.y * delta.y));
  const int steps = std::max(MathUtils::round(length), 1);
  const QVPointF step = (b - a) / static_cast<float>(steps);
  for (int i = 0; i < steps; ++i) {
    const QVPoint pixel = m_image.ClampPoint(RoundPoint(a + step * static_cast<float>(i)));
    if (m_image.at(pixel) != kPaper) return ResultPoint(pixel);
  }
  return std::nullopt;
}

WhiteRectangleDetector::Corners WhiteRectangleDetector::centerEdges(const Corners& corners, int correction) const {
  // With its last corner in the left half of the image, the symbol stands on a tip.
  constexpr QuadPointsF kInwardWhenUpright = {{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
  constexpr QuadPointsF kInwardWhenOnTip = {{{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}};
  const QuadPointsF& inward = corners[3].x >= m_image.GetCols() / 2 ? kInwardWhenUpright : kInwardWhenOnTip;
  Corners centred;
  for (int i = 0; i < 4; ++i) centred[i] = ResultPoint(corners[i] + inward[i] * static_cast<float>(correction));
  return centred;
}

}  // namespace quorvex::codec
