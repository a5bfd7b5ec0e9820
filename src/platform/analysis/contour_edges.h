#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/line_fit.h"
#include "platform/core/point.h"

namespace quorvex {

// A straight stretch of a closed contour. Positions beyond the contour's last point continue at its first.
struct ContourEdge {
  int first = 0;
  int last = 0;
  float length = 0;  // Of the chord.

  int Steps() const { return last - first; }
};

// The point at a position below twice the length of a closed contour.
inline QVPoint PointAt(std::span<const QVPoint> contour, int position) {
  const int count = static_cast<int>(contour.size());
  return contour[position < count ? position : position - count];
}

// How far an edge of that chord length may stray from its chord and still count as straight.
float EdgeTolerance(float length);

// Where an edge strays farthest from its chord: the first of its points that lies farthest beside the chord or beyond
// the chord's ends, and how far, as the sum of those two distances; the middle and half the steps for a chord of no
// length. `narrow` takes a faster road, for a contour whose every point lies within kNarrowReach of its first one:
// then coordinates taken from a point of the contour fit in 15 bits.
struct ChordStray {
  int position;
  float distance;
};
constexpr int kNarrowReach = 16383 / 2;
ChordStray FarthestFromChord(std::span<const QVPoint> contour, const ContourEdge& edge, bool narrow);

// Cuts a closed contour into straight edges, in its order. An edge passes over small nicks and specks.
std::vector<ContourEdge> SplitIntoEdges(std::span<const QVPoint> contour);

// An edge less the corners at its ends, which blur rounds off.
ContourEdge WithoutCorners(const ContourEdge& edge);

// The least-squares line of an edge, in the direction of the contour.
Axis FitEdge(std::span<const QVPoint> contour, const ContourEdge& edge);

struct ContourQuad {
  QuadPointsF corners;  // Clockwise on screen, with rounded corners restored.
  bool isRound;         // The contour is more like an ellipse than a quadrilateral.
};

// The quadrilateral that a convex contour outlines; nothing for one without area.
std::optional<ContourQuad> FitQuad(std::span<const QVPoint> contour);

}  // namespace quorvex
