#include "symbology/dpm/axis_module_sizes.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvex::qcr::dpm {
namespace {

// Two pitches this close in ratio count as the same module size.
constexpr float kSamePitchRatio = 1.5f;

// Pitches of no length (bands on one line) match nothing.
bool SamePitch(float a, float b) { return std::min(a, b) > 0 && std::max(a, b) / std::min(a, b) < kSamePitchRatio; }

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
    if (count > bestCount) {
      bestCount = count;
      mode = pitches[i];
    }
  }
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
  const std::optional<float> x = columns ? columns : rows;
  const std::optional<float> y = rows ? rows : columns;
  if (x) sizes[0] = sizes[1] = *x;
  if (y) sizes[2] = sizes[3] = *y;
}

}  // namespace quorvex::qcr::dpm
