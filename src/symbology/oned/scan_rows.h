// Screening of the runs of freshly laid scan rows.
#pragma once

#include <vector>

namespace quorvex::qcr {

// A moving sum with mirrored ends, whose weights fall from 1 in the centre to one half at the radius.
std::vector<int> SmoothProfile(const std::vector<int>& profile, int radius);

// The longest run, in pixels, that is merged into its neighbours as noise for a module of `module` pixels.
int NoiseLimit(float module);

}  // namespace quorvex::qcr
