/*
 * Decides which two neighbouring sides of a symbol quad carry the solid finder. Side lists that
 * already settle the question are completed and returned; otherwise a grey profile is read just
 * inside each edge, and its mean, peaks and gaps feed the choice. A clearly darker adjacent pair
 * wins outright, else the two highest scores are taken, with a single given side fixed in advance.
 * The last steps turn an opposite pair into an adjacent one.
 */
#include "symbology/dpm/solid_sides.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "bounds/refiner/dpm_statistics.h"
#include "platform/core/math_utils.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr float kPeakStepShare = 1.3f;
constexpr float kSmallGapShare = 0.025f;
constexpr int kMinSmallGap = 5;
constexpr int kFewPeaks = 3;
constexpr float kDarkSideShare = 0.6f;
constexpr float kSolidScore = 1000;
constexpr float kGreyWeight = 5;
constexpr float kClearlyDarkerShare = 0.65f;
constexpr float kPairTolerance = 15;

bool Opposite(int a, int b) { return std::abs(a - b) == 2; }
bool Adjacent(int a, int b) { return std::abs(a - b) == 1 || std::abs(a - b) == 3; }

std::vector<int> Complement(const std::vector<int>& sides) {
  std::vector<int> rest;
  for (int k = 0; k < 4; ++k) {
    if (std::ranges::find(sides, k) == sides.end()) rest.push_back(k);
  }
  return rest;
}

// Completes given lists; nothing when they must be chosen afresh.
std::optional<QuadSideLists> CompleteGiven(QuadSideLists given) {
  std::vector<int>& a = given.solid;
  std::vector<int>& b = given.other;
  if (a.empty() && b.empty()) return std::nullopt;
  if (a.size() == 2 && Adjacent(a[0], a[1])) return QuadSideLists{a, Complement(a)};
  if (b.size() == 2 && Adjacent(b[0], b[1])) return QuadSideLists{Complement(b), b};
  // One side of each kind is enough when they touch: solid 0 with other 1 gives solid 0, 3 and
  // other 1, 2, while solid 1 with other 0 gives solid 1, 2 and other 0, 3.
  if (a.size() == 1 && b.size() == 1 && !Opposite(a[0], b[0])) {
    if (b[0] == (a[0] + 1) % 4) {
      a.push_back((a[0] + 3) % 4);
      b.push_back((b[0] + 1) % 4);
    } else {
      a.push_back((a[0] + 1) % 4);
      b.push_back((b[0] + 3) % 4);
    }
    return given;
  }
  return std::nullopt;
}

struct EdgeProfile {
  std::vector<double> values;
  float mean = -1;
  std::vector<int> peaks;
  std::vector<int> gaps;
  float score = 0;
};

// Half a module to the right of a clockwise edge lies inside the symbol, so the line runs through
// the outer modules. Pixels outside the image or on its last column or row are left out; with none
// left the mean stays -1.
EdgeProfile ProfileInside(const QV_LineSegmentEnhanced& edge, const QVMatrix& grey, float moduleSize, float level) {
  EdgeProfile profile;
  const QV_LineSegmentEnhanced inside = edge.Translated(Direction::Right, static_cast<int>(moduleSize * 0.5f));
  for (QVPoint p : inside.Pixelate()) {
    if (p.x >= 0 && p.x < grey.GetCols() - 1 && p.y >= 0 && p.y < grey.GetRows() - 1)
      profile.values.push_back(grey.at(p));
  }
  if (!profile.values.empty()) {
    profile.mean = static_cast<float>(std::accumulate(profile.values.begin(), profile.values.end(), 0.0) /
                                      static_cast<double>(profile.values.size()));
  }
  const int n = static_cast<int>(profile.values.size());
  const int window = n < 50 ? 2 : n < 100 ? 3 : std::max(3, static_cast<int>(n * 0.02));
  ProfileExtrema extrema;
  FindProfileExtrema(profile.values, extrema,
                     {.minSpacing = window, .start = 0, .floor = -1, .minStep = kPeakStepShare * level});
  profile.peaks = extrema.peaks;
  for (size_t k = 1; k < profile.peaks.size(); ++k) profile.gaps.push_back(profile.peaks[k] - profile.peaks[k - 1]);
  return profile;
}

}  // namespace

QuadSideLists ChooseSolidSides(const std::array<QV_LineSegmentEnhanced, 4>& edges, const QVMatrix& grey,
                               float moduleSize, float level, QuadSideLists given) {
  if (std::optional<QuadSideLists> completed = CompleteGiven(given)) return *completed;
  // Two given sides that are not adjacent (opposite, or one side twice) say nothing: choose afresh.
  if (given.solid.size() == 2 || given.other.size() == 2) given = {};
  std::array<EdgeProfile, 4> profiles;
  float overall = 0;
  for (int k = 0; k < 4; ++k) {
    profiles[k] = ProfileInside(edges[k], grey, moduleSize, level);
    overall += profiles[k].mean * 0.25f;
  }
  int totalPeaks = 0;
  for (EdgeProfile& p : profiles) {
    const int n = static_cast<int>(p.values.size());
    const int count = static_cast<int>(p.peaks.size());
    totalPeaks += count;
    // Closely packed peaks count for less: 12 peaks with 4 small gaps give 12 - 2 = 10 extrema. A
    // profile of 400 values raises the limit for a small gap from 5 to 10.
    const int smallGap = std::max(kMinSmallGap, MathUtils::round(n * kSmallGapShare));
    const int small = static_cast<int>(std::ranges::count_if(p.gaps, [&](int g) { return g <= smallGap; }));
    const int extrema = count - static_cast<int>(small * 0.5);
    // Shares of a mean grey of 0 (and, below, of a bright pair of 0) would divide by zero; they count as 0.
    const float darkness = overall != 0 ? p.mean / overall : 0;
    p.score = extrema < kFewPeaks && darkness < kDarkSideShare ? kSolidScore
                                                               : static_cast<float>(extrema) - kGreyWeight * darkness;
  }
  std::array<int, 4> byMean{0, 1, 2, 3};
  std::ranges::stable_sort(byMean, std::greater(), [&](int k) { return profiles[k].mean; });
  const auto mean = [&](int rank) { return profiles[byMean[rank]].mean; };
  const float brightPair = (mean(0) + mean(1)) / 2;
  // Means of 200, 190, 100 and 90 pass when the two brightest sides touch: 95 / 195 is 0.49, below
  // 0.65, and both pairs differ by 10, below 15. This test comes before a single given side is
  // considered.
  if (!Opposite(byMean[0], byMean[1]) && !Opposite(byMean[2], byMean[3]) && brightPair != 0 &&
      ((mean(2) + mean(3)) / 2) / brightPair < kClearlyDarkerShare && std::abs(mean(0) - mean(1)) < kPairTolerance &&
      std::abs(mean(2) - mean(3)) < kPairTolerance) {
    return {{byMean[2], byMean[3]}, given.other};
  }
  std::array<float, 4> scores{};
  for (int k = 0; k < 4; ++k) scores[k] = profiles[k].score;
  const int average = totalPeaks / 4;
  // Peak counts of 9, 10, 10 and 11 average 10 and qualify. A side with fewer than two peaks has
  // no gap to measure and rules the spacing out for all four.
  const bool regular = std::ranges::all_of(profiles, [&](const EdgeProfile& p) {
    const int count = static_cast<int>(p.peaks.size());
    return count >= 2 && std::abs(count - average) <= 1;
  });
  if (regular) {
    for (int k = 0; k < 4; ++k) {
      std::vector<float> steps;
      for (int g : profiles[k].gaps) steps.push_back(static_cast<float>(std::abs(g)));
      float stepMean = 0;
      float deviation = 0;
      CalcFloatMeanAndDeviation(steps, &stepMean, &deviation);
      scores[k] -= deviation;
    }
  }
  std::array<float, 2> best{-kSolidScore, -kSolidScore};
  std::array<int, 2> chosen{0, 0};
  if (!given.solid.empty() || !given.other.empty()) {
    // A given other side makes the opposite one solid. Its slot holds 1000, which the strict
    // comparison below protects, and its own score drops to -1000 so that it cannot fill the
    // second slot as well.
    chosen[0] = !given.solid.empty() ? given.solid[0] : (given.other[0] + 2) % 4;
    best[0] = kSolidScore;
    scores[chosen[0]] = -kSolidScore;
  }
  for (int k = 0; k < 4; ++k) {
    // Keeps the two highest scores, in no fixed order; a beaten holder moves to the other slot if
    // that one is weaker. Scores 3, 7, 5, 1 first put side 1 in slot 0 and side 0 in slot 1, then
    // side 2 replaces side 0.
    for (int j = 0; j < 2; ++j) {
      if (!(best[j] < scores[k])) continue;
      if (best[1 - j] < best[j]) {
        best[1 - j] = best[j];
        chosen[1 - j] = chosen[j];
      }
      best[j] = scores[k];
      chosen[j] = k;
      break;
    }
  }
  if (Opposite(chosen[0], chosen[1])) {
    // Picks the side whose mean gap is nearest to the others, leaving out chosen[0]: gaps of 10,
    // 12 and 20 on sides 1 to 3 give sums of 12, 10 and 18, so side 2. That may be the opposite
    // side again, which the check after this block replaces by the next clockwise one.
    std::array<float, 4> meanGap{};
    for (int k = 0; k < 4; ++k) meanGap[k] = CalcIntVectorMean(profiles[k].gaps, 1.0f);
    int pick = -1;
    float pickSpread = 0;
    for (int k = 0; k < 4; ++k) {
      if (k == chosen[0]) continue;
      float spread = 0;
      for (int j = 0; j < 4; ++j) {
        if (j != chosen[0]) spread += std::abs(meanGap[k] - meanGap[j]);
      }
      if (pick < 0 || spread < pickSpread) {
        pick = k;
        pickSpread = spread;
      }
    }
    chosen[1] = pick;
  }
  // Also when no side beat the starting score and both slots still name side 0.
  if (Opposite(chosen[0], chosen[1]) || chosen[0] == chosen[1]) chosen[1] = (chosen[0] + 1) % 4;
  std::vector<int> solid{chosen[0], chosen[1]};
  return {solid, Complement(solid)};
}

}  // namespace quorvex::qcr::dpm
