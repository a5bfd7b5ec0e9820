/*
 * Rates how steeply the projection rises at its edges, which decides whether it counts as blurred,
 * and measures the level, position and level sum of single bars and spaces. Both parts use m_peaks
 * and m_valleys as sample indices into the current projection, so those lists must be filled from
 * it first. The edge result stays in member fields; element results go into the records passed in.
 */
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {

namespace {

// Edges are measured between levels a third of the contrast inside the mean bar and space levels.
constexpr double kBandShare = 0.33333334;
// Mean edge steepness, in percent of a vertical step, below which the profile counts as blurred.
constexpr int kBlurredSteepness = 75;

double ProfileMeasuresMean(std::span<const double> p, const std::vector<int>& indices) {
  double sum = 0;
  for (int i : indices) sum += p[i];
  return sum / static_cast<double>(indices.size());
}

bool CrossesUp(std::span<const double> p, int i, int level) { return p[i] <= level && level <= p[i + 1]; }

// The steepness of a rising edge from s to e, or nothing when the edge falls somewhere on its way.
std::optional<int> EdgeSteepness(std::span<const double> p, int s, int e) {
  bool falls = false;
  bool rises = false;
  for (int j = s; j + 1 < e; ++j) {
    falls = falls || p[j + 1] < p[j];
    rises = rises || p[j + 1] > p[j];
  }
  if (falls && rises) return std::nullopt;
  if (s == e) return 100;
  // The slope's angle as a percentage of 90 degrees: one level per sample gives 50, about 2.4
  // levels per sample gives 75.
  return MathUtils::trunc(std::atan(std::fabs(p[s] - p[e]) / std::abs(s - e)) * 200.0 / MathUtils::kPi);
}

}  // namespace

// True means blurred. The early exits return false and leave the steepness at -1, so false alone
// does not prove sharp edges.
bool OneD_Debluring::MeasureEdgeSteepness() {
  const std::span<const double> p = Projection();
  m_edgeSteepness = -1;
  m_lowLevel = 0;
  m_highLevel = 255.0f;
  for (size_t i = 0; i < m_valleys.size(); ++i)
    m_lowLevel = static_cast<float>(i == 0 ? p[m_valleys[i]] : std::min<double>(m_lowLevel, p[m_valleys[i]]));
  for (size_t i = 0; i < m_peaks.size(); ++i)
    m_highLevel = static_cast<float>(i == 0 ? p[m_peaks[i]] : std::max<double>(m_highLevel, p[m_peaks[i]]));
  if (m_peaks.empty() || m_valleys.empty()) return false;
  const double meanPeak = ProfileMeasuresMean(p, m_peaks);
  const double meanValley = ProfileMeasuresMean(p, m_valleys);
  // Means of 200 and 50 give d = 50 and levels 150 and 100; a contrast below 3 truncates to 0 and
  // ends the measurement.
  const int d = MathUtils::trunc((meanPeak - meanValley) * kBandShare);
  if (d <= 0) return false;
  const int levels[2] = {MathUtils::trunc(meanPeak - d), MathUtils::trunc(meanValley + d)};
  const int n = static_cast<int>(p.size());
  int sum = 0;
  int count = 0;
  int start = -1;
  int startLevel = 0;
  for (int i = 0; i + 1 < n;) {
    if (start < 0) {
      for (int level = 0; level < 2 && start < 0; ++level) {
        if (CrossesUp(p, i, levels[level])) {
          start = i;
          startLevel = level;
        }
      }
      if (start < 0) {
        ++i;
        continue;
      }
    }
    // Tested at the same i that started the edge, so a single step across both levels scores 100.
    if (!CrossesUp(p, i, levels[1 - startLevel])) {
      ++i;
      continue;
    }
    const std::optional<int> steepness = EdgeSteepness(p, start, i);
    ++count;
    // An edge without a steepness adds 0 but is still counted, which lowers the mean; i then stays
    // put so that this crossing can start the next edge.
    sum += steepness.value_or(0);
    i = steepness ? i + 1 : i;
    start = -1;
  }
  if (count == 0) return false;
  m_edgeSteepness = sum / count;
  return m_edgeSteepness < kBlurredSteepness;
}

void OneD_Debluring::MeasureElement(OnedDeblurBar& record, bool isBar) const {
  const std::span<const double> p = Projection();
  const int n = static_cast<int>(p.size());
  if (record.startPixel > record.endPixel) {
    record.peakLevel = isBar ? -1.0f : 256.0f;
    record.levelSum = 0;
    return;
  }
  // Records reach here from trimming and splitting; an element that runs past the projection is measured on the part
  // that lies inside it.
  const int from = std::max(record.startPixel, 0);
  const int to = std::min(record.endPixel, n - 1);
  const std::vector<int>& extrema = isBar ? m_peaks : m_valleys;
  // The first listed extremum inside the element wins, even over a stronger later one.
  const auto inside = std::find_if(extrema.begin(), extrema.end(),
                                   [&](int e) { return record.startPixel <= e && e <= record.endPixel && e < n; });
  if (inside != extrema.end()) {
    record.peakPosition = *inside;
    record.peakLevel = static_cast<float>(p[*inside]);
  } else {
    double level = isBar ? -1.0 : 256.0;
    for (int j = from; j <= to; ++j) {
      if (isBar ? p[j] > level : p[j] < level) {
        level = p[j];
        record.peakPosition = j;
      }
    }
    record.peakLevel = static_cast<float>(level);
  }
  double sum = 0;
  // Spaces sum their distance from 255, so deeper ones give larger sums: three samples at 55 make
  // 600.
  for (int j = from; j <= to; ++j) sum += isBar ? p[j] : 255.0 - p[j];
  record.levelSum = static_cast<float>(sum);
}

void OneD_Debluring::MeasureElements(std::vector<OnedDeblurBar>& records) const {
  for (size_t k = 0; k < records.size(); ++k) {
    // Empty records are skipped here and keep their earlier values.
    if (records[k].startPixel <= records[k].endPixel) MeasureElement(records[k], k % 2 == 0);
  }
}

}  // namespace quorvex::qcr
