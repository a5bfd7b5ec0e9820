#pragma once

#include <array>
#include <span>
#include <vector>

#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {

// Orders the hypotheses in sweeps that take the first not yet placed of each group in turn, so that every end pair
// gets its first try before any gets its second.
void InterleaveByGroup(std::vector<LatticeSegment>& segments);

// Samples around `position`, the position itself included, that lie above the level (bars, kind 1) or below it
// (spaces, kind 0); only the position itself for any other kind.
int CountMonotoneRun(int position, int kind, std::span<const double> profile, float level);
// The level halfway from element k's peak to its nearer-in-level neighbour.
float NeighbourMidLevel(const std::vector<OnedDeblurBar>& list, int k, std::span<const double> profile);
// Whether the profile has a flat stretch of one and a half modules within three modules beside the element's peak,
// towards higher samples when `towardsHigher`.
bool IsFlatBeside(const OnedDeblurBar& record, bool towardsHigher, float moduleSize, std::span<const double> profile);

// How element k's two neighbours compare in level against a reference level.
struct NeighbourLevels {
  std::array<int, 2> positions{-1, -1};   // left and right: the sample each level was read at
  std::array<bool, 2> taken{true, true};  // the neighbour's own peak, or a flat point of the gap to it
  float ratio = -1.0f;
};

// True when the two neighbours of element k stand alike above the reference level: their ratio above the limit, or
// their difference under 30 levels. With two stages a neighbour that does not touch k is replaced by the flattest
// point of the gap to it.
bool SimilarNeighbourLevels(const std::vector<OnedDeblurBar>& list, int k, std::span<const double> profile,
                            std::span<const double> gradient, NeighbourLevels& out, float level, int stages,
                            float limit);

}  // namespace quorvex::qcr
