#pragma once

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/imaging/matrix.h"

// Counts and judges the runs along the sides of a symbol.
namespace quorvex::codec::datamatrix {

enum class LineEnd { Excluded, Included };

// Visits the pixels of Bresenham's line between two points, which are first moved into the image. An included end
// pixel is visited whichever way the walk runs, also when it lies on row or column 0: a walk up or left to the
// picture's edge that stopped one pixel short would drop the corner's own pixel, and with it a run of one pixel, from
// a side that reaches the edge.
template <typename Visit>
void WalkLine(const QVMatrix& image, QVPoint from, QVPoint to, LineEnd end, Visit visit) {
  from = image.ClampPoint(from);
  to = image.ClampPoint(to);
  const QVPoint delta = to - from;
  const int main = std::abs(delta.y) > std::abs(delta.x) ? 1 : 0, minor = 1 - main;
  const int length = std::abs(delta[main]), pixelCount = length + (end == LineEnd::Included);
  int error = -(pixelCount / 2);
  for (int i = 0; i < pixelCount; ++i) {
    visit(from);
    from[main] += delta[main] > 0 ? 1 : -1;
    error += std::abs(delta[minor]);
    if (error <= 0) continue;
    if (from[minor] == to[minor]) return;
    from[minor] += delta[minor] > 0 ? 1 : -1;
    error -= length;
  }
}

// The lengths of all runs on that line.
std::vector<int> RunsBetween(const QVMatrix& image, QVPoint from, QVPoint to, LineEnd end);

// The colour changes from one point up to, but without, the other.
int TransitionsBetween(const QVMatrix& image, QVPointF from, QVPointF to);

// Runs of alternating colour.
struct RunList {
  std::vector<int> lengths;
  bool startsDark = false;
};

// Joins each run of at most maxLength pixels with its neighbours, where that makes about one module.
void MergeThinRuns(RunList& runs, int maxLength, float moduleSize);

// The mean dark run, when the runs are even enough to be a timing pattern.
std::optional<float> MeasureTimingPattern(const RunList& runs);

}  // namespace quorvex::codec::datamatrix
