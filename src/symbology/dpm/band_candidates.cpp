/*
 * Judges the positions and lines from which grid bands are built, using a grey profile, the
 * contrast of image lines or the spacing between neighbours. The functions share no state and can
 * be called on their own, except that ExtendBandBoundsByProfile acts on a pair decision of the
 * kind ClassifyCandidateByExtrema fills in. Tests on the image go through MeasureLineContrast,
 * whose deviation and contrast for a line are compared with those of other lines, under fixed
 * minimum values.
 */
#include "symbology/dpm/band_candidates.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr double kMinPairTolerance = 5;
constexpr double kPairToleranceShare = 0.16;
constexpr double kMinBoundShift = 2;
constexpr double kBoundRoomShare = 0.8;
constexpr float kMinBoundDeviation = 25;
constexpr float kMinBoundContrast = 30;
constexpr float kBoundShare = 0.6f;
constexpr int kMinRunLength = 4;
constexpr double kRunShare = 0.4;
constexpr double kRegularGap = 2;
constexpr double kRegularGapRatio = 1.28;
constexpr float kStrongerLines = 20;
constexpr float kBandCandidatesMaxPitchRatio = 1.8f;
constexpr float kMaxPitchDifference = 20;
constexpr size_t kPitchDifferences = 6;

bool RegularGap(double d, double g) {
  const double low = std::min(d, g);
  return std::abs(d - g) <= kRegularGap || (low > 0 && std::max(d, g) / low < kRegularGapRatio);
}

}  // namespace

bool ClassifyCandidateByExtrema(const std::vector<double>& profile, const std::vector<int>& extrema,
                                const std::vector<int>& candidates, int k, float scale, ExtremaPairDecision& decision) {
  if (k < 0 || k >= static_cast<int>(candidates.size())) return false;
  // A scale of 50 gives a tolerance of 8; at 30 the share is only 4.8, so the floor of 5 holds.
  const double h = std::max(kMinPairTolerance, kPairToleranceShare * scale);
  const int t = candidates[k];
  int lo = -1;
  int hi = -1;
  // The extrema must be in ascending order, because the scan stops at the first one beyond t. An
  // extremum exactly at t becomes neither lo nor hi.
  for (int i = 0; i < static_cast<int>(extrema.size()); ++i) {
    if (extrema[i] < t) lo = i;
    if (extrema[i] > t) {
      hi = i;
      break;
    }
  }
  if (lo < 0 || hi < 0) return false;
  const auto v = [&](int i) { return profile[extrema[i]]; };
  const ExtremaPairDecision single{.kind = 0, .firstPosition = t, .firstIndex = k};
  int first = k;
  if (std::abs(v(hi) - v(lo)) < h) {
    decision = single;
    return true;
  }
  // The lower neighbour may be the valley of a pair, but only if the extremum beyond it is higher
  // by at least h. With h = 8 and values 70, 40 and 60 at lo - 1, lo and hi, 48 does not exceed
  // 70, so candidate k closes a pair opened by k - 1. When the lower side is hi, candidate k opens
  // the pair and k + 1 closes it.
  if (v(hi) > v(lo)) {
    if (lo == 0) return false;
    if (v(lo) + h > v(lo - 1)) {
      decision = single;
      return true;
    }
    first = k - 1;
  } else {
    if (hi + 1 >= static_cast<int>(extrema.size())) return false;
    if (v(hi) + h > v(hi + 1)) {
      decision = single;
      return true;
    }
  }
  // The partner of a pair must be a candidate of the list.
  if (first < 0 || first + 1 >= static_cast<int>(candidates.size())) return false;
  decision = {.kind = 1,
              .firstPosition = candidates[first],
              .secondPosition = candidates[first + 1],
              .firstIndex = first,
              .secondIndex = first + 1};
  decision.secondNotBrighter = profile[decision.secondPosition] <= profile[decision.firstPosition] ? 1 : 0;
  return true;
}

void ExtendBandBoundsByProfile(const QVMatrix& grey, ExtremaPairDecision& decision, int first, int last, int direction,
                               const std::array<int, 4>& box, int maxLength) {
  if (decision.kind != 1) return;
  const int width = decision.secondPosition - decision.firstPosition;
  // A width of 6 in a module of 16 gives min(6, 8) = 6 pixels of reach. A width of 10 in a module
  // of 12 leaves only 1.6, so the minimum of 2 applies.
  const auto reach = static_cast<int>(
      std::max(kMinBoundShift, std::min(static_cast<double>(width), kBoundRoomShare * (maxLength - width))));
  const int base = direction != 0 ? box[2] : box[0];
  const auto measure = [&](int p) { return MeasureLineContrast(grey, p + base, first, last, direction == 1); };
  const LineContrast a = measure(decision.firstPosition);
  const LineContrast b = measure(decision.secondPosition);
  // Both limits come from the two lines before either is moved, so shifting the first bound does
  // not change the test for the second.
  const float deviationLimit = std::max(kMinBoundDeviation, kBoundShare * (a.deviation + b.deviation) / 2);
  const float contrastLimit = std::max(kMinBoundContrast, kBoundShare * (a.contrast + b.contrast) / 2);
  // The line that fails the test is itself the new bound, so a bound moves by at least one pixel
  // even when its direct neighbour is already flat.
  const auto shift = [&](int bound, int sign) {
    for (int i = 1; i <= reach; ++i) {
      const LineContrast c = measure(bound + sign * i);
      if (c.deviation < deviationLimit || c.contrast < contrastLimit) return i;
    }
    return reach;
  };
  decision.firstPosition -= shift(decision.firstPosition, -1);
  decision.secondPosition += shift(decision.secondPosition, 1);
}

std::vector<std::vector<int>> SplitIntoRegularRuns(const std::vector<int>& positions, int lowest, int highest) {
  // The share counts the whole input, including positions outside the range: with 20 positions a
  // run needs 8, with 10 or fewer it needs 4.
  const auto minimum =
      static_cast<size_t>(std::max(kMinRunLength, MathUtils::round(kRunShare * static_cast<double>(positions.size()))));
  std::vector<std::vector<int>> runs;
  std::vector<int> run;
  double gap = 0;
  const auto close = [&] {
    if (run.size() >= minimum) runs.push_back(run);
  };
  for (int p : positions) {
    if (p < lowest || p > highest) continue;
    // A gap is compared with the mean gap of the run so far, which tolerates slow drift. For 0,
    // 10, 20, 35 the gap of 15 breaks the mean of 10, so the run closes at 20. The next run starts
    // again from 20, because that position can belong to both spacings.
    if (run.size() >= 2 && !RegularGap(p - run.back(), gap)) {
      close();
      run = {run.back()};
    }
    run.push_back(p);
    if (run.size() >= 2) gap = static_cast<double>(run.back() - run.front()) / static_cast<double>(run.size() - 1);
  }
  close();
  return runs;
}

std::vector<int> SelectMidLinesByContrast(const QVMatrix& grey, const std::vector<int>& positions, int offset,
                                          int first, int last, int direction) {
  std::vector<int> midlines;
  for (size_t i = 1; i < positions.size(); ++i) midlines.push_back((positions[i - 1] + positions[i]) / 2);
  const auto measure = [&](const std::vector<int>& at, std::vector<float>& deviation, std::vector<float>& pv) {
    for (int p : at) {
      const LineContrast c = MeasureLineContrast(grey, p + offset, first, last, direction == 1);
      deviation.push_back(c.deviation);
      pv.push_back(c.contrast);
    }
  };
  std::vector<float> lineDeviation;
  std::vector<float> linePv;
  std::vector<float> midDeviation;
  std::vector<float> midPv;
  measure(positions, lineDeviation, linePv);
  measure(midlines, midDeviation, midPv);
  // Both conditions must hold. With fewer than two positions there are no midlines, so the result
  // is empty whichever branch is taken.
  const bool linesCarry = TruncatedMean(lineDeviation) > TruncatedMean(midDeviation) &&
                          TruncatedMean(linePv) - TruncatedMean(midPv) > kStrongerLines;
  return linesCarry ? midlines : std::vector<int>{};
}

void CalcMeanLinePitch(const std::vector<DpmGridBand>& bands, int start, std::array<float, 2>& pitch) {
  const int n = static_cast<int>(bands.size());
  if (n < 2) return;
  const int axis = (bands[0].first.GetLineDirectionStatus() + 1) % 2;
  const auto along = [axis](QVPoint p) { return static_cast<float>(axis == 0 ? p.x : p.y); };
  std::vector<float> starts;
  std::vector<float> ends;
  const auto mean = [](const std::vector<float>& values) {
    float sum = 0;
    for (float v : values) sum += v;
    return sum / static_cast<float>(values.size());
  };
  // Six differences at the start points are enough.
  for (int pair = 0; pair + 1 < n && starts.size() < kPitchDifferences; ++pair) {
    // Pairs are taken from the chosen end towards the other, so the mean reflects the spacing
    // nearest to where the caller continues.
    const DpmGridBand& earlier = start == -1 ? bands[pair] : bands[n - 2 - pair];
    const DpmGridBand& later = start == -1 ? bands[pair + 1] : bands[n - 1 - pair];
    for (int line = 0; line < 2; ++line) {
      const QV_LineSegmentEnhanced& a = line == 0 ? earlier.first : earlier.second;
      const QV_LineSegmentEnhanced& b = line == 0 ? later.first : later.second;
      const float d0 = along(b.Start()) - along(a.Start());
      const float d1 = along(b.End()) - along(a.End());
      // The first pair is accepted untested, which gives the later pairs a mean to be compared
      // with and keeps that mean from dividing by zero.
      if (pair > 0) {
        const float m0 = mean(starts);
        const float m1 = mean(ends);
        if (d0 / m0 > kBandCandidatesMaxPitchRatio || d1 / m1 > kBandCandidatesMaxPitchRatio ||
            std::abs(d0 - m0) > kMaxPitchDifference || std::abs(d1 - m1) > kMaxPitchDifference) {
          // This leaves only the current pair; the next one is still tried. With a mean of 10 a
          // difference of 19 is dropped by the ratio, with a mean of 30 a difference of 51 by the
          // 20 pixel limit.
          break;
        }
      }
      starts.push_back(d0);
      ends.push_back(d1);
    }
  }
  if (starts.empty()) return;
  pitch = {mean(starts), mean(ends)};
}

}  // namespace quorvex::qcr::dpm
