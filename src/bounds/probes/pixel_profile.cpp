#include "bounds/probes/pixel_profile.h"

#include <algorithm>
#include <cstdint>
#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

// Estimates run along many lines one after another; their working lists are kept for each thread, so that they
// allocate only when a longer line or a wider run turns up.
struct EstimateBuffers {
  std::vector<int> widths;
  std::vector<int> histogram;
  std::vector<int> totals;
};

EstimateBuffers& Buffers() {
  thread_local EstimateBuffers buffers;
  return buffers;
}

// The commonest width; the window grows until the peak stands alone. A window's count is the difference of two
// running totals of the histogram.
int FindPeak(std::span<const int> histogram) {
  constexpr int kMaxReach = 2;
  const int size = static_cast<int>(histogram.size());
  std::vector<int>& totals = Buffers().totals;  // of the counts below each width
  totals.assign(histogram.size() + 1, 0);
  for (int width = 0; width < size; ++width) totals[width + 1] = totals[width] + histogram[width];
  int peak = 0;
  int bestSum = 0;
  for (int reach = 0, rivals = 0; reach <= kMaxReach && rivals != 1; ++reach) {
    rivals = 0;
    for (int width = 0; width < size; ++width) {
      if (const int sum = totals[std::min(width + reach + 1, size)] - totals[std::max(width - reach, 0)];
          sum > bestSum) {
        bestSum = sum;
        peak = width;
        rivals = 1;
      } else if (histogram[width] == bestSum) {
        ++rivals;
      }
    }
  }
  return peak;
}

float MeanWidthNearPeak(std::span<const int> widths) {
  std::vector<int>& histogram = Buffers().histogram;
  histogram.assign(std::ranges::max(widths) + 1, 0);
  for (int width : widths) ++histogram[width];
  const int peak = FindPeak(histogram);
  const int reach = peak == 0 ? 0 : std::max(2, (peak + 1) / 2);
  int count = 0;
  int sum = 0;
  for (int width : widths) {
    if (std::abs(width - peak) > reach) continue;
    ++count;
    sum += width;
  }
  return count > 0 ? static_cast<float>(sum) / count : 0.0f;
}

PixelRatios MeasureRatios(const QVMatrix& image, const QV_LineSegmentEnhanced& line, int value) {
  const std::vector<QVPoint> pixels = line.Pixelate();
  const size_t half = pixels.size() / 2;
  std::array<float, 2> counts{};
  for (size_t i = 0; i < pixels.size(); ++i) counts[i > half] += image.at(pixels[i]) == value;
  PixelRatios ratios{(counts[0] + counts[1]) / pixels.size()};
  // A line of a single pixel has no halves to divide by: its halves stay 0 rather than dividing by zero.
  if (half > 0) ratios.halves = {counts[0] / half, counts[1] / half};
  return ratios;
}

}  // namespace

ModuleSizeEstimate EstimateModuleSizeAlongLine(std::span<const int> widths, const ModuleSizeOptions& options) {
  constexpr float kMinModuleSize = 0.1f;
  constexpr float kMaxOutlierShare = 0.3f;
  constexpr int kFullCount = 10;
  ModuleSizeEstimate estimate;
  const int count = static_cast<int>(widths.size());
  const int total = Sum(widths);
  if (count < options.minCount || total == 0) return estimate;
  const float module = estimate.moduleSize = MeanWidthNearPeak(widths);
  // Below a tenth of a pixel the widths are not walked and no score is given. Run widths are whole and at least 1, so
  // only a mean of 0 comes here, whose deviations per module would divide by nought; the score stays 0.
  if (module < kMinModuleSize) return estimate;

  const float tolerance = options.toleranceFactor > 0 ? module * options.toleranceFactor : 0.3f * module + 0.5f;
  float deviationSum = 0;
  int outlierTotal = 0;
  for (int i = 0, stretchStart = 0; i < count; ++i) {
    const float deviation = std::abs(widths[i] - module);
    deviationSum += deviation;
    if (deviation > tolerance) {
      outlierTotal += widths[i];
      stretchStart = i + 1;
    } else if (i - stretchStart >= estimate.lastIndex - estimate.firstIndex) {
      estimate.firstIndex = stretchStart;
      estimate.lastIndex = i;
    }
  }
  if (outlierTotal > kMaxOutlierShare * total) return estimate;
  // Widths that stray by more than a module on average would score below 0; the score is held at 0.
  estimate.score = std::max(0, MathUtils::round((1 - deviationSum / count / module) * 100));
  // The share (count / 10) squared is taken in whole numbers: in floating point a whole product such as 100 x 0.49
  // can come out a hair short and lose a point when truncated.
  if (options.shortPenalty && count < kFullCount)
    estimate.score = estimate.score * count * count / (kFullCount * kFullCount);
  return estimate;
}

ModuleSizeEstimate EstimateModuleSizeAlongLine(std::span<const SegmentInfo> runs, const ModuleSizeOptions& options) {
  std::vector<int>& widths = Buffers().widths;
  widths.resize(runs.size());
  std::ranges::transform(runs, widths.begin(), &SegmentInfo::length);
  return EstimateModuleSizeAlongLine(widths, options);
}

int CalcColourRunSharePercent(std::span<const int> runLengths, bool firstRunHasColour) {
  constexpr double kSolidShare = 0.9;
  const int total = Sum(runLengths);
  int sum = 0;
  int longest = 0;
  for (size_t i = firstRunHasColour ? 0 : 1; i < runLengths.size(); i += 2) {
    sum += runLengths[i];
    longest = std::max(longest, runLengths[i]);
  }
  // No run of the colour, or no runs at all, is no share, rather than a division by zero.
  if (sum == 0) return 0;
  const double share = static_cast<double>(sum) / total;
  return share > kSolidShare || 2 * longest >= total ? MathUtils::round(100 * share) : 0;
}

PixelRatios CalcPixelRatioHalvesAlongParallelLines(const QVMatrix& image, const QV_LineSegmentEnhanced& line, int value,
                                                   int step) {
  PixelRatios best;
  // A step of 0 measures the line alone, any other the line and one copy that far to either side: no caller asks for
  // more copies a side, so their number is not taken, nor a flag for both sides.
  const int reach = step != 0 ? 1 : 0;
  for (int position = reach; position >= -reach; --position) {
    const QV_LineSegmentEnhanced moved = line.Translated(Direction::Right, position * step);
    if (moved.IsOutOfBounds(image.GetCols(), image.GetRows())) continue;
    if (const PixelRatios ratios = MeasureRatios(image, moved, value); ratios.whole > best.whole) best = ratios;
  }
  return best;
}

int SamplingStepFor(const QV_LineSegmentEnhanced& line) {
  constexpr int kMaxSamples = 256;
  return line.GetPixelLength() / kMaxSamples + 1;
}

float CalcSegmentWhiteRatio(const QVMatrix& image, QVPoint start, QVPoint end) {
  ScanParameters parameters(image, start, end);
  parameters.samplingInterval = SamplingStepFor({start, end});
  parameters.collectRuns = false;
  return QV_BinaryImageProbeLine(parameters).CalcWhitePixelRatio();
}

int MergeNarrowProbeLineRuns(std::vector<SegmentInfo>& runs, int paperLimit, int inkLimit) {
  int narrowCount = 0;
  size_t kept = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].length >= (runs[i].color == kInk ? inkLimit : paperLimit)) {
      runs[kept++] = runs[i];
      continue;
    }
    ++narrowCount;
    const bool hasNext = i + 1 < runs.size();
    if (kept == 0) {
      if (hasNext) AbsorbRun(runs[i + 1], runs[i]);
    } else {
      AbsorbRun(runs[kept - 1], runs[i]);
      if (hasNext) AbsorbRun(runs[kept - 1], runs[++i]);
    }
  }
  runs.resize(kept);
  return narrowCount;
}

// Kept: the run that takes the other in also takes its far end (point and offset), so that its ends still span its
// length; left at its own end, a merged run would end short of the pixels it counts, and the runs that are left would
// no longer meet end to start. The second length is added only once the runs have one.
void AbsorbRun(SegmentInfo& run, const SegmentInfo& neighbour) {
  run.length += neighbour.length;
  if (run.normalizedLength >= 0) run.normalizedLength += neighbour.normalizedLength;
  if (neighbour.endOffset > run.endOffset) {
    run.endOffset = neighbour.endOffset;
    run.endPoint = neighbour.endPoint;
  } else {
    run.startOffset = neighbour.startOffset;
    run.startPoint = neighbour.startPoint;
    run.normalizedStart = neighbour.normalizedStart;
  }
}

}  // namespace quorvex::qcr
