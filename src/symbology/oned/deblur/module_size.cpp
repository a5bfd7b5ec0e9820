/*
 * Estimates the module size in pixels, from the known module totals of the guards where the format
 * allows it and otherwise from the narrower bars and spaces. EstimateModuleSize first tries
 * EstimateModuleSizeFromGuards in some reading modes, and a negative result sends it on to the
 * quantile means. The guard route also changes members: it stores m_widthBias for several formats
 * and clears m_targetFormat when the element count contradicts it, which affects later calls.
 * ElementModuleCount is the reverse step, from a width and module size to a count.
 */
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/module_counts.h"

namespace quorvex::qcr {

namespace {

constexpr float kNoModuleSize = -1.0f;
// Counts beyond this are never told apart by width.
constexpr int kModuleSizeLargestCount = 9;
// Wide elements of a narrow/wide symbology are at least this many narrow ones.
constexpr float kWideRatio = 2.0f;
// Code 93 and Code 39 trust the scan lines' start evidence only beyond this many hits.
constexpr int kStartEvidence = 20;

constexpr BarcodeFormat kEan13UpcA = BF_EAN_13 | BF_UPC_A;
constexpr int kEan13Elements = 59;
constexpr int kUpcEElements = 33;

// The elements of the records: all but the closing record.
int ElementCount(const std::vector<OnedDeblurBar>& records) { return static_cast<int>(records.size()) - 1; }

float ModuleSizeSpan(const std::vector<OnedDeblurBar>& records, int first, int last) {
  return static_cast<float>(records[last].endPixel - records[first].startPixel + 1);
}

float WidthSum(const std::vector<OnedDeblurBar>& records, std::initializer_list<int> indices) {
  float sum = 0;
  for (int i : indices) sum += static_cast<float>(records[i].Width());
  return sum;
}

bool CountFitsFormat(BarcodeFormat format, int n) {
  // Characters have six elements and the stop one more, which leaves a remainder of 1, as in 25 =
  // 4 x 6 + 1. Code 39 below has nine elements and a gap per character with no gap after the last,
  // so three characters give 29.
  if (format == BF_CODE_128 || format == BF_CODE_93) return n > 13 && n % 6 == 1;
  if (format == kEan13UpcA) return n == kEan13Elements;
  if (format == BF_CODE_39) return (n + 1) % 10 == 0 && n >= 19;
  return false;
}

bool IsGuardedFormat(BarcodeFormat format) {
  return format == BF_CODE_128 || format == BF_CODE_93 || format == kEan13UpcA || format == BF_CODE_39 ||
         format == BF_UPC_E;
}

// Start and stop characters of 15 modules each, 6 of them in spaces and 9 in bars.
float Code39Guards(const std::vector<OnedDeblurBar>& r, int n, float& widthBias) {
  constexpr float kGuardModules = 30.0f;
  constexpr float kSpaceModules = 12.0f;
  constexpr float kBarModules = 18.0f;
  const float spaces = WidthSum(r, {1, 3, 5, 7, n - 8, n - 6, n - 4, n - 2});
  const float bars = WidthSum(r, {0, 2, 4, 6, 8, n - 9, n - 7, n - 5, n - 3, n - 1});
  // Positive when spaces come out wider than bars, the same sign as in EstimateWidthBias. The 12
  // and 18 modules assume wide elements of three modules.
  widthBias = spaces / kSpaceModules - bars / kBarModules;
  return (ModuleSizeSpan(r, 0, 8) + ModuleSizeSpan(r, n - 9, n - 1)) / kGuardModules;
}

// The start character spans 11 modules in 6 elements, the stop 13 in 7.
float Code128Guards(const std::vector<OnedDeblurBar>& r, int n, int direction, float& widthBias) {
  constexpr float kStartModules = 11.0f;
  constexpr float kStopModules = 13.0f;
  float first = 0;
  float second = 0;
  float barModule = 0;
  float spaceModule = 0;
  if (direction > 0) {
    first = ModuleSizeSpan(r, 0, 5) / kStartModules;
    second = ModuleSizeSpan(r, n - 7, n - 1) / kStopModules;
    // Start code C has a wider third bar: 14 of its and the stop's 24 modules are bars, else 12.
    const float barModules = r[4].Width() > r[3].Width() ? 14.0f : 12.0f;
    barModule = WidthSum(r, {0, 2, 4, n - 7, n - 5, n - 3, n - 1}) / barModules;
    spaceModule = WidthSum(r, {1, 3, 5, n - 6, n - 4, n - 2}) / (24.0f - barModules);
  } else if (direction < 0) {
    first = ModuleSizeSpan(r, 0, 6) / kStopModules;
    second = ModuleSizeSpan(r, n - 6, n - 1) / kStartModules;
  } else {
    // Without a direction, six elements at each end are measured. Six elements of the stop without
    // its outermost or innermost bar of two modules also span 13 - 2 = 11, so the sum holds
    // whichever way the symbol is read. Two ends that differ by more than a factor of two are
    // rejected, with the bias left as it was.
    first = ModuleSizeSpan(r, 0, 5) / kStartModules;
    second = ModuleSizeSpan(r, n - 6, n - 1) / kStartModules;
    if (first > 2 * second || second > 2 * first) return kNoModuleSize;
  }
  widthBias = 0;
  if (first <= 0 || second <= 0) return kNoModuleSize;
  // Only the forward direction measures bars and spaces separately; in the other cases both are
  // still 0 and so is the bias.
  widthBias = spaceModule - barModule;
  return (first + second) / 2;
}

// The start character spans 9 modules in 6 elements, the stop 10 in 7.
float Code93Guards(const std::vector<OnedDeblurBar>& r, int n, int direction) {
  float first = 0;
  float second = 0;
  if (direction > 0) {
    first = ModuleSizeSpan(r, 0, 5) / 9.0f;
    second = ModuleSizeSpan(r, n - 7, n - 1) / 10.0f;
  } else if (direction < 0) {
    first = ModuleSizeSpan(r, 0, 6) / 10.0f;
    second = ModuleSizeSpan(r, n - 6, n - 1) / 9.0f;
  }
  // An unknown direction leaves both values at 0 and fails here as well, since start and stop
  // differ in modules.
  if (first <= 0 || second <= 0) return kNoModuleSize;
  return (first + second) / 2;
}

// The two outer guards and the centre guard: 11 modules.
float EanGuards(const std::vector<OnedDeblurBar>& r, float& widthBias) {
  constexpr float kGuardModules = 11.0f;
  constexpr float kMostBias = 3.0f;
  const float bars = WidthSum(r, {0, 2, 28, 30, 56, 58}) / 6.0f;
  const float spaces = WidthSum(r, {1, 27, 29, 31, 57}) / 5.0f;
  // A ratio above 3 between bars and spaces is taken as a bad measurement rather than a bias. The
  // module size is still returned, because the spans below hardly depend on where the inner edges
  // lie.
  widthBias = (bars > kMostBias * spaces || spaces > kMostBias * bars) ? 0.0f : spaces - bars;
  return (ModuleSizeSpan(r, 0, 2) + ModuleSizeSpan(r, 56, 58) + ModuleSizeSpan(r, 27, 31)) / kGuardModules;
}

int ModuleSizeDirectionOf(const DirectionHint& hint) {
  return hint.leftEvidence > hint.rightEvidence ? 1 : hint.leftEvidence < hint.rightEvidence ? -1 : 0;
}

}  // namespace

float QuantileMean(const std::vector<float>& sorted, float low, float high) {
  const int count = static_cast<int>(sorted.size());
  const int from = static_cast<int>(count * low);
  const int to = std::min(static_cast<int>(count * high), count - 1);
  // Without values there is no mean; 0 fails the callers' test for a positive size as -1 would.
  if (to < from) return 0;
  float sum = 0;
  for (int i = from; i <= to; ++i) sum += sorted[i];
  return sum / static_cast<float>(to - from + 1);
}

int ElementModuleCount(bool binary, int largest, float width, float moduleSize) {
  // The limit `largest` has no effect here: with a module of 4, a width of 8 or more reads as 3
  // and anything narrower as 1.
  if (binary) return width / moduleSize >= kWideRatio ? 3 : 1;
  int best = 0;
  float bestError = 0;
  for (int j = 1; j <= std::min(largest, kModuleSizeLargestCount); ++j) {
    const float error = std::fabs(width - static_cast<float>(j) * moduleSize);
    // The strict comparison settles ties on the smaller count: a width of 10 with a module of 4 is
    // 2 away from both 8 and 12 and gives 2. A limit below 1 gives 0.
    if (best == 0 || error < bestError) {
      best = j;
      bestError = error;
    }
  }
  return best;
}

float OneD_Debluring::EstimateModuleSize(const std::vector<OnedDeblurBar>& records, float lowQuantile,
                                         float highQuantile) {
  if (records.empty()) return kNoModuleSize;
  if (m_readingMode == 0 || m_readingMode == 3 || m_readingMode == 4) {
    const float fromGuards = EstimateModuleSizeFromGuards(records);
    if (fromGuards >= 0) return fromGuards;
  }
  const int projectionLength = static_cast<int>(Projection().size());
  std::vector<float> bars;
  std::vector<float> spaces;
  for (int k = 0; k < ElementCount(records); ++k) {
    const int width = records[k].Width();
    // An element wider than the whole profile cannot be real and would distort the quantiles.
    if (width > projectionLength) continue;
    (k % 2 == 0 ? bars : spaces).push_back(static_cast<float>(width));
  }
  if (bars.empty() || spaces.empty()) return kNoModuleSize;
  std::sort(bars.begin(), bars.end());
  std::sort(spaces.begin(), spaces.end());
  // The member quantiles replace the arguments only if both are negative; a single negative one is
  // used as passed.
  if (lowQuantile < 0 && highQuantile < 0) {
    lowQuantile = m_lowQuantile;
    highQuantile = m_highQuantile;
  }
  const float bar = QuantileMean(bars, lowQuantile, highQuantile);
  const float space = QuantileMean(spaces, lowQuantile, highQuantile);
  // Averaging the two kinds cancels a bias between them: bars of 3 and spaces of 5 give 4. If
  // either mean is missing, no size is reported.
  return bar > 0 && space > 0 ? (bar + space) * 0.5f : kNoModuleSize;
}

float OneD_Debluring::EstimateModuleSizeFromGuards(const std::vector<OnedDeblurBar>& records) {
  if (records.empty()) return kNoModuleSize;
  const int n = ElementCount(records);
  const BarcodeFormat format = m_targetFormat;
  if (!IsGuardedFormat(format)) return kNoModuleSize;
  // For UPC-E only the element count is tested. Even when it fits, the size is left to the
  // quantile means of the caller.
  if (format == BF_UPC_E) {
    if (n != kUpcEElements) m_targetFormat = BF_NULL;
    return kNoModuleSize;
  }
  if (!CountFitsFormat(format, n)) {
    // Clearing the format makes later calls skip the guards, and AssignModuleCounts then no longer
    // forces the EAN guard elements to one module.
    m_targetFormat = BF_NULL;
    return kNoModuleSize;
  }
  if (format == BF_CODE_39) return Code39Guards(records, n, m_widthBias);
  // The direction for Code 128 comes from the hints, whereas Code 93 below relies on m_direction
  // being set beforehand.
  if (format == BF_CODE_128) return Code128Guards(records, n, FindDirectionFromHints(), m_widthBias);
  if (format == BF_CODE_93) return Code93Guards(records, n, m_direction);
  return EanGuards(records, m_widthBias);
}

// Returns 1 when the left evidence is stronger, -1 for the right and 0 when undecided or without
// hints. For Code 128 the first hint that includes the format decides, even with equal evidence.
// Code 93 and Code 39 pass over weak hints, and accepting one also clears m_refitFlag.
int OneD_Debluring::FindDirectionFromHints() {
  if (!m_hintRecords) return 0;
  const BarcodeFormat format = m_targetFormat;
  if (format != BF_CODE_128 && format != BF_CODE_93 && format != BF_CODE_39) return 0;
  const int evidence = format == BF_CODE_128 ? -1 : kStartEvidence;
  for (const DirectionHint& hint : *m_hintRecords) {
    if ((hint.formats & format) == 0) continue;
    if (format == BF_CODE_128) return ModuleSizeDirectionOf(hint);
    if (hint.leftEvidence > evidence || hint.rightEvidence > evidence) {
      m_refitFlag = false;
      return ModuleSizeDirectionOf(hint);
    }
  }
  return 0;
}

}  // namespace quorvex::qcr
