/*
 * Derives module sizes from the pitch of grid bands and rebuilds the bands of one axis around a
 * known module size. The estimate takes the pitch most neighbouring bands agree on and lends it to
 * an axis that has none of its own. Re-banding ranks band lines by their contrast in the grey
 * image, trusts the strongest and keeps others that lie whole modules away from them. Both work on
 * the caller's lists or sizes and keep no state between calls.
 */
#include "symbology/dpm/axis_module_sizes.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/core/math_utils.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

// Two pitches this close in ratio count as the same module size.
constexpr float kSamePitchRatio = 1.5f;
// Re-banding: at most this many strong lines, and this share of the candidates.
constexpr float kMaxStrongLines = 9;
// Ten candidates give 4 strong lines, thirty reach the cap of 9.
constexpr float kStrongShare = 0.4f;
constexpr float kEdgeShare = 0.1f;
constexpr float kMaxBandModules = 1.7f;

// Pitches of no length (bands on one line) match nothing.
bool SamePitch(float a, float b) { return std::min(a, b) > 0 && std::max(a, b) / std::min(a, b) < kSamePitchRatio; }

// Averages the largest group of similar pitches. First and second lines contribute separately, so
// three bands yield four pitches: with 9, 10, 10 and 20, the 9 matches both tens, 20 is left out
// and the result is 29 / 3, about 9.67.
std::optional<float> TypicalPitch(const std::vector<DpmGridBand>& bands, int axis) {
  if (bands.size() < 2) return std::nullopt;
  const auto along = [axis](QVPoint p) { return static_cast<float>(axis == 0 ? p.x : p.y); };
  std::vector<float> pitches;
  for (size_t k = 1; k < bands.size(); ++k) {
    pitches.push_back(along(bands[k].first.Start()) - along(bands[k - 1].first.Start()));
    pitches.push_back(along(bands[k].second.Start()) - along(bands[k - 1].second.Start()));
  }
  std::ranges::sort(pitches);
  int bestCount = 0;
  float mode = 0;
  for (size_t i = 0; i < pitches.size(); ++i) {
    int count = 0;
    for (size_t j = 0; j < pitches.size(); ++j) count += j != i && SamePitch(pitches[i], pitches[j]) ? 1 : 0;
    // The pitches are sorted and the comparison is strict, so on a tie the smallest pitch wins.
    if (count > bestCount) {
      bestCount = count;
      mode = pitches[i];
    }
  }
  // No two pitches agree, so there is no typical one to report.
  if (bestCount == 0) return std::nullopt;
  float sum = 0;
  int count = 0;
  for (float q : pitches) {
    if (!SamePitch(mode, q)) continue;
    sum += q;
    ++count;
  }
  return sum / static_cast<float>(count);
}

}  // namespace

void EstimateAxisModuleSizes(const GridBandLists& bands, AxisModuleSizes& sizes) {
  const std::optional<float> columns = TypicalPitch(bands[0], 0);
  const std::optional<float> rows = TypicalPitch(bands[1], 1);
  // An axis without a pitch borrows the other's; if both lack one, the sizes keep the values the
  // caller put in.
  const std::optional<float> x = columns ? columns : rows;
  const std::optional<float> y = rows ? rows : columns;
  if (x) sizes[0] = sizes[1] = *x;
  if (y) sizes[2] = sizes[3] = *y;
}

void RebandAxisWithModuleSize(GridBandLists& bands, int axis, int moduleSize, const QVMatrix& grey) {
  std::vector<DpmGridBand>& list = bands[axis];
  // A module size below one pixel would divide by zero in the whole-module test below; the bands then stay.
  if (list.empty() || moduleSize < 1) return;
  const int tolerance = MathUtils::round(moduleSize / 5.0);
  const auto along = [axis](const QV_LineSegmentEnhanced& line) { return axis == 0 ? line.Start().x : line.Start().y; };
  std::vector<QV_LineSegmentEnhanced> candidates;
  // First lines from the second band on are copied, so clearing the list later does not touch
  // them.
  for (size_t k = 1; k < list.size(); ++k) candidates.push_back(list[k].first);
  const int count = static_cast<int>(candidates.size());
  std::vector<float> contrast(count);
  const int depth = MathUtils::round(0.5 * moduleSize);
  for (int i = 0; i < count; ++i) {
    contrast[i] = CalcEdgeContrast(grey, candidates[i], candidates[i].Pixelate(), depth, kEdgeShare);
  }
  std::vector<int> byContrast(count);
  for (int i = 0; i < count; ++i) byContrast[i] = i;
  std::ranges::stable_sort(byContrast, std::greater(), [&](int i) { return contrast[i]; });
  // The share is cut to a whole number, so fewer than three candidates give no strong line,
  // nothing is kept and the list ends empty.
  const auto strongCount = static_cast<size_t>(std::min(kMaxStrongLines, kStrongShare * static_cast<float>(count)));
  const std::vector<int> strong(byContrast.begin(), byContrast.begin() + static_cast<std::ptrdiff_t>(strongCount));
  std::vector<int> kept = strong;
  for (int i = 0; i < count; ++i) {
    if (std::ranges::find(strong, i) != strong.end() || strong.empty()) continue;
    // Nearest is meant by position in the list, not by pixels; on a tie the line with more
    // contrast stays.
    int nearest = strong.front();
    for (int t : strong) {
      if (std::abs(t - i) < std::abs(nearest - i)) nearest = t;
    }
    const int d = std::abs(along(candidates[i]) - along(candidates[nearest]));
    const int rest = d % moduleSize;
    // With a module size of 10 the tolerance is 2: a distance of 19 is kept as nearly two modules,
    // 25 falls between modules, and 1 is a repeat of the strong line.
    if (d > tolerance && (rest <= tolerance || moduleSize - rest <= tolerance)) kept.push_back(i);
  }
  // Kept indices start with the strong lines in order of contrast; sorting restores list order, so
  // that neighbours can be paired.
  std::ranges::sort(kept);
  list.clear();
  for (size_t k = 1; k < kept.size(); ++k) {
    const QV_LineSegmentEnhanced& first = candidates[kept[k - 1]];
    const QV_LineSegmentEnhanced& second = candidates[kept[k]];
    if (along(second) - along(first) > kMaxBandModules * static_cast<float>(moduleSize)) continue;
    list.push_back({.first = first, .second = second});
  }
}

}  // namespace quorvex::qcr::dpm
