#pragma once

#include <vector>

#include "locators/bar_zones.h"
#include "locators/lines/line_locator_base.h"

namespace quorvex::qcr {

inline constexpr float kMinBarSeedLength = 10;

// The parallel lines of like length around a seed line.
struct BarEdgeGroup {
  int seed = 0;
  // Offsets from the seed grow towards its left, so a bar is an edge against the seed's direction and then one with it.
  std::vector<ZoneMemberRecord> edges;
  int typicalLine = 0;  // of median length; the seed in a small group, where no index of -1 stands for it
  CrossLines cross;     // through the ends of that line, the first through the end at which the seed starts
};

// Walks outwards from the seed on both sides, edge by edge. `walkLevel` is the index level at which the seed was met.
// `drawnLines` are the exact edges of shapes drawn on a page, not traced in an image.
BarEdgeGroup FitQuadFromLines(const QVImgLineSet& lineSet, int seed, int walkLevel, LineStates& states,
                              bool drawnLines = false);

}  // namespace quorvex::qcr
