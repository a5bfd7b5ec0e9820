/*
 * Gives each bar and space a module count and a position on the profile, and corrects widths for
 * bars and spaces that print or blur to different sizes. Records alternate from a bar at index 0,
 * and the last one only closes the list. AssignModuleCounts applies m_widthBias to the widths, and
 * EstimateWidthBias derives that bias from the counts assigned, so the two can refine each other
 * over repeated passes. WidenNarrowElements uses the same bias to move pixel edges.
 */
#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/module_counts.h"

namespace quorvex::qcr {

namespace {

// Marks the end of the last element for the width stages: wide enough never to pass for a module.
constexpr int kClosingCount = 5;
// A window this much of a module longer or shorter than the element moves its edges by half a module.
constexpr double kHalfModuleShift = 0.4;
constexpr int kLargestNarrowWidthCount = 4;

// EAN-13 has 3 + 24 + 5 + 24 + 3 = 59 elements, so the guards are 0 to 2, 27 to 31 and 56 to 58.
bool IsEanGuardElement(int i) { return i <= 2 || (i >= 27 && i <= 31) || i >= 56; }

// The most frequent narrow width with its neighbours, when it clearly dominates; -1 otherwise.
float DominantWidth(const std::vector<int>& widths, int largest, float moduleSize) {
  if (widths.empty() || largest <= 0) return -1.0f;
  std::vector<int> histogram(largest + 2, 0);
  for (int w : widths) ++histogram[std::clamp(w, 0, largest)];
  int v = -1;
  int u = -1;
  for (int w = 0; w <= largest; ++w) {
    if (histogram[w] > (v < 0 ? 0 : histogram[v])) {
      // The leader just replaced is the most frequent width below v. If it is not a direct
      // neighbour of v and holds over 30% of the widths, there are two peaks and no dominant
      // width.
      u = v;
      v = w;
    }
  }
  if (v <= 0) return -1.0f;
  const int above = v < largest ? histogram[v + 1] : 0;
  const int sum = histogram[v - 1] + histogram[v] + above;
  const double size = static_cast<double>(widths.size());
  if (sum < 0.5 * size || (u >= 0 && u != v - 1 && histogram[u] > 0.3 * size)) return -1.0f;
  // With width 3 seen once, 4 six times and 5 three times, the mean is (3 + 24 + 15) / 10 = 4.2,
  // then capped at the module size.
  const float mean = static_cast<float>((v - 1) * histogram[v - 1] + v * histogram[v] + (v + 1) * above) / sum;
  return std::min(mean, moduleSize);
}

bool IsNarrow(int width, float m) {
  float d[kLargestNarrowWidthCount + 1];
  for (int k = 1; k <= kLargestNarrowWidthCount; ++k) d[k] = std::fabs(static_cast<float>(width) - k * m);
  // The width must lie within 0.3 modules of one module: with m = 4 the widths 3, 4 and 5 pass.
  return d[1] <= d[2] && d[1] <= d[3] && d[1] <= d[4] && d[1] < 0.3f * m;
}

float MiddleMean(const std::vector<float>& sorted) {
  const int size = static_cast<int>(sorted.size());
  const int from = static_cast<int>(0.2 * size);
  const int to = std::min(static_cast<int>(0.6 * size), size - 1);
  if (to < from) return 0;
  float sum = 0;
  for (int i = from; i <= to; ++i) sum += sorted[i];
  return sum / static_cast<float>(to - from + 1);
}

}  // namespace

void OneD_Debluring::AssignModuleCounts(bool binary) {
  if (m_bars.empty()) return;
  const int records = static_cast<int>(m_bars.size());
  const bool ean = m_targetFormat == (BF_EAN_13 | BF_UPC_A);
  for (int i = 0; i + 1 < records; ++i) {
    OnedDeblurBar& e = m_bars[i];
    if (e.fixed || (e.countPreset && e.assignedCount != 0)) continue;
    const bool bar = i % 2 == 0;
    const double m = e.localModuleSize;
    // The bias is the space width less the bar width of single modules, so half of it is added to
    // bars and taken from spaces. Single bars of 3 and spaces of 5 give a bias of 2, and both
    // become 4.
    const float biased = static_cast<float>(e.Width()) + (bar ? 0.5f : -0.5f) * m_widthBias;
    e.assignedCount = ean && IsEanGuardElement(i) ? 1
                                                  : ElementModuleCount(binary, bar ? m_maxBarCount : m_maxSpaceCount,
                                                                       biased, static_cast<float>(m));
    if (e.forceSingle) {
      e.assignedCount = 1;
      e.fixed = true;
    }
    double lo = e.startPixel - 0.5 * m;
    double hi = e.startPixel + 0.5 * m;
    if (i > 0) lo = std::max(lo, m_bars[i - 1].centre);
    const OnedDeblurBar& next = m_bars[i + 1];
    // The window must end by the middle of the next element, taken from its pixel edges because
    // its centre is not yet updated in this pass. The lower bound of lo + 1 keeps the search range
    // from becoming empty.
    hi = std::max(std::min(hi, (next.startPixel + next.endPixel) / 2 - e.assignedCount * m), lo + 1);
    e.centre = LocateModuleWindow(e.assignedCount, bar, lo, hi, m);
    // Without a usable centre, startPos, endPos and spanLevel keep their earlier values.
    if (e.centre <= 0) continue;
    const double r = e.assignedCount * m - biased;
    double effective = e.assignedCount;
    // With m = 4, count 2 and a corrected width of 6, the window of 8 is 2 too long, more than
    // 1.6; the effective count drops to 1.5 and the span to 6 pixels.
    if (std::fabs(r) > kHalfModuleShift * m) effective += r > 0 ? -0.5 : 0.5;
    e.startPos = e.centre - effective * m / 2;
    e.endPos = e.centre + effective * m / 2;
    e.spanLevel = MeanProfileLevel(MathUtils::trunc(e.startPos), MathUtils::trunc(e.endPos));
  }
  m_bars.back().assignedCount = kClosingCount;
}

float OneD_Debluring::MeanProfileLevel(int a, int b) const {
  const std::span<const double> p = Projection();
  const int n = static_cast<int>(p.size());
  if (a < 0 || b < 0 || a >= n || b >= n || a > b) return 0.0f;
  double sum = 0;
  for (int j = a; j <= b; ++j) sum += p[j];
  return static_cast<float>(sum / (b - a + 1));
}

float OneD_Debluring::EstimateNarrowWidth(const std::vector<OnedDeblurBar>& records, float moduleSize) const {
  std::vector<int> widths[2];
  int largest[2] = {0, 0};
  for (int k = 0; k + 1 < static_cast<int>(records.size()); ++k) {
    const int w = records[k].Width();
    if (!IsNarrow(w, moduleSize)) continue;
    widths[k % 2].push_back(w);
    largest[k % 2] = std::max(largest[k % 2], w);
  }
  const float bars = DominantWidth(widths[0], largest[0], moduleSize);
  const float spaces = DominantWidth(widths[1], largest[1], moduleSize);
  if (bars <= 0 || spaces <= 0) return -1.0f;
  const float mean = (bars + spaces) / 2;
  return mean > moduleSize ? -1.0f : mean;
}

void OneD_Debluring::EstimateWidthBias(const std::vector<OnedDeblurBar>& records) {
  const int n = static_cast<int>(records.size());
  std::vector<float> single[2];
  for (int k = 0; k < n; ++k) {
    if (records[k].assignedCount == 1) single[k % 2].push_back(static_cast<float>(records[k].Width()));
  }
  // A kind with too few single-module elements falls back on its narrowest ones, whatever their
  // counts. For 60 records at least 6 are needed.
  const size_t fewest = std::max(3, static_cast<int>(n * 0.1));
  for (int kind = 0; kind < 2; ++kind) {
    std::sort(single[kind].begin(), single[kind].end());
    if (single[kind].size() >= fewest) continue;
    std::vector<float> all;
    for (int k = kind; k + 1 < n; k += 2) all.push_back(static_cast<float>(records[k].Width()));
    std::sort(all.begin(), all.end());
    all.resize(std::min(all.size(), fewest));
    single[kind] = all;
  }
  m_widthBias = MiddleMean(single[1]) - MiddleMean(single[0]);
}

void OneD_Debluring::WidenNarrowElements(std::vector<OnedDeblurBar>& records) const {
  const int elements = static_cast<int>(records.size()) - 1;
  const double h = m_widthBias / 2.0;
  const auto effective = [&](int j) { return records[j].Width() + (j % 2 == 0 ? h : -h); };
  for (int i = 1; i + 1 < elements; ++i) {
    const double m = records[i].localModuleSize;
    const double own = effective(i);
    // Only elements of at most 0.6 modules are widened, at the expense of both neighbours in
    // proportion to their widths. With m = 10, an element of 4 between 10 and 20 lacks 6 and asks
    // for 2 and 4. A neighbour that would fall below half a module gives nothing, and its share is
    // not passed to the other side.
    if (m * 0.6 < own) continue;
    const double left = effective(i - 1);
    const double right = effective(i + 1);
    if (left < 1 || right < 1) continue;
    const double deficit = m - own;
    const double leftShare = deficit * left / (left + right);
    const double rightShare = deficit * right / (left + right);
    if (left - leftShare >= 0.5 * m) records[i - 1].endPixel -= MathUtils::round(leftShare);
    if (right - rightShare >= 0.5 * m) records[i + 1].startPixel += MathUtils::round(rightShare);
    // Taking over the neighbours' edges must come after both have moved, or the element would keep
    // its old width. The next element then works with the moved edges.
    records[i].startPixel = records[i - 1].endPixel;
    records[i].endPixel = records[i + 1].startPixel;
  }
}

}  // namespace quorvex::qcr
