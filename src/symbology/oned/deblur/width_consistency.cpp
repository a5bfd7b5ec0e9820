/*
 * Judges by level, width and profile shape whether blur has made elements look narrower than they
 * are, and corrects their counts or positions. IsBinaryWidthPattern tells whether the area has
 * just narrow and wide elements, weighing level evidence in its second form.
 * ReclassifyWideElements counts afresh, separating narrow from wide by level and then the wide
 * ones by width, while the two promoting methods raise single bars from two modules to three.
 * ShiftByEdgeAsymmetry moves positions and leaves the counts alone. The methods work on records
 * where bars have even indexes and spaces odd ones, and the last record is not treated as an
 * element.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/element_evidence.h"

namespace quorvex::qcr {

namespace {

// Two-module elements this close in level to the wide ones are wide elements that blur has narrowed.
constexpr double kLevelLikeness = 0.08;
// Blur dims a narrow bar and brightens a narrow space, so a wide bar is known by a high level and
// a wide space by a low one.
constexpr double kWideBarShare = 0.9;
constexpr double kWideSpaceShare = 1.1;
// Share of all records, so 40 of them need more than 10 wide readings.
constexpr double kWideTallyShare = 0.25;
constexpr int kTwoModuleWindow = 16;
constexpr int kWideTwoModuleWindow = 36;
// Level gaps at most this large do not separate narrow from wide elements.
constexpr float kLevelSplitGap = 15.0f;
constexpr int kLevelWindow = 30;
// Samples of a bar at least this share of its peak level lie on its plateau.
constexpr double kWidthConsistencyPlateauShare = 0.88;
constexpr int kSaturatedLevel = 159;
constexpr int kFewestSaturatedBars = 5;
constexpr int kFewestPlateauSamples = 3;
// Outer profile means closer than this say nothing about the edges.
constexpr double kAsymmetryLevel = 8.0;

// Mean levels of the wide and the two-module elements of one kind; -1 means that there were none.
struct KindMeans {
  float wide = -1.0f;
  float two = -1.0f;
};

float MeanOr(float sum, int count) { return count > 0 ? sum / static_cast<float>(count) : -1.0f; }

// Parity 0 takes the bars and 1 the spaces. An element read as 2 or 3 is tallied as wide alone, as
// the two-module mean takes unambiguous elements only.
KindMeans LevelMeans(const std::vector<OnedDeblurBar>& records, int parity) {
  float wideSum = 0;
  float twoSum = 0;
  int wide = 0;
  int two = 0;
  for (size_t i = parity; i + 1 < records.size(); i += 2) {
    const OnedDeblurBar& e = records[i];
    if (e.count >= 3 || e.altCount >= 3) {
      wideSum += e.peakLevel;
      ++wide;
    }
    if (e.count == 2 && e.altCount <= 0) {
      twoSum += e.peakLevel;
      ++two;
    }
  }
  return {MeanOr(wideSum, wide), MeanOr(twoSum, two)};
}

bool LooksWide(float level, float wideMean, bool bar) {
  return bar ? level > kWideBarShare * wideMean : level < kWideSpaceShare * wideMean;
}

bool IsPlainlyCounted(const OnedDeblurBar& e) { return e.count > 0 && e.altCount <= 0; }

// Counts just the samples strictly between the bar's end pixels, clipped to the profile.
int PlateauSamples(const OnedDeblurBar& bar, std::span<const double> profile) {
  int samples = 0;
  const int last = std::min(bar.endPixel - 1, static_cast<int>(profile.size()) - 1);
  for (int p = std::max(bar.startPixel + 1, 0); p <= last; ++p) {
    if (profile[p] >= kWidthConsistencyPlateauShare * bar.peakLevel) ++samples;
  }
  return samples;
}

void WidthConsistencyRecentre(OnedDeblurBar& e, int count) {
  e.startPos = e.centre - count * e.localModuleSize / 2;
  e.endPos = e.centre + count * e.localModuleSize / 2;
}

double ProfileMean(std::span<const double> profile, double from, double to) {
  const int size = static_cast<int>(profile.size());
  const int low = std::max(0, static_cast<int>(std::ceil(std::min(from, to))));
  const int high = std::min(size - 1, static_cast<int>(std::max(from, to)));
  double sum = 0;
  int samples = 0;
  for (int i = low; i <= high; ++i) {
    sum += profile[i];
    ++samples;
  }
  return samples > 0 ? sum / samples : 0;
}

}  // namespace

// Refuted when the bright wider elements differ in width by more than a module: they are then of several widths, as
// a code of more than two element widths shows them, and the area is no narrow/wide code at all.
OneD_Debluring::LevelEvidence OneD_Debluring::WeighWideLevels() const {
  const int records = static_cast<int>(m_bars.size());
  if (!m_barLevels.empty() && records > 0) {
    // Relies on the bar levels being sorted in rising order.
    const float lowest = m_barLevels.front().second;
    const float mid = lowest + (m_barLevels.back().second - lowest) * 0.5f;
    // If no element qualifies, the difference below is negative and nothing is refuted.
    int smallest = 9999;
    int largest = 0;
    for (int i = 0; i + 1 < records; ++i) {
      const OnedDeblurBar& e = m_bars[i];
      // Spaces are included as long as they are bright enough, and a possible count of one rules
      // an element out.
      if (e.peakLevel <= mid || e.count == 1 || e.altCount == 1) continue;
      smallest = std::min(smallest, e.Width());
      largest = std::max(largest, e.Width());
    }
    if (largest - smallest > m_bars[0].localModuleSize) return LevelEvidence::Refuted;
  }
  for (int parity : {0, 1}) {
    const KindMeans means = LevelMeans(m_bars, parity);
    // Without both means there is nothing to compare for this kind.
    if (means.two < 0 || means.wide < 0) continue;
    const bool close = parity == 0 ? means.two > kWideBarShare * means.wide : kWideSpaceShare * means.wide > means.two;
    // Both tests must hold: with a level range of 200 the means may differ by less than 16.
    if (close && std::fabs(means.two - means.wide) < kLevelLikeness * (m_highLevel - m_lowLevel)) {
      return LevelEvidence::Wide;
    }
  }
  return LevelEvidence::Absent;
}

// Tells whether a two-module element is probably a wide one: its level is that of wide elements
// and its neighbours leave more room than it fills. With a module of 4, an extent of 8 and a gap
// of 11, the excess is 0.75 modules and the gap is nearest to three modules.
bool OneD_Debluring::IsSuspiciousTwo(int k, float wideMean) const {
  const OnedDeblurBar& e = m_bars[k];
  const bool bar = k % 2 == 0;
  if (e.count != 2 || e.altCount > 0 || !LooksWide(e.peakLevel, wideMean, bar)) return false;
  if (k == 0 || k + 1 >= static_cast<int>(m_bars.size())) return false;
  const OnedDeblurBar& previous = m_bars[k - 1];
  const OnedDeblurBar& next = m_bars[k + 1];
  // The gap is measured between the neighbours' edges, so their counts must be settled.
  if (!IsPlainlyCounted(previous) || !IsPlainlyCounted(next)) return false;
  const double m = e.localModuleSize;
  const double gap = next.startPos - previous.endPos;
  const double span = e.endPos - e.startPos;
  if (!(gap > span) || !(std::fabs(gap - span) / m > 0.5)) return false;
  const int largest = std::min(bar ? m_maxBarCount : m_maxSpaceCount, 9);
  int nearest = 0;
  double best = 10000.0;
  for (int c = 1; c <= largest; ++c) {
    const double d = std::fabs(gap - c * m);
    if (d < best) {
      best = d;
      nearest = c;
    }
  }
  // A gap still nearest to two modules confirms the count.
  return nearest != 2;
}

bool OneD_Debluring::IsBinaryWidthPattern(bool secondForm) const {
  // DataBar symbols use many element widths, so a tally of wide elements would say nothing there.
  if (m_codeArea != nullptr && m_codeArea->format.Has(family::kDataBar)) return false;
  // The first form goes by the counts alone.
  const LevelEvidence evidence = secondForm ? WeighWideLevels() : LevelEvidence::Absent;
  if (evidence == LevelEvidence::Refuted) return false;
  const bool levelFlag = evidence == LevelEvidence::Wide;
  const KindMeans means[2] = {LevelMeans(m_bars, 0), LevelMeans(m_bars, 1)};
  int twoTally = 0;
  int wideTally = 0;
  const int records = static_cast<int>(m_bars.size());
  for (int k = 0; k + 1 < records; ++k) {
    const bool suspicious = levelFlag && IsSuspiciousTwo(k, means[k % 2].wide);
    // Right after the count assignment of a pass the primary counts are still cleared; the assigned ones stand in.
    const int primary = secondForm ? m_bars[k].count : CountOf(m_bars[k]);
    // Both readings are tallied, so an element read as 2 or 3 speaks for both sides.
    for (int c : {primary, m_bars[k].altCount}) {
      if (c == 2) ++(suspicious ? wideTally : twoTally);
      if (c >= 3) ++wideTally;
    }
  }
  if (wideTally > twoTally && wideTally > kWideTallyShare * records) return true;
  // Level evidence suffices even when the tally does not.
  return levelFlag;
}

// Raises a bar counted as two modules to three if it is clearly wider than the other two-module
// bars around it.
void OneD_Debluring::PromoteWideTwoModuleBars() {
  const int last = static_cast<int>(m_bars.size()) - 2;
  const std::span<const double> g = Gradient();
  const int window = m_preparationMode == 3 || m_preparationMode == 5 ? kWideTwoModuleWindow : kTwoModuleWindow;
  for (int i = 0; i <= last; i += 2) {
    OnedDeblurBar& e = m_bars[i];
    if (CountOf(e) != 2 || e.locked || e.fixed) continue;
    if (m_preparationMode != 3 && m_targetFormat == BF_NULL) {
      if (e.startPixel < 0 || e.endPixel >= static_cast<int>(g.size())) continue;
      bool monotonic = true;
      // The gradient inside the bar must stay between its values at the two ends; a bar that
      // breaks this is not judged by its width.
      for (int p = e.startPixel + 1; p < e.endPixel && monotonic; ++p) {
        monotonic = g[p] <= g[e.startPixel] && g[p] >= g[e.endPixel];
      }
      if (!monotonic) continue;
    }
    // The window is shifted, not shortened, at the ends of the profile where possible: with a
    // window of 16 and a last index of 30, bar 28 is compared within 14 to 30.
    const int hi = std::min(std::max(i - window / 2, 0) + window, last);
    const int lo = std::max(hi - window, 0);
    std::vector<std::pair<int, double>> others;  // pixel width, local module size
    // Starts on an even index, as only bars are compared.
    for (int j = lo + (lo % 2); j <= hi; j += 2) {
      if (j != i && CountOf(m_bars[j]) == 2) others.emplace_back(m_bars[j].Width(), m_bars[j].localModuleSize);
    }
    // Three others are the least that gives a usable mean, and the gap lookups below need two
    // gaps.
    if (others.size() <= 2) continue;
    std::sort(others.begin(), others.end());
    const int gaps = static_cast<int>(others.size()) - 1;
    const auto gapAt = [&](int t) { return others[t + 1].first - others[t].first; };
    int used = static_cast<int>(others.size());
    const bool lastTwoEqual = gapAt(gaps - 2) == 0;
    // The widest bars may themselves be miscounted, so they are cut off at a marked gap unless the
    // three widest are equal. With a module of 4, widths of 8, 8, 8, 12 and 13 leave the three
    // eights.
    if (!(lastTwoEqual && gapAt(gaps - 1) == 0)) {
      int c = 0;
      if (lastTwoEqual) {
        c = gaps - 1;
      } else {
        for (int t = 0; t < gaps; ++t) {
          if (gapAt(t) > 0.7 * e.localModuleSize) c = t;
        }
      }
      // Three widths at least must remain, otherwise all are used.
      if (c >= 2) used = c + 1;
    }
    double meanWidth = 0;
    double meanModule = 0;
    for (int t = 0; t < used; ++t) {
      meanWidth += others[t].first;
      meanModule += others[t].second;
    }
    meanWidth /= used;
    meanModule /= used;
    const double factor = e.peakLevel > 250.0f ? (m_preparationMode == 5 ? 0.5 : 0.6) : 0.7;
    // With a mean width of 8, a mean module of 4 and a factor of 0.7, the bar has to be wider than
    // 10.8 pixels.
    if (e.Width() > factor * meanModule + meanWidth) {
      e.assignedCount = 3;
      // Also makes CountChangeCost refuse any later change to this element.
      e.fixed = true;
      WidthConsistencyRecentre(e, 3);
    }
  }
}

// Sorts the levels of one kind within a window and cuts them at a marked gap. Elements on the
// narrow side get a count of one; the others are measured and added to wide, to be counted later.
// Without such a gap it returns false and changes nothing.
bool OneD_Debluring::SplitNarrowByLevel(bool bars, int first, int last, std::vector<std::pair<int, float>>& wide) {
  std::vector<IndexedLevel> levels;
  const int lastElement = static_cast<int>(m_bars.size()) - 2;
  for (int i = first; i <= std::min(last, lastElement); ++i) {
    if ((i % 2 == 0) == bars) levels.emplace_back(i, m_bars[i].peakLevel);
  }
  if (levels.size() < 2) return false;
  std::sort(levels.begin(), levels.end(),
            [](const IndexedLevel& a, const IndexedLevel& b) { return a.second < b.second; });
  std::vector<float> gaps;
  for (size_t t = 0; t + 1 < levels.size(); ++t) gaps.push_back(levels[t + 1].second - levels[t].second);
  const float largest = *std::max_element(gaps.begin(), gaps.end());
  if (!(largest > kLevelSplitGap)) return false;
  int split = -1;
  const int gapCount = static_cast<int>(gaps.size());
  if (bars) {
    // Searches upwards from the dimmest bar and takes the first marked gap. Levels of 100, 105,
    // 145 and 195 have gaps of 5, 40 and 50; the limit is about 35, so the first two bars are
    // narrow.
    const float limit = std::max(0.7f * largest, kLevelSplitGap);
    for (int t = 0; t < gapCount && split < 0; ++t) {
      if (gaps[t] > limit) split = t;
    }
  } else {
    // Narrow spaces are the brighter ones, so the search runs down from the top.
    for (int t = gapCount - 1; t >= 0 && split < 0; --t) {
      if (gaps[t] > 0.5f * largest) split = t;
    }
  }
  if (split < 0) return false;
  for (int t = 0; t < static_cast<int>(levels.size()); ++t) {
    const bool narrow = bars ? t <= split : t > split;
    const int index = levels[t].first;
    OnedDeblurBar& e = m_bars[index];
    if (narrow) {
      e.count = e.assignedCount = 1;
      WidthConsistencyRecentre(e, 1);
    } else {
      e.levelWidth = MeasureWidthAtLevel(m_bars, index);
      wide.emplace_back(index, e.levelWidth);
    }
  }
  return true;
}

// Splits the wide elements by up to two gaps in their sorted widths: two modules up to the lower
// cut, three up to the upper cut and four beyond.
void OneD_Debluring::CountWideByLevelWidth(std::vector<std::pair<int, float>>& wide) {
  std::sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  int a = -1;
  int b = -1;
  float best = 0;
  std::vector<float> gaps;
  for (size_t t = 0; t + 1 < wide.size(); ++t) {
    float gap = wide[t + 1].second - wide[t].second;
    // Fractions are dropped from one upwards, so a gap has to be larger by a whole unit to replace
    // the best so far.
    if (gap >= 1.0f) gap = static_cast<float>(MathUtils::trunc(gap));
    gaps.push_back(gap);
    if (gap > best) {
      best = gap;
      // The former best gap becomes the second cut, which therefore always lies below the largest
      // one.
      b = a;
      a = static_cast<int>(t);
    }
  }
  // A second cut under a third of the largest gap is ignored, except in this mode.
  if (b >= 0 && 3 * gaps[b] < gaps[a] && m_preparationMode != 2) b = -1;
  const int lo = b >= 0 ? std::min(a, b) : a;
  const int hi = b >= 0 ? std::max(a, b) : -1;
  for (int k = 0; k < static_cast<int>(wide.size()); ++k) {
    // Widths of 8, 8.2, 12.5 and 17.9 have gaps of 0.2, 4 and 5, which gives counts of 2, 2, 3 and
    // 4. Equal widths leave no cut, and all get two.
    int count = 2;
    if (a >= 0 && k > lo) count = hi < 0 || k <= hi ? 3 : 4;
    // A code with only narrow and wide elements has a single wide count.
    if (m_binaryWidth) count = 3;
    OnedDeblurBar& e = m_bars[wide[k].first];
    e.assignedCount = e.count = count;
    WidthConsistencyRecentre(e, count);
  }
}

// Recounts the elements from their levels, window by window, and returns whether any window could
// be split. The extreme levels of bars and spaces are gathered anew on the way.
bool OneD_Debluring::ReclassifyWideElements() {
  m_lowestBarLevel = 255.0f;
  m_highestSpaceLevel = 0;
  const int records = static_cast<int>(m_bars.size());
  for (int i = 0; i + 1 < records; ++i) {
    if (i % 2 == 0) {
      m_lowestBarLevel = std::min(m_lowestBarLevel, m_bars[i].peakLevel);
    } else {
      m_highestSpaceLevel = std::max(m_highestSpaceLevel, m_bars[i].peakLevel);
    }
  }
  bool split = false;
  // Rounded up so that a shorter last window is included: 70 records make three windows.
  const int windows = (records + kLevelWindow - 1) / kLevelWindow;
  for (bool bars : {true, false}) {
    // Collected over all windows of a kind, so that the widths are compared across the whole area.
    std::vector<std::pair<int, float>> wide;
    for (int w = 0; w < windows; ++w) {
      const int first = kLevelWindow * w;
      // The call comes before the || so that each window is split even after an earlier success.
      split = SplitNarrowByLevel(bars, first, std::min(first + kLevelWindow - 1, records - 2), wide) || split;
    }
    CountWideByLevelWidth(wide);
  }
  // Windows without a split have left their elements as they were; cleared counts are filled from
  // the assigned ones.
  for (OnedDeblurBar& e : m_bars) {
    if (e.count == 0) e.count = e.assignedCount;
  }
  return split;
}

// Uses the bars counted as three modules as a measure: a two-module bar whose bright plateau is
// about as long as theirs is raised to three.
void OneD_Debluring::PromoteSaturatedBars() {
  const std::span<const double> profile = Projection();
  const int last = static_cast<int>(m_bars.size()) - 2;
  int threes = 0;
  int highest = 0;
  int plateau = 0;
  for (int i = 0; i <= last; i += 2) {
    if (CountOf(m_bars[i]) != 3) continue;
    ++threes;
    highest = std::max(highest, MathUtils::trunc(m_bars[i].peakLevel));
    plateau += PlateauSamples(m_bars[i], profile);
  }
  // Too few or too dim reference bars end the matter; this also keeps the division below from
  // dividing by zero.
  if (highest <= kSaturatedLevel || threes <= kFewestSaturatedBars) return;
  // Six bars with 30 plateau samples average 5, so 4 samples are enough.
  const int needed = std::max(plateau / threes - 1, kFewestPlateauSamples);
  for (int i = 0; i <= last; i += 2) {
    OnedDeblurBar& e = m_bars[i];
    if (CountOf(e) != 2 || e.locked || PlateauSamples(e, profile) < needed) continue;
    e.count = 3;
    e.countWidth = static_cast<float>(e.Width());
    // The former count stays as the alternative, so the element remains open to a later decision.
    e.altCount = 2;
    e.altWidth = static_cast<float>(e.Width());
    e.assignedCount = 3;
  }
}

// Compares the profile one module outside either edge of each active element and shifts the
// element without changing its width. A bar moves away from the brighter side, a space towards it.
void OneD_Debluring::ShiftByEdgeAsymmetry(std::vector<OnedDeblurBar>& records) const {
  const std::span<const double> profile = Projection();
  const double steep = 0.01 * (100 - m_edgeSteepness) + 0.4;
  // A steepness of 100 gives a gain of 0.24; lower values raise it until it is capped at 0.9,
  // which 60 already reaches.
  const double gain = std::min(0.9, 1.5 * steep * steep);
  const double range = std::fabs(m_lowLevel - m_highLevel);
  const int n = static_cast<int>(records.size()) - 1;
  for (int k = 0; k < n; ++k) {
    OnedDeblurBar& e = records[k];
    if (!e.active) continue;
    // Cleared before any test, so an element is handled once whether or not it moves.
    e.active = false;
    const double m = e.localModuleSize;
    const double before = ProfileMean(profile, std::trunc(e.startPos), e.startPos - m);
    const double after = ProfileMean(profile, std::trunc(e.endPos), e.endPos + m);
    if (!(std::fabs(after - before) > kAsymmetryLevel)) continue;
    const bool bar = k % 2 == 0;
    const double sign = (bar ? before > after : before <= after) ? 1.0 : -1.0;
    double modules = 0;
    int counts = 0;
    for (int c : {e.count, e.altCount}) {
      if (c > 0) {
        modules += c;
        ++counts;
      }
    }
    // The mean of the known readings, 2.5 for an element read as 2 or 3; wider elements are
    // shifted less.
    modules = counts > 0 ? modules / counts : 1.0;
    double likeness = 1.0;
    // A profile without a level range gives no likeness to weigh; the shift then keeps its full size.
    if (k > 0 && k + 1 < n && range > 0) {
      // The closer the element's level is to one of its neighbours, the larger the shift, up to
      // 1.1 times.
      const double nearest = std::min(std::fabs(e.peakLevel - records[k - 1].peakLevel),
                                      std::fabs(e.peakLevel - records[k + 1].peakLevel));
      likeness = (1 - nearest / range) * 1.1;
    }
    const double reference = bar ? std::min(after, before) - m_highLevel : std::max(after, before) - m_lowLevel;
    // The shift is divided by this contrast, so a contrast of zero leaves the element in place.
    if (!(std::fabs(reference) > 0)) continue;
    // For a bar with 60 before and 40 after, a high level of 200, a gain of 0.24, two modules, a
    // likeness of 1 and a module of 4, the shift is 20 / 160 * 0.24 / 2 * 4 = 0.06 pixels towards
    // its end.
    const double shift = sign * (std::fabs(after - before) / std::fabs(reference)) * gain / modules * likeness * m;
    e.startPos += shift;
    e.endPos += shift;
  }
}

}  // namespace quorvex::qcr
