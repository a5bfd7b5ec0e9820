/*
 * Measures how much neighbouring rows differ within each column band, smooths the result and picks
 * its peaks as row changes. The functions keep no state but share conventions: a profile index
 * counts from `top`, a peak is that index plus one, and smoothing and peak search need the same
 * `step`, because the search skips the ends that smoothing leaves at 0. The pitch has to be known
 * before close peaks can be merged. Both extremum searches walk with NextMove but treat the ends
 * of the profile differently.
 */
#include "symbology/pdf417/row_transitions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvex::qcr {
namespace {

// How a walk over a profile moves its two anchors a < b towards the next index c.
enum class AnchorMove { ExtendRun, SkipFlat, Extremum };

// With a `minStep` of 5, 10 at a and 40 at b, a 50 at c extends the run, a 38 is skipped and a 20
// completes an extremum. A skip leaves b in place, so a slow fall adds up until it counts.
AnchorMove NextMove(std::span<const float> profile, int a, int b, int c, float minStep) {
  const float rise = profile[b] - profile[a];
  const float fall = profile[b] - profile[c];
  if (std::abs(rise) < minStep || rise * fall < 0) return AnchorMove::ExtendRun;
  if (std::abs(fall) < minStep) return AnchorMove::SkipFlat;
  return AnchorMove::Extremum;
}

// The first index of the largest (or smallest) value over [from, to), `fallback` when none beats `start`.
int FirstExtremeIndex(std::span<const float> profile, int from, int to, bool largest, int fallback) {
  // The starting values enclose mean differences of 8-bit pixels, 0 to 255. The strict comparison
  // makes the first of several equal values win.
  float best = largest ? 0.0f : 256.0f;
  int index = fallback;
  for (int i = from; i < to; ++i) {
    if (largest ? profile[i] > best : profile[i] < best) {
      best = profile[i];
      index = i;
    }
  }
  return index;
}

int PlateauCentre(std::span<const float> profile, int start, int limit) {
  constexpr float kFlat = 1e-6f;
  int end = start;
  while (end < limit - 1 && std::abs(profile[end] - profile[end + 1]) < kFlat) ++end;
  // Rounds down: a plateau from 4 to 7 gives 5. `limit` itself is excluded.
  return (start + end) / 2;
}

}  // namespace

std::vector<Profile> ComputeRowGradientProfiles(const QVMatrix& image, int top, int bottom,
                                                std::span<const int> boundaries) {
  std::vector<Profile> profiles;
  for (size_t c = 0; c + 1 < boundaries.size(); ++c) {
    const int x0 = std::max(boundaries[c], 0);
    const int x1 = std::min(boundaries[c + 1], image.GetCols());
    Profile& profile = profiles.emplace_back(std::max(bottom - top, 0), 0.0f);
    // The zero profile stays in the list, so that profile indices keep matching column indices.
    if (x1 <= x0) continue;
    for (int y = top; y < bottom && y + 1 < image.GetRows(); ++y) {
      const std::uint8_t* row = image.ptr(y);
      const std::uint8_t* next = image.ptr(y + 1);
      int sum = 0;
      for (int x = x0; x < x1; ++x) sum += std::abs(next[x] - row[x]);
      // Divides by the unclipped width, so a band cut off by the image border gives lower values.
      profile[y - top] = static_cast<float>(sum) / static_cast<float>(boundaries[c + 1] - boundaries[c]);
    }
  }
  return profiles;
}

std::vector<Profile> SmoothProfiles(const std::vector<Profile>& profiles, int step) {
  std::vector<Profile> smoothed;
  const float weight = static_cast<float>(2 * step + 2);
  for (const Profile& profile : profiles) {
    const int length = static_cast<int>(profile.size());
    Profile& out = smoothed.emplace_back(profile.size(), 0.0f);
    for (int i = step; i < length - step; ++i) {
      // The loop below adds the centre again: a `step` of 1 weighs the entries 1, 2, 1 and divides
      // by 4.
      float sum = profile[i];
      for (int k = i - step; k <= i + step; ++k) sum += profile[k];
      out[i] = sum / weight;
    }
  }
  return smoothed;
}

std::vector<int> FindProfilePeaks(std::span<const float> profile, float threshold, int step) {
  const int length = static_cast<int>(profile.size());
  const float minStep = threshold / 3;
  std::vector<int> peaks;
  int a = step;
  int b = step + 1;
  int i = step + 1;
  int c = i;
  if (b >= length) return peaks;
  while (i < length - step - 2) {
    c = i + 1;
    const AnchorMove move = NextMove(profile, a, b, c, minStep);
    if (move == AnchorMove::ExtendRun) {
      b = c;
    } else if (move == AnchorMove::Extremum) {
      // With a `step` of 0 and a `minStep` of 10, the values 0, 2, 30, 30, 4, 0 reach this at c =
      // 4 and give peak 3, from index 2. Minima only move the anchors.
      if (profile[b] - profile[a] > 0) peaks.push_back(FirstExtremeIndex(profile, a, c, true, b) + 1);
      a = b;
      b = c;
    }
    i = c;
  }
  // A rise still open when the walk ends has no fall to confirm it, so the higher of b and c is
  // taken.
  if (c < length && (profile[c] > profile[a] + minStep || profile[b] > profile[a] + minStep)) {
    peaks.push_back((profile[c] > profile[b] ? c : b) + 1);
  }
  return peaks;
}

void DropFlatPeaks(const QVMatrix& image, std::span<const int> boundaries, int column, int top,
                   std::vector<int>& peaks) {
  // The middle of the band: a tenth of it on each side may hold the neighbours' edges.
  constexpr float kMarginShare = 0.1f;
  constexpr int kMinChange = 2;
  const int width = boundaries[column + 1] - boundaries[column];
  // A width of 25 gives a margin of 3. At a width of 2 no pixels remain between the margins, and
  // every peak is dropped.
  const int margin = static_cast<int>(width * kMarginShare + 1);
  const int x0 = std::max(boundaries[column] + margin, 0);
  const int x1 = std::min(boundaries[column + 1] - margin, image.GetCols());
  // Goes backwards so that erasing does not shift the peaks still to be checked.
  for (size_t k = peaks.size(); k-- > 0;) {
    const int below = peaks[k] + top + 1;
    const int above = peaks[k] + top - 1;
    int change = 0;
    if (above >= 0 && below < image.GetRows()) {
      for (int x = x0; x < x1; ++x) change += std::abs(image.at(x, below) - image.at(x, above));
    }
    // The change is a sum over the band, not a mean. Peaks without a row on both sides keep 0 and
    // go too.
    if (change < kMinChange) peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

bool EstimateRowPitch(const PeakLists& peaks, int& pitch) {
  constexpr size_t kManyGaps = 20;
  constexpr size_t kFewGaps = 10;
  constexpr int kEvenGapSpread = 1;
  std::vector<int> gaps;
  for (const std::vector<int>& band : peaks) {
    for (size_t k = 1; k < band.size(); ++k) gaps.push_back(band[k] - band[k - 1]);
  }
  const size_t count = gaps.size();
  const bool even = count >= kFewGaps && gaps.back() - gaps.front() <= kEvenGapSpread;
  if (count < kManyGaps && !even) return false;
  std::ranges::sort(gaps);
  const int median = gaps[count / 2];
  const auto aboveHalf = std::ranges::find_if(gaps, [&](int gap) { return gap > median / 2; });
  if (aboveHalf == gaps.end()) {
    pitch = median;
    return true;
  }
  const size_t first = static_cast<size_t>(aboveHalf - gaps.begin());
  // The median of the gaps from `first` on, which leaves out those of at most half the overall
  // median.
  pitch = gaps[(count + first) / 2];
  // Many split peaks: the pitch is the median of the gaps above it.
  if (5 * first > count && pitch == median) {
    const auto above = std::find_if(aboveHalf + 1, gaps.end(), [&](int gap) { return gap > pitch; });
    const size_t next = above == gaps.end() ? first : static_cast<size_t>(above - gaps.begin());
    // For sorted gaps of five 3s, nine 10s and six 11s, the median and first pitch are 10, `next`
    // is 14 and the pitch becomes gaps[17], 11.
    pitch = gaps[(count + next) / 2];
  }
  return true;
}

void MergeClosePeaks(PeakLists& peaks, int pitch) {
  const int close = pitch / 2;
  for (std::vector<int>& band : peaks) {
    for (size_t k = 0; k + 1 < band.size();) {
      if (band[k + 1] - band[k] >= close) {
        ++k;
        continue;
      }
      // k stays, so the merged peak meets the next one: at pitch 10, the peaks 20, 23, 27 become
      // 21, 27.
      band[k] = (band[k] + band[k + 1]) / 2;
      band.erase(band.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
  }
}

std::vector<int> FindProfileExtrema(std::span<const float> profile, float threshold) {
  const int length = static_cast<int>(profile.size());
  const float minStep = threshold * 0.33333334f;
  std::vector<int> extrema;
  int a = 0;
  int b = 1;
  for (int i = 1; i < length - 1;) {
    const int c = i + 1;
    const AnchorMove move = NextMove(profile, a, b, c, minStep);
    if (move == AnchorMove::ExtendRun) {
      b = c;
    } else if (move == AnchorMove::Extremum) {
      const bool isMaximum = profile[b] - profile[a] > 0;
      const int m = FirstExtremeIndex(profile, a, c, isMaximum, b);
      if (!isMaximum && extrema.empty()) extrema.push_back(m == 1 ? 0 : 1);
      extrema.push_back(PlateauCentre(profile, m, c));
      // The new run starts with the opposite sign, which makes maxima and minima alternate.
      a = b;
      b = c;
    }
    i = c;
  }
  if (extrema.size() % 2) extrema.pop_back();
  return extrema;
}

void SmoothProfileTriangular(std::span<const float> input, std::span<float> output, int radius) {
  const int n = static_cast<int>(input.size());
  if (radius < 1 || n < 3) {
    std::ranges::copy(input, output.begin());
    return;
  }
  // Keeps a single reflection at either end within the input.
  radius = std::min(radius, (n - 1) / 2);
  std::vector<float> kernel(2 * radius + 1);
  for (int t = 0; t <= 2 * radius; ++t) {
    // The outer weights are one half, not 0: radius 2 gives 0.5, 0.75, 1, 0.75, 0.5.
    kernel[t] = 1.0f - static_cast<float>(std::abs(t - radius)) / static_cast<float>(2 * radius);
  }
  for (int i = 0; i < n; ++i) {
    float sum = 0;
    for (int t = 0; t <= 2 * radius; ++t) {
      int j = i - radius + t;
      if (j < 0) j = -j;
      if (j >= n) j = 2 * (n - 1) - j;
      // Truncating at each step makes the order of additions matter: a constant 10 at radius 2
      // runs 5, 12, 22, 29, 34, not 35. `output` must not overlap `input`, whose earlier entries
      // are read again.
      sum = std::trunc(sum + kernel[t] * input[j]);
    }
    output[i] = sum;
  }
}

}  // namespace quorvex::qcr
