#include "decode/bin_values.h"

#include <algorithm>
#include <bit>

#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

constexpr size_t kLinearBinCount = 4;
constexpr int kMinExponent = 2;

int ClampStart(int position, int size) { return position < 0 || position >= size ? 0 : position; }
int ClampEnd(int position, int size) { return position < 0 || position >= size ? size - 1 : position; }
int BitLength(int value) { return static_cast<int>(std::bit_width(static_cast<unsigned>(value))); }

// A middling block size first, then small ones, then one that is about a third of the image.
std::vector<int> ExponentsForImage(int shorterSide) {
  constexpr int kBlocksAcross = 5;
  const int largest = BitLength(shorterSide / kBlocksAcross) - 1;
  if (largest < kMinExponent) return {largest + 2};
  std::vector<int> exponents{(largest + 1) / 2};
  const size_t count = std::min(largest, 4) - 1;
  for (int exponent = kMinExponent; exponents.size() < count; ++exponent) {
    if (exponent != exponents.front()) exponents.push_back(exponent);
  }
  exponents.push_back(largest + 2);
  return exponents;
}

// Bars are binarised well by blocks of four modules and more.
void AddExponentsForBars(std::vector<int>& exponents, int moduleSize) {
  for (int modules = 4; exponents.size() < kLinearBinCount; modules += 2) {
    int exponent = BitLength(MathUtils::trunc(static_cast<double>(modules) * moduleSize));
    while (std::ranges::find(exponents, exponent) != exponents.end()) ++exponent;
    exponents.push_back(exponent);
  }
}

// The larger the symbol, the longer its runs of equal modules, and the block must span them.
void ChooseExponentsForMatrix(std::vector<int>& exponents, const QCR_CodeArea& area, int moduleSize) {
  constexpr int kMaxRunModules = 99999;
  const bool isQr = area.format.Is(family::kQr);
  const int fewestModules = isQr ? 12 : 8;
  const int mostModules = isQr ? 177 : 144;
  const QVPoint diagonal = area.GetVertex(2) - area.GetVertex(0);
  const int modules = std::min(std::abs(diagonal.x), std::abs(diagonal.y)) / moduleSize;
  const int runModules =
      MathUtils::trunc((modules - fewestModules) * std::max(0.25 * modules, 14.0) / (mostModules - fewestModules));
  if (runModules > kMaxRunModules) return;

  const int runPixels = std::max(0, MathUtils::trunc(static_cast<double>(moduleSize) * runModules));
  int best = std::max(kMinExponent, BitLength(runPixels));
  if (best > kMinExponent && runPixels - (1 << (best - 1)) < (1 << best) - runPixels) --best;

  auto slot = exponents.begin();
  for (int exponent = best; slot != exponents.end() && exponent > 0 && (1 << exponent) > moduleSize; --exponent)
    *slot++ = exponent;
  for (int exponent = best + 1; slot != exponents.end(); ++exponent) *slot++ = exponent;
}

}  // namespace

// Only the thresholds are listed, the best one first. Whether a further one lies above or below the best, which tells
// how its image is to be morphed, is read from the values where they are used, so no list of kinds is kept beside.
ThresholdRegion CollectThresholdCandidates(const QVMatrix& gray, const QV_Quad& area) {
  constexpr int kSampledRows = 16;
  constexpr int kHistogramWindow = 5;
  const int first = area.GetVertex(0).y < area.GetVertex(3).y ? 0 : 2;
  const QVPoint topLeft = area.GetVertex(first), topRight = area.GetVertex(first + 1);
  const QVPoint bottomRight = area.GetVertex(first + 2), bottomLeft = area.GetVertex(first + 3);

  ThresholdRegion region;
  region.firstRow = ClampStart(std::max(topLeft.y, topRight.y), gray.GetRows());
  region.lastRow = ClampEnd(std::min(bottomLeft.y, bottomRight.y), gray.GetRows());
  region.outerFirstRow = ClampStart(std::min(topLeft.y, topRight.y), gray.GetRows());
  region.outerLastRow = ClampEnd(std::max(bottomLeft.y, bottomRight.y), gray.GetRows());
  const int firstColumn = ClampStart(std::min(topLeft.x, bottomLeft.x), gray.GetCols());
  const int lastColumn = ClampEnd(std::max(topRight.x, bottomRight.x), gray.GetCols());

  QVHistogram::Histogram histogram{};
  const int step = std::max(1, region.Height() / kSampledRows);
  for (int y = region.firstRow + step; y < region.lastRow - step; y += step) {
    for (int x = firstColumn; x <= lastColumn; ++x) ++histogram[gray.at(x, y)];
  }
  auto& levels = region.levels = QVStatisticalIndicator(histogram, kHistogramWindow).identifyCriticalGreyScale();
  if (levels.thresholds.empty()) levels.thresholds.push_back((levels.darkLevel + levels.brightLevel) / 2);
  return region;
}

std::vector<int> CollectBlockSizeExponents(int width, int height, const QCR_CodeArea& area) {
  if (width < 3 || height < 3) return {};
  std::vector<int> exponents = ExponentsForImage(std::min(width, height));
  const int moduleSize = MathUtils::round(area.moduleSize);
  if (moduleSize < 1) return exponents;
  // A linear area that may be DataBar too is binarised as bars, stacked rows or not; with the uniform-stripes mark
  // beside the two families it takes the rule of the matrix codes.
  if (area.format.Is(family::kOneD) || area.format.Is(family::kOneD | family::kDataBar)) {
    AddExponentsForBars(exponents, moduleSize);
  } else {
    ChooseExponentsForMatrix(exponents, area, moduleSize);
  }
  return exponents;
}

}  // namespace quorvex::qcr
