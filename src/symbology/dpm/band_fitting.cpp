/*
 * Adjusts the lines of existing bands, first by comparing band widths with each other and then by
 * looking for flat lines in the grey image. The image steps take a reference contrast from inside
 * the band, derive one test for inward and one for outward shifts, and try outward only when the
 * inward scan yields nothing. FitBandLinesToModules works through a list in order, because each
 * band uses the moves recorded by the bands before it, and its fitted flag keeps a band from being
 * moved twice. RefineLinePairEnds treats a single band and neither reads nor sets that flag.
 */
#include "symbology/dpm/band_fitting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bounds/refiner/dpm_statistics.h"
#include "platform/core/math_utils.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr float kMaxPitchSteps = 1.7f;
constexpr size_t kMinEvenedRun = 10;
constexpr int kMinPitchTolerance = 2;
constexpr float kPitchToleranceShare = 0.25f;
constexpr float kMinRegularShare = 0.6f;
constexpr float kBandFittingJumpShare = 0.4f;
// Lets a jump just under the share still count: with a mean of 10.2 the threshold is 4.08, and a
// jump of 4 passes as 4.1.
constexpr float kJumpSlack = 0.1f;
constexpr int kShiftBands = 3;
constexpr float kInwardContrast = 0.5f;
constexpr float kInwardQuantile = 0.45f;
constexpr float kOutwardContrast = 0.58f;
constexpr float kOutwardQuantile = 0.55f;
constexpr float kOutwardShare = 0.7f;
constexpr float kPairInwardShare = 0.5f;
constexpr float kPairShare = 0.55f;
constexpr float kMaxPairWidthRatio = 1.25f;
constexpr int kMinPairExcess = 3;

int BandFittingAlong(QVPoint p, int axis) { return axis == 0 ? p.x : p.y; }
QVPoint BandFittingWithAlong(QVPoint p, int axis, int value) {
  return axis == 0 ? QVPoint(value, p.y) : QVPoint(p.x, value);
}
QV_LineSegmentEnhanced AtCoordinate(const QV_LineSegmentEnhanced& line, int axis, int start, int end) {
  return {BandFittingWithAlong(line.Start(), axis, start), BandFittingWithAlong(line.End(), axis, end)};
}
QV_LineSegmentEnhanced Shifted(const QV_LineSegmentEnhanced& line, int axis, int start, int end) {
  return AtCoordinate(line, axis, BandFittingAlong(line.Start(), axis) + start,
                      BandFittingAlong(line.End(), axis) + end);
}

// Works on bands b to e, both included. Widths are distances between the first lines of successive
// bands, and those of maxPitch or more stay out of the mean, so a missing band does not distort
// it.
void EvenOutRun(std::vector<DpmGridBand>& bands, size_t b, size_t e, int axis, float maxPitch) {
  const auto start = [&](size_t k) { return BandFittingAlong(bands[k].first.Start(), axis); };
  std::vector<int> all;
  std::vector<int> ok;
  for (size_t i = b + 1; i <= e; ++i) {
    all.push_back(start(i) - start(i - 1));
    if (static_cast<float>(all.back()) < maxPitch) ok.push_back(all.back());
  }
  if (ok.empty()) return;
  const float mean = CalcIntVectorMean(ok, 1);
  const int tolerance = std::max(kMinPitchTolerance, MathUtils::round(kPitchToleranceShare * mean));
  int regular = 0;
  for (size_t i = 1; i < ok.size(); ++i) regular += std::abs(ok[i] - ok[i - 1]) <= tolerance ? 1 : 0;
  // The count covers neighbouring pairs but is divided by the number of widths, which makes the
  // test a little stricter. Ten widths have nine pairs, and seven of them must agree, since 6 / 10
  // does not exceed 0.6.
  if (static_cast<float>(regular) / static_cast<float>(ok.size()) <= kMinRegularShare) return;
  // The widths in `all` were taken before any move, so one correction does not change which later
  // boundaries are chosen.
  for (size_t k = 1; k < all.size(); ++k) {
    const size_t j = b + k;
    const auto d = static_cast<float>(std::abs(all[k - 1] - all[k]));
    if (d + kJumpSlack < kBandFittingJumpShare * mean || d >= maxPitch) continue;
    // The middle lies between the outer lines of the two bands. With a mean of 10, bands from 0 to
    // 13 and from 13 to 20 differ by 6, more than the threshold of 4, so their common boundary
    // moves to 10. Both ends of the two lines take this value, which removes any slant and keeps
    // the bands touching.
    const int v = (start(j - 1) + BandFittingAlong(bands[j].second.Start(), axis)) / 2;
    bands[j].first = AtCoordinate(bands[j].first, axis, v, v);
    bands[j - 1].second = AtCoordinate(bands[j - 1].second, axis, v, v);
  }
}

// Lines of neighbouring bands that cross meet at their mean, at the start and at the end points independently.
void RemoveOverlaps(std::vector<DpmGridBand>& bands, int axis) {
  for (size_t k = 1; k < bands.size(); ++k) {
    QV_LineSegmentEnhanced& first = bands[k].first;
    QV_LineSegmentEnhanced& second = bands[k - 1].second;
    int firstStart = BandFittingAlong(first.Start(), axis);
    int secondStart = BandFittingAlong(second.Start(), axis);
    int firstEnd = BandFittingAlong(first.End(), axis);
    int secondEnd = BandFittingAlong(second.End(), axis);
    if (firstStart < secondStart) firstStart = secondStart = (firstStart + secondStart) / 2;
    if (firstEnd < secondEnd) firstEnd = secondEnd = (firstEnd + secondEnd) / 2;
    first = AtCoordinate(first, axis, firstStart, firstEnd);
    second = AtCoordinate(second, axis, secondStart, secondEnd);
  }
}

// Expects bands before k to hold their final moves. Their average drift only places the lines used
// for the reference contrast; the band's own lines are still scanned from where they stand.
void FitBand(std::vector<DpmGridBand>& bands, size_t k, int axis, const QVMatrix& grey, int ms, int axisStep) {
  DpmGridBand& band = bands[k];
  const int c = std::min(kShiftBands, static_cast<int>(k));
  int shiftStart = 0;
  int shiftEnd = 0;
  if (c > 0) {
    int starts = 0;
    int ends = 0;
    for (size_t i = k - c; i < k; ++i) {
      // Moves count towards the inside of a band, so the two lines have opposite signs and the
      // difference is twice the band's displacement. If three earlier bands each have moves of 2
      // and -2, the sum is 12, and 12 / 6 shifts the reference lines by 2.
      starts += bands[i].moves[0] - bands[i].moves[2];
      ends += bands[i].moves[1] - bands[i].moves[3];
    }
    shiftStart = starts / (2 * c);
    shiftEnd = ends / (2 * c);
  }
  // The reference contrast: of the measuring line, half, quarter or three-quarter way, that varies most.
  const std::optional<ProfileContrasts> reference = MeasureInnerLinesOfPair(
      grey, Shifted(band.first, axis, shiftStart, shiftEnd), Shifted(band.second, axis, shiftStart, shiftEnd));
  // Set before the reference is checked, so a band without one keeps its lines and is not tried
  // again.
  band.fitted = true;
  if (!reference) return;
  const FlatLineTest inward{
      .contrast = kInwardContrast * reference->pv, .deviation = 0, .quantile = kInwardQuantile * reference->qc};
  const FlatLineTest outward{
      .contrast = kOutwardContrast * reference->pv, .deviation = 0, .quantile = kOutwardQuantile * reference->qc};
  // Narrow modules get little or no inward room, as a few pixels could cross the whole module: 5
  // allows none, 6 allows one, 12 allows four.
  const int inwardSteps = ms <= 5 ? 0 : ms == 6 ? 1 : ms / 3;
  // With an axis step of 15 and a module size of 10 the reach is 3, cut down from 3.5.
  const int outwardSteps =
      axisStep <= 6 ? 1 : std::max(2, static_cast<int>(kOutwardShare * static_cast<float>(std::abs(axisStep - ms))));
  const QVPoint unit = axis == 0 ? QVPoint(1, 0) : QVPoint(0, 1);
  for (int which = 0; which < 2; ++which) {
    QV_LineSegmentEnhanced& line = which == 0 ? band.first : band.second;
    const QVPoint in = which == 0 ? unit : QVPoint(-unit.x, -unit.y);
    const QVPoint out(-in.x, -in.y);
    int s = CountFlatShiftRun(grey, line, inwardSteps, in, inward);
    if (s == 0) s = FindFirstFlatShift(grey, line, outwardSteps, out, outward);
    // One value of s serves both lines: positive moves the first line up the axis and the second
    // down it, each into the band.
    line = which == 0 ? Shifted(line, axis, s, s) : Shifted(line, axis, -s, -s);
    band.moves[2 * which] = s;
    band.moves[2 * which + 1] = s;
  }
}

}  // namespace

void EvenOutPitchJumps(GridBandLists& bands, const std::array<int, 4>& steps) {
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<DpmGridBand>& list = bands[axis];
    const float maxPitch = kMaxPitchSteps * static_cast<float>(steps[2 * axis]);
    int number = 0;
    size_t begin = 0;
    // The extra round at k == list.size() closes the last run, which no change of run number would
    // end.
    for (size_t k = 0; k <= list.size(); ++k) {
      if (k < list.size() && (k == 0 || list[k].runNumber == number)) continue;
      if (k - begin >= kMinEvenedRun) EvenOutRun(list, begin, k - 1, axis, maxPitch);
      if (k < list.size()) {
        number = list[k].runNumber;
        begin = k;
      }
    }
  }
}

void FitBandLinesToModules(GridBandLists& bands, const QVMatrix& grey, float moduleSize,
                           const std::array<int, 4>& steps) {
  const auto ms = static_cast<int>(moduleSize);
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<DpmGridBand>& list = bands[axis];
    // Ascending order matters, because FitBand averages the moves of up to three bands before k.
    for (size_t k = 0; k < list.size(); ++k) {
      if (!list[k].fitted) FitBand(list, k, axis, grey, ms, steps[2 * axis]);
    }
    // Lines are shifted one at a time and can pass a neighbour's line, so crossings are resolved
    // only after the whole list has moved.
    RemoveOverlaps(list, axis);
  }
}

void RefineLinePairEnds(const QVMatrix& grey, DpmGridBand& band, const std::array<float, 2>& sizes) {
  const ProfileContrasts reference =
      MeasureInnerLinesOfPair(grey, band.first, band.second).value_or(ProfileContrasts{});
  const FlatLineTest inward{.contrast = kPairInwardShare * reference.pv,
                            .deviation = kPairInwardShare * reference.deviation,
                            .quantile = kPairShare * reference.qc};
  const FlatLineTest outward{.contrast = kPairShare * reference.pv,
                             .deviation = kPairShare * reference.deviation,
                             .quantile = kPairShare * reference.qc};
  const int axis = band.first.GetLineDirectionStatus() == 0 ? 1 : 0;
  const auto end = [axis](const QV_LineSegmentEnhanced& line, int j) {
    return BandFittingAlong(j == 0 ? line.Start() : line.End(), axis);
  };
  const QVPoint unit = axis == 0 ? QVPoint(1, 0) : QVPoint(0, 1);
  const QVPoint back(-unit.x, -unit.y);
  std::array<int, 2> inwardSteps{};
  std::array<int, 2> outwardSteps{};
  // The inward limit comes from the band's present width at each end, the outward limit from the
  // expected size there.
  for (int j = 0; j < 2; ++j) {
    const int gap = std::abs(end(band.first, j) - end(band.second, j));
    inwardSteps[j] = gap <= 5 ? 0 : gap == 6 ? 1 : 2;
    outwardSteps[j] = sizes[j] > 6.0f ? 2 : 1;
  }
  for (int which = 0; which < 2; ++which) {
    QV_LineSegmentEnhanced& line = which == 0 ? band.first : band.second;
    const QVPoint in = which == 0 ? unit : back;
    const QVPoint out = which == 0 ? back : unit;
    std::array<int, 2> moved{};
    for (int j = 0; j < 2; ++j) {
      // Both ends are scanned from the same unmoved line, which is replaced only after this loop.
      // They can therefore differ only through their step limits.
      int r = CountFlatShiftRun(grey, line, inwardSteps[j], in, inward);
      if (r == 0) r = FindFirstFlatShift(grey, line, outwardSteps[j], out, outward);
      moved[j] = end(line, j) + (which == 0 ? r : -r);
    }
    line = AtCoordinate(line, axis, moved[0], moved[1]);
  }
  std::array<int, 2> first{end(band.first, 0), end(band.first, 1)};
  std::array<int, 2> second{end(band.second, 0), end(band.second, 1)};
  for (int j = 0; j < 2; ++j) {
    const auto gap = static_cast<float>(std::abs(first[j] - second[j]));
    // Both tests must hold, and the second admits only ends that are too wide. For a size of 10, a
    // width of 13 passes with ratio 1.3 and excess 3 and becomes 11; for a size of 16, a width of
    // 19 stays at ratio 1.19. A width of 0 makes the ratio infinite, but the excess test rejects
    // it.
    if (std::max(gap, sizes[j]) / std::min(gap, sizes[j]) > kMaxPairWidthRatio &&
        static_cast<int>(gap - sizes[j]) >= kMinPairExcess) {
      ++first[j];
      --second[j];
    }
  }
  band.first = AtCoordinate(band.first, axis, first[0], first[1]);
  band.second = AtCoordinate(band.second, axis, second[0], second[1]);
}

}  // namespace quorvex::qcr::dpm
