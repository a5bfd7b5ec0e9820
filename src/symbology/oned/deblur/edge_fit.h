#pragma once

#include <span>
#include <vector>

namespace quorvex::qcr {

// The peak levels of a fit's bars and spaces, and the level limits drawn from them.
struct LevelStatistics {
  float barMaximum = 0;
  float barMinimum = 255;
  float upperBar = 0;
  float lowerBar = -255;
  float spaceMaximum = 0;
  float spaceMinimum = 255;
  int darkSpaces = 0;
  float spaceThreshold = 255;
  float contrast = 0;
  float barFloor = 0;
};

enum class MergeTarget { None, Element, Predecessor, Successor };

// Mean less seven deviations of the weaker half of the edge-pair amplitudes around an element; -1 with too few.
float LocalAmplitudeFloor(const std::vector<int>& edges, int index, std::span<const double> gradient);

}  // namespace quorvex::qcr
