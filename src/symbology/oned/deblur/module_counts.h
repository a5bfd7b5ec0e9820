#pragma once

#include <vector>

namespace quorvex::qcr {

// The mean of an ascending list from (int)(count x low) to (int)(count x high), both ends included.
float QuantileMean(const std::vector<float>& sorted, float low, float high);

// The module count nearest to a width, 1 to min(largest, 9); read as narrow (1) or wide (3) only with `binary`.
int ElementModuleCount(bool binary, int largest, float width, float moduleSize);

}  // namespace quorvex::qcr
