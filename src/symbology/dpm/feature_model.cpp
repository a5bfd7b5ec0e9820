/*
 * Learns, for each cell feature, which values mean dark and which mean light in a region of the
 * grid. DecideSolidSides first tells the solid border sides from the alternating ones, and
 * BuildFeatureModel takes those roles as given. For each feature the border then supplies
 * reference levels and value ranges, and a histogram over all the region's cells supplies the
 * final levels where its peaks are clear enough. The ranges are written into the record while the
 * border is measured, before the histogram step adds levels, id and score.
 */
#include "symbology/dpm/feature_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "bounds/refiner/dpm_statistics.h"
#include "symbology/dpm/cell_features.h"
#include "symbology/dpm/histogram_peaks.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr float kClearVariationGap = 10.0f;
constexpr float kAgreementRatio = 1.2f;
constexpr float kAgreementDeviationGap = 5.0f;
constexpr float kTimingShare = 0.3f;
constexpr float kFeatureModelFlatBlockLevel = 10.0f;
constexpr float kLowLightShare = 0.15f;
constexpr float kPlateauShare = 0.015f;
constexpr float kMinPeakGapShare = 0.2f;
constexpr int kMinPeakGap = 2;
constexpr float kMinPeakMass = 0.55f;
constexpr float kSinglePeakScore = 0.8f;
constexpr float kDefaultStepShare = 0.05555f;
constexpr int kLastSeparatingFeature = 11;

using BorderLists = std::array<std::vector<const GridCell*>, 4>;

// The lists are indexed by BorderSide value and hold pointers into the grid, which must outlive
// them. The horizontal sides own the corners and the vertical ones start at row 1, so a corner
// cell is not counted twice. Cells stay in grid order, which the split into even and odd positions
// depends on.
BorderLists BorderCells(const CellGrid& grid, const GridRegion& region) {
  BorderLists lists;
  for (int c = 0; c < region.columns; ++c) {
    lists[0].push_back(&region.Cell(grid, 0, c));
    lists[2].push_back(&region.Cell(grid, region.rows - 1, c));
  }
  for (int r = 1; r + 1 < region.rows; ++r) {
    lists[1].push_back(&region.Cell(grid, r, region.columns - 1));
    lists[3].push_back(&region.Cell(grid, r, 0));
  }
  return lists;
}

std::vector<float> ValuesOf(const std::vector<const GridCell*>& cells, int feature) {
  std::vector<float> values;
  for (const GridCell* cell : cells) values.push_back(cell->Feature(feature));
  return values;
}

struct Spread {
  float mean = 0;
  float deviation = 0;
  float variation = 0;  // sum of the steps between neighbours
};

// The variation depends on the order of the values: 0, 100, 0, 100 adds up to 300, while a steady
// drift of 10, 20, 30 gives 20. This sets an alternating side apart from an unevenly lit solid
// one.
Spread SpreadOf(const std::vector<float>& values) {
  Spread spread;
  CalcFloatMeanAndDeviation(values, &spread.mean, &spread.deviation);
  for (size_t k = 1; k < values.size(); ++k) spread.variation += std::abs(values[k] - values[k - 1]);
  return spread;
}

// Sums are truncated after each addition, as the timing measure has always done.
float FeatureModelTruncatedMean(const std::vector<float>& values) {
  // An empty list gives -1 instead of a division by zero.
  if (values.empty()) return -1.0f;
  int sum = 0;
  // Three values of 1.6 bring the sum to 1, 2 and 3, so their mean comes out as 1.0.
  for (float v : values) sum = static_cast<int>(static_cast<float>(sum) + v);
  return static_cast<float>(sum) / static_cast<float>(values.size());
}

struct BorderReferences {
  float dark = 0;
  float light = 0;
  bool agree = false;
};

// The dark level from the solid sides, the light level and range from the light modules of the timing sides.
std::optional<BorderReferences> MeasureBorderReferences(const BorderLists& lists, int k, const SideRoles& roles,
                                                        FeatureRecord& record) {
  std::vector<float> timing;
  for (BorderSide side : roles.timing) {
    const std::vector<float> values = ValuesOf(lists[static_cast<int>(side)], k);
    timing.insert(timing.end(), values.begin(), values.end());
  }
  // Without three timing modules there are no light references: the feature cannot be learnt.
  if (timing.size() < 3) return std::nullopt;
  std::pair<float, float> lowHigh;
  CalcLowHighMeans(timing, lowHigh, kTimingShare);
  const auto [low, high] = lowHigh;
  std::array<std::vector<float>, 2> solid;
  std::array<Spread, 2> spreads;
  for (int i = 0; i < 2; ++i) {
    solid[i] = ValuesOf(lists[static_cast<int>(roles.solid[i])], k);
    spreads[i] = SpreadOf(solid[i]);
  }
  const auto ratio = [](float a, float b) {
    return std::max(std::abs(a), std::abs(b)) / std::min(std::abs(a), std::abs(b));
  };
  BorderReferences refs;
  const float minMean = std::min(std::abs(spreads[0].mean), std::abs(spreads[1].mean));
  const float minDeviation = std::min(std::abs(spreads[0].deviation), std::abs(spreads[1].deviation));
  // The tests for zero come first because the ratio divides by the smaller magnitude. Means of 100
  // and 115 agree at 1.15; deviations of 4 and 8 fail the ratio but pass on their difference of 4.
  refs.agree = minMean != 0 && minDeviation != 0 && ratio(spreads[0].mean, spreads[1].mean) < kAgreementRatio &&
               (ratio(spreads[0].deviation, spreads[1].deviation) < kAgreementRatio ||
                std::abs(spreads[0].deviation - spreads[1].deviation) < kAgreementDeviationGap);
  // Sorted so that front and back give the range of each side.
  for (auto& values : solid) std::ranges::sort(values);
  if (refs.agree) {
    refs.dark = (spreads[0].mean + spreads[1].mean) / 2;
    if (!solid[0].empty() && !solid[1].empty()) {
      record.darkMin = std::min(solid[0].front(), solid[1].front());
      record.darkMax = std::max(solid[0].back(), solid[1].back());
    } else if (!solid[0].empty() || !solid[1].empty()) {
      const auto& only = solid[0].empty() ? solid[1] : solid[0];
      record.darkMin = only.front();
      record.darkMax = only.back();
    }
  } else {
    // When the solid sides disagree, one of them is trusted: the one closer to the timing level
    // that lies nearer to their average. With timing levels 60 and 180 and solid means 70 and 120,
    // the average 95 is nearer to 60, so the side with mean 70 gives the dark level and range.
    const float average = (spreads[0].mean + spreads[1].mean) / 2;
    const float extreme = std::abs(high - average) > std::abs(low - average) ? low : high;
    const int closer = std::abs(spreads[1].mean - extreme) > std::abs(spreads[0].mean - extreme) ? 0 : 1;
    refs.dark = spreads[closer].mean;
    if (!solid[closer].empty()) {
      record.darkMin = solid[closer].front();
      record.darkMax = solid[closer].back();
    }
  }
  // Of the two timing levels, the one farther from dark is light: with dark 70 and levels 60 and
  // 180 it is 180.
  refs.light = std::abs(low - refs.dark) > std::abs(high - refs.dark) ? low : high;
  // Widens the dark range outwards by a tenth at each end; the factor depends on the sign because
  // -20 has to become -22, not -18, to move down.
  const float lo = record.darkMin * (record.darkMin >= 0 ? 0.9f : 1.1f);
  const float hi = record.darkMax * (record.darkMax >= 0 ? 1.1f : 0.9f);
  std::array<std::vector<float>, 2> lighter;
  std::array<bool, 2> used{};
  std::array<bool, 2> leftOut{};
  for (int j = 0; j < 2; ++j) {
    const std::vector<float> values = ValuesOf(lists[static_cast<int>(roles.timing[j])], k);
    std::vector<float> even;
    std::vector<float> odd;
    // Modules alternate along a timing side, so one half of the positions is dark and the other
    // light. Which half is light is decided below from the means, not from the position, because
    // the vertical lists start at row 1.
    for (size_t p = 0; p < values.size(); ++p) (p % 2 == 0 ? even : odd).push_back(values[p]);
    const float meanEven = FeatureModelTruncatedMean(even);
    const float meanOdd = FeatureModelTruncatedMean(odd);
    // If the dark range and both halves are all flat, this side shows no contrast in the feature
    // and adds nothing to the light range.
    if (k == static_cast<int>(CellFeature::EvenBlocks) && record.darkMin < kFeatureModelFlatBlockLevel &&
        record.darkMax < kFeatureModelFlatBlockLevel && meanEven < kFeatureModelFlatBlockLevel &&
        meanOdd < kFeatureModelFlatBlockLevel) {
      continue;
    }
    const bool oddLighter =
        (refs.dark > refs.light && meanEven > meanOdd) || (refs.dark <= refs.light && meanEven <= meanOdd);
    lighter[j] = oddLighter ? odd : even;
    const float meanLighter = oddLighter ? meanOdd : meanEven;
    used[j] = true;
    // A lighter half whose mean falls inside the widened dark range would blur the light range. It
    // is left out when the solid sides disagreed, unless that would leave out both sides.
    leftOut[j] = lo < meanLighter && meanLighter < hi && !refs.agree;
  }
  if (leftOut[0] && leftOut[1]) leftOut = {false, false};
  std::vector<float> light;
  for (int j = 0; j < 2; ++j) {
    if (used[j] && !leftOut[j]) light.insert(light.end(), lighter[j].begin(), lighter[j].end());
  }
  std::ranges::sort(light);
  if (!light.empty()) {
    record.lightMin = light.front();
    record.lightMax = light.back();
    // A few zeros at the low end do not set the minimum: of 20 sorted values with two zeros and
    // then a 3, the 3 stands at index 2, a share of 0.10, and becomes lightMin. If zeros fill the
    // first 15 percent, the minimum stays 0.
    if (k == static_cast<int>(CellFeature::EvenBlocks) && light.front() == 0.0f) {
      record.lightMin = 0;
      for (size_t i = 0; i < light.size(); ++i) {
        if (light[i] > 0 && static_cast<float>(i) / static_cast<float>(light.size()) < kLowLightShare) {
          record.lightMin = light[i];
        }
      }
    }
  }
  return refs;
}

std::vector<float> RegionValues(const CellGrid& grid, const GridRegion& region, int k, bool skipNegative) {
  std::vector<float> values;
  for (int r = 0; r < region.rows; ++r) {
    for (int c = 0; c < region.columns; ++c) {
      const float v = region.Cell(grid, r, c).Feature(k);
      if (!skipNegative || v >= 0) values.push_back(v);
    }
  }
  return values;
}

float BinCentre(const ValueHistogram& histogram, float firstValue, int bin) {
  // Bins are counted from the whole part of firstValue: with a width of 4 and a first value of
  // 12.7, bin 3 has its centre at 12 + 12 + 2 = 26.
  return static_cast<float>(bin) * histogram.binWidth + static_cast<float>(static_cast<int>(firstValue)) +
         0.5f * histogram.binWidth;
}

int PeakMass(const ValueHistogram& histogram, int peak, int reach) {
  const int m = static_cast<int>(histogram.counts.size());
  int mass = 0;
  for (int b = std::max(0, peak - reach); b <= std::min(m - 1, peak + reach); ++b) {
    mass += static_cast<int>(histogram.counts[b]);
  }
  return mass;
}

// Moves each peak to the middle of the plateau it stands on, and keeps the two highest in bin order.
std::vector<int> SettlePeaks(const ValueHistogram& histogram, size_t valueCount) {
  // 500 values allow a difference of 7 counts, measured against the peak's own height so that a
  // long gentle slope is not followed all the way down. A plateau over bins 5 to 9 moves its peak
  // to bin 7.
  const int tolerance = static_cast<int>(kPlateauShare * static_cast<float>(valueCount));
  const int m = static_cast<int>(histogram.counts.size());
  std::vector<int> peaks;
  for (int p : histogram.peaks) {
    const int height = static_cast<int>(histogram.counts[p]);
    const auto onPlateau = [&](int b) { return std::abs(histogram.counts[b] - height) <= tolerance; };
    int left = p;
    while (left > 0 && onPlateau(left - 1)) --left;
    int right = p;
    while (right + 1 < m && onPlateau(right + 1)) ++right;
    peaks.push_back((left + right) / 2);
  }
  if (peaks.size() > 2) {
    // Height picks the two peaks, the stable sort keeps the earlier one on a tie, and the second
    // sort restores bin order, which the gap between them relies on.
    std::vector<int> byHeight = peaks;
    std::ranges::stable_sort(byHeight, std::greater(), [&](int p) { return static_cast<int>(histogram.counts[p]); });
    peaks = {byHeight[0], byHeight[1]};
    std::ranges::sort(peaks);
  }
  return peaks;
}

void LearnSeparatingFeature(const CellGrid& grid, const FeatureModel& model, int k, const BorderReferences& refs,
                            bool withoutDots, FeatureRecord& record) {
  std::vector<float> values = RegionValues(grid, model.region, k, false);
  const bool spotContrast = k == static_cast<int>(CellFeature::SpotContrast);
  const float share = spotContrast ? (values.size() < 250 ? 0.05f : 0.04f) : kDefaultStepShare;
  const ValueHistogram histogram = BuildValueHistogramPeaks(values, share);
  if (histogram.counts.empty()) return;
  const std::vector<int> peaks = SettlePeaks(histogram, values.size());
  const int m = static_cast<int>(histogram.counts.size());
  if (peaks.size() == 2) {
    // Two peaks separate the feature if they stand far enough apart and hold enough of the cells.
    // In 20 bins, peaks at 4 and 13 have a gap share of 0.45; with 80 percent of the values within
    // 2 bins of them the score is 1.25. Peaks that settled on the same bin have a gap of 0 and are
    // refused.
    const int gap = peaks[1] - peaks[0];
    const float ratio = static_cast<float>(gap) / static_cast<float>(m);
    if (ratio < kMinPeakGapShare || gap <= kMinPeakGap) return;
    const int reach = MathUtils::round(m / 10.0);
    const float mass = static_cast<float>(PeakMass(histogram, peaks[0], reach) + PeakMass(histogram, peaks[1], reach)) /
                       static_cast<float>(values.size());
    if (mass < kMinPeakMass) return;
    const float c0 = BinCentre(histogram, values.front(), peaks[0]);
    const float c1 = BinCentre(histogram, values.front(), peaks[1]);
    const float lo = std::min(c0, c1);
    const float hi = std::max(c0, c1);
    record.usable = true;
    record.id = k;
    // The histogram gives the two levels, and the border references tell which of them is dark.
    record.darkLevel = refs.light < refs.dark ? hi : lo;
    record.lightLevel = refs.light <= refs.dark ? lo : hi;
    record.score = mass + ratio;
  } else if (peaks.size() == 1) {
    // A single peak gives one level, not two, so both come from the border, and just for the two
    // cases where that is accepted.
    const bool spread = k == static_cast<int>(CellFeature::BlockSpread) && refs.agree;
    const bool grey = k == static_cast<int>(CellFeature::MeanGrey) && withoutDots;
    if (spread || grey) {
      record.usable = true;
      record.id = k;
      record.darkLevel = refs.dark;
      record.lightLevel = refs.light;
      record.score = kSinglePeakScore;
    }
  }
}

void LearnMarkFeature(const CellGrid& grid, const FeatureModel& model, int k, const BorderReferences& refs,
                      FeatureRecord& record) {
  // Negative offsets are left out here, and MarkFeatureRule calls a cell with one light.
  std::vector<float> values = RegionValues(grid, model.region, k, k == static_cast<int>(CellFeature::MarkOffset));
  const ValueHistogram histogram = BuildValueHistogramPeaks(values, kDefaultStepShare);
  record.id = k;
  if (histogram.counts.empty()) return;
  // The mark features take the histogram's peaks as found: with more than two they learn no dark level.
  const std::vector<int>& peaks = histogram.peaks;
  const auto centre = [&](int peak) { return BinCentre(histogram, values.front(), peak); };
  const int m = static_cast<int>(histogram.counts.size());
  if (peaks.size() == 1) {
    record.darkLevel = centre(peaks[0]);
    // A single peak nearer to the light reference describes unmarked cells: with references 10 and
    // 60, a peak at 20 is replaced by 60.
    if (k == static_cast<int>(CellFeature::MarkCount) &&
        std::abs(refs.light - record.darkLevel) < std::abs(refs.dark - record.darkLevel)) {
      record.darkLevel = refs.dark;
    }
  } else if (peaks.size() == 2) {
    if (k == static_cast<int>(CellFeature::MarkCount)) {
      const int reach = m / 10;
      const int mass0 = PeakMass(histogram, peaks[0], reach);
      const int mass1 = PeakMass(histogram, peaks[1], reach);
      // The peak with more cells around it wins, but a level below 10 yields to the second peak:
      // centres 4 and 50 with masses 200 and 120 give 50.
      record.darkLevel = centre(mass0 <= mass1 ? peaks[1] : peaks[0]);
      if (record.darkLevel < 10.0f && mass1 < mass0) record.darkLevel = centre(peaks[1]);
    } else if (k == static_cast<int>(CellFeature::MarkRoundness)) {
      record.darkLevel = centre(histogram.counts[peaks[0]] <= histogram.counts[peaks[1]] ? peaks[1] : peaks[0]);
      if (record.darkLevel < 50.0f) record.darkLevel = centre(peaks[1]);
    } else {
      record.darkLevel = centre(peaks[0]);
    }
  }
}

}  // namespace

// Opposite sides are compared with each other, so the result has one horizontal and one vertical
// solid side, the horizontal one first in both arrays. Variation decides when it differs by more
// than 10: a top of 30 against a bottom of 400 makes the top solid. Closer calls go to the
// deviation, and equal deviations give bottom and left, the defaults of SideRoles.
SideRoles DecideSolidSides(const CellGrid& grid, const GridRegion& region) {
  std::array<std::vector<float>, 4> greys;
  for (int c = 0; c < region.columns; ++c) {
    greys[0].push_back(region.Cell(grid, 0, c).Feature(0));
    greys[2].push_back(region.Cell(grid, region.rows - 1, c).Feature(0));
  }
  for (int r = 0; r < region.rows; ++r) {
    greys[1].push_back(region.Cell(grid, r, region.columns - 1).Feature(0));
    greys[3].push_back(region.Cell(grid, r, 0).Feature(0));
  }
  std::array<Spread, 4> s;
  for (int k = 0; k < 4; ++k) s[k] = SpreadOf(greys[k]);
  const Spread& top = s[0];
  const Spread& right = s[1];
  const Spread& bottom = s[2];
  const Spread& left = s[3];
  bool topSolid = false;
  if (std::abs(top.variation - bottom.variation) > kClearVariationGap) {
    topSolid = bottom.variation > top.variation;
  } else {
    topSolid = bottom.deviation > top.deviation;
  }
  bool leftSolid = false;
  if (std::abs(right.variation - left.variation) > kClearVariationGap) {
    leftSolid = left.variation <= right.variation;
  } else {
    leftSolid = left.deviation <= right.deviation;
  }
  SideRoles roles;
  roles.solid = {topSolid ? BorderSide::Top : BorderSide::Bottom, leftSolid ? BorderSide::Left : BorderSide::Right};
  roles.timing = {topSolid ? BorderSide::Bottom : BorderSide::Top, leftSolid ? BorderSide::Right : BorderSide::Left};
  return roles;
}

FeatureModel BuildFeatureModel(const CellGrid& grid, const GridRegion& region, const SideRoles& roles,
                               bool withoutDots) {
  FeatureModel model;
  // Set before the loop because the learning steps read the region from the model.
  model.region = region;
  const BorderLists lists = BorderCells(grid, region);
  for (int k = 0; k < kFeatureCount; ++k) {
    FeatureRecord& record = model.records[k];
    const std::optional<BorderReferences> refs = MeasureBorderReferences(lists, k, roles, record);
    // The number of timing cells is the same for each feature, so a region with fewer than three
    // of them leaves all records unlearned.
    if (!refs) continue;
    if (k <= kLastSeparatingFeature) {
      LearnSeparatingFeature(grid, model, k, *refs, withoutDots, record);
    } else {
      LearnMarkFeature(grid, model, k, *refs, record);
    }
  }
  return model;
}

}  // namespace quorvex::qcr::dpm
