/*
 * Finds the bar and space boundaries of a one-dimensional barcode at the turning points of its
 * projection's gradient, and leaves them as records in m_bars. PrepareBarRecords drives the fit
 * and repeats it on a rescaled image when the estimated module is too small or too large. Within
 * FitBarEdges, neighbouring edges become alternating elements with bars at even indexes; weak
 * elements are marked first, then merged three into one or cut off in pairs at the ends, which
 * keeps that parity. A closing record is appended after the merging, so the later steps look for
 * the last bar at size minus two.
 */
#include "symbology/oned/deblur/edge_fit.h"

#include <algorithm>
#include <cmath>

#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/profile_extrema.h"

namespace quorvex::qcr {

namespace {

// Any result other than 0 keeps PrepareBarRecords from rescaling, since there is no module size to
// scale by.
constexpr int kFitFailed = 2;
// The width assignment wants modules of 4 to 10 samples.
constexpr float kLargestModuleSize = 10.0f;
constexpr float kUpsampledModuleSize = 4.0f;
// Below this the quotient 4 / size would exceed 40, so RescaleAndRefit uses a fixed factor of 2
// instead.
constexpr float kTinyModuleSize = 0.1f;
// A known EAN-13/UPC-A span holds 95 modules; its preparation starts every element one sample later.
constexpr double kEdgeFitEanModules = 95.0;
constexpr int kEdgeFitEanPreparation = 5;
// Spaces darker than this are ink-dark; five of them mark a dark, high-contrast picture.
constexpr float kDarkLevel = 80.0f;
constexpr int kFewestDarkSpaces = 5;
constexpr float kHighContrast = 100.0f;

enum class EdgeKind { Rising, Falling };

struct EdgeFitEdge {
  int position = 0;
  EdgeKind kind = EdgeKind::Rising;
};

// The floor grows with the square of the steepness: steepness 50 and a largest gradient of 80 give
// 0.5 * 0.25 * 80 = 10. The clamp keeps it at 2.7 or more on faint profiles.
double EdgeAmplitudeThreshold(int steepness, std::span<const double> g) {
  const double s = steepness * 0.01;
  double largest = 0;
  double smallest = 0;
  for (double v : g) {
    largest = std::max(largest, v);
    smallest = std::min(smallest, v);
  }
  return std::clamp(0.5 * s * s * std::max(std::fabs(largest), std::fabs(smallest)), 2.7, 100.0);
}

// Of two nearly equal gradient turns around a space, takes the inner ones.
void RefineEdgesInward(std::span<const double> g, std::vector<int>& rising, std::vector<int>& falling) {
  constexpr double kTurn = 0.2;
  constexpr double kNearlyEqual = 3.0;
  // The space k lies between falling[k] and rising[k + 1], so moving either edge inward narrows
  // the space and widens the bar beside it.
  for (size_t k = 0; k + 1 < falling.size() && k + 1 < rising.size(); ++k) {
    const int next = rising[k + 1];
    for (int j = next - 1; j >= falling[k] + 2; --j) {
      // Scanning from the far end takes the innermost turn first. With -20 at the present edge, a
      // turn at -18 is near enough (-2 > -3), one at -16 is not.
      if (g[j] < 0 && g[j] - g[j + 1] < -kTurn && g[j] - g[j - 1] < -kTurn && g[j] < -1.0 &&
          g[falling[k]] - g[j] > -kNearlyEqual) {
        falling[k] = j;
        break;
      }
    }
    // Starts from the falling edge as just moved, so the two edges of a space cannot cross.
    for (int j = falling[k] + 1; j <= next - 2; ++j) {
      // The steps compare with the left neighbour; sample 0 has none.
      if (j < 1) continue;
      if (g[j] > 0 && g[j] - g[j + 1] > 0 && g[j] - g[j - 1] > 0 && g[j] > 1.0 && g[next] - g[j] < kNearlyEqual) {
        rising[k + 1] = j;
        break;
      }
    }
  }
}

double PairAmplitude(std::span<const double> g, const std::vector<EdgeFitEdge>& edges, size_t k) {
  return std::fabs(g[edges[k].position] - g[edges[k + 1].position]);
}

// Averages the upper 60 percent of the amplitudes, so that weak edges do not pull the mean down:
// of 10 sorted values the first 4 are left out. Fewer than two edges give 0.
float MeanStrongAmplitude(std::span<const double> g, const std::vector<EdgeFitEdge>& edges) {
  std::vector<double> amplitudes;
  for (size_t k = 0; k + 1 < edges.size(); ++k) amplitudes.push_back(PairAmplitude(g, edges, k));
  std::sort(amplitudes.begin(), amplitudes.end());
  const size_t from = static_cast<size_t>(0.4 * static_cast<double>(amplitudes.size()));
  if (from >= amplitudes.size()) return 0;
  double sum = 0;
  for (size_t k = from; k < amplitudes.size(); ++k) sum += amplitudes[k];
  return static_cast<float>(sum / static_cast<double>(amplitudes.size() - from));
}

float WeakEdgeThreshold(bool blurred, float meanAmplitude) {
  if (blurred) return meanAmplitude < 5 ? 2.0f : (meanAmplitude - 5) * (meanAmplitude - 5) * 0.001f + 2.5f;
  return std::min(0.3f * meanAmplitude, 15.0f);
}

// Relies on bars standing at even indexes. For bars from 100 to 200 and spaces from 20 to 70,
// upperBar is 170, lowerBar 125, spaceThreshold 60, contrast 180 and barFloor 56. Outside the
// single pass, lowerBar and spaceThreshold keep their defaults.
LevelStatistics MeasureLevels(const std::vector<OnedDeblurBar>& bars, bool singlePass) {
  LevelStatistics s;
  for (size_t k = 0; k < bars.size(); ++k) {
    const float level = bars[k].peakLevel;
    if (k % 2 == 0) {
      s.barMaximum = std::max(s.barMaximum, level);
      s.barMinimum = std::min(s.barMinimum, level);
    } else {
      s.spaceMaximum = std::max(s.spaceMaximum, level);
      s.spaceMinimum = std::min(s.spaceMinimum, level);
      if (level < kDarkLevel) ++s.darkSpaces;
    }
  }
  const float barRange = s.barMaximum - s.barMinimum;
  s.upperBar = s.barMinimum + 0.7f * barRange;
  if (singlePass) {
    s.lowerBar = s.barMinimum + 0.25f * barRange;
    s.spaceThreshold = s.spaceMaximum - 0.2f * (s.spaceMaximum - s.spaceMinimum);
  }
  s.contrast = s.barMaximum - s.spaceMinimum;
  s.barFloor = s.barMaximum - 0.8f * s.contrast;
  return s;
}

bool DarkHighContrast(const LevelStatistics& s) {
  return s.contrast > kHighContrast && s.spaceMinimum < kDarkLevel && s.darkSpaces >= kFewestDarkSpaces;
}

double Strength(std::span<const double> g, const OnedDeblurBar& e) {
  return std::fabs(g[e.startPixel]) + std::fabs(g[e.endPixel]);
}

bool EdgesBelow(std::span<const double> g, const OnedDeblurBar& e, double limit) {
  return std::fabs(g[e.startPixel]) < limit && std::fabs(g[e.endPixel]) < limit;
}

// Whether the gradient steps inside the element turn the way of its own edge: another edge hides there.
bool HasInnerEdge(std::span<const double> g, const OnedDeblurBar& e) {
  constexpr double kStep = 0.2;
  // Gives the direction the gradient is not expected to step in: positive for a bar, whose
  // gradient falls from its rising to its falling edge. In a bar reading 12, 5, 8, -3, -15 the
  // step from 5 to 8 reveals the inner edge.
  const double s = g[e.startPixel + 1] - g[e.endPixel];
  for (int j = e.startPixel + 1; j <= e.endPixel - 2; ++j) {
    const double step = g[j] - g[j - 1];
    if (std::fabs(step) > kStep && ((step > 0 && s > 0) || (step < 0 && s < 0))) return true;
  }
  return false;
}

// Needs a neighbour on both sides, so i must be neither the first nor the last index. The weakest
// of the three is dissolved: strengths 30, 12, 25 pick the element, 8, 12, 25 its predecessor.
// Ties for the weakest give None.
MergeTarget ChooseTarget(std::span<const double> g, const std::vector<OnedDeblurBar>& bars, int i) {
  const int last = static_cast<int>(bars.size()) - 1;
  const double element = Strength(g, bars[i]);
  const double before = Strength(g, bars[i - 1]);
  const double after = Strength(g, bars[i + 1]);
  if (before > element && after > element) return MergeTarget::Element;
  if (before < element && before < after) {
    // The first element has nothing before it to merge with, so another target is taken in its
    // place.
    if (i - 1 == 0) return after > element ? MergeTarget::Element : MergeTarget::Successor;
    return MergeTarget::Predecessor;
  }
  if (after < element && after < before) {
    if (i + 1 == last) return before > element ? MergeTarget::Element : MergeTarget::Predecessor;
    return MergeTarget::Successor;
  }
  return MergeTarget::None;
}

}  // namespace

float LocalAmplitudeFloor(const std::vector<int>& edges, int index, std::span<const double> g) {
  constexpr int kReach = 20;
  constexpr size_t kFewestAmplitudes = 15;
  constexpr float kDeviations = 7.0f;
  const int count = static_cast<int>(edges.size());
  // The window spans up to 40 edges and slides back near the end of the list: with 100 edges,
  // index 50 looks at 30 to 70, index 95 at 60 to 99.
  const int hi = std::min(count - 1, index + kReach);
  int lo = std::max(hi - 2 * kReach, 0);
  // Edges alternate, so an even start is a rising edge.
  if (lo % 2 == 1) ++lo;
  std::vector<float> amplitudes;
  for (int j = lo; j <= hi; ++j) {
    if (j == index || j + 1 >= count) continue;
    amplitudes.push_back(static_cast<float>(std::fabs(g[edges[j]] - g[edges[j + 1]])));
  }
  // With 15 amplitudes or fewer the statistics are not used; -1 lies below any amplitude, so the
  // caller's comparison then never marks an element.
  if (amplitudes.size() <= kFewestAmplitudes) return -1.0f;
  std::sort(amplitudes.begin(), amplitudes.end());
  float mean = 0;
  float deviation = 0;
  TrimmedMeanAndDeviation(amplitudes, mean, deviation, 0.0f, 0.5f);
  return mean - kDeviations * deviation;
}

int OneD_Debluring::PrepareBarRecords(bool reinitialise) {
  if (reinitialise) {
    m_minModuleSize = kUpsampledModuleSize;
    m_widthBias = 0;
    ReinitialiseRecords();
    return static_cast<int>(m_bars.size());
  }
  m_minModuleSize = kUpsampledModuleSize;
  m_targetFormat = BF_NULL;
  double moduleSize = 0;
  if (IsSinglePassFit()) {
    ExtractAndFit(moduleSize);
  } else {
    m_resampleFactor = 1;
    m_widthBias = 0;
    if (ExtractAndFit(moduleSize) == 0) RescaleAndRefit(moduleSize);
  }
  for (OnedDeblurBar& record : m_bars) {
    // Saved before the shift below, so the saved start stays at the fitted edge.
    record.savedStartPixel = record.startPixel;
    record.savedEndPixel = record.endPixel;
    if (m_preparationMode == kEdgeFitEanPreparation) ++record.startPixel;
  }
  return static_cast<int>(m_bars.size());
}

void OneD_Debluring::RescaleAndRefit(double moduleSize) {
  if (moduleSize < m_minModuleSize) {
    int factor = moduleSize < kTinyModuleSize
                     ? 2
                     : static_cast<int>(std::ceil(kUpsampledModuleSize / static_cast<float>(moduleSize)));
    // A module of 1.5 samples gives ceil(2.67) = 3, and 4.5 samples afterwards. One of 0.9 gives
    // 5, reduced to 4, and ends at 3.6, slightly under the aim.
    if (factor > 3) --factor;
    ResampleImage(factor);
    m_resampleFactor *= factor;
  } else if (moduleSize > kLargestModuleSize) {
    ResampleImage(0.5);
    m_resampleFactor = static_cast<int>(m_resampleFactor * 0.5);
  } else {
    return;
  }
  m_widthBias = 0;
  // Edges and records refer to the old sampling, so everything is extracted again; the size is not
  // checked a second time.
  ExtractAndFit(moduleSize);
}

int OneD_Debluring::ExtractAndFit(double& moduleSize) {
  ComputeProjection();
  m_bars.clear();
  ExtractProjectionExtrema(Projection(), m_peaks, m_valleys, m_edgeScratchA, m_edgeScratchB, true, 3);
  return FitBarEdges(moduleSize);
}

int OneD_Debluring::FitBarEdges(double& moduleSize) {
  const bool singlePass = IsSinglePassFit();
  const bool blurred = MeasureEdgeSteepness();
  const std::vector<int> edges = FindEdges(singlePass);
  // Must be read after FindEdges, which sets it.
  const float meanAmplitude = m_meanEdgeAmplitude;
  m_bars.clear();
  // Neighbouring elements share an edge. The edges come in rising and falling pairs, so 60 edges
  // give 59 elements, with a bar at both ends.
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    OnedDeblurBar record;
    record.startPixel = edges[k];
    record.endPixel = edges[k + 1];
    record.startPos = edges[k];
    m_bars.push_back(record);
  }
  MeasureElements(m_bars);
  LevelStatistics levels = MeasureLevels(m_bars, singlePass);
  MarkDoubtfulElements(edges, levels, blurred, WeakEdgeThreshold(blurred, meanAmplitude));
  MergeDoubtfulElements(levels);
  // Merging changed only the boundaries, so the measurements of the surviving elements have to be
  // taken again.
  MeasureElements(m_bars);
  if (!m_bars.empty()) {
    OnedDeblurBar closing;
    closing.startPos = m_bars.back().endPixel;
    m_bars.push_back(closing);
  }
  int result = 0;
  bool trimmed = false;
  double m = EstimateModuleSize(m_bars, 0.0f, 0.2f);
  if (m <= 0) {
    result = kFitFailed;
  } else {
    moduleSize = m;
    const size_t before = m_bars.size();
    TrimAtWideElement(static_cast<float>(m));
    if (m_bars.empty()) return kFitFailed;
    trimmed = m_bars.size() != before;
    if (trimmed) {
      TrimAtWideElement(static_cast<float>(m));
      if (m_bars.empty()) return kFitFailed;
      // Trimming may have removed the space that held the minimum, so it is searched afresh among
      // the remaining records.
      levels.spaceMinimum = 255;
      for (size_t k = 1; k < m_bars.size(); k += 2)
        levels.spaceMinimum = std::min(levels.spaceMinimum, m_bars[k].peakLevel);
    }
    if (m_preparationMode == kEdgeFitEanPreparation && m_bars.size() >= 2) {
      // The last record is the closing one, so the span ends at the record before it. Samples 100
      // to 479 make 380 / 95 = 4 samples per module.
      m = (m_bars[m_bars.size() - 2].endPixel - m_bars.front().startPixel + 1) / kEdgeFitEanModules;
      moduleSize = m;
      FitEanModules(static_cast<float>(m), levels.barMaximum, levels.spaceMinimum);
    }
  }
  if (!trimmed) DropTrailingBar(m);
  return result;
}

std::vector<int> OneD_Debluring::FindEdges(bool singlePass) {
  const std::span<const double> g = Gradient();
  const double amplitude = EdgeAmplitudeThreshold(m_edgeSteepness, g);
  std::vector<int> rising;
  std::vector<int> falling;
  ExtremaScan scan{.minDistance = 2, .repairLeadingMaximum = !singlePass, .amplitude = static_cast<float>(amplitude)};
  if (singlePass) scan.lowLimit = scan.highLimit = 0;
  FindProfileExtrema(g, rising, falling, scan);
  // Drops falling edges up to the first rising one, so that each pair encloses a bar.
  if (!rising.empty()) {
    const auto firstAfter = std::upper_bound(falling.begin(), falling.end(), rising.front());
    falling.erase(falling.begin(), firstAfter);
  }
  constexpr size_t kFewestRefinedEdges = 10;
  if (singlePass && falling.size() > kFewestRefinedEdges) RefineEdgesInward(g, rising, falling);
  std::vector<EdgeFitEdge> list;
  // A rising edge without a falling partner is left out, which keeps the number of edges even.
  for (size_t i = 0; i < std::min(rising.size(), falling.size()); ++i) {
    list.push_back({rising[i], EdgeKind::Rising});
    list.push_back({falling[i], EdgeKind::Falling});
  }
  m_meanEdgeAmplitude = MeanStrongAmplitude(g, list);
  std::vector<int> positions;
  for (const EdgeFitEdge& edge : list) positions.push_back(edge.position);
  return positions;
}

// Must run before any merging: element k starts at edges[k], and LocalAmplitudeFloor is given k as
// an edge index.
void OneD_Debluring::MarkDoubtfulElements(const std::vector<int>& edges, const LevelStatistics& levels, bool blurred,
                                          float weakEdge) {
  const std::span<const double> g = Gradient();
  const float meanAmplitude = m_meanEdgeAmplitude;
  const int count = static_cast<int>(m_bars.size());
  const bool dark = DarkHighContrast(levels);
  for (int k = 0; k < count; ++k) {
    OnedDeblurBar& e = m_bars[k];
    const bool bar = k % 2 == 0;
    const double amplitude = std::fabs(g[e.startPixel] - g[e.endPixel]);
    if (amplitude < weakEdge) {
      // Amplitudes between the weak limit and 30 percent of the mean get a second look. With a
      // blurred mean of 25, an amplitude of 2 is doubtful at once, while 5 is compared with its
      // surroundings and the level limits.
      e.reliable = false;
    } else if (blurred && amplitude < 0.3 * meanAmplitude) {
      e.reliable = !(LocalAmplitudeFloor(edges, k, g) > amplitude || (!bar && e.peakLevel > levels.upperBar) ||
                     (bar && e.peakLevel < levels.barFloor));
    }
    if (bar && e.reliable && dark && e.peakLevel < 1.2f * levels.spaceMinimum) e.reliable = false;
    if (!bar && e.reliable) {
      if (dark && e.peakLevel > 0.78f * levels.barMaximum) {
        // The index test comes first because IsCleanLightSpace reads the element after k.
        e.reliable = k < count - 2 && !m_areaFlag && IsCleanLightSpace(k);
      } else if (g[e.endPixel] < -10) {
        // A space should end on a rising edge, so a clearly negative gradient there contradicts
        // it.
        e.reliable = false;
      }
    }
    if (IsSinglePassFit() && (std::fabs(g[e.startPixel]) < 3 || std::fabs(g[e.endPixel]) < 3)) e.reliable = false;
  }
}

// Needs a bar on both sides of k. The level difference is cut to a whole number, so 20.9 fails and
// 21 passes, whichever sign it has.
bool OneD_Debluring::IsCleanLightSpace(int k) const {
  constexpr float kSmoothSteps = 3.0f;
  constexpr int kDistinctLevels = 20;
  const std::span<const double> g = Gradient();
  std::vector<float> steps;
  for (int j = m_bars[k - 1].startPixel + 1; j <= m_bars[k + 1].endPixel; ++j)
    steps.push_back(static_cast<float>(std::fabs(g[j] - g[j - 1])));
  const float before = m_bars[k].peakLevel - m_bars[k - 1].peakLevel;
  const float after = m_bars[k].peakLevel - m_bars[k + 1].peakLevel;
  const float larger = std::fabs(before) >= std::fabs(after) ? before : after;
  return SampleVariance(steps) < kSmoothSteps && std::abs(static_cast<int>(larger)) > kDistinctLevels;
}

void OneD_Debluring::MergeDoubtfulElements(const LevelStatistics& levels) {
  constexpr double kWeakEnd = 8.0;
  const std::span<const double> g = Gradient();
  const bool singlePass = IsSinglePassFit();
  const float m = m_meanEdgeAmplitude;
  // Each round either advances i or removes two records, so the loop ends. Peak levels are not
  // refreshed meanwhile; later merges still compare the old ones.
  for (int i = 0; i < static_cast<int>(m_bars.size());) {
    const int count = static_cast<int>(m_bars.size());
    OnedDeblurBar& e = m_bars[i];
    if (e.reliable) {
      ++i;
      continue;
    }
    if (i == 0 || i == count - 1) {
      if (count > 3 && EdgesBelow(g, e, kWeakEnd)) {
        // Removes the end bar together with the space next to it, so a bar stays outermost. At the
        // front i remains 0 and the new first bar is tested too.
        m_bars.erase(i == 0 ? m_bars.begin() : m_bars.end() - 2, i == 0 ? m_bars.begin() + 2 : m_bars.end());
        if (i != 0) i = static_cast<int>(m_bars.size());
      } else {
        ++i;
      }
      continue;
    }
    const MergeTarget target = ChooseTarget(g, m_bars, i);
    if (target == MergeTarget::None || !MergeInto(i, target, levels, singlePass, m, g)) ++i;
  }
}

bool OneD_Debluring::MergeInto(int i, MergeTarget to, const LevelStatistics& levels, bool singlePass, float m,
                               std::span<const double> g) {
  const OnedDeblurBar& e = m_bars[i];
  const OnedDeblurBar& before = m_bars[i - 1];
  const OnedDeblurBar& after = m_bars[i + 1];
  const bool bar = i % 2 == 0;
  double limit = 255;
  if (singlePass) {
    // In the single pass a stronger mean amplitude permits stronger edges to vanish: 5 or 7 to
    // begin with, 8 beside a doubtful neighbour, 13 for the element itself above a mean of 60.
    limit = m > 40 ? 7 : 5;
    const OnedDeblurBar* neighbour = to == MergeTarget::Predecessor ? &before
                                     : to == MergeTarget::Successor ? &after
                                                                    : nullptr;
    if (neighbour && !neighbour->reliable && m > 35) limit = 8;
    if (to == MergeTarget::Element && m > 60) limit = 13;
    const bool innerEdge = (to != MergeTarget::Successor && HasInnerEdge(g, before)) ||
                           (to != MergeTarget::Predecessor && HasInnerEdge(g, after));
    const bool faintBar = to == MergeTarget::Element && bar && e.peakLevel < levels.lowerBar && m > 60;
    if (innerEdge && !faintBar) return false;
  }
  const auto levelFits = [&](float level) { return bar ? level >= levels.lowerBar : level <= levels.spaceThreshold; };
  if (to == MergeTarget::Element) {
    if (!EdgesBelow(g, e, limit)) return false;
    const float highest = std::max({before.peakLevel, e.peakLevel, after.peakLevel});
    const float lowest = std::min({before.peakLevel, e.peakLevel, after.peakLevel});
    // The merged element takes the neighbours' kind, so all three levels must suit it: low enough
    // for a space when a bar vanishes, high enough for a bar when a space does.
    if (bar ? highest > levels.spaceThreshold : lowest < levels.lowerBar) return false;
    // The boundary is copied before the erase, which invalidates the references to the records.
    m_bars[i - 1].endPixel = after.endPixel;
    m_bars.erase(m_bars.begin() + i, m_bars.begin() + i + 2);
    return true;
  }
  if (to == MergeTarget::Predecessor) {
    if (!EdgesBelow(g, before, limit) || !levelFits(std::max(before.peakLevel, e.peakLevel)) || i < 2) return false;
    // Elements i - 2 to i become one, hence the need for i to be at least 2.
    m_bars[i - 2].endPixel = e.endPixel;
    m_bars.erase(m_bars.begin() + i - 1, m_bars.begin() + i + 1);
    return true;
  }
  const int count = static_cast<int>(m_bars.size());
  if (!EdgesBelow(g, after, limit) || !levelFits(std::max(after.peakLevel, e.peakLevel)) || i + 1 >= count - 2)
    return false;
  m_bars[i + 2].startPixel = e.startPixel;
  m_bars.erase(m_bars.begin() + i, m_bars.begin() + i + 2);
  return true;
}

void OneD_Debluring::DropTrailingBar(double moduleSize) {
  constexpr size_t kFewestRecords = 10;
  constexpr double kDarkerBy = 10.0;
  if (m_bars.size() <= kFewestRecords) return;
  const std::span<const double> p = Projection();
  const int columns = m_image.GetCols();
  const OnedDeblurBar& last = m_bars[m_bars.size() - 2];
  const int end = last.endPixel;
  // Too little margin right of the bar: with a module of 6, fewer than 3 samples are left.
  bool drop = std::max(0.5 * moduleSize, 2.0) > columns - end - 1;
  if (!drop) {
    const int reach = static_cast<int>(std::max(2 * moduleSize, 10.0));
    drop = true;
    // The projection has a sample per column; its length only bounds the read.
    for (int j = end + 1; j <= columns - 2 && j < end + 1 + reach && j < static_cast<int>(p.size()); ++j) {
      // One sample more than 10 levels below the bar's peak within reach proves that the bar ends,
      // and keeps it. For a peak of 180 that means below 170.
      if (p[j] < last.peakLevel - kDarkerBy) {
        drop = false;
        break;
      }
    }
  }
  // Takes the last bar and the space before it, and leaves the closing record in place.
  if (drop) m_bars.erase(m_bars.end() - 3, m_bars.end() - 1);
}

}  // namespace quorvex::qcr
