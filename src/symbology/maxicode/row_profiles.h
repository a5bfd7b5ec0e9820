// What the searches for module rows and for module columns share; the latter work on a turned image.
#pragma once

#include <vector>

#include "platform/imaging/matrix.h"

namespace quorvex::codec::maxicode {

// The sum of each pixel row.
std::vector<int> MaxiCodeRowSumProfile(const QVMatrix& image);

// The summed difference between each pixel row and the next.
std::vector<int> MaxiCodeRowDifferenceProfile(const QVMatrix& image);

// The positions of a profile, the highest value first.
std::vector<int> ByDescendingValue(const std::vector<int>& profile);

// Adds the first and the last dark row as boundaries while fewer than `wanted` are known, if they lie more than half a
// pitch outside the others. Rows within `inset` of the image's ends are not considered.
void ExtendMaxiCodeBoundaries(const QVMatrix& grey, std::vector<int>& boundaries, size_t wanted, float pitch,
                              int inset);

// Splits the widest gaps between ascending boundaries evenly until there are `wanted`.
void FillMaxiCodeBoundaryGaps(std::vector<int>& boundaries, size_t wanted, float pitch);

}  // namespace quorvex::codec::maxicode
