#include "symbology/dpm/line_contrast.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvex::qcr::dpm {
namespace {

// Extrema closer than the minimal spacing are kept only with at least this step.
constexpr double kCloseExtremaStep = 30;
constexpr double kMinLineStep = 5;
constexpr float kLineStepShare = 0.6f;

enum class Seeking { Either, Peak, Valley };

}  // namespace

void FindProfileExtrema(std::span<const double> profile, ProfileExtrema& extrema, const ExtremaOptions& options) {
  const int size = static_cast<int>(profile.size());
  if (options.start >= size) return;
  const bool hasFloor = options.floor != -1;
  const auto qualifies = [&](int from, int to) {
    const double step = std::abs(profile[to] - profile[from]);
    return step >= options.minStep && (to - from >= options.minSpacing || step >= kCloseExtremaStep);
  };
  // The candidate of the kind being sought, and the last extremum kept of the other kind.
  // The first extremum needs the step on both of its sides: the profile's first value is no extremum of its own.
  const auto risesBefore = [&](int at, bool peak) {
    for (int k = options.start; k < at; ++k) {
      if ((peak ? profile[at] - profile[k] : profile[k] - profile[at]) >= options.minStep) return true;
    }
    return false;
  };
  Seeking seeking = Seeking::Either;
  int highest = options.start;
  int lowest = options.start;
  int last = options.start;
  for (int i = options.start + 1; i < size; ++i) {
    if (profile[i] > profile[highest]) highest = i;
    if (profile[i] < profile[lowest]) lowest = i;
    if (seeking != Seeking::Valley && profile[highest] - profile[i] >= options.minStep &&
        (seeking == Seeking::Peak ? qualifies(last, highest) : risesBefore(highest, true)) &&
        (!hasFloor || profile[highest] > options.floor)) {
      extrema.peaks.push_back(highest);
      last = highest;
      seeking = Seeking::Valley;
      lowest = i;
      for (int k = highest + 1; k <= i; ++k) {
        if (profile[k] < profile[lowest]) lowest = k;
      }
    } else if (seeking != Seeking::Peak && profile[i] - profile[lowest] >= options.minStep &&
               (seeking == Seeking::Valley ? qualifies(last, lowest) : risesBefore(lowest, false)) &&
               (!hasFloor || profile[lowest] < options.floor)) {
      extrema.valleys.push_back(lowest);
      last = lowest;
      seeking = Seeking::Peak;
      highest = i;
      for (int k = lowest + 1; k <= i; ++k) {
        if (profile[k] > profile[highest]) highest = k;
      }
    }
  }
}

LineContrast MeasureLineContrast(const QVMatrix& grey, int position, int from, int to, bool horizontal) {
  LineContrast result;
  std::vector<double> values;
  for (int k = from; k <= to; ++k) {
    const QVPoint p = horizontal ? QVPoint(k, position) : QVPoint(position, k);
    if (grey.isValidPoint(p)) values.push_back(grey.at(p));
  }
  if (values.empty()) return result;
  const double count = static_cast<double>(values.size());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / count;
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  result.mean = static_cast<float>(mean);
  result.deviation = static_cast<float>(std::sqrt(squares / count));
  std::vector<double> sorted = values;
  std::ranges::sort(sorted);
  const size_t quarter = sorted.size() / 4;
  double spread = 0;
  if (quarter > 0) {
    const double low = std::accumulate(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(quarter), 0.0);
    const double high = std::accumulate(sorted.end() - static_cast<std::ptrdiff_t>(quarter), sorted.end(), 0.0);
    spread = (high - low) / static_cast<double>(quarter);
  }
  ProfileExtrema extrema;
  FindProfileExtrema(values, extrema, {.minStep = std::max(kMinLineStep, kLineStepShare * spread)});
  if (extrema.peaks.empty() || extrema.valleys.empty()) return result;
  const auto meanAt = [&](const std::vector<int>& indices) {
    double sum = 0;
    for (int i : indices) sum += values[i];
    return sum / static_cast<double>(indices.size());
  };
  result.contrast = static_cast<float>(std::abs(meanAt(extrema.peaks) - meanAt(extrema.valleys)));
  return result;
}

}  // namespace quorvex::qcr::dpm

namespace quorvex::qcr::dpm {

float CalcEdgeContrast(const QVMatrix& image, const QV_LineSegmentEnhanced& line, std::span<const QVPoint> pixels,
                       int depth, float share) {
  if (depth <= 0) return 0;
  const double radians = line.GetAngle(AngleDomain::Undirected) * M_PI / 180.0;
  const double nx = -std::sin(radians);
  const double ny = std::cos(radians);
  std::vector<float> differences;
  for (QVPoint p : pixels) {
    int one = 0;
    int other = 0;
    bool inside = true;
    for (int d = 1; d <= depth && inside; ++d) {
      const QVPoint a = RoundPoint(p.x + d * nx, p.y + d * ny);
      const QVPoint b = RoundPoint(p.x - d * nx, p.y - d * ny);
      inside = image.isValidPoint(a) && image.isValidPoint(b);
      if (inside) {
        one += image.at(a);
        other += image.at(b);
      }
    }
    if (inside) differences.push_back(static_cast<float>(std::abs(one - other)) / static_cast<float>(depth));
  }
  const auto taken = static_cast<size_t>(std::floor(static_cast<double>(differences.size()) * share));
  if (taken == 0) return 0;
  std::ranges::partial_sort(differences, differences.begin() + static_cast<std::ptrdiff_t>(taken), std::greater());
  return std::accumulate(differences.begin(), differences.begin() + static_cast<std::ptrdiff_t>(taken), 0.0f) /
         static_cast<float>(taken);
}

}  // namespace quorvex::qcr::dpm
