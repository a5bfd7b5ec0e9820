#pragma once

#include <array>
#include <vector>

#include "platform/imaging/matrix.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

// Whether a candidate edge between grey extrema of a profile stands alone or pairs with a neighbour (a dot whose
// centre is lighter than its rim shows as two valleys with a weak peak between them).
struct ExtremaPairDecision {
  int kind = 0;               // 0 single, 1 pair
  int secondNotBrighter = 0;  // for a pair: the profile at the second position is not above that at the first
  int firstPosition = 0;
  int secondPosition = 0;
  int firstIndex = 0;  // into the candidate list
  int secondIndex = 0;
};

// Classifies candidate k by the extrema around it, with a tolerance from the profile contrast `scale`. False when it
// has no extremum on one side, when the extremum that decides has no neighbour, or when its pair partner would lie
// outside the candidate list.
bool ClassifyCandidateByExtrema(const std::vector<double>& profile, const std::vector<int>& extrema,
                                const std::vector<int>& candidates, int k, float scale, ExtremaPairDecision& decision);

// Pushes the two bounds of a valley pair outward, each by at most the room that a module of `maxLength` leaves, to
// the first line that is even or shows little peak-valley difference. Lines are image rows (`direction` 1) or
// columns at the positions plus the bounding box's top (or left), from `first` to `last`. Singles stay.
void ExtendBandBoundsByProfile(const QVMatrix& grey, ExtremaPairDecision& decision, int first, int last, int direction,
                               const std::array<int, 4>& box, int maxLength);

// The runs of regularly spaced positions within [lowest, highest], each of at least 4 positions and of 0.4 of all
// positions given.
std::vector<std::vector<int>> SplitIntoRegularRuns(const std::vector<int>& positions, int lowest, int highest);

// The midlines between neighbouring positions when the lines at the positions (moved by `offset`) vary more and show
// a clearly stronger peak-valley difference than the midlines; empty otherwise. Lines are image rows for
// `direction` 1, columns otherwise, from `first` to `last`.
std::vector<int> SelectMidLinesByContrast(const QVMatrix& grey, const std::vector<int>& positions, int offset,
                                          int first, int last, int direction);

// The mean spacing of consecutive bands, at the lines' start and end points, from the first bands (`start` -1) or
// from the last ones, leaving out bands that break the spacing; `pitch` is left as it is without two bands.
void CalcMeanLinePitch(const std::vector<DpmGridBand>& bands, int start, std::array<float, 2>& pitch);

}  // namespace quorvex::qcr::dpm
