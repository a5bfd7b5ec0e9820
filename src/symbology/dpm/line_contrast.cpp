#include "symbology/dpm/line_contrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

#include "platform/core/math_utils.h"
#include "symbology/dpm/histogram_peaks.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr double kMinLineStep = 5;
constexpr float kLineStepShare = 0.6f;
// Extrema of a line's profile closer than this need a large step to count.
constexpr int kLineExtremaGap = 2;

}  // namespace

void FindProfileExtrema(std::span<const double> profile, ProfileExtrema& extrema, const ExtremaOptions& options) {
  FindHistogramPeaksAndValleys(std::vector<double>(profile.begin(), profile.end()), extrema.peaks, extrema.valleys,
                               {.minGap = options.minSpacing,
                                .start = options.start,
                                .floor = static_cast<float>(options.floor),
                                .minStep = static_cast<float>(options.minStep)});
}

namespace {

// The peaks and valleys of a line's grey profile.
ProfileExtrema LineExtrema(std::span<const double> values, double minStep) {
  ProfileExtrema extrema;
  FindProfileExtrema(values, extrema, {.minSpacing = kLineExtremaGap, .start = 0, .floor = -1, .minStep = minStep});
  return extrema;
}

}  // namespace

LineContrast MeasureLineContrast(const QVMatrix& grey, int position, int from, int to, bool horizontal) {
  LineContrast result;
  std::vector<double> values;
  for (int k = from; k <= to; ++k) {
    const QVPoint p = horizontal ? QVPoint(k, position) : QVPoint(position, k);
    if (grey.isValidPoint(p)) values.push_back(grey.at(p));
  }
  if (values.empty()) return result;
  const auto count = static_cast<float>(values.size());
  float sum = 0;
  for (double v : values) sum = static_cast<float>(sum + v);
  result.mean = sum / count;
  float squares = 0;
  for (double v : values) squares = static_cast<float>(squares + (v - result.mean) * (v - result.mean));
  result.deviation = static_cast<float>(std::sqrt(static_cast<double>(squares / count)));
  std::vector<double> sorted = values;
  std::ranges::sort(sorted);
  const size_t quarter = sorted.size() / 4;
  double spread = 0;
  if (quarter > 0) {
    const double low = std::accumulate(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(quarter), 0.0);
    const double high = std::accumulate(sorted.end() - static_cast<std::ptrdiff_t>(quarter), sorted.end(), 0.0);
    spread = (high - low) / static_cast<double>(quarter);
  }
  const ProfileExtrema extrema = LineExtrema(values, std::max(kMinLineStep, kLineStepShare * spread));
  // A side without extrema counts as grey level 0.
  const auto meanAt = [&](const std::vector<int>& indices) {
    if (indices.empty()) return 0.0;
    double total = 0;
    for (int i : indices) total += values[i];
    return total / static_cast<double>(indices.size());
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

namespace quorvex::qcr::dpm {
namespace {

constexpr size_t kMinContrastValues = 5;
constexpr double kMinProfileStep = 3;
constexpr float kProfileStepShare = 0.2f;
// With no deviation threshold of its own, the deviation of a flat line is not bounded in practice.
constexpr float kUnboundedDeviation = 1000;
constexpr float kDeviationAllowance = 1.5f;

// Summed in single precision, as the profile measures are.
double LineContrastMeanOf(std::span<const double> values) {
  if (values.empty()) return 0;
  float sum = 0;
  for (double v : values) sum += static_cast<float>(v);
  return sum / static_cast<float>(values.size());
}

// The mean and the largest (or smallest) of the values at the extrema; both the mean of `fallback` without extrema.
std::pair<double, double> MeanAndOutermost(std::span<const double> values, const std::vector<int>& at,
                                           std::span<const double> fallback, bool largest) {
  if (at.empty()) return {LineContrastMeanOf(fallback), LineContrastMeanOf(fallback)};
  double sum = 0;
  double outermost = values[at[0]];
  for (int i : at) {
    sum += values[i];
    outermost = largest ? std::max(outermost, values[i]) : std::min(outermost, values[i]);
  }
  return {sum / static_cast<double>(at.size()), outermost};
}

// The grey values along a line, or nothing when an end lies outside the image.
std::optional<std::vector<double>> LineValues(const QVMatrix& grey, const QV_LineSegmentEnhanced& line) {
  if (!grey.isValidPoint(line.Start()) || !grey.isValidPoint(line.End())) return std::nullopt;
  std::vector<double> values;
  for (QVPoint p : line.Pixelate()) {
    if (grey.isValidPoint(p)) values.push_back(grey.at(p));
  }
  return values;
}

}  // namespace

ProfileContrasts CalcProfileContrast(std::span<const double> values) {
  ProfileContrasts result;
  if (values.size() < kMinContrastValues) return result;
  std::vector<double> sorted(values.begin(), values.end());
  std::ranges::sort(sorted);
  const size_t n = sorted.size();
  const size_t q = n / 5;
  double differences = 0;
  for (size_t i = 0; i < q; ++i) differences += sorted[n - 1 - i] - sorted[i];
  const double qc = differences / static_cast<double>(q);
  result.qc = static_cast<float>(qc);
  // Single-precision sums depend on their order: mean and deviation add the values in ascending order.
  const double mean = LineContrastMeanOf(sorted);
  float squares = 0;
  for (double v : sorted) squares += static_cast<float>((v - mean) * (v - mean));
  result.deviation = std::sqrt(squares / static_cast<float>(n));
  const ProfileExtrema extrema = LineExtrema(values, std::max(kMinProfileStep, kProfileStepShare * qc));
  const std::span<const double> lowest(sorted.data(), q);
  const std::span<const double> highest(sorted.data() + n - q, q);
  const auto [peakMean, peakMax] = MeanAndOutermost(values, extrema.peaks, highest, true);
  const auto [valleyMean, valleyMin] = MeanAndOutermost(values, extrema.valleys, lowest, false);
  result.pv = static_cast<float>(std::abs(peakMean - valleyMean));
  result.spread = static_cast<float>(peakMax - valleyMin);
  return result;
}

namespace {

// Moves the line one pixel at a time, up to `count` times, and hands each position's contrasts with its step index to
// `visit`, until `visit` answers false; false when a moved line left the image first.
template <typename Visit>
bool ScanShiftedLines(const QVMatrix& grey, const QV_LineSegmentEnhanced& line, int count, QVPoint step, Visit visit) {
  QV_LineSegmentEnhanced moved = line;
  for (int i = 0; i < count; ++i) {
    moved = {moved.Start() + step, moved.End() + step};
    const std::optional<std::vector<double>> values = LineValues(grey, moved);
    if (!values) return false;
    if (!visit(i, CalcProfileContrast(*values))) return true;
  }
  return true;
}

}  // namespace

int CountFlatShiftRun(const QVMatrix& grey, const QV_LineSegmentEnhanced& line, int count, QVPoint step,
                      const FlatLineTest& test) {
  const float allowance = test.deviation == 0 ? kUnboundedDeviation : kDeviationAllowance * test.deviation;
  bool firstFlat = false;
  int run = 0;
  const bool inside = ScanShiftedLines(grey, line, count, step, [&](int i, const ProfileContrasts& c) {
    const bool flat =
        ((c.pv < test.contrast && c.deviation < allowance) || c.deviation < test.deviation) && c.qc < test.quantile;
    if (i == 0) {
      firstFlat = flat;
      return true;
    }
    if (flat) {
      run = i + 1;
      return true;
    }
    // A run from the first line on ends at this line's index; otherwise lines are skipped until a run has begun.
    if (firstFlat) run = i;
    return !firstFlat && run == 0;
  });
  // A run from the first line on counts for nothing when the line left the image before a line ended it; a lone first
  // line with no further step counts for none either.
  if (firstFlat && !inside) return 0;
  return run;
}

int FindFirstFlatShift(const QVMatrix& grey, const QV_LineSegmentEnhanced& line, int count, QVPoint step,
                       const FlatLineTest& test) {
  int shift = 0;
  ScanShiftedLines(grey, line, count, step, [&](int i, const ProfileContrasts& c) {
    if (!((c.pv < test.contrast || c.deviation < test.deviation) && c.qc < test.quantile)) return true;
    shift = -(i + 1);
    return false;
  });
  return shift;
}

std::optional<ProfileContrasts> MeasureInnerLinesOfPair(const QVMatrix& grey, const QV_LineSegmentEnhanced& a,
                                                        const QV_LineSegmentEnhanced& b) {
  const auto half = [](QVPoint p, QVPoint q) { return QVPoint((p.x + q.x) / 2, (p.y + q.y) / 2); };
  const auto quarter = [](QVPoint p, QVPoint q) { return QVPoint(p.x + (q.x - p.x) / 4, p.y + (q.y - p.y) / 4); };
  const auto threeQuarters = [](QVPoint p, QVPoint q) {
    return QVPoint(p.x + MathUtils::round(0.75 * (q.x - p.x)), p.y + MathUtils::round(0.75 * (q.y - p.y)));
  };
  const std::array<QV_LineSegmentEnhanced, 3> inner{
      QV_LineSegmentEnhanced(half(a.Start(), b.Start()), half(a.End(), b.End())),
      QV_LineSegmentEnhanced(quarter(a.Start(), b.Start()), quarter(a.End(), b.End())),
      QV_LineSegmentEnhanced(threeQuarters(a.Start(), b.Start()), threeQuarters(a.End(), b.End()))};
  std::optional<ProfileContrasts> best;
  for (const QV_LineSegmentEnhanced& line : inner) {
    const std::optional<std::vector<double>> values = LineValues(grey, line);
    if (!values) break;
    const ProfileContrasts measured = CalcProfileContrast(*values);
    if (measured.deviation > (best ? best->deviation : 0.0f)) best = measured;
  }
  return best;
}

float TruncatedMean(const std::vector<float>& values) {
  if (values.empty()) return -1.0f;
  int sum = 0;
  for (float v : values) sum = static_cast<int>(static_cast<float>(sum) + v);
  return static_cast<float>(sum) / static_cast<float>(values.size());
}

}  // namespace quorvex::qcr::dpm
