#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "codec/result_point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::codec {

// Grows a rectangle round a symbol until its sides run over background, and finds the symbol's outermost dark points.
class WhiteRectangleDetector {
 public:
  // Inclusive pixel bounds.
  struct Rectangle {
    int left = 0;
    int right = 0;
    int up = 0;
    int down = 0;
  };

  // Top-left, bottom-left, top-right, bottom-right.
  using Corners = std::array<ResultPoint, 4>;

  // Nothing when the start square round (x, y) leaves the image or touches its left edge.
  static std::optional<WhiteRectangleDetector> create(const QVMatrix& image, int initSize, int x, int y);
  // For a symbol in the middle of the image: starts with three modules, or a fifth of the image if that is more.
  static std::optional<WhiteRectangleDetector> createAtCentre(const QVMatrix& image, float moduleSize);

  int startSize() const { return m_startSize; }

  // Grows the start square into `rectangle`, to at least minSize, and tells whether a side met a dark pixel.
  // False as well when it reaches the image's border, unless only minSize took it there and allowBorder is given.
  // A raised stop flag (may be null) ends the growth.
  bool expandRectangle(Rectangle& rectangle, const std::atomic<bool>* stop, int minSize, bool allowBorder) const;

  // The dark points nearest to the corners of a rectangle.
  std::optional<Corners> detect(const Rectangle& rectangle) const;

  // The first dark pixel from a towards b, which is not tested itself.
  std::optional<ResultPoint> getBlackPointOnSegment(QVPointF a, QVPointF b) const;

  // Moves detected corners inwards by `correction` pixels.
  Corners centerEdges(const Corners& corners, int correction) const;

 private:
  WhiteRectangleDetector(const QVMatrix& image, int initSize, int x, int y);

  bool IsInsideImage(const Rectangle& rectangle) const;
  bool HasDarkPixel(const Rectangle& area) const;
  std::optional<ResultPoint> FindPointNearCorner(QVPoint corner, QVPoint inward, int maxDistance) const;

  QVMatrix m_image;
  int m_startSize;
  Rectangle m_start;
};

}  // namespace quorvex::codec
