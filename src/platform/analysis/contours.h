#pragma once

#include <span>
#include <vector>

#include "platform/analysis/contour_edges.h"
#include "platform/core/point.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/pixel_memory.h"

namespace quorvex {

// One patch of ink (8-connected) or one hole in it (4-connected).
struct ContourInfo {
  static constexpr int kNone = -1;

  int level = 0;  // The depth of nesting: even for ink, odd for holes.
  int parent = kNone;
  int largestChild = kNone;
  int area = 0;        // Its own pixels, without what it encloses.
  int filledArea = 0;  // With everything it encloses.
  QVPoint min;         // The bounding box of its own pixels, both corners included.
  QVPoint max;
  int firstPoint = 0;  // Its stretch in the shared list of boundary points.
  int pointCount = 0;

  bool IsHole() const { return level % 2 != 0; }
  int Width() const { return max.x - min.x + 1; }
  int Height() const { return max.y - min.y + 1; }
  QVPointF Center() const { return {static_cast<float>(min.x + max.x) / 2, static_cast<float>(min.y + max.y) / 2}; }
};

// The contours of a binary image in raster order, so that a parent precedes its children.
//
// A contour lists every ink pixel along the boundary, with the ink to the right of the direction of travel: clockwise
// on screen around ink, anticlockwise around a hole.
class ContourptsAndHierarchySet {
 public:
  ContourptsAndHierarchySet() = default;
  // Empty when the time runs out.
  explicit ContourptsAndHierarchySet(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout = nullptr);

  int size() const { return static_cast<int>(m_infos.size()); }
  std::span<const ContourInfo> Infos() const { return m_infos; }
  // `GetContourInfoSet` is merged into this getter: a caller reads the record of one contour at a time instead of the
  // whole list.
  const ContourInfo& Info(int contour) const { return m_infos[contour]; }
  std::span<const QVPoint> Points(int contour) const {
    return std::span(m_points).subspan(m_infos[contour].firstPoint, m_infos[contour].pointCount);
  }
  // The straight edges of a contour, found on first use.
  const std::vector<ContourEdge>& Edges(int contour) const;

 private:
  void FindPatches(const QVMatrix& binaryImage, const QVTimeoutChecker* timeout, WorkVector<QVPoint>& firstPixels);
  void SumUpNestedAreas();

  // Work memory: on a picture of noise both hold about as many entries as it has pixels.
  WorkVector<ContourInfo> m_infos;
  WorkVector<QVPoint> m_points;
  mutable WorkVector<std::vector<ContourEdge>> m_edges;
};

}  // namespace quorvex
