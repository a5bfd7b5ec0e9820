#include "bounds/refiner/dpm_statistics.h"

#include <algorithm>
#include <cmath>

namespace quorvex::qcr {
namespace {

template <class T>
void MeanAndDeviation(const std::vector<T>& values, float* mean, float* deviation) {
  if (values.empty()) return;
  float sum = 0.0f;
  for (const T value : values) sum = static_cast<float>(sum + value);
  const float average = sum / static_cast<float>(values.size());
  *mean = average;
  float squares = 0.0f;
  for (const T value : values) {
    const auto difference = value - static_cast<std::conditional_t<std::is_same_v<T, double>, double, float>>(average);
    squares = static_cast<float>(squares + difference * difference);
  }
  // `SqrtFloat` is the standard library's float root: a wrapper would add nothing, so the root is taken here.
  *deviation = std::sqrt(squares / static_cast<float>(values.size()));
}

}  // namespace

void CalcFloatMeanAndDeviation(const std::vector<float>& values, float* mean, float* deviation) {
  MeanAndDeviation(values, mean, deviation);
}

void CalcByteMeanAndDeviation(const std::vector<std::uint8_t>& values, float* mean, float* deviation) {
  MeanAndDeviation(values, mean, deviation);
}

void CalcIntMeanAndDeviation(const std::vector<int>& values, float* mean, float* deviation) {
  MeanAndDeviation(values, mean, deviation);
}

void CalcDoubleMeanAndDeviation(const std::vector<double>& values, float* mean, float* deviation) {
  MeanAndDeviation(values, mean, deviation);
}

float CalcIntVectorMean(const std::vector<int>& values, float share) {
  if (values.empty()) return -1.0f;
  // Callers pass a share of at most 1; a larger one is held to the vector's end rather than read past it, and a
  // share too small to hold one value has no mean.
  const int count =
      std::min(static_cast<int>(static_cast<float>(values.size()) * share), static_cast<int>(values.size()));
  if (count <= 0) return -1.0f;
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += values[i];
  return static_cast<float>(sum) / static_cast<float>(count);
}

int CalcIntVectorMax(const std::vector<int>& values) {
  int largest = 0;
  for (const int value : values) largest = std::max(largest, value);
  return largest;
}

void CalcLowHighMeans(std::vector<float>& values, std::pair<float, float>& lowHigh, float share) {
  if (share > 1.0f) share = 1.0f / share;
  const int n = static_cast<int>(values.size());
  if (n < 3) return;
  std::sort(values.begin(), values.end());
  const float wanted = static_cast<float>(n) * share;
  // With the share at most 1 here the count never passes n; the bound only makes that plain.
  const int count = std::min(n, wanted < 2.0f ? 2 : static_cast<int>(wanted));
  float low = 0.0f;
  float high = 0.0f;
  for (int i = 0; i < count; ++i) {
    low += values[i];
    high += values[n - 1 - i];
  }
  lowHigh = {low / static_cast<float>(count), high / static_cast<float>(count)};
}

}  // namespace quorvex::qcr
