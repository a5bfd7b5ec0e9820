#include "bounds/classify/single_format_classifier.h"

#include <algorithm>
#include <array>

namespace quorvex::qcr {

bool IsThinComponentAtPoint(const QVMatrix& binaryImage, QVPoint seed) {
  constexpr int kReach = 3;
  constexpr int kWindow = 2 * kReach + 1;
  // A blob shows in how fast a flood from the seed spreads.
  constexpr int kMaxSeedNeighbours = 5;
  constexpr int kMaxNewNeighbours = 2;
  constexpr int kMaxGrowingPixelsPerDepth = 3;
  constexpr QVPoint kNeighbours[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  struct Entry {
    QVPoint offset;
    int depth = 0;
  };

  // This guard is ours: a seed outside the image has no value to follow.
  if (!binaryImage.isValidPoint(seed)) return false;
  const int value = binaryImage.at(seed);
  bool visited[kWindow][kWindow] = {};
  visited[kReach][kReach] = true;
  std::array<Entry, kWindow * kWindow> queue;
  std::array<int, kReach> growingPixels{};
  for (int head = 0, tail = 1; head < tail && queue[head].depth < kReach; ++head) {
    const Entry entry = queue[head];
    const int tailBefore = tail;
    for (QVPoint step : kNeighbours) {
      const QVPoint offset = entry.offset + step;
      bool& seen = visited[offset.y + kReach][offset.x + kReach];
      // A neighbour outside the image is passed over without a mark; it is passed over again whenever met.
      if (seen || binaryImage.GetPixelOr(seed + offset, -1) != value) continue;
      seen = true;
      queue[tail++] = {offset, entry.depth + 1};
    }
    // Tested once the entry's neighbours are all in; stopping at the first one too many gives the same answer.
    const int added = tail - tailBefore;
    if (added > (entry.depth == 0 ? kMaxSeedNeighbours : kMaxNewNeighbours)) return false;
    if (added > 0 && ++growingPixels[entry.depth] > kMaxGrowingPixelsPerDepth) return false;
  }
  return true;
}

int CountThinGaps(const QVMatrix& binaryImage, const QV_BinaryImageProbeLine& line) {
  return static_cast<int>(
      std::ranges::count_if(line.BridgedGaps(), [&](QVPoint gap) { return IsThinComponentAtPoint(binaryImage, gap); }));
}

bool HasManyBridgedGaps(const QV_BinaryImageProbeLine& line) {
  constexpr double kMinGapsPerRun = 0.05;
  const size_t gaps = line.BridgedGaps().size();
  return gaps > 2 && gaps > kMinGapsPerRun * line.RunCount();
}

}  // namespace quorvex::qcr
