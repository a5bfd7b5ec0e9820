/*
 * Turns contour lines that stray from their chord into chains of shorter ones. SplitBentLines
 * measures the lines that have a contour, then walks the list: a bent line gets its farthest
 * sampled point refined, is cut there, and both pieces are measured afresh and looked at in their
 * turn. Positions on a contour are cyclic, so a line may run over the contour's start; loops count
 * on past the end and wrap only to read a point. Measuring and refining must use the same sample
 * step.
 */
#include "rectify/bent_lines.h"

#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"

namespace quorvex::qcr {
namespace {

// A line straying this many pixels to a side is bent.
constexpr int kBentDeviation = 4;
// The sample takes about eight points of a short line and every twentieth of a long one.
constexpr int kSampledShare = 8;
constexpr int kLongLinePoints = 160;
constexpr int kLongLineStep = 20;
constexpr int kBentLinesTimePollLines = 100;
constexpr int kPositive = 0;
constexpr int kNegative = 1;

// The step grows up to 20 and stays there, without a jump at 160 points (160 / 8 = 20). A line of
// 100 points gets step 12; one of fewer than 8 would get 0, which would never advance the loop,
// hence the minimum of 1.
int SampleStep(const QV_ContourLine& line) {
  return std::max(1, line.pointCount <= kLongLinePoints ? line.pointCount / kSampledShare : kLongLineStep);
}

uint8_t ToByte(float pixels) { return static_cast<uint8_t>(std::min(MathUtils::round(pixels), 255)); }

// The end position counted on past the start, so that the stretch never wraps.
int UnwrappedEnd(const QV_ContourLine& line, int size) {
  const int end = LastContourPoint(line, size);
  // On a contour of 100 points, a line of 21 points from 90 ends at 10, which becomes 110.
  return end < line.firstPoint ? end + size : end;
}

QV_ContourLine PieceOf(const QV_ContourLine& line, std::span<const QVPoint> contour, int from, int to) {
  const int size = static_cast<int>(contour.size());
  QV_ContourLine piece(contour[from], contour[to]);
  piece.contourIndex = line.contourIndex;
  piece.bordersHole = line.bordersHole;
  piece.firstPoint = from;
  // Both ends count, and the split point belongs to both pieces: from 90 to 10 of 100 gives 20 + 1
  // = 21 points.
  piece.pointCount = (to - from + size) % size + 1;
  piece.length = piece.GetRealLength();
  piece.angle = piece.GetAngle();
  // Comes last, as it reads the ends, first point and point count set above.
  MeasureLineDeviation(piece, contour);
  return piece;
}

}  // namespace

int LastContourPoint(const QV_ContourLine& line, int contourSize) {
  // The contour must not be empty, as its size is the divisor. A line with no points counts as
  // having one.
  return (line.firstPoint + std::max(line.pointCount, 1) - 1) % contourSize;
}

void MeasureLineDeviation(QV_ContourLine& line, std::span<const QVPoint> contour) {
  const int size = static_cast<int>(contour.size());
  if (size == 0) return;
  const int start = line.firstPoint;
  const int end = UnwrappedEnd(line, size);
  const int step = SampleStep(line);
  float positiveSum = 0, negativeSum = 0, greatest = 0, least = 0;
  int positiveCount = 0, negativeCount = 0;
  int farthestPositive = -1, farthestNegative = -1;
  for (int i = start; i <= end; i += step) {
    // The ends lie on the line itself and would only pull the mean down.
    if (i == start || i == end) continue;
    const int j = i % size;
    const float d = line.CalcDistanceToPoint(contour[j]);
    if (d < 0) {
      negativeSum += d;
      ++negativeCount;
      if (d < least) least = d, farthestNegative = j;
    } else {
      // A distance of 0 counts towards this side's mean but never becomes its farthest point,
      // which may thus stay -1.
      positiveSum += d;
      ++positiveCount;
      if (d > greatest) greatest = d, farthestPositive = j;
    }
  }
  line.deviations[kPositive] = positiveCount
                                   ? QV_ContourLine::Deviation{ToByte(positiveSum / positiveCount), ToByte(greatest)}
                                   : QV_ContourLine::Deviation{};
  // Negative distances are stored as magnitudes, so both sides compare against the same threshold.
  line.deviations[kNegative] = negativeCount
                                   ? QV_ContourLine::Deviation{ToByte(-negativeSum / negativeCount), ToByte(-least)}
                                   : QV_ContourLine::Deviation{};
  line.farthestPoints = {farthestPositive, farthestNegative};
}

void RefineFarthestPoint(QV_ContourLine& line, std::span<const QVPoint> contour, bool positiveSide) {
  const int size = static_cast<int>(contour.size());
  int& stored = line.farthestPoints[positiveSide ? kPositive : kNegative];
  // No sampled point strayed to this side, so there is nothing to search around.
  if (size == 0 || stored < 0) return;
  const int start = line.firstPoint;
  const int end = UnwrappedEnd(line, size);
  const int step = SampleStep(line);
  // The stored position is wrapped: with a start of 90 on 100 points, 5 becomes 105, in line with
  // the unwrapped end.
  const int centre = stored < start ? stored + size : stored;
  float best = 0;
  for (int k = centre - step; k < centre + step; ++k) {
    if (k < start || k > end) continue;
    if (!positiveSide && (k == centre - step || k == centre)) continue;
    const int j = k % size;
    const float d = line.CalcDistanceToPoint(contour[j]);
    if (positiveSide ? d >= 0 && d > best : d < 0 && d < best) best = d, stored = j;
  }
}

std::vector<std::span<const QVPoint>> ContourPointsOf(const ContourptsAndHierarchySet& contours) {
  std::vector<std::span<const QVPoint>> points;
  // The spans own nothing, so the contour set must outlive them.
  points.reserve(contours.size());
  for (int contour = 0; contour < contours.size(); ++contour) points.push_back(contours.Points(contour));
  return points;
}

bool SplitBentLines(std::vector<QV_ContourLine>& lines, std::span<const std::span<const QVPoint>> contours,
                    const QVTimeoutChecker* timeout) {
  for (QV_ContourLine& line : lines) {
    if (line.contourIndex >= 0) MeasureLineDeviation(line, contours[line.contourIndex]);
  }
  // Walks by index because appended pieces must be visited too, and appending may move the lines
  // in memory.
  for (size_t i = 0; i < lines.size(); ++i) {
    // On a timeout the cuts made so far stay in the list.
    if (i % kBentLinesTimePollLines == 0 && IsNeedExiting(timeout)) return false;
    QV_ContourLine& line = lines[i];
    if (line.contourIndex < 0) continue;
    const auto& [positive, negative] = line.deviations;
    if (positive.greatest < kBentDeviation && negative.greatest < kBentDeviation) continue;
    const std::span<const QVPoint> contour = contours[line.contourIndex];
    const bool positiveSide = positive.greatest > negative.greatest;
    RefineFarthestPoint(line, contour, positiveSide);
    const int split = line.farthestPoints[positiveSide ? kPositive : kNegative];
    const int size = static_cast<int>(contour.size());
    const int start = line.firstPoint;
    const int end = LastContourPoint(line, size);
    // A cut at an end would give back the whole line as one piece, and the loop would never
    // finish. A cut strictly between the ends makes both pieces shorter.
    if (split < 0 || split == start || split == end) continue;
    // Both pieces are built before the line they are read from is overwritten.
    QV_ContourLine first = PieceOf(line, contour, start, split);
    QV_ContourLine second = PieceOf(line, contour, split, end);
    lines[i] = first;
    lines.push_back(second);
    --i;  // the first piece may bend again
  }
  return true;
}

}  // namespace quorvex::qcr
