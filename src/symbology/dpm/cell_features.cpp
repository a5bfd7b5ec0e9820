/*
 * Turns the pixels and region sums gathered for one cell into grey means and then into a fixed
 * list of numeric features. Plain means are computed first, because the feature table at the end
 * is built from their differences. The cell must arrive with its pixels sorted by rising grey
 * value and its block means and contrasts already filled in. Results are written back into the
 * same cell.
 */
#include "symbology/dpm/cell_features.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bounds/refiner/dpm_statistics.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr float kExtremeShare = 0.15f;
constexpr float kEvenBlockStep = 10.0f;
constexpr float kEvenBlockScale = 30.0f;
constexpr int kMinMarksForShape = 5;

float CellFeaturesMeanOf(const RegionSums& region) {
  // An empty region yields 0, which avoids a division by zero.
  return region.count > 0 ? static_cast<float>(region.sum) / static_cast<float>(region.count) : 0.0f;
}

void MeasureBlocks(GridCell& cell) {
  const float centre = cell.blockMeans[4];
  std::vector<float> outer;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      const float difference = cell.blockMeans[3 * i + j] - centre;
      cell.blockDiffs[3 * i + j] = difference;
      outer.push_back(cell.blockMeans[3 * i + j]);
      // A block counts when it is darker than the centre block or less than 10 grey levels
      // brighter. Side neighbours weigh 1 and corner ones 0.5, so the sum gains at most 6, and it
      // is added to whatever the cell already holds.
      if (difference < kEvenBlockStep) cell.blockCount += std::abs(i - 1) + std::abs(j - 1) == 1 ? 1.0f : 0.5f;
    }
  }
  float mean = 0;
  CalcFloatMeanAndDeviation(outer, &mean, &cell.blockSpread);
}

}  // namespace

void CalcCellFeatures(GridCell& cell) {
  const int n = static_cast<int>(cell.pixels.size());
  // 100 pixels give 15 at each end, and 5 pixels give 1. The lower bound of 1 also keeps the
  // divisions by k valid for a cell without pixels.
  const int k = static_cast<int>(std::max(1.0f, kExtremeShare * static_cast<float>(n)));
  float darkSum = 0;
  float brightSum = 0;
  for (int i = 0; i < std::min(k, n); ++i) {
    darkSum += cell.pixels[i].grey;
    brightSum += cell.pixels[n - 1 - i].grey;
  }
  float allSum = 0;
  for (const GreyPixel& pixel : cell.pixels) allSum += pixel.grey;
  if (n > 0) cell.meanAll = allSum / static_cast<float>(n);
  cell.meanDarkest = darkSum / static_cast<float>(k);
  cell.meanBrightest = brightSum / static_cast<float>(k);
  if (!cell.corePixels.empty()) {
    float coreSum = 0;
    for (const GreyPixel& pixel : cell.corePixels) coreSum += pixel.grey;
    cell.meanCore = coreSum / static_cast<float>(cell.corePixels.size());
  }
  cell.meanRing = CellFeaturesMeanOf(cell.ring);
  cell.meanTop = CellFeaturesMeanOf(cell.top);
  cell.meanBottom = CellFeaturesMeanOf(cell.bottom);
  cell.meanLeft = CellFeaturesMeanOf(cell.left);
  cell.meanRight = CellFeaturesMeanOf(cell.right);
  for (int q = 0; q < 4; ++q) {
    const RegionSums& quadrant = cell.quadrants[q];
    // Grey means are not negative, so -1 sets an empty quadrant apart from a black one.
    cell.quadrantMeans[q] =
        quadrant.count < 1 ? -1.0f : static_cast<float>(quadrant.sum) / static_cast<float>(quadrant.count);
  }
  MeasureBlocks(cell);

  float roundness = 0;
  if (cell.markCount > kMinMarksForShape) {
    // Compares the count of edge marks with the circumference of a circle of the same area, as a
    // percentage. For 314 marks that circumference is about 62.8, so 63 edge marks give about 100.
    roundness = static_cast<float>(100.0 * cell.markEdgeCount / (2 * std::sqrt(std::numbers::pi * cell.markCount)));
  }
  float offset = -1.0f;
  // A centroid at the exact origin stands for none, and the offset then stays at -1.
  if (cell.markCentroid != QVPointF()) {
    const auto& p = cell.corners;
    const float cx = static_cast<float>(p[0].x + p[1].x + p[2].x + p[3].x) * 0.25f;
    const float cy = static_cast<float>(p[0].y + p[1].y + p[2].y + p[3].y) * 0.25f;
    const float dx = cell.markCentroid.x - cx;
    const float dy = cell.markCentroid.y - cy;
    offset = 100 * static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  }
  using enum Quadrant;
  // The position in this table becomes the feature id, so the order has to match the CellFeature
  // values.
  const float values[kFeatureCount] = {
      cell.meanAll,
      (brightSum - darkSum) / static_cast<float>(k),
      cell.meanCore - cell.meanRing,
      cell.meanTop - cell.meanBottom,
      cell.meanLeft - cell.meanRight,
      cell.darkContrast,
      kEvenBlockScale * cell.blockCount,
      2 * cell.blockSpread,
      cell.quadrantMeans[static_cast<int>(TopLeft)] - cell.quadrantMeans[static_cast<int>(BottomRight)],
      cell.quadrantMeans[static_cast<int>(TopRight)] - cell.quadrantMeans[static_cast<int>(BottomLeft)],
      cell.brightContrast,
      cell.meanDarkest,
      static_cast<float>(cell.markCount),
      roundness,
      offset,
  };
  // Records are appended, so a second call on the same cell would add a second set.
  for (int id = 0; id < kFeatureCount; ++id) cell.features.push_back({.value = values[id], .id = id});
}

}  // namespace quorvex::qcr::dpm
