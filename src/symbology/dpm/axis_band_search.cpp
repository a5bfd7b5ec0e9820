/*
 * Turns the brightness profile of one axis into module bands. A contrast measured on the profile
 * scales the thresholds; valleys are grouped into runs of single valleys or valley pairs, chains
 * of profile peaks are tried where single valleys ran, after the last pair run or over the whole
 * profile, and the result is sorted, shifted and checked. The stages run once, in that order, and
 * hand their results on through the members of a short-lived search object. Finished runs hold
 * profile indices until the last stage moves them to image coordinates.
 */
#include "symbology/dpm/axis_band_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/math_utils.h"
#include "symbology/dpm/band_candidates.h"
#include "symbology/dpm/band_lines.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

// Below this many values left after trimming the contrast has no upper tenth to measure.
constexpr int kMinTrimmedValues = 10;
// Each end of the profile loses 2 values or 2 percent, whichever is more, but at most 30 percent.
constexpr double kMinTrim = 2;
constexpr double kTrimShare = 0.02;
constexpr double kMaxTrimShare = 0.3;
constexpr double kQuantileShare = 0.1;
constexpr double kMinExtremaStep = 0.5;
constexpr double kExtremaStepShare = 0.05;
constexpr double kMinPeakTolerance = 5;
constexpr double kPeakToleranceShare = 0.2;
// Run lengths count positions, and a valley pair contributes one position, so a run needs four
// single valleys or three pairs.
constexpr size_t kSingleRunLength = 4;
constexpr size_t kPairRunLength = 3;
constexpr double kRegularSpacing = 2;
constexpr double kRegularSpacingRatio = 1.2;
constexpr double kMinChainStep = 2;
constexpr double kChainStepShare = 0.16;
constexpr double kPeakMarginShare = 0.6;
// Marks a gap whose lower bound is not set yet; std::min replaces it with the first smaller
// candidate.
constexpr int kNoLowBound = 10000;
constexpr size_t kBoundaryChainLength = 12;
constexpr double kMinRefineReach = 2;
constexpr double kRefineReachShare = 0.1;
constexpr float kAxisBandSearchRefineWeight = 0.2f;
constexpr double kMaxSpacingJump = 1.5;
constexpr double kMinSpacingJump = 2;
constexpr double kFlatShare = 0.1;
constexpr double kMinFlat = 1;
constexpr double kMaxFlat = 2;
constexpr int kMinFirstPassWidth = 4;
constexpr double kRetryWidthShare = 0.2;
constexpr double kAxisBandSearchMaxPitchRatio = 1.6;
constexpr double kAxisBandSearchMaxWidthRatio = 1.85;

// max/min of two non-negative values; infinite when only the smaller is 0, 1 when both are.
double Ratio(double a, double b) {
  const double low = std::min(a, b);
  const double high = std::max(a, b);
  if (low > 0) return high / low;
  return high > 0 ? std::numeric_limits<double>::infinity() : 1.0;
}

int AxisCoordinate(QVPoint p, int axis) { return axis == 0 ? p.x : p.y; }

// Keeps references to the profile and the input, so both must outlive the object. It is built for
// one call of Run, because the stages add to the members and the last one moves the runs out.
class AxisBandSearch {
 public:
  AxisBandSearch(const std::vector<double>& profile, int axis, const AxisBandSearchInput& input)
      : m_profile(profile), m_axis(axis), m_in(input), m_n(static_cast<int>(profile.size())) {
    const SearchRange& r = input.range;
    m_start = axis == 0 ? r.left : r.top;
    m_crossFrom = axis == 0 ? r.top : r.left;
    m_crossTo = axis == 0 ? r.bottom : r.right;
  }

  void Run(std::vector<DpmGridBand>& bands);

 private:
  using BandRun = std::vector<DpmGridBand>;

  bool MeasureContrast();
  void FindValleyRuns();
  void EmitRun(int kind);
  void FillGaps();
  void ProcessGap(int lo, int hi, bool pairMode, double pairPitch);
  void Assemble(std::vector<DpmGridBand>& bands);

  double P(int i) const { return m_profile[i]; }
  // A line across the search range at axis coordinate c.
  QV_LineSegmentEnhanced LineAt(int c) const {
    if (m_axis == 0) return {QVPoint(c, m_crossFrom), QVPoint(c, m_crossTo)};
    return {QVPoint(m_crossFrom, c), QVPoint(m_crossTo, c)};
  }
  int Coord(const QV_LineSegmentEnhanced& line) const { return AxisCoordinate(line.Start(), m_axis); }
  bool Classify(int i, ExtremaPairDecision& step) const {
    return ClassifyCandidateByExtrema(m_profile, m_extrema.peaks, m_extrema.valleys, i, static_cast<float>(m_contrast),
                                      step);
  }
  // The position of a pair that the reference's second-deeper flag selects.
  static int Selected(const ExtremaPairDecision& step, const ExtremaPairDecision& reference) {
    return reference.secondNotBrighter != 0 ? step.secondPosition : step.firstPosition;
  }
  // Mean pitch of neighbouring bands within runs, first and second lines together; 0 without neighbours.
  static double PitchOf(const std::vector<BandRun>& runs, size_t from, size_t to, int axis);

  const std::vector<double>& m_profile;
  int m_axis;
  const AxisBandSearchInput& m_in;
  int m_n;
  // Image coordinate of profile index 0 along the axis. The cross bounds below are image
  // coordinates from the start, so the final shift moves lines along the axis only.
  int m_start = 0;
  int m_crossFrom = 0;
  int m_crossTo = 0;
  double m_contrast = 0;
  ProfileExtrema m_extrema;

  // Stage of the valley runs.
  std::vector<int> m_positions;
  // For a run of pairs this grows in step with m_positions, one entry per position, and supplies
  // both lines of each band.
  std::vector<ExtremaPairDecision> m_steps;
  std::vector<BandRun> m_runs;
  std::vector<BandRun> m_gapRuns;
  // Extrema found again with a larger minimum step than m_extrema uses, so that weak ripples do
  // not break the peak chains.
  ProfileExtrema m_chainExtrema;
  double m_depth = 0;
};

// With 100 values, 2 go at each end and 96 are sorted; q is 9, and the contrast is the mean of
// sorted[86..94] minus the mean of sorted[1..9]. The single darkest and brightest values are left
// out, so one outlier cannot set the contrast. At least 10 values must remain, which keeps q at 1
// or more for the division; a profile therefore needs 14 values.
bool AxisBandSearch::MeasureContrast() {
  const double n = m_n;
  const auto trim = static_cast<int>(std::min(std::max(kMinTrim, kTrimShare * n), kMaxTrimShare * n));
  if (m_n - 2 * trim < kMinTrimmedValues) return false;
  std::vector<double> sorted(m_profile.begin() + trim, m_profile.end() - trim);
  std::ranges::sort(sorted);
  const int count = static_cast<int>(sorted.size());
  const auto q = static_cast<int>(kQuantileShare * count);
  double high = 0;
  double low = 0;
  for (int i = count - q - 1; i <= count - 2; ++i) high += sorted[i];
  for (int i = 1; i <= q; ++i) low += sorted[i];
  m_contrast = (high - low) / q;
  return true;
}

// Stores the collected run and replaces m_positions with positions derived from it, the last of
// which the caller uses to start the next run.
void AxisBandSearch::EmitRun(int kind) {
  BandRun run;
  if (kind == 0) {
    // Single-valley bands have no second line. They mark a stretch for FillGaps to search and are
    // dropped in Assemble.
    for (int q : m_positions) run.push_back({.first = LineAt(q), .second = {}, .lineIndex = 0});
    std::vector<int> midpoints;
    // Valleys 10, 20, 30 and 40 leave the midpoints 15, 25 and 35, so the next run starts from 35,
    // not 40.
    for (size_t j = 1; j < m_positions.size(); ++j) midpoints.push_back((m_positions[j - 1] + m_positions[j]) / 2);
    m_positions = std::move(midpoints);
  } else {
    const std::array<int, 4> box{m_in.range.left, m_in.range.right, m_in.range.top, m_in.range.bottom};
    m_positions.clear();
    // The step is a copy, so widening its bounds leaves m_steps as it was.
    for (ExtremaPairDecision step : m_steps) {
      ExtendBandBoundsByProfile(m_in.image, step, m_crossFrom, m_crossTo, m_axis, box, m_in.moduleStep);
      run.push_back({.first = LineAt(step.firstPosition), .second = LineAt(step.secondPosition), .lineIndex = 1});
      m_positions.push_back(step.firstPosition);
      m_positions.push_back(step.secondPosition);
    }
  }
  m_runs.push_back(std::move(run));
}

// Walks the valleys once and collects neighbours of one kind, single or pair, whose spacing stays
// regular. Reads valleys[0] and valleys[1] unchecked and relies on Run having found at least
// three.
void AxisBandSearch::FindValleyRuns() {
  const std::vector<int>& valleys = m_extrema.valleys;
  const std::vector<int>& peaks = m_extrema.peaks;
  const int count = static_cast<int>(valleys.size());
  // The middle peak of a leading pair must be lower than both neighbours by this much: a contrast
  // of 60 asks for 12 grey levels, a weak one for no less than 5.
  const auto tolerance = static_cast<int>(std::max(kMinPeakTolerance, kPeakToleranceShare * m_contrast));

  // A leading pair: the first valley lies between the first two peaks and the peak after it is weak on both sides.
  ExtremaPairDecision reference{.kind = 0, .firstPosition = valleys[0], .firstIndex = 0};
  if (peaks.size() >= 3 && peaks[0] < valleys[0] && valleys[0] < peaks[1] && P(peaks[1]) <= P(peaks[0]) - tolerance &&
      P(peaks[1]) <= P(peaks[2]) - tolerance) {
    reference = {.kind = 1,
                 .secondNotBrighter = P(valleys[1]) <= P(valleys[0]) ? 1 : 0,
                 .firstPosition = valleys[0],
                 .secondPosition = valleys[1],
                 .firstIndex = 0,
                 .secondIndex = 1};
  }
  const auto threshold = [](int kind) { return kind == 0 ? kSingleRunLength : kPairRunLength; };
  double spacing = 0;
  int i = 1;
  m_positions.reserve(valleys.size() * 2);
  if (reference.kind == 1) {
    m_positions.push_back(Selected(reference, reference));
    m_steps.push_back(reference);
    i = 2;
  } else {
    m_positions.push_back(valleys[0]);
  }
  while (i < count) {
    ExtremaPairDecision step;
    if (!Classify(i, step)) {
      ++i;
      continue;
    }
    const int next = step.kind == 1 ? step.secondIndex + 1 : i + 1;
    // One position has no spacing to compare with, so the second is accepted as it comes. If its
    // kind differs, the run starts afresh with the new kind and again holds one position.
    if (m_positions.size() == 1) {
      // The position of a pair is selected by the reference that was in force.
      const int position = step.kind == 0 ? valleys[i] : Selected(step, reference);
      if (step.kind != reference.kind) {
        m_positions.clear();
        if (step.kind == 1) m_steps.clear();
        reference = step;
      }
      m_positions.push_back(position);
      if (step.kind == 1) m_steps.push_back(step);
      if (m_positions.size() == 2) spacing = std::abs(m_positions[1] - m_positions[0]);
      i = next;
      continue;
    }
    if (step.kind == reference.kind) {
      const int position = step.kind == 0 ? valleys[i] : Selected(step, reference);
      const double d = step.kind == 0 ? std::abs(valleys[i] - valleys[i - 1]) : std::abs(position - m_positions.back());
      // A small absolute difference is enough for narrow modules, a small ratio for wide ones: 5
      // against 7 passes by difference, 30 against 35 by ratio.
      if (std::abs(d - spacing) <= kRegularSpacing || Ratio(d, spacing) < kRegularSpacingRatio) {
        m_positions.push_back(position);
        if (step.kind == 1) m_steps.push_back(step);
        const auto n = static_cast<double>(m_positions.size());
        const double last =
            step.kind == 0 ? d : std::abs(m_positions[m_positions.size() - 1] - m_positions[m_positions.size() - 2]);
        // Running mean over the n - 1 spacings so far. Positions 10 and 20 give 10; a third at 31
        // makes it (1 * 10 + 11) / 2 = 10.5.
        spacing = ((n - 2) * spacing + last) / (n - 1);
        i = next;
        continue;
      }
    }
    // The run ends here; it starts again one valley back.
    if (m_positions.size() >= threshold(reference.kind)) EmitRun(reference.kind);
    // Must follow EmitRun, which may have replaced the positions, and precede the clear that
    // empties them.
    const int remembered = m_positions.empty() ? valleys[i - 1] : m_positions.back();
    m_positions.clear();
    m_steps.clear();
    --i;
    ExtremaPairDecision restart;
    // If the valley cannot be classified, the old reference stays in force and seeds the new run.
    if (Classify(i, restart)) reference = restart;
    if (reference.kind == 1) {
      m_positions.push_back(Selected(reference, reference));
      m_steps.push_back(reference);
      // Never back before the valley that ended the run.
      i = std::max(i, reference.secondIndex);
    } else {
      m_positions.push_back(remembered);
    }
    // The run now holds one position, so the next classified valley takes the branch without a
    // spacing test and the walk moves on.
    ++i;
  }
  // A run that reaches the last valley meets no break in the loop and is stored here.
  if (m_positions.size() >= threshold(reference.kind)) EmitRun(reference.kind);
}

// Bands (10, 14) and (20, 26) differ by 10 in their first lines and 12 in their second, giving 22
// / 2 = 11. The jump from one run to the next is not counted.
double AxisBandSearch::PitchOf(const std::vector<BandRun>& runs, size_t from, size_t to, int axis) {
  double sum = 0;
  int pairs = 0;
  for (size_t r = from; r < to; ++r) {
    for (size_t j = 1; j < runs[r].size(); ++j) {
      const DpmGridBand& a = runs[r][j - 1];
      const DpmGridBand& b = runs[r][j];
      sum += AxisCoordinate(b.first.Start(), axis) - AxisCoordinate(a.first.Start(), axis);
      sum += AxisCoordinate(b.second.Start(), axis) - AxisCoordinate(a.second.Start(), axis);
      ++pairs;
    }
  }
  return pairs > 0 ? sum / (2.0 * pairs) : 0;
}

// Turns each regular chain of peaks between the profile indices lo and hi into one run of bands, a
// band lying between two neighbouring peaks. When time runs out the current chain is lost, but
// runs already in m_gapRuns stay.
void AxisBandSearch::ProcessGap(int lo, int hi, bool pairMode, double pairPitch) {
  const QVMatrix& image = m_in.image;
  const int moduleSize = static_cast<int>(m_in.moduleSize);
  for (std::vector<int> chain : SplitIntoRegularRuns(m_chainExtrema.peaks, lo, hi)) {
    if (IsNeedExiting(m_in.timeout)) return;
    bool boundaries = false;
    // A long chain may be exchanged for selected mid lines. These are used as they are and not
    // widened to plateaus below; an empty selection keeps the peaks.
    if (chain.size() >= kBoundaryChainLength) {
      std::vector<int> midlines = SelectMidLinesByContrast(image, chain, m_start, m_crossFrom, m_crossTo, m_axis);
      if (!midlines.empty()) {
        chain = std::move(midlines);
        boundaries = true;
      }
    }
    std::vector<QV_LineSegmentEnhanced> lines;
    // Refinement measures on the image, so the lines carry m_start here and lose it again when
    // they are read back.
    for (int p : chain) lines.push_back(LineAt(p + m_start));
    bool refined = false;
    if (m_in.firstPass) {
      refined = RefineIrregularLines(image, lines, moduleSize, false);
    } else if (m_in.alternate != nullptr) {
      refined = RefineIrregularLines(*m_in.alternate, lines, moduleSize, true);
    }
    // Reads one line per chain entry, so the refinement has to leave the number and order of lines
    // unchanged.
    for (size_t j = 0; j < chain.size(); ++j) chain[j] = Coord(lines[j]) - m_start;
    if (!refined) {
      const auto reach = static_cast<int>(std::max(kMinRefineReach, kRefineReachShare * m_in.moduleStep));
      for (size_t j = 0; j < chain.size(); ++j) {
        if (IsNeedExiting(m_in.timeout)) return;
        const int before = chain[j];
        int position = chain[j] + m_start;
        RefineLinePosition(image, position, m_crossFrom, m_crossTo, m_axis, reach, kAxisBandSearchRefineWeight);
        // Keeps a refined line inside the gap, so it cannot wander into a neighbouring run.
        chain[j] = std::clamp(position - m_start, lo, hi);
        if (j >= 4) {
          // Mean of the three spacings before this line, taken from positions already refined.
          // After 0, 5, 10, 15, a line moved from 21 to 23 gives a = 5 and b = 8: the ratio 1.6
          // and the difference 3 both exceed their limits, so it returns to 21. The difference
          // test spares tiny pitches, where one pixel changes the ratio a lot.
          const double a = (chain[j - 1] - chain[j - 4]) / 3.0;
          const double b = chain[j] - chain[j - 1];
          // Spacings are compared by size: a line refined back past its neighbour has jumped as far as one that
          // went too far on, and goes back as well.
          if (Ratio(std::abs(a), std::abs(b)) > kMaxSpacingJump && std::abs(a - b) > kMinSpacingJump) chain[j] = before;
        }
      }
    }
    std::vector<std::pair<int, int>> intervals;
    // A tenth of the mean peak height over the valleys, held between 1 and 2 grey levels, is how
    // far a value may stray from its peak and still belong to the plateau.
    const double flat = std::clamp(m_depth * kFlatShare, kMinFlat, kMaxFlat);
    // A chain of one line has no spacing; the 0 avoids a division by zero.
    const int average = chain.size() > 1 ? (chain.back() - chain.front()) / static_cast<int>(chain.size() - 1) : 0;
    const int minWidth = m_in.firstPass ? kMinFirstPassWidth : static_cast<int>(kRetryWidthShare * average);
    for (int p : chain) {
      std::pair<int, int> interval{p, p};
      // A gap over the whole profile reaches one past its last value; a line clamped there has no values to grow over.
      if (!boundaries && p >= 0 && p < m_n) {
        int left = p;
        int right = p;
        while (left > 0 && std::abs(P(left - 1) - P(p)) < flat) --left;
        while (right + 1 < m_n && std::abs(P(right + 1) - P(p)) < flat) ++right;
        // A plateau narrower than the minimum is taken as a plain line at the peak.
        if (right - left >= minWidth) interval = {left, right};
      }
      intervals.push_back(interval);
    }
    BandRun run;
    for (size_t j = 1; j < intervals.size(); ++j) {
      // A band runs from the right end of one plateau to the left end of the next, so n lines give
      // n - 1 bands and a single line gives an empty run.
      run.push_back({.first = LineAt(intervals[j - 1].second), .second = LineAt(intervals[j].first), .lineIndex = 0});
    }
    if (pairMode) {
      const std::vector<BandRun> single{run};
      // A run with fewer than two bands has pitch 0, which is infinitely far from a positive pair
      // pitch, so it is dropped as well.
      if (Ratio(PitchOf(single, 0, 1, m_axis), pairPitch) > kAxisBandSearchMaxPitchRatio) continue;
    }
    m_gapRuns.push_back(std::move(run));
  }
}

// Chooses the stretches to search for peak chains. Without valley runs that is the whole profile,
// with pair runs alone the part after the last one, and otherwise the stretches around the
// single-valley runs.
void AxisBandSearch::FillGaps() {
  const bool pairMode = !m_runs.empty() && std::ranges::all_of(m_runs, [](const BandRun& run) {
    return !run.empty() && run.front().lineIndex == 1;
  });
  double pairPitch = 0;
  if (pairMode) pairPitch = PitchOf(m_runs, 0, m_runs.size(), m_axis);

  // The smallest step that counts as an extremum for the chains: a contrast of 50 gives 8, and it
  // never falls below 2.
  const auto chainStep = std::max(kMinChainStep, static_cast<double>(MathUtils::round(kChainStepShare * m_contrast)));
  FindProfileExtrema(m_profile, m_chainExtrema, {.minSpacing = 1, .start = 0, .floor = -1, .minStep = chainStep});
  const auto meanAt = [&](const std::vector<int>& at) {
    std::vector<float> values;
    for (int i : at) values.push_back(static_cast<float>(P(i)));
    return static_cast<double>(TruncatedMean(values));
  };
  // Measured before the peaks near the ends are removed, so those still count towards the mean.
  m_depth = meanAt(m_chainExtrema.peaks) - meanAt(m_chainExtrema.valleys);
  const double margin = kPeakMarginShare * m_in.moduleStep;
  // Peaks closer to either end than 0.6 of a module cannot bound a whole one. With a step of 10
  // and 100 values, peaks from 6 to 94 stay.
  std::erase_if(m_chainExtrema.peaks, [&](int p) { return p < margin || m_n - p < margin; });

  if (m_runs.empty()) {
    ProcessGap(0, m_n, false, 0);
    return;
  }
  if (pairMode) {
    ProcessGap(Coord(m_runs.back().back().second), m_n - 1, true, pairPitch);
    return;
  }
  // The line of a band that a run's line index selects.
  const auto selected = [&](const DpmGridBand& band) { return Coord(band.lineIndex == 1 ? band.second : band.first); };
  int low = kNoLowBound;
  int high = 0;
  const auto pending = [&] { return low != kNoLowBound && high != 0; };
  const int last = static_cast<int>(m_runs.size()) - 1;
  // Neighbouring single-valley runs merge into one gap, widened by min and max until a pair run
  // closes it. Between a pair run whose last second line is at 80 and one whose first band ends at
  // 160, the gap is 80 to 160.
  for (int r = 0; r <= last; ++r) {
    const BandRun& run = m_runs[r];
    if (run.front().lineIndex == 0) {
      const int lowCandidate = r == 0 ? 0 : selected(m_runs[r - 1].back());
      const int highCandidate = r == last ? m_n - 1 : selected(m_runs[r + 1].front());
      low = std::min(low, lowCandidate);
      high = std::max(high, highCandidate);
    } else if (pending()) {
      ProcessGap(low, high, false, 0);
      low = kNoLowBound;
      high = 0;
    }
  }
  // Closes a gap that reaches the last run, since no pair run follows to do it.
  if (pending()) ProcessGap(low, high, false, 0);
}

// Merges pair runs and gap runs into the caller's list. Bands that were in the list before this
// call are neither compared nor removed.
void AxisBandSearch::Assemble(std::vector<DpmGridBand>& bands) {
  std::vector<BandRun> runs;
  for (BandRun& run : m_runs) {
    if (!run.empty() && run.front().lineIndex != 0) runs.push_back(std::move(run));
  }
  for (BandRun& run : m_gapRuns) {
    if (!run.empty()) runs.push_back(std::move(run));
  }
  // Sorting precedes the numbering, so run numbers rise along the axis.
  std::ranges::stable_sort(runs, {}, [&](const BandRun& run) { return Coord(run.front().first); });
  const QVPoint shift = m_axis == 0 ? QVPoint(m_start, 0) : QVPoint(0, m_start);
  for (size_t r = 0; r < runs.size(); ++r) {
    for (DpmGridBand& band : runs[r]) {
      band.first.Translate(shift);
      band.second.Translate(shift);
      band.runNumber = static_cast<int>(r);
    }
  }
  const QVMatrix& image = m_in.image;
  // Comes after the shift because it measures on the image and needs image coordinates.
  RebandPairRunsOnMidlines(image, runs, static_cast<int>(m_in.moduleSize));
  const size_t begin = bands.size();
  for (const BandRun& run : runs) bands.insert(bands.end(), run.begin(), run.end());

  // Reversed bands have to go before the width test below, as Ratio expects widths that are not
  // negative.
  DropRepeatedAndReversedBands(bands, begin, m_axis);
  for (size_t k = begin + 1; k < bands.size(); ++k) {
    const int a = Coord(bands[k - 1].second) - Coord(bands[k - 1].first);
    const int b = Coord(bands[k].second) - Coord(bands[k].first);
    // One uneven pair rejects the whole axis: widths 10 and 18 pass, 10 and 19 do not, and a zero
    // width beside a positive one gives an infinite ratio.
    if (Ratio(a, b) > kAxisBandSearchMaxWidthRatio) {
      bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(begin), bands.end());
      return;
    }
  }
}

void AxisBandSearch::Run(std::vector<DpmGridBand>& bands) {
  if (m_n == 0 || !MeasureContrast()) return;
  const double minStep = std::max(kMinExtremaStep, kExtremaStepShare * m_contrast);
  FindProfileExtrema(m_profile, m_extrema, {.minSpacing = 1, .start = 0, .floor = -1, .minStep = minStep});
  // FindValleyRuns indexes the first valleys and peaks directly, so too few of them end the search
  // here.
  if (m_extrema.peaks.size() < 3 || m_extrema.valleys.size() < 3) return;
  // The leading-pair test needs a peak before the first valley. If the profile starts by falling,
  // the brightest of its first three values stands in, the earliest one on a tie.
  if (m_extrema.valleys[0] < m_extrema.peaks[0]) {
    int best = 0;
    for (int i = 1; i < 3; ++i) {
      if (static_cast<int>(P(i)) > static_cast<int>(P(best))) best = i;
    }
    m_extrema.peaks.insert(m_extrema.peaks.begin(), best);
  }
  FindValleyRuns();
  FillGaps();
  Assemble(bands);
}

}  // namespace

void DropRepeatedAndReversedBands(std::vector<DpmGridBand>& bands, size_t begin, int axis) {
  const auto at = [axis](const QV_LineSegmentEnhanced& line) { return AxisCoordinate(line.Start(), axis); };
  // Going backwards keeps the lower indices valid after an erase. First and second lines one pixel
  // apart in a row collapse onto the earliest band: starts at 10, 11 and 12 leave 10.
  for (size_t k = bands.size(); k-- > begin + 1;) {
    const DpmGridBand& a = bands[k - 1];
    const DpmGridBand& b = bands[k];
    if (std::abs(at(b.first) - at(a.first)) <= 1 && std::abs(at(b.second) - at(a.second)) <= 1) {
      bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  // A separate pass, so a reversed band still serves as a neighbour in the comparison above.
  for (size_t k = bands.size(); k-- > begin;) {
    if (at(bands[k].second) < at(bands[k].first)) bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

void SearchAxisBands(const std::vector<double>& profile, int axis, std::vector<DpmGridBand>& bands,
                     const AxisBandSearchInput& input) {
  AxisBandSearch(profile, axis, input).Run(bands);
}

}  // namespace quorvex::qcr::dpm
