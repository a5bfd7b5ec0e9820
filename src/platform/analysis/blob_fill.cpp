/*
 * Both entry points share one flood fill that keeps its own stack instead of recursing, and the
 * repainted pixels themselves record what has been visited.
 */
#include "platform/analysis/blob_fill.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvex {
namespace {

constexpr std::array<QVPoint, 4> kBlobFillNeighbours{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

struct Box {
  int left, top, right, bottom;  // inclusive
  void Add(QVPoint p) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // Both ends count: left 2 and right 5 span 4 pixels, which exceeds a limit of 3.
  bool Exceeds(int limit) const { return right - left + 1 > limit || bottom - top + 1 > limit; }
  QVRect Rect() const { return {left, top, right - left + 1, bottom - top + 1}; }
};

// Repaints the blob from the seed, pixel by pixel; stops when `stop` says so of the box grown so far.
template <class Stop>
Box Paint(QVMatrix& image, QVPoint seed, std::uint8_t value, Stop stop) {
  const std::uint8_t original = image.at(seed);
  Box box{seed.x, seed.y, seed.x, seed.y};
  std::vector<QVPoint> pending{seed};
  image.at(seed) = value;
  while (!pending.empty()) {
    const QVPoint p = pending.back();
    pending.pop_back();
    box.Add(p);
    // Pixels still pending are already repainted but not in the box, and the rest of the blob
    // keeps its old value.
    if (stop(box)) break;
    for (const QVPoint step : kBlobFillNeighbours) {
      const QVPoint next = p + step;
      if (!image.isValidPoint(next) || image.at(next) != original) continue;
      // Painting on push, not on pop, keeps a pixel from entering the stack twice.
      image.at(next) = value;
      pending.push_back(next);
    }
  }
  return box;
}

}  // namespace

std::optional<QVRect> FindAndGetOneContourRect(QVMatrix& image, QVPoint seed, int sizeLimit, std::uint8_t mark) {
  if (!image.isValidPoint(seed) || image.at(seed) == mark) return std::nullopt;
  // The box grows by one pixel at a time, so with a limit of 20 a larger blob comes back with a
  // side of 21.
  return Paint(image, seed, mark, [&](const Box& box) { return box.Exceeds(sizeLimit); }).Rect();
}

void FloodFill(QVMatrix& image, QVPoint seed, std::uint8_t value) {
  // With an equal value, painted pixels would still match the original and the loop would never
  // end.
  if (!image.isValidPoint(seed) || image.at(seed) == value) return;
  Paint(image, seed, value, [](const Box&) { return false; });
}

}  // namespace quorvex
