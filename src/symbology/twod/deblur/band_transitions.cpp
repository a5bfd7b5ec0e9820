/*
 * Finds the peaks and valleys in the across profile of an image band, weighs them by how well
 * other bands confirm them, and derives module size and blur from the result. Each band first gets
 * a profile, from pixel differences or from grey sums, which is smoothed and searched for
 * transitions. The bands of a tree then add to each other's support arrays, and the module size is
 * estimated from the gaps between well supported peaks. Support therefore has to be accumulated
 * before the gaps are weighed, while the blur test needs only a band's profile and transitions.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "symbology/twod/deblur/region_of_interest.h"

namespace quorvex::qcr {
namespace {

// The spacing of the transitions, unless the plain estimate leaves out too much.
float SpacingOf(const TransitionList& transitions) {
  constexpr float kMaxPlainModule = 20.0f;
  const float plain = EstimateSpacingTrimLarge(transitions);
  const float trimmed = EstimateSpacingTrimBoth(transitions);
  // With a plain estimate of 4, a trimmed one of 13 wins because it exceeds 12, while 11 loses.
  // Above 20 the trimmed one wins whatever the plain one says.
  return trimmed > 3 * plain || trimmed > kMaxPlainModule ? trimmed : plain;
}

// The spread between the 10th and the 90th percentile, or between the extremes when that is 0.
int SpreadOf(std::vector<int> values) {
  std::ranges::sort(values);
  const size_t n = values.size();
  // Ten values give values[9] - values[1]. The list must not be empty, or these indices fall
  // outside it.
  const int spread = values[9 * n / 10] - values[n / 10];
  return spread != 0 ? spread : values.back() - values.front();
}

// Both lists must be short: two peaks without a valley are still enough to go on.
bool TooFewTransitions(const RegionOfInterest1D& band) { return band.peaks.size() <= 1 && band.valleys.size() <= 1; }

struct Match {
  int first;  // index in the first band's list
  int second;
  int distance;  // first position less second position
};

// Pairs each transition of `a` with the nearest one of `b`, the earlier on a tie. Several entries
// of `a` may share one of `b`, and the result is ordered by `first`, on which the search for runs
// in AddSupport relies.
std::vector<Match> MatchTransitions(const TransitionList& a, const TransitionList& b, float moduleSize) {
  constexpr double kMaxMatchDistance = 0.5;
  std::vector<Match> matches;
  if (b.empty()) return matches;
  for (int i = 0; i < static_cast<int>(a.size()); ++i) {
    int nearest = 0;
    for (int j = 1; j < static_cast<int>(b.size()); ++j) {
      if (std::abs(a[i].position - b[j].position) < std::abs(a[i].position - b[nearest].position)) nearest = j;
    }
    const int distance = a[i].position - b[nearest].position;
    if (std::abs(distance) <= kMaxMatchDistance * moduleSize) matches.push_back({i, nearest, distance});
  }
  return matches;
}

// Matches in a run back each other up and may lie up to half a module apart, whereas a lone match
// or the end of a run must be closer. With a module size of 10 that means 5 pixels inside a run
// and 3 elsewhere.
void AddSupport(const TransitionList& a, const TransitionList& b, std::vector<int>& supportA,
                std::vector<int>& supportB, float moduleSize) {
  constexpr double kCloseDistance = 0.3;
  const std::vector<Match> matches = MatchTransitions(a, b, moduleSize);
  // As long as the lists too: gaps filled into the lists of a rectangle's roots leave their support arrays shorter, and
  // a match indexes the lists.
  const size_t size = std::max({supportA.size(), supportB.size(), a.size(), b.size()});
  std::vector<int> newA(size, 0), newB(size, 0);
  // Tall and well aligned pairs count most. Heights 40 and 60 with module size 10 give 1000 at
  // distance 0 and 500 at distance 1; the added 1 also prevents a division by zero.
  const auto valueOf = [&](const Match& m) {
    return MathUtils::trunc(static_cast<float>(std::abs(a[m.first].value) + std::abs(b[m.second].value)) * moduleSize /
                            static_cast<float>(std::abs(m.distance) + 1));
  };
  const auto isClose = [&](const Match& m) { return std::abs(m.distance) < kCloseDistance * moduleSize; };
  // Runs of matches that keep the same index offset: the two bands see the same stretch of boundaries.
  for (size_t first = 0; first < matches.size();) {
    size_t last = first;
    const int offset = matches[first].first - matches[first].second;
    while (last + 1 < matches.size() && matches[last + 1].first - matches[last + 1].second == offset) ++last;
    if (last > first) {
      // Only the outermost match at each end can be dropped. A run of two loose matches gives from
      // = last and to = first, so the loop below does nothing.
      const size_t from = isClose(matches[first]) ? first : first + 1;
      const size_t to = isClose(matches[last]) ? last : last - 1;
      for (size_t k = from; k <= to && k <= last; ++k) {
        newA[matches[k].first] = newB[matches[k].second] = valueOf(matches[k]);
      }
    }
    first = last + 1;
  }
  // Second chance for single matches and dropped run ends, if they are close enough. Transitions
  // that already got a value from a run keep it.
  for (const Match& m : matches) {
    if (newA[m.first] == 0 && std::abs(m.distance) <= kCloseDistance * moduleSize)
      newA[m.first] = newB[m.second] = valueOf(m);
  }
  // Values are assigned to the new arrays and added only here, so a transition matched several
  // times gains once per pair of bands. Entries beyond the end of a support array are dropped.
  for (size_t i = 0; i < supportA.size(); ++i) supportA[i] += newA[i];
  for (size_t i = 0; i < supportB.size(); ++i) supportB[i] += newB[i];
}

// Support that no other band gave is the transition's own height.
void FillMissingSupport(const TransitionList& transitions, std::vector<int>& support) {
  for (size_t i = 0; i < support.size() && i < transitions.size(); ++i) {
    if (support[i] == 0) support[i] = std::abs(transitions[i].value);
  }
}

// Deeper bands are shorter and their support counts for more.
float LevelDivisor(int level) { return level >= 2 ? 1.5f : 2.0f; }

// Counts the positions strictly between the two ends whose level is in the middle 80 percent of
// the slope. For levels 100 and 0 that is 10 to 90 inclusive; a steep edge has few such positions.
// Either end may come first.
int CountBetween(std::span<const int> profile, int from, int to, int peak, int valley) {
  const int low = std::min((peak + 9 * valley) / 10, (valley + 9 * peak) / 10);
  const int high = std::max((peak + 9 * valley) / 10, (valley + 9 * peak) / 10);
  int count = 0;
  for (int p = std::min(from, to) + 1; p < std::max(from, to); ++p) count += profile[p] >= low && profile[p] <= high;
  return count;
}

// Per position across from `across.first` to `across.last`: the sum, over the positions along, of the differences
// between the pixels one before and one after it. The image is read row by row in either orientation.
BandProfile MeasureGradientProfile(const QVMatrix& image, bool horizontal, std::pair<int, int> across,
                                   std::pair<int, int> along) {
  BandProfile sums(std::max(across.second - across.first + 1, 0));
  if (sums.empty()) return sums;
  if (horizontal) {
    for (int p = across.first; p <= across.second; ++p) {
      const uint8_t* before = image.ptr(p - 1);
      const uint8_t* after = image.ptr(p + 1);
      int sum = 0;
      for (int a = along.first; a <= along.second; ++a) sum += std::abs(before[a] - after[a]);
      sums[p - across.first] = sum;
    }
    return sums;
  }
  for (int a = along.first; a <= along.second; ++a) {
    const uint8_t* row = image.ptr(a);
    for (int p = across.first; p <= across.second; ++p) sums[p - across.first] += std::abs(row[p - 1] - row[p + 1]);
  }
  return sums;
}

}  // namespace

// Without a hint the search runs twice: once to estimate the spacing, then again with that spacing
// as module size. A module size of 0 tells the caller that the band has too few transitions.
void RegionOfInterest1D::FindTransitionsByGradient(float moduleSizeHint) {
  constexpr float kFineModule = 7.0f;
  constexpr double kNarrowValleyShare = 0.3;
  const int acrossSize = horizontal ? image->GetRows() : image->GetCols();
  const int alongSize = horizontal ? image->GetCols() : image->GetRows();
  // A profile that is already there is reused. A new one leaves out the outermost rows or columns,
  // because each position reads both neighbours; if acrossStart is 0, index 0 of the profile
  // stands for position 1.
  if (!profile) {
    const int from = std::max(acrossStart, 1), to = std::min(acrossEnd, acrossSize - 2);
    // Callers keep the along range inside the image; clipping it as well keeps a stray band from reading beside it.
    const int alongFrom = std::max(alongStart, 0), alongTo = std::min(alongEnd, alongSize - 1);
    profile =
        std::make_shared<BandProfile>(MeasureGradientProfile(*image, horizontal, {from, to}, {alongFrom, alongTo}));
  }
  // A band beside the image has no profile and no transitions.
  if (profile->empty()) {
    moduleSize = 0.0f;
    return;
  }
  const std::vector<int> smoothed = SmoothProfile3(*profile);
  const int spread = SpreadOf(smoothed);
  // At least 1, since the integer division gives 0 for a spread below 5. A spread of 100 gives 20
  // here, and 6 once the module turns out finer than 7 pixels.
  int threshold = std::max(spread / 5, 1);
  if (moduleSizeHint <= 0) {
    FindPeaksAndValleys(smoothed, threshold, peaks, valleys, -1.0f);
    if (TooFewTransitions(*this)) {
      moduleSize = 0.0f;
      return;
    }
    moduleSize = SpacingOf(valleys);
    peaks.clear();
    valleys.clear();
  }
  const float module = moduleSizeHint > 0 ? moduleSizeHint : moduleSize;
  if (module < kFineModule) threshold = std::max(spread / 15, 1);
  FindPeaksAndValleys(smoothed, threshold, peaks, valleys, module);
  if (TooFewTransitions(*this)) {
    moduleSize = 0.0f;
    return;
  }
  valleyWidth = MeanValleyWidth(smoothed, valleys, 0, static_cast<int>(smoothed.size()) - 1, module);
  // A mean valley width of 2 at module size 10 is a share of 0.2, so the valleys give the spacing;
  // a width of 4 leaves it to the peaks.
  moduleSize = SpacingOf(valleyWidth / module < kNarrowValleyShare ? valleys : peaks);
}

// Sums the grey values themselves, so peaks are light stretches here and not boundaries. Without a
// hint, the module size the band already holds guides the search.
void RegionOfInterest1D::FindTransitionsByGreyLevel(float moduleSizeHint) {
  constexpr int kThreshold = 2;
  auto computed = std::make_shared<BandProfile>();
  for (int p = acrossStart; p <= acrossEnd; ++p) {
    int sum = 0;
    // The band lies inside the image; a pixel beside it would add nothing.
    for (int a = alongStart; a <= alongEnd; ++a)
      sum += image->GetPixelOr(horizontal ? QVPoint{a, p} : QVPoint{p, a}, 0);
    computed->push_back(sum);
  }
  // Replaces any earlier profile by a new object, so other holders of the old one keep their data.
  profile = std::move(computed);
  const std::vector<int> smoothed = SmoothProfile3(*profile);
  FindPeaksAndValleys(smoothed, kThreshold, peaks, valleys, moduleSizeHint > 0 ? moduleSizeHint : moduleSize);
  moduleSize = TooFewTransitions(*this) ? 0.0f : SpacingOf(valleys);
}

// The bands are const, but the support arrays they point to are changed. Peaks are compared only
// with peaks and valleys with valleys.
void AccumulateMutualSupport(const RegionOfInterest1D& first, const RegionOfInterest1D& second, float moduleSize) {
  AddSupport(first.peaks, second.peaks, *first.peakSupport, *second.peakSupport, moduleSize);
  AddSupport(first.valleys, second.valleys, *first.valleySupport, *second.valleySupport, moduleSize);
}

void RegionOfInterest2D::AccumulateTransitionSupport() {
  for (GridAxis axis : kGridAxes) {
    const std::vector<BandRef>& tree = trees[axis];
    const float module = moduleSizes[axis];
    const int count = static_cast<int>(tree.size());
    // The tree is stored level by level: the root at 0, its halves at 1 and 2. The root is
    // compared with these two only.
    for (int half = 1; half <= 2 && half < count; ++half) AccumulateMutualSupport(*tree[0], *tree[half], module);
    for (int depth = 1; depth <= level; ++depth) {
      // Depth 2 covers indices 3 to 6, whose four bands make six pairs. An incomplete last level
      // is cut off at the end of the tree.
      const int first = (1 << depth) - 1, last = std::min((1 << (depth + 1)) - 2, count - 1);
      for (int o = first; o <= last; ++o) {
        for (int i = o + 1; i <= last; ++i) AccumulateMutualSupport(*tree[o], *tree[i], module);
      }
    }
    // Has to follow all comparisons, because a support of 0 is what marks a transition as
    // unconfirmed.
    for (const BandRef& band : tree) {
      FillMissingSupport(band->peaks, *band->peakSupport);
      FillMissingSupport(band->valleys, *band->valleySupport);
    }
  }
}

// Averages the gaps between neighbouring peaks that both have enough support, then checks the
// result against the bands' own module sizes. Returns -1 when no band has support for at least two
// peaks.
float CalcModuleSizeFromSupportedGaps(std::span<const BandRef> tree, int count) {
  constexpr int kMinPeaksOfDeepBand = 8;
  constexpr double kMedianShare = 0.5;
  constexpr float kLargestShare = 0.2f;
  constexpr double kAgreement = 0.25;
  constexpr double kMaxGainOverMean = 0.2;
  const std::span<const BandRef> bands = tree.first(std::min<size_t>(std::max(count, 0), tree.size()));
  std::vector<int> normalised;
  for (const BandRef& band : bands) {
    const std::vector<int>& support = *band->peakSupport;
    for (size_t i = 0; i + 1 < support.size(); ++i) {
      normalised.push_back(MathUtils::trunc(support[i] / LevelDivisor(band->level)));
    }
  }
  if (normalised.empty()) return -1.0f;
  std::ranges::sort(normalised);
  const size_t n = normalised.size();
  // The bar is the lower of the median and a fifth of the largest value: for 10, 40, 50, 60 and
  // 200 it is min(50, 40) = 40.
  const int least =
      std::min(normalised[static_cast<size_t>(kMedianShare * n)], MathUtils::trunc(normalised.back() * kLargestShare));

  float sizeSum = 0.0f;
  std::vector<float> sizes;
  std::vector<int> gaps;
  for (const BandRef& band : bands) {
    sizeSum += band->moduleSize;
    sizes.push_back(band->moduleSize);
    // A deeper band with eight peaks or fewer gives no gaps, but its module size still enters the
    // mean and the agreement test.
    if (band->level > 0 && band->peaks.size() <= kMinPeaksOfDeepBand) continue;
    const float weight = 1 / LevelDivisor(band->level);
    const std::vector<int>& support = *band->peakSupport;
    for (size_t j = 0; j + 1 < band->peaks.size() && j + 1 < support.size(); ++j) {
      if (support[j] * weight > least && support[j + 1] * weight > least)
        gaps.push_back(band->peaks[j + 1].position - band->peaks[j].position);
    }
  }
  const float estimate = TrimmedGapMean(gaps);
  const auto [smallest, largest] = std::ranges::minmax(sizes);
  // Bands that agree can overrule a much larger estimate. Sizes 10 and 11 agree, as 2.5 > 1, with
  // mean 10.5: an estimate of 13 is 2.5 above it, at least 2.2, and yields 10.5, while 12 stands.
  // A smaller estimate is never overruled.
  if (smallest * kAgreement > largest - smallest) {
    const float mean = sizeSum / static_cast<float>(bands.size());
    if (mean != 0.0f && estimate - mean >= kMaxGainOverMean * largest) return mean;
  }
  return estimate;
}

bool IsBandBlurred(const RegionOfInterest1D& band, float moduleSize) {
  constexpr double kSharpShare = 0.3;
  const TransitionList& peaks = band.peaks;
  const TransitionList& valleys = band.valleys;
  const int peakCount = static_cast<int>(peaks.size()), valleyCount = static_cast<int>(valleys.size());
  // A band without a profile, or whose transitions lie beside it so that no slope is measured, cannot tell either.
  if (peakCount <= 2 || valleyCount <= 2 || std::abs(peakCount - valleyCount) > 1 || !band.profile) return true;
  const std::span<const int> profile = *band.profile;
  const int size = static_cast<int>(profile.size());
  // With a peak first, valley j lies between peaks j and j + 1; with a valley first, between j - 1
  // and j.
  const int lead = peaks[0].position < valleys[0].position ? 0 : -1;
  int positions = 0, slopes = 0;
  for (int j = 0; j < valleyCount; ++j) {
    const int valley = valleys[j].position;
    if (valley < 0 || valley >= size) continue;
    for (int peakIndex : {j + lead, j + lead + 1}) {
      if (peakIndex < 0 || peakIndex >= peakCount || peaks[peakIndex].position < 0 || peaks[peakIndex].position >= size)
        continue;
      const int peak = peaks[peakIndex].position;
      positions += CountBetween(profile, peak, valley, profile[peak], profile[valley]);
      ++slopes;
    }
  }
  if (slopes == 0) return true;
  // The average is an integer division: 11 positions over 4 slopes count as 2, which is sharp at
  // module size 10, where the limit is 3. A module size of 0 always counts as blurred.
  return !(kSharpShare * moduleSize > positions / slopes);
}

}  // namespace quorvex::qcr
