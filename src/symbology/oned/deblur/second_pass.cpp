/*
 * Looks for EAN symbols in a projection on a second pass and leaves them as segments ordered for
 * trial. ExtractEdgeSegments computes the projection and calls FitSecondPass, which rebuilds
 * m_bars from the gradient extrema and has BuildLatticeBars turn the projection's turning points
 * into a list alternating bar and space. FindEanSegments then searches that list. The module size
 * that comes back decides whether the image is resampled and the chain run once more.
 */
#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/ean_segments.h"
#include "symbology/oned/deblur/profile_extrema.h"

namespace quorvex::qcr {

namespace {

// A pass with this few element records has nothing to search.
constexpr size_t kMinSecondPassRecords = 10;
// Module sizes outside these bounds (samples) make the pass rescale the image once.
constexpr float kFirstModuleFloor = 4.0f;
constexpr float kSearchModuleFloor = 5.0f;
constexpr double kLargestModule = 15.0;
constexpr double kUnknownModule = 0.1;
// The modules between the outer guard edges of the formats, less one.
constexpr float kEan13Span = 94.0f;
constexpr float kEan8Span = 66.0f;
constexpr float kUpcESpan = 50.0f;
// A dip this much shallower than its neighbouring dip is no space of its own.
constexpr double kShallowDipShare = 0.1;
// Spaces far lighter than the typical space are noise between two halves of one bar.
constexpr float kLightSpaceShare = 0.2f;
constexpr float kLightSpaceMargin = 20.0f;

struct TurningPoint {
  int position;
  bool maximum;
};

// Each point is a maximum when it lies above the next one; the last is compared with the one
// before it. A lone point counts as a maximum, and a point level with its next one as a minimum.
std::vector<TurningPoint> ClassifyTurningPoints(std::span<const double> p, const std::vector<int>& turns) {
  std::vector<TurningPoint> out;
  const int n = static_cast<int>(turns.size());
  for (int i = 0; i < n; ++i) {
    bool maximum = true;
    if (i + 1 < n) {
      maximum = p[turns[i]] > p[turns[i + 1]];
    } else if (i > 0) {
      maximum = p[turns[i]] > p[turns[i - 1]];
    }
    out.push_back({turns[i], maximum});
  }
  return out;
}

// Depth is measured from the higher neighbouring peak and set against the dip two places away,
// measured from the same peak. With peaks 100 and 98 around a dip of 95 and another dip at 20, the
// depth 5 is under 0.1 * 80, so the dip goes together with the lower peak, 98. Dips at either end
// of the list stay.
void RemoveShallowDips(std::span<const double> p, std::vector<TurningPoint>& t) {
  for (int i = 0; i < static_cast<int>(t.size());) {
    if (t[i].maximum) {
      ++i;
      continue;
    }
    const int n = static_cast<int>(t.size());
    const double v = p[t[i].position];
    const double left = i > 0 ? p[t[i - 1].position] : -1.0;
    const double right = i + 1 < n ? p[t[i + 1].position] : -1.0;
    const double top = std::max(left, right);
    const double depth = std::fabs(top - v);
    bool removed = false;
    for (int j : {i - 2, i + 2}) {
      if (j < 0 || j >= n) continue;
      if (depth >= kShallowDipShare * std::fabs(p[t[j].position] - top)) continue;
      if (i > 0 && i < n - 1) {
        const int lower = left > right ? i + 1 : i - 1;
        // Taking out one dip with one peak keeps maxima and minima alternating. The larger index
        // goes first so that the smaller stays valid, and i then stands on the next dip without
        // being advanced.
        t.erase(t.begin() + std::max(i, lower));
        t.erase(t.begin() + std::min(i, lower));
        removed = true;
      }
      break;
    }
    if (!removed) ++i;
  }
}

// Levels above the mean are dropped before the median is taken, so a few high ones do not pull it
// up: 20, 30, 40 and 150 have mean 60 and give 30. An empty list gives 0.
float MedianOfDarkerSpaces(const std::vector<OnedDeblurBar>& out) {
  std::vector<float> levels;
  for (size_t b = 1; b < out.size(); b += 2) levels.push_back(out[b].peakLevel);
  if (levels.empty()) return 0.0f;
  float mean = 0;
  for (float v : levels) mean += v;
  mean /= static_cast<float>(levels.size());
  std::erase_if(levels, [&](float v) { return v > mean; });
  if (levels.empty()) return 0.0f;
  std::sort(levels.begin(), levels.end());
  const size_t k = levels.size();
  return k % 2 == 1 ? levels[k / 2] : (levels[k / 2 - 1] + levels[k / 2]) / 2.0f;
}

void RemoveLightSpaces(std::vector<OnedDeblurBar>& out) {
  const float median = MedianOfDarkerSpaces(out);
  const float t = kLightSpaceShare * median;
  // The gap is 0.8 of the median, so a list whose median is about 25 or less is left alone. At 30
  // the limit is 6, and spaces below it are merged.
  if (std::fabs(median - t) <= kLightSpaceMargin) return;
  for (size_t b = 1; b < out.size();) {
    if (out[b].peakLevel >= t) {
      b += 2;
      continue;
    }
    const bool hasRight = b + 1 < out.size();
    // The space leaves with the lower of its two bars, the right one on a tie. Removing a pair
    // keeps spaces at odd indices, and b then already points to the next space.
    const size_t bar = hasRight && out[b + 1].peakLevel <= out[b - 1].peakLevel ? b + 1 : b - 1;
    out.erase(out.begin() + std::max(b, bar));
    out.erase(out.begin() + std::min(b, bar));
  }
}

}  // namespace

// Each round takes the next segment of every group, so groups 0, 0, 1, 2 come out as 0, 1, 2, 0
// and the order inside a group is kept. Groups must be zero or higher: a negative one would not be
// placed, and the loop would not end.
void InterleaveByGroup(std::vector<LatticeSegment>& segments) {
  int largest = 0;
  for (const LatticeSegment& s : segments) largest = std::max(largest, s.group);
  std::vector<LatticeSegment> ordered;
  std::vector<bool> placed(segments.size(), false);
  while (ordered.size() < segments.size()) {
    for (int g = 0; g <= largest; ++g) {
      for (size_t i = 0; i < segments.size(); ++i) {
        if (placed[i] || segments[i].group != g) continue;
        placed[i] = true;
        ordered.push_back(segments[i]);
        break;
      }
    }
  }
  segments = std::move(ordered);
}

void OneD_Debluring::ExtractEdgeSegments(std::vector<LatticeSegment>& segments) {
  m_targetFormat = BF_NULL;
  double moduleSize = 0.0;
  bool rescaled = false;
  m_resampleFactor = 1;
  m_widthBias = 0;
  const auto extract = [&] {
    ComputeProjection();
    ExtractProjectionExtrema(Projection(), m_peaks, m_valleys, m_edgeScratchA, m_edgeScratchB, true, 3);
  };
  extract();
  int r = FitSecondPass(moduleSize, segments);
  while (r == 0 && !rescaled) {
    if (moduleSize < m_minModuleSize) {
      int k = 2;
      if (moduleSize >= kUnknownModule) {
        // Rounded up to reach the floor of 5 that a successful fit leaves in m_minModuleSize, then
        // lowered by one above 3: a size of 1.8 gives 3, while 1.2 gives 5 and so 4.
        k = static_cast<int>(std::ceil(m_minModuleSize / static_cast<float>(moduleSize)));
        if (k > 3) --k;
      }
      ResampleImage(k);
      m_resampleFactor *= k;
    } else if (moduleSize > kLargestModule) {
      ResampleImage(0.5);
      m_resampleFactor = static_cast<int>(m_resampleFactor * 0.5);
    } else {
      break;
    }
    rescaled = true;
    m_widthBias = 0;
    extract();
    r = FitSecondPass(moduleSize, segments);
  }
  InterleaveByGroup(segments);
  // The ranges are saved also when no segment was found: the records were rebuilt here, and a later preparation that
  // restores saved ranges would otherwise restore the defaults of new records.
  for (OnedDeblurBar& record : m_bars) {
    record.savedStartPixel = record.startPixel;
    record.savedEndPixel = record.endPixel;
  }
}

int OneD_Debluring::FitSecondPass(double& moduleSize, std::vector<LatticeSegment>& segments) {
  std::vector<int> rising;
  std::vector<int> falling;
  FindProfileExtrema(Gradient(), rising, falling, {.minDistance = 1, .amplitude = 1.0f});
  // Falling edges ahead of the first rising one are passed over so that the pairs start with a
  // rising edge. Rising 10, 30 and falling 5, 18, 42 give the edges 10, 18, 30, 42, and from them
  // three records that share their boundaries.
  size_t skipped = 0;
  if (!rising.empty())
    while (skipped < falling.size() && falling[skipped] < rising[0]) ++skipped;
  std::vector<int> edges;
  for (size_t i = 0; i < rising.size() && skipped + i < falling.size(); ++i) {
    edges.push_back(rising[i]);
    edges.push_back(falling[skipped + i]);
  }
  m_bars.clear();
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    OnedDeblurBar record;
    record.startPos = edges[e];
    record.startPixel = edges[e];
    record.endPixel = edges[e + 1];
    m_bars.push_back(record);
  }
  MeasureElements(m_bars);
  m_minModuleSize = kFirstModuleFloor;
  m_latticeBars.clear();
  if (m_bars.size() <= kMinSecondPassRecords) return 2;
  const int span = m_bars.back().peakPosition - m_bars.front().peakPosition + 1;
  const float firstGuess = static_cast<float>(span) * (1.0f / kEan13Span);
  if (firstGuess <= 0) return 2;
  m_minModuleSize = kSearchModuleFloor;
  BuildLatticeBars(m_latticeBars, m_bars);
  segments.clear();
  m_latticeWork = m_bars;
  const int r = FindEanSegments(m_latticeBars, segments);
  if (!segments.empty()) {
    const BarcodeFormat f = segments.front().format;
    const float d = f == BF_EAN_8 ? kEan8Span : f == BF_UPC_E ? kUpcESpan : kEan13Span;
    moduleSize = span / d;
    return moduleSize > 0 ? 0 : 2;
  }
  // Only result 1 ends the pass here. A search that stopped with 2 still falls through to the
  // guess, which lets the caller rescale and search again.
  if (r == 1) return 2;
  moduleSize = firstGuess;
  return 0;
}

// Minima before the first maximum and a closing minimum are left out, so that the list starts and
// ends with a bar. The index then tells bar (even) from space (odd), which the search relies on.
void OneD_Debluring::BuildLatticeBars(std::vector<OnedDeblurBar>& out, const std::vector<OnedDeblurBar>& input) const {
  const std::span<const double> p = Projection();
  std::vector<int> turns;
  FindProfilePeaksAndValleys(p, turns, turns);
  std::vector<TurningPoint> t = ClassifyTurningPoints(p, turns);
  RemoveShallowDips(p, t);
  out.clear();
  // The cursor moves past each matched record, so one input record lends its pixel range to at
  // most one element. A turning point outside the remaining records keeps the default range.
  size_t cursor = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i].maximum && (out.empty() || i + 1 == t.size())) continue;
    OnedDeblurBar record;
    record.peakPosition = t[i].position;
    record.peakLevel = static_cast<float>(p[t[i].position]);
    record.profile = m_gradient ? m_gradient->data() : nullptr;
    record.elementIndex = static_cast<int>(out.size());
    for (size_t k = cursor; k < input.size(); ++k) {
      if (input[k].startPixel <= t[i].position && t[i].position <= input[k].endPixel) {
        record.startPixel = input[k].startPixel;
        record.endPixel = input[k].endPixel;
        cursor = k + 1;
        break;
      }
    }
    out.push_back(record);
  }
  RemoveLightSpaces(out);
  // The indices given above have gaps once light spaces are merged.
  for (size_t i = 0; i < out.size(); ++i) out[i].elementIndex = static_cast<int>(i);
}

}  // namespace quorvex::qcr
