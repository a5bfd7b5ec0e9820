#pragma once

// Small summaries of measured widths, grey levels, distances and angles, shared by the direct-part-marking reader and
// the quadrilateral refiner. Sums are kept in single precision whatever the element type.

#include <cstdint>
#include <utility>
#include <vector>

namespace quorvex::qcr {

// The mean and the population deviation; both are left as they are for an empty vector.
void CalcFloatMeanAndDeviation(const std::vector<float>& values, float* mean, float* deviation);
void CalcByteMeanAndDeviation(const std::vector<std::uint8_t>& values, float* mean, float* deviation);
void CalcIntMeanAndDeviation(const std::vector<int>& values, float* mean, float* deviation);
void CalcDoubleMeanAndDeviation(const std::vector<double>& values, float* mean, float* deviation);

// The mean of the leading share (0 to 1] of the values; -1 for an empty vector, or when the share holds none.
float CalcIntVectorMean(const std::vector<int>& values, float share);

// The largest value, at least 0.
int CalcIntVectorMax(const std::vector<int>& values);

// Means of the lowest and of the highest share of the values, at least two of each; a share above 1 is taken as its
// inverse. Sorts the values. With fewer than three values the output is left as it is.
void CalcLowHighMeans(std::vector<float>& values, std::pair<float, float>& lowHigh, float share);

}  // namespace quorvex::qcr
