/*
 * Extends the bands of each axis until they cover the search range, then removes end bands that
 * look like quiet zone. Growth starts from the bands given, or from a seed at the start of the
 * range, goes backward from the first band and then forward from it again, filling gaps on the
 * way. New bands are stepped by a pitch taken from the module steps or from neighbouring bands and
 * usually fitted to the grey image. Trimming runs after both axes have grown, since it depends on
 * both counts and reads one axis over the span of the other.
 */
#include "symbology/dpm/band_growth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bounds/refiner/dpm_statistics.h"
#include "platform/core/math_utils.h"
#include "symbology/dpm/band_candidates.h"
#include "symbology/dpm/band_fitting.h"
#include "symbology/dpm/band_lines.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

// Bounds each growth loop on its own. In the forward loop, rounds that only move on to an existing
// band count as well.
constexpr int kMaxGrowthSteps = 100;
constexpr float kBandGrowthWellCovered = 0.59f;
constexpr float kPlacedBefore = 0.8f;
constexpr float kPlacedAfter = 0.85f;
constexpr float kMinSeedReach = 2;
constexpr float kSeedReachShare = 0.2f;
constexpr float kMinFitReach = 2;
constexpr float kFitReachShare = 0.1f;
constexpr float kBandGrowthRefineWeight = 0.2f;
constexpr int kSmallStep = 5;
constexpr int kBandGrowthMinMargin = 3;
constexpr double kMarginShare = 0.4;
constexpr float kWideBand = 2;
constexpr float kWideMarginFactor = 1.3f;
constexpr float kBandGrowthJumpShare = 0.5f;

// A band's four coordinates along its axis: first line start and end, second line start and end.
using BandCoordinates = std::array<int, 4>;

int BandGrowthAlong(QVPoint p, int axis) { return axis == 0 ? p.x : p.y; }
QVPoint BandGrowthWithAlong(QVPoint p, int axis, int value) {
  return axis == 0 ? QVPoint(value, p.y) : QVPoint(p.x, value);
}

BandCoordinates CoordinatesOf(const DpmGridBand& band, int axis) {
  return {BandGrowthAlong(band.first.Start(), axis), BandGrowthAlong(band.first.End(), axis),
          BandGrowthAlong(band.second.Start(), axis), BandGrowthAlong(band.second.End(), axis)};
}

void SortBands(std::vector<DpmGridBand>& list, int axis) {
  std::ranges::stable_sort(list, {}, [axis](const DpmGridBand& b) { return BandGrowthAlong(b.first.Start(), axis); });
}

// A quotient of deviations; a zero divisor gives what the comparisons below would make of the plain quotient
// (infinity, or for 0 / 0 a value that passes no "below" test).
double SafeRatio(double a, double b) {
  if (b != 0) return a / b;
  return a == 0 ? 1.0 : std::numeric_limits<double>::infinity();
}

// Holds the state of growing one axis. The list, the steps and the input are kept by reference, so
// they must outlive the object; the list and, after a seed, the steps are changed in place. Grow
// relies on the list being sorted along the axis, because it takes front and back as the outermost
// bands.
class AxisGrowth {
 public:
  // The search range sets how far growth should go, the valid range where coordinates are clamped.
  // The cross coordinates fix the length of new lines, which run over the full search range of the
  // other axis.
  AxisGrowth(std::vector<DpmGridBand>& list, int axis, std::array<int, 4>& steps, const BandGrowthInput& input)
      : m_list(list), m_axis(axis), m_steps(steps), m_in(input) {
    const SearchRange& r = input.range;
    const SearchRange& v = input.validRange;
    m_axisStart = axis == 0 ? r.left : r.top;
    m_axisEnd = axis == 0 ? r.right : r.bottom;
    m_crossStart = axis == 0 ? r.top : r.left;
    m_crossEnd = axis == 0 ? r.bottom : r.right;
    m_low = axis == 0 ? v.left : v.top;
    m_high = axis == 0 ? v.right : v.bottom;
  }

  void Grow();

 private:
  std::array<float, 2> StepPitch() const {
    return {static_cast<float>(m_steps[2 * m_axis]), static_cast<float>(m_steps[2 * m_axis + 1])};
  }
  // New bands are marked as fitted, so FitBandLinesToModules leaves them alone.
  DpmGridBand MakeBand(const BandCoordinates& c) const {
    const auto line = [&](int start, int end) {
      return m_axis == 0 ? QV_LineSegmentEnhanced(QVPoint(start, m_crossStart), QVPoint(end, m_crossEnd))
                         : QV_LineSegmentEnhanced(QVPoint(m_crossStart, start), QVPoint(m_crossEnd, end));
    };
    return {.first = line(c[0], c[1]), .second = line(c[2], c[3]), .lineIndex = 1, .moves = {}, .fitted = true};
  }
  // Works on its own copy of the position and returns it after refinement. The reach follows the
  // current step: a share of 0.2 gives 4 pixels at a step of 20, while 0.1 at a step of 15 gives
  // 1.5 and is raised to the minimum of 2.
  int Refined(int position, float share, float minimum) const {
    const auto reach = static_cast<int>(std::max(minimum, share * static_cast<float>(m_steps[2 * m_axis])));
    RefineLinePosition(m_in.grey, position, m_crossStart, m_crossEnd, m_axis, reach, kBandGrowthRefineWeight);
    return position;
  }
  void Fit(DpmGridBand& band, const std::array<float, 2>& pitch) const;
  // Rounds four coordinates moved by the pitch, carrying what the rounding left.
  BandCoordinates Step(const BandCoordinates& from, const std::array<float, 2>& pitch, int sign);
  void LearnPitch(const DpmGridBand& band);
  // Sorting after each insertion keeps front and back valid for the next margin and pitch. It also
  // moves elements, so no reference into the list may be held across this call; Grow keeps
  // coordinates by value instead.
  void Add(const DpmGridBand& band) {
    m_added.push_back(band);
    m_list.push_back(band);
    SortBands(m_list, m_axis);
  }
  // A wide band at the edge allows the next one to reach further out: a margin of 9 becomes 11
  // once the band is more than two modules wide.
  int WidenedMargin(const DpmGridBand& band) const {
    const float width =
        static_cast<float>(BandGrowthAlong(band.second.Start(), m_axis) - BandGrowthAlong(band.first.Start(), m_axis));
    // Without a module size no band counts as wide: the quotient has no meaning there.
    if (m_in.moduleSize > 0 && width / m_in.moduleSize > kWideBand) {
      return static_cast<int>(kWideMarginFactor * static_cast<float>(m_margin));
    }
    return m_margin;
  }

  std::vector<DpmGridBand>& m_list;
  int m_axis;
  std::array<int, 4>& m_steps;
  const BandGrowthInput& m_in;
  int m_axisStart = 0;
  int m_axisEnd = 0;
  int m_crossStart = 0;
  int m_crossEnd = 0;
  int m_low = 0;
  int m_high = 0;
  int m_margin = 1;
  bool m_seed = false;
  std::vector<DpmGridBand> m_added;
  // What rounding left over for each of the four coordinates, carried from one step to the next
  // within one direction.
  std::array<float, 4> m_carries{};
  std::array<float, 2> m_meanPitch{};
};

// Fits the pair to the image first and then refines each line from its start point. Both ends take
// the refined value, so a fitted band has no slant even when its ends were moved differently.
void AxisGrowth::Fit(DpmGridBand& band, const std::array<float, 2>& pitch) const {
  RefineLinePairEnds(m_in.grey, band, pitch);
  for (QV_LineSegmentEnhanced* line : {&band.first, &band.second}) {
    const int q = Refined(BandGrowthAlong(line->Start(), m_axis), kFitReachShare, kMinFitReach);
    line->SetVertices(BandGrowthWithAlong(line->Start(), m_axis, q), BandGrowthWithAlong(line->End(), m_axis, q));
  }
}

// Carrying the remainder keeps a fractional pitch from drifting. From 0 with a pitch of 7.4 the
// first step gives 7 and carries 0.4; the next reaches 14.8, gives 15 and carries -0.2. Index i %
// 2 picks the start pitch for the start coordinates and the end pitch for the end coordinates. The
// bounds are not checked here.
BandCoordinates AxisGrowth::Step(const BandCoordinates& from, const std::array<float, 2>& pitch, int sign) {
  BandCoordinates next{};
  for (int i = 0; i < 4; ++i) {
    const float v = static_cast<float>(from[i]) + static_cast<float>(sign) * pitch[i % 2] + m_carries[i];
    next[i] = MathUtils::round(v);
    m_carries[i] = v - static_cast<float>(next[i]);
  }
  return next;
}

// Updates the steps only when growth began from a seed, where nothing measured stands behind them.
// It must run before Add, since it compares the new band with the one added last, or with the seed
// if there is none.
void AxisGrowth::LearnPitch(const DpmGridBand& band) {
  if (!m_seed) return;
  const BandCoordinates reference = CoordinatesOf(m_added.empty() ? m_list.front() : m_added.back(), m_axis);
  const BandCoordinates now = CoordinatesOf(band, m_axis);
  // Halving the summed change of both lines gives the movement of the band's middle, so a change
  // in width alone does not count as pitch.
  const std::array<int, 2> d{((now[0] + now[2]) - (reference[0] + reference[2])) / 2,
                             ((now[1] + now[3]) - (reference[1] + reference[3])) / 2};
  const auto k = static_cast<float>(m_added.size());
  for (int i = 0; i < 2; ++i) {
    // A running mean over the bands added so far. For the first band k is 0, so its distance
    // replaces the initial step; distances of 10 and then 12 give (10 + 12) / 2 = 11. The rounded
    // result goes into the caller's steps and also changes the reach used by Refined.
    m_meanPitch[i] = (k * m_meanPitch[i] + static_cast<float>(std::abs(d[i]))) / (k + 1);
    m_steps[2 * m_axis + i] = MathUtils::round(m_meanPitch[i]);
  }
}

// Both directions follow the same order: choose the pitch, step, check the limit, clamp, fit if
// wanted, then learn and add. The reference is read after fitting, so the next step starts from
// where the band really lies.
void AxisGrowth::Grow() {
  std::array<float, 2> pitch = StepPitch();
  m_meanPitch = pitch;
  // Taken once at the start: the seed and the margin keep this value even if LearnPitch changes
  // the steps later.
  const int step = m_steps[2 * m_axis];
  float coverage = 0;
  bool well = false;
  if (!m_list.empty()) {
    const int length = m_axisEnd - m_axisStart;
    const int covered =
        BandGrowthAlong(m_list.back().second.Start(), m_axis) - BandGrowthAlong(m_list.front().first.Start(), m_axis);
    // A range of no extent is covered by nothing; its quotient would be undefined.
    coverage = length != 0 ? static_cast<float>(covered) / static_cast<float>(length) : 0;
    // With enough of the range covered the given steps are trusted for the pitch; below that it is
    // measured from the bands at the growing end.
    well = coverage > kBandGrowthWellCovered;
  } else {
    // The seed is left unfitted, unlike the bands added around it, so a later
    // FitBandLinesToModules can still move its lines. Coverage stays 0 here, so the bands added to
    // a seed are all fitted.
    m_seed = true;
    const int p0 = Refined(m_axisStart, kSeedReachShare, kMinSeedReach);
    const int p1 = Refined(m_axisStart + step, kSeedReachShare, kMinSeedReach);
    DpmGridBand seed = MakeBand({p0, p0, p1, p1});
    seed.lineIndex = 0;
    seed.fitted = false;
    m_list.push_back(seed);
  }
  // A step of 20 gives 0.4 * 20 + 1 = 9 pixels; steps up to 5 allow just 1.
  m_margin = step <= kSmallStep ? 1 : std::max(kBandGrowthMinMargin, MathUtils::round(kMarginShare * step) + 1);

  // Before the first band.
  BandCoordinates reference = CoordinatesOf(m_list.front(), m_axis);
  for (int repeat = 0; repeat < kMaxGrowthSteps && !IsNeedExiting(m_in.timeout); ++repeat) {
    if (well) {
      pitch = StepPitch();
    } else {
      // With a single band, as right after seeding, this leaves the pitch at the initial steps.
      CalcMeanLinePitch(m_list, -1, pitch);
    }
    BandCoordinates next = Step(reference, pitch, -1);
    const int margin = WidenedMargin(m_list.front());
    // Tested before clamping; afterwards a coordinate far outside would look as if it lay on the
    // border.
    if (std::ranges::any_of(next, [&](int c) { return c < m_axisStart - margin; })) break;
    for (int& c : next) c = std::max(c, m_low);
    DpmGridBand band = MakeBand(next);
    // When existing bands already cover more than 0.8 of the range, the stepped position is kept
    // without a search in the image.
    if (coverage <= kPlacedBefore) Fit(band, pitch);
    reference = CoordinatesOf(band, m_axis);
    LearnPitch(band);
    Add(band);
  }

  // Through gaps and past the last band.
  m_carries = {};
  // The forward pass starts again from the first band rather than from the last, because that is
  // how it meets gaps between bands. The remainders of the backward pass are cleared, as they
  // belong to other positions.
  reference = CoordinatesOf(m_list.front(), m_axis);
  for (int repeat = 0; repeat < kMaxGrowthSteps && !IsNeedExiting(m_in.timeout); ++repeat) {
    if (well) {
      pitch = StepPitch();
    } else {
      CalcMeanLinePitch(m_list, 1, pitch);
    }
    BandCoordinates next = Step(reference, pitch, 1);
    const int margin = WidenedMargin(m_list.back());
    // Only the second line is checked here, as it is the outer one in this direction.
    if (next[2] > m_axisEnd + margin || next[3] > m_axisEnd + margin) break;
    bool jumped = false;
    // If a band already stands within half a pitch of the planned first line, at its start or its
    // end, the walk continues from that band instead of adding another. With a pitch of 10 and a
    // planned start of 40, a band starting at 44 is taken over, while one at 46 leaves a gap to be
    // filled, unless the end points match.
    for (const DpmGridBand& b : m_list) {
      if (std::abs(BandGrowthAlong(b.first.Start(), m_axis) - next[0]) <= kBandGrowthJumpShare * pitch[0] ||
          std::abs(BandGrowthAlong(b.first.End(), m_axis) - next[1]) <= kBandGrowthJumpShare * pitch[1]) {
        reference = CoordinatesOf(b, m_axis);
        jumped = true;
        break;
      }
    }
    if (jumped) continue;
    // A band without width at either end stops the growth.
    if (next[0] == next[2] || next[1] == next[3]) break;
    for (int& c : next) c = std::min(c, m_high);
    DpmGridBand band = MakeBand(next);
    // True when one more step would put the first line beyond the range and its margin, so this is
    // likely the last band. With coverage above 0.85 it is placed without fitting.
    const bool nearEnd = static_cast<float>(next[0]) + pitch[0] > static_cast<float>(m_axisEnd + m_margin) ||
                         static_cast<float>(next[1]) + pitch[1] > static_cast<float>(m_axisEnd + m_margin);
    if (!(coverage > kPlacedAfter && nearEnd)) Fit(band, pitch);
    reference = CoordinatesOf(band, m_axis);
    LearnPitch(band);
    Add(band);
  }

  // Neighbouring bands that overlap meet halfway.
  for (size_t k = 1; k < m_list.size(); ++k) {
    DpmGridBand& before = m_list[k - 1];
    DpmGridBand& after = m_list[k];
    for (int end = 0; end < 2; ++end) {
      const QVPoint a = after.first.GetVertex(end);
      const QVPoint b = before.second.GetVertex(end);
      if (BandGrowthAlong(a, m_axis) < BandGrowthAlong(b, m_axis)) {
        const int meet = (BandGrowthAlong(a, m_axis) + BandGrowthAlong(b, m_axis)) / 2;
        after.first.SetVertex(end, BandGrowthWithAlong(a, m_axis, meet));
        before.second.SetVertex(end, BandGrowthWithAlong(b, m_axis, meet));
      }
    }
  }
}

// Reads the pixels halfway between the two lines, where a module's own tone shows rather than its
// borders. Pixels outside the image are skipped, so a band that overhangs the edge is judged by
// the part inside.
BandTone MidlineTone(const QVMatrix& grey, const DpmGridBand& band) {
  const QVPoint a = band.first.Start();
  const QVPoint b = band.second.Start();
  const QVPoint c = band.first.End();
  const QVPoint d = band.second.End();
  const QV_LineSegmentEnhanced midline(QVPoint((a.x + b.x) / 2, (a.y + b.y) / 2),
                                       QVPoint((c.x + d.x) / 2, (c.y + d.y) / 2));
  std::vector<std::uint8_t> values;
  for (QVPoint p : midline.Pixelate()) {
    if (grey.isValidPoint(p)) values.push_back(grey.at(p));
  }
  BandTone tone;
  CalcByteMeanAndDeviation(values, &tone.mean, &tone.deviation);
  return tone;
}

// Whether the band at one end of the list looks like quiet zone beside the next few bands.
bool EvenEndBand(const QVMatrix& grey, const std::vector<DpmGridBand>& list, bool atStart) {
  const int n = static_cast<int>(list.size());
  // Up to four neighbours are compared, fewer in a short list: a list of four leaves three.
  const int m = std::min(4, n - 1);
  const BandTone end = MidlineTone(grey, list[atStart ? 0 : n - 1]);
  std::vector<float> means;
  std::vector<float> deviations;
  for (int j = 1; j <= m; ++j) {
    const BandTone tone = MidlineTone(grey, list[atStart ? j : n - 1 - j]);
    means.push_back(tone.mean);
    deviations.push_back(tone.deviation);
  }
  const float others = TruncatedMean(means);
  float deviationMean = 0;
  float deviationSpread = 0;
  CalcFloatMeanAndDeviation(deviations, &deviationMean, &deviationSpread);
  return ToneLooksLikeQuietZone(end, others, deviationMean, deviationSpread);
}

// Gives one mean per position along the axis, taken over lo to hi on the other axis. The caller
// must keep lo and hi inside the image and in order, as only the axis positions are clamped here.
// Fewer than three positions leave the profile marked unusable.
BandProfile ProfileAcross(const QVMatrix& grey, const DpmGridBand& band, int axis, int lo, int hi) {
  const int limit = axis == 0 ? grey.GetCols() - 1 : grey.GetRows() - 1;
  const int from = std::max(0, BandGrowthAlong(band.first.Start(), axis));
  const int to = std::min(BandGrowthAlong(band.second.Start(), axis), limit);
  std::vector<float> values;
  for (int x = from; x <= to; ++x) {
    int sum = 0;
    for (int c = lo; c <= hi; ++c) sum += axis == 0 ? grey.at(x, c) : grey.at(c, x);
    values.push_back(static_cast<float>(sum) / static_cast<float>(hi - lo + 1));
  }
  BandProfile profile;
  if (values.size() < 3) return profile;
  profile.usable = true;
  CalcFloatMeanAndDeviation(values, &profile.mean, &profile.deviation);
  for (float v : values) profile.minimum = std::min(profile.minimum, v);
  std::pair<float, float> lowHigh{};
  CalcLowHighMeans(values, lowHigh, 0.2f);
  profile.range = lowHigh.second - lowHigh.first;
  return profile;
}

// An odd count on either axis is what makes TrimMarginBands act; 20 by 18 bands stay untouched.
bool OddCounts(const GridBandLists& bands) { return bands[0].size() % 2 == 1 || bands[1].size() % 2 == 1; }

}  // namespace

// Any one of four signs is enough. An end band with deviation 6 beside a mean of 10 has a ratio of
// 0.6, which counts only if it is also lighter and the neighbours' deviations spread by less than
// 1. Being more than 30 grey levels lighter, or having a ratio below 0.3, is enough alone, the
// latter even for a darker band.
bool ToneLooksLikeQuietZone(const BandTone& end, float othersMean, float deviationMean, float deviationSpread) {
  const double r = SafeRatio(end.deviation, deviationMean);
  const bool lighter = end.mean > othersMean;
  return (r < 0.5 && lighter) || (r < 0.8 && deviationSpread < 1 && lighter) || end.mean - othersMean > 30 || r < 0.3;
}

// A range below 0.4 of the inner band's decides alone. Otherwise a small range needs support from
// `flatter`: a range of 30 against 60 passes the limits of 40 and 48 but not that of 24, so the
// band must also be lighter in one of the two ways tested above.
bool ProfileLooksLikeQuietZone(const BandProfile& end, const BandProfile& inner) {
  const bool flatter = (end.mean > inner.mean && SafeRatio(end.deviation, inner.deviation) < 0.6 &&
                        std::abs(end.minimum - inner.minimum) > 10) ||
                       end.mean - inner.mean > 50;
  return (end.range < 40 && end.range < 0.8f * inner.range && flatter) || end.range < 0.4f * inner.range;
}

void GrowAxisBands(std::vector<DpmGridBand>& bands, int axis, std::array<int, 4>& steps, const BandGrowthInput& input) {
  AxisGrowth(bands, axis, steps, input).Grow();
}

void GrowBandsToEdges(GridBandLists& bands, std::array<int, 4>& steps, const BandGrowthInput& input) {
  for (int axis = 0; axis < 2; ++axis) GrowAxisBands(bands[axis], axis, steps, input);
  TrimMarginBands(bands, input.grey);
}

// Runs a test on midline tones first and turns to profiles across the bands only if a count is
// still odd. Either pass can shorten an axis whose own count is even, because the odd count of the
// other axis starts the work for both.
void TrimMarginBands(GridBandLists& bands, const QVMatrix& grey) {
  if (OddCounts(bands)) {
    for (std::vector<DpmGridBand>& list : bands) {
      if (list.size() < 4) continue;
      // Both ends are judged on the full list before anything is removed, so dropping one end does
      // not change the neighbours used for the other.
      const bool first = EvenEndBand(grey, list, true);
      const bool last = EvenEndBand(grey, list, false);
      if (last) list.pop_back();
      if (first) list.erase(list.begin());
    }
  }
  if (!OddCounts(bands)) return;
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<DpmGridBand>& list = bands[axis];
    // For the second axis this list may already have been trimmed in this loop, which then narrows
    // the span averaged over.
    const std::vector<DpmGridBand>& other = bands[1 - axis];
    // The profiles average over the rows (or columns) that the other axis's bands span: without such bands there
    // is nothing to read them from, and the test of this axis is skipped rather than reading past an empty list.
    if (list.size() < 4 || other.empty()) continue;
    const int crossAxis = 1 - axis;
    const int crossLimit = axis == 0 ? grey.GetRows() - 1 : grey.GetCols() - 1;
    const int lo = std::max(0, BandGrowthAlong(other.front().first.Start(), crossAxis));
    const int hi = std::min(BandGrowthAlong(other.back().second.Start(), crossAxis), crossLimit);
    // No rows (or columns) to average over: a mean over them would divide by zero or by a negative count.
    if (hi < lo) continue;
    std::array<bool, 2> marked{};
    const int n = static_cast<int>(list.size());
    for (int end = 0; end < 2; ++end) {
      const BandProfile e = ProfileAcross(grey, list[end == 0 ? 0 : n - 1], axis, lo, hi);
      const BandProfile i = ProfileAcross(grey, list[end == 0 ? 1 : n - 2], axis, lo, hi);
      // An unusable profile ends the check of this axis, but a mark already set for the first end
      // still takes effect.
      if (!e.usable || !i.usable) break;
      marked[end] = ProfileLooksLikeQuietZone(e, i);
    }
    if (marked[0]) list.erase(list.begin());
    if (marked[1]) list.pop_back();
  }
}

}  // namespace quorvex::qcr::dpm
