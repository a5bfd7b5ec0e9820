#pragma once

// Grey profiles along lines across a matrix code: their turning points, valleys, regular grids and smoothing, and the
// small segment helpers of the quadrilateral refiner.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

struct ProfileExtremaOptions {
  int minDistance = 1;     // samples between two turning points before a small swing counts
  int start = 0;           // first index of the search
  double minLevel = -1.0;  // levels below it are never turning points
  double margin = 0.0;     // the smallest swing that counts
};

// Indices of the maxima and minima of a profile; the two kinds alternate.
void FindProfileExtrema(const std::vector<double>& profile, std::vector<int>& maxima, std::vector<int>& minima,
                        const ProfileExtremaOptions& options);

// The positions, grown from positions[start], that lie on a regular grid of the pitch. They are given in ascending
// order rather than in the order found: the edge fitting reads the gaps between neighbouring positions, and the
// other callers use them as a set (their count, their span, the nearest of them). Empty when there are no positions.
std::vector<int> GrowGridPositions(const std::vector<int>& positions, int start, float pitch);

// The largest group of extrema whose swing over `width` samples is alike; their positions go to `out`. Gives the group
// size, or 1 with `out` untouched when there are fewer than two extrema.
int GroupConsistentExtrema(const std::vector<double>& profile, const std::vector<int>& extrema, int width,
                           std::vector<int>& out, float share);

// Each value becomes the mean of its neighbours within half the width.
void MovingAverageProfile(std::vector<double>& profile, int width);

struct ProfileValleys {
  std::vector<int> positions;  // ascending
  std::vector<float> strengths;
  std::vector<int> strongPositions;
  std::vector<float> strongStrengths;
};
// Dark modules along a profile: at most `moduleCount` valleys at least 0.4 steps apart, the strongest half of them
// separately.
ProfileValleys FindProfileValleys(const std::vector<double>& profile, int moduleCount, float contrast, int step);

// Means of the lowest and of the highest share of the values (at least two each); nothing with two values or fewer.
void LowHighMeans(std::vector<double> values, std::pair<float, float>& lowHigh, float share);
void LowHighMeans(std::vector<int> values, std::pair<float, float>& lowHigh, float share);

// The marks beside the inner side of an edge within `maxDistance`: all of them when there are three or fewer, else the
// largest group at alike distances.
std::vector<QVPoint> CollectMarksNearEdge(const std::vector<QVPoint>& markPoints, const QV_LineSegmentEnhanced& edge,
                                          float maxDistance);

// The edge, then copies of it turned about its middle in one-pixel steps up to `degrees` either way.
template <class Segment>
std::vector<Segment> GenerateRotatedCandidates(const Segment& edge, double degrees);

// Moves the segments together by the move of the first.
template <class Segment>
void TranslateSegments(std::vector<Segment>& segments, Direction direction, double distance);

// The unit step across a line, toward its right side, for an angle in degrees.
QVPoint PerpendicularStep(int angle);

// The angles, below a row's tilt, between an edge and the lines through pairs of marks closer than `pairDistance`.
std::vector<int> PairTilts(const std::vector<QVPoint>& marks, const QV_LineSegmentEnhanced& edge, float pairDistance);
// The `count` marks nearest to the line through an edge, nearest first.
std::vector<QVPoint> NearestMarks(std::vector<QVPoint> marks, const QV_LineSegmentEnhanced& edge, int count);
// The mean of PairTilts; -1 without any.
float MarkRowTilt(const std::vector<QVPoint>& marks, const QV_LineSegmentEnhanced& edge, float pairDistance);

double ProfileMean(const std::vector<double>& profile);

// How regular the rows of modules look in a grey profile across them.
struct RowRegularity {
  float score = 0.0f;  // grows with deep, many and evenly spaced valleys
  int count = 0;       // the larger of the numbers of maxima and minima
  bool early = false;  // turning points span the profile at the pitch, with a like swing at both ends
};
// The profile is searched once more from its most extreme turning point (the highest maximum when maxima outnumber
// minima, else the lowest minimum) and backward from the first one found; `step` is the module pitch in samples.
RowRegularity ScoreRowRegularity(const std::vector<double>& profile, int step, float contrast);

// The least spacing of turning points along a profile of n samples.
inline int ExtremaMinDistance(int n) { return n < 50 ? 2 : n < 100 ? 3 : std::max(3, static_cast<int>(0.02 * n)); }

inline bool InsideImage(const QVMatrix& image, const QV_LineSegmentEnhanced& line) {
  return image.isValidPoint(line.Start()) && image.isValidPoint(line.End());
}

// Makes B perpendicular to A and A horizontal, both turned about their common start.
void SquareUp(QV_LineSegmentEnhanced& a, QV_LineSegmentEnhanced& b);

template <class Segment>
std::vector<Segment> GenerateRotatedCandidates(const Segment& edge, double degrees) {
  QV_LineSegmentEnhanced turned = edge;
  turned.Rotate(Alignment::Middle, degrees);
  const QVPoint startMove = turned.Start() - edge.Start();
  const QVPoint endMove = turned.End() - edge.End();
  const QVPoint larger =
      std::abs(startMove.x) + std::abs(startMove.y) >= std::abs(endMove.x) + std::abs(endMove.y) ? startMove : endMove;
  const int reach = std::max(0, static_cast<int>(std::sqrt(static_cast<double>(larger.x) * larger.x +
                                                           static_cast<double>(larger.y) * larger.y)));
  std::vector<Segment> out(2 * reach + 1, edge);
  for (int i = 1; i <= reach; ++i) {
    out[i].RotateBasedOnDistance(i, true, Alignment::Middle);
    out[reach + i].RotateBasedOnDistance(i, false, Alignment::Middle);
  }
  return out;
}

template <class Segment>
void TranslateSegments(std::vector<Segment>& segments, Direction direction, double distance) {
  if (segments.empty()) return;
  const QVPoint before = segments[0].Start();
  const QVPoint beforeEnd = segments[0].End();
  segments[0].TranslateBasedOnDirection(direction, distance);
  const QVPoint startMove = segments[0].Start() - before;
  const QVPoint endMove = segments[0].End() - beforeEnd;
  for (std::size_t i = 1; i < segments.size(); ++i)
    segments[i].SetVertices(segments[i].Start() + startMove, segments[i].End() + endMove);
}

}  // namespace quorvex::qcr
