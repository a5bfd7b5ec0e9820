/*
 * Moves or rebuilds grid lines so that they lie where the grey image changes most strongly across
 * them. One routine slides a single position within a small window, one shifts the weak members of
 * a parallel set, and one replaces the bands of a run by bands between their midlines. They score
 * lines through the same edge contrast helper but hold no state between calls; each changes its
 * argument in place, so a caller that needs the old geometry has to copy it first.
 */
#include "symbology/dpm/band_lines.h"

#include <algorithm>
#include <cmath>

#include "bounds/refiner/dpm_statistics.h"
#include "platform/core/math_utils.h"
#include "symbology/dpm/line_contrast.h"

namespace quorvex::qcr::dpm {
namespace {

// A candidate outside the image scores as an uneven line with no edge.
constexpr float kOutsideDeviation = 1000;
constexpr float kNoScore = 1000000;
constexpr float kMeanWeight = 0.25f;
constexpr float kPositionEdgeShare = 0.2f;
constexpr float kIrregularEdgeShare = 0.1f;
constexpr float kMaxRegularJump = 0.08f;
constexpr float kDepthModules = 0.6f;
constexpr float kShiftModules = 0.4f;
constexpr float kStrongerMidlineRatio = 1.2f;
constexpr float kStrongerMidlineExcess = 20;
constexpr float kWeakLineRatio = 1.6f;
constexpr float kWeakLineDeficit = 30;
constexpr int kMinPairDepth = 3;
constexpr float kPairEdgeShare = 0.3f;
constexpr float kStrongerPairMidlines = 10;

float EdgeContrast(const QVMatrix& image, const QV_LineSegmentEnhanced& line, int depth, float share) {
  return CalcEdgeContrast(image, line, line.Pixelate(), depth, share);
}

QV_LineSegmentEnhanced Midline(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  return {{(a.Start().x + b.Start().x) / 2, (a.Start().y + b.Start().y) / 2},
          {(a.End().x + b.End().x) / 2, (a.End().y + b.End().y) / 2}};
}

// The coordinate that moves a line of the set: x for vertical lines, y for horizontal ones.
int AxisOf(const QV_LineSegmentEnhanced& line) { return (line.GetLineDirectionStatus() + 1) % 2; }
int BandLinesCoordinate(QVPoint p, int axis) { return axis == 0 ? p.x : p.y; }
QV_LineSegmentEnhanced Moved(const QV_LineSegmentEnhanced& line, int axis, int by) {
  const QVPoint step = axis == 0 ? QVPoint(by, 0) : QVPoint(0, by);
  return {line.Start() + step, line.End() + step};
}

}  // namespace

void RefineLinePosition(const QVMatrix& image, int& position, int from, int to, int axis, int halfRange, float weight) {
  const int limit = axis == 1 ? image.GetRows() : image.GetCols();
  // A lower score is better: unevenness along the line adds to it, while a light mean and a strong
  // edge take away from it. With deviation 10, mean 200, edge 30 and weight 1 the score is 10 - 50
  // - 30 = -70.
  float best = kNoScore;
  int bestOffset = 0;
  for (int o = -halfRange; o <= halfRange; ++o) {
    const int q = position + o;
    float deviation = kOutsideDeviation;
    float mean = 0;
    float edge = 0;
    if (q >= 0 && q < limit) {
      const LineContrast measured = MeasureLineContrast(image, q, from, to, axis == 1);
      deviation = measured.deviation;
      mean = measured.mean;
      const QV_LineSegmentEnhanced line =
          axis == 1 ? QV_LineSegmentEnhanced({from, q}, {to, q}) : QV_LineSegmentEnhanced({q, from}, {q, to});
      edge = EdgeContrast(image, line, halfRange, kPositionEdgeShare);
    }
    const float score = deviation - kMeanWeight * mean - weight * edge;
    // The comparison is strict, so of equal scores the lowest offset wins, and a negative half
    // range leaves the position as it was.
    if (score < best) {
      best = score;
      bestOffset = o;
    }
  }
  position += bestOffset;
}

bool RefineIrregularLines(const QVMatrix& image, std::vector<QV_LineSegmentEnhanced>& lines, int moduleSize,
                          bool compareMidlines) {
  const int n = static_cast<int>(lines.size());
  if (n <= 1) return false;
  const int axis = AxisOf(lines[0]);
  const auto start = [&](int k) { return BandLinesCoordinate(lines[k].Start(), axis); };
  if (n >= 5) {
    std::vector<int> steps;
    for (int k = 1; k < n; ++k) steps.push_back(start(k) - start(k - 1));
    int largestJump = 0;
    // Regularity is judged by how much neighbouring steps differ, not by their spread as a whole.
    // At a mean step of 20 a largest jump of 1 gives 0.05 and the set is left alone, while a jump
    // of 2 gives 0.1 and the lines are looked at.
    for (size_t k = 1; k < steps.size(); ++k) largestJump = std::max(largestJump, std::abs(steps[k] - steps[k - 1]));
    const float meanStep = CalcIntVectorMean(steps, 1);
    if (meanStep > 0 && static_cast<float>(largestJump) / meanStep < kMaxRegularJump) return false;
  }
  // Edges measured over no depth, and a spacing of no length, say nothing of where a line belongs.
  const auto depth = static_cast<int>(kDepthModules * static_cast<float>(moduleSize));
  const int spacing = (start(n - 1) - start(0)) / (n - 1);
  if (depth < 1 || spacing < 1) return false;
  std::vector<float> contrast(n);
  for (int k = 0; k < n; ++k) contrast[k] = EdgeContrast(image, lines[k], depth, kIrregularEdgeShare);
  const float strongest = std::max(0.0f, *std::ranges::max_element(contrast));
  bool midlinesStronger = false;
  if (compareMidlines) {
    std::vector<float> midlines;
    for (int k = 1; k < n; ++k) {
      midlines.push_back(EdgeContrast(image, Midline(lines[k - 1], lines[k]), depth, kIrregularEdgeShare));
    }
    const float g = TruncatedMean(midlines);
    const float c = TruncatedMean(contrast);
    // Both a relative and an absolute margin are asked for. Midlines at 125 against lines at 100
    // pass with 1.25 and 25; at 115 they fail both.
    midlinesStronger = g / c > kStrongerMidlineRatio && g - c > kStrongerMidlineExcess;
  }
  const auto shift = static_cast<int>(kShiftModules * static_cast<float>(moduleSize));
  const int half = spacing / 2;
  // Accepts a distance whose remainder lies less than half a spacing from a multiple of it. For a
  // spacing of 10 a distance of 13 is 3 off and passes, while 15 is 5 off and fails.
  const auto onSpacing = [&](int d) { return std::min(d % spacing, spacing - d % spacing) < half; };
  bool examined = false;
  for (int k = 0; k < n; ++k) {
    // With a strongest contrast of 100, a line at 60 is weak (ratio 1.67, deficit 40), but one at
    // 65 is not, since its ratio is 1.54.
    const bool weak = strongest / contrast[k] > kWeakLineRatio && strongest - contrast[k] > kWeakLineDeficit;
    if (!midlinesStronger && !weak) continue;
    examined = true;
    std::vector<std::pair<int, float>> offsets;
    for (int o = -shift; o <= shift; ++o) {
      offsets.emplace_back(
          o, o == 0 ? contrast[k] : EdgeContrast(image, Moved(lines[k], axis, o), depth, kIrregularEdgeShare));
    }
    // Strongest first; the stable sort keeps equal contrasts in order of rising offset.
    std::ranges::stable_sort(offsets, std::greater(), &std::pair<int, float>::second);
    // Lines before this one may have moved already, so the distance is taken to the new place of
    // the previous line. An end line stands in for its own missing neighbour, and its distance
    // there is just the size of the offset.
    const int previous = start(std::max(k - 1, 0));
    const int next = start(std::min(k + 1, n - 1));
    // The first offset that fits both neighbours is taken. When none fits, the line stays where it
    // is but still counts as examined.
    for (const auto& [o, measured] : offsets) {
      const int c = start(k) + o;
      if (onSpacing(std::abs(c - previous)) && onSpacing(std::abs(c - next))) {
        lines[k] = Moved(lines[k], axis, o);
        break;
      }
    }
  }
  return examined;
}

void RebandPairRunsOnMidlines(const QVMatrix& image, std::vector<std::vector<DpmGridBand>>& runs, int moduleSize) {
  // A module size of 4 would give a depth of 2 and is raised to 3; a size of 10 gives 5.
  const int depth = std::max(kMinPairDepth, MathUtils::round(0.5 * moduleSize));
  for (std::vector<DpmGridBand>& run : runs) {
    if (run.empty() || run.front().lineIndex != 1) continue;
    std::vector<float> edges;
    std::vector<float> middles;
    std::vector<QV_LineSegmentEnhanced> midlines;
    for (const DpmGridBand& band : run) {
      midlines.push_back(Midline(band.first, band.second));
      edges.push_back(EdgeContrast(image, band.first, depth, kPairEdgeShare));
      middles.push_back(EdgeContrast(image, midlines.back(), depth, kPairEdgeShare));
    }
    if (TruncatedMean(middles) - TruncatedMean(edges) <= kStrongerPairMidlines) continue;
    // The midlines are copies, so the run can be emptied before it is refilled. A run of a single
    // band has one midline and ends up empty.
    run.clear();
    for (size_t j = 1; j < midlines.size(); ++j) run.push_back({.first = midlines[j - 1], .second = midlines[j]});
  }
}

}  // namespace quorvex::qcr::dpm
