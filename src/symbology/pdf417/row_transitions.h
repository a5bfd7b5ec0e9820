// Where the rows of an upright PDF417 or MicroPDF417 symbol change: the vertical gradient inside every codeword
// column, its peaks, and the row pitch those peaks agree on.
#pragma once

#include <span>
#include <vector>

#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

using Profile = std::vector<float>;
// Ascending rows, one list per codeword column.
using PeakLists = std::vector<std::vector<int>>;

// Per column band between consecutive `boundaries`: the mean absolute change from each row to the next, for the rows
// `top` to `bottom` - 1.
std::vector<Profile> ComputeRowGradientProfiles(const QVMatrix& image, int top, int bottom,
                                                std::span<const int> boundaries);

// A box of 2 `step` + 1 entries with the centre counted twice; `step` entries at either end are 0.
std::vector<Profile> SmoothProfiles(const std::vector<Profile>& profiles, int step);

// The maxima that rise and fall by a third of `threshold` at least, each as its index + 1 (the row after the change).
std::vector<int> FindProfilePeaks(std::span<const float> profile, float threshold, int step);

// Drops the peaks (profile indices from `top`) across which the middle of band `column` does not change.
void DropFlatPeaks(const QVMatrix& image, std::span<const int> boundaries, int column, int top,
                   std::vector<int>& peaks);

// The row pitch that most gaps between peaks agree on; nothing below enough gaps.
bool EstimateRowPitch(const PeakLists& peaks, int& pitch);

// Peaks closer than half the pitch are one.
void MergeClosePeaks(PeakLists& peaks, int pitch);

// Alternating maxima and minima (plateau centres), a maximum first: a leading 0 or 1 stands for a maximum at the
// start when the first one found is a minimum. Always an even count.
std::vector<int> FindProfileExtrema(std::span<const float> profile, float threshold);

// A triangular kernel of radius `radius`, not normalised, with mirrored ends; the running sum is truncated to whole
// numbers as it goes.
void SmoothProfileTriangular(std::span<const float> input, std::span<float> output, int radius);

}  // namespace quorvex::qcr
