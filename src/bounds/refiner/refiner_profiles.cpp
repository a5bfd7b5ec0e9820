#include "bounds/refiner/refiner_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "bounds/refiner/dpm_statistics.h"
#include "platform/core/math_utils.h"

namespace quorvex::qcr {
namespace {

// A swing below this many grey levels between close turning points is noise.
constexpr double kCloseSwing = 30.0;

int IndexOfLargest(const std::vector<double>& profile, int from, int to) {
  int best = from;
  double level = 0.0;
  for (int i = from; i <= to; ++i)
    if (profile[i] > level) level = profile[best = i];
  return best;
}

int IndexOfSmallest(const std::vector<double>& profile, int from, int to) {
  int best = from;
  double level = 256.0;
  for (int i = from; i <= to; ++i)
    if (profile[i] < level) level = profile[best = i];
  return best;
}

// Appends a turning point, dropping the last one of its own kind when no point of the other kind lies between them.
void AppendAlternating(std::vector<int>& own, const std::vector<int>& other, int position) {
  if (!own.empty() && !other.empty() && own.back() > other.back()) own.pop_back();
  own.push_back(position);
}

// The largest rise of the profile over sample c within [from, to].
double LargestRise(const std::vector<double>& profile, int c, int from, int to) {
  double rise = 0.0;
  for (int j = from; j <= to; ++j) rise = std::max(rise, profile[j] - profile[c]);
  return rise;
}

}  // namespace

void FindProfileExtrema(const std::vector<double>& profile, std::vector<int>& maxima, std::vector<int>& minima,
                        const ProfileExtremaOptions& options) {
  const int last = static_cast<int>(profile.size()) - 1;
  int previous = options.start;
  int anchor = options.start + 1;
  int probe = options.start + 1;
  while (probe < last) {
    const double level = profile[anchor];
    const double toPrevious = level - profile[previous];
    const double toNext = level - profile[probe + 1];
    const bool weakBefore = std::abs(level) < options.minLevel || std::abs(toPrevious) < options.margin ||
                            (anchor - previous < options.minDistance && std::abs(toPrevious) < kCloseSwing);
    if (weakBefore || toPrevious * toNext <= 0) {
      anchor = probe = probe + 1;
      continue;
    }
    if (std::abs(toNext) < options.margin ||
        (probe + 1 - anchor < options.minDistance && std::abs(toNext) < kCloseSwing)) {
      ++probe;
      continue;
    }
    if (toPrevious > 0) {
      previous = IndexOfLargest(profile, anchor, probe);
      AppendAlternating(maxima, minima, previous);
    } else {
      previous = IndexOfSmallest(profile, anchor, probe);
      AppendAlternating(minima, maxima, previous);
    }
    anchor = probe = probe + 1;
  }
}

std::vector<int> GrowGridPositions(const std::vector<int>& positions, int start, float pitch) {
  // No position to start from gives no grid: callers hand on an empty list of turning points as it is.
  if (positions.empty() || start < 0 || start >= static_cast<int>(positions.size())) return {};
  // A pitch below half a pixel would give a period of 0 to divide by: it counts as 1.
  const int period = std::max(1, MathUtils::round(pitch));
  const int tolerance = std::max(2, MathUtils::round(0.3 * period));
  std::vector<int> grid{positions[start]};
  for (bool added = true; added;) {
    added = false;
    for (const int position : positions) {
      int nearest = INT32_MAX;
      for (const int taken : grid) nearest = std::min(nearest, std::abs(position - taken));
      if (nearest == 0 || nearest <= period - tolerance) continue;
      const int remainder = nearest % period;
      if (remainder > tolerance && remainder < period - tolerance) continue;
      grid.push_back(position);
      added = true;
    }
  }
  // In order along the profile rather than in the order found: the edge fitting reads gaps between neighbours and
  // spans from the first to the last; counts, spans and run matches do not depend on the order.
  std::sort(grid.begin(), grid.end());
  return grid;
}

int GroupConsistentExtrema(const std::vector<double>& profile, const std::vector<int>& extrema, int width,
                           std::vector<int>& out, float share) {
  if (extrema.size() < 2) return 1;
  const int n = static_cast<int>(profile.size());
  std::vector<float> strengths;
  for (const int e : extrema) {
    double before = -1e9;
    double after = -1e9;
    for (int j = std::max(0, e - width); j < e; ++j) before = std::max(before, profile[j] - profile[e]);
    for (int j = e + 1; j <= std::min(n - 1, e + width); ++j) after = std::max(after, profile[j] - profile[e]);
    // An extremum at either end of the profile has no samples on that side; that side counts as no difference.
    if (before == -1e9) before = 0;
    if (after == -1e9) after = 0;
    strengths.push_back(static_cast<float>(std::max(std::abs(before), std::abs(after))));
  }
  std::vector<float> sorted = strengths;
  std::pair<float, float> lowHigh{0.0f, 0.0f};
  CalcLowHighMeans(sorted, lowHigh, share);
  // The share mean needs three strengths; of two, the stronger stands for it, so that a pair of like turning points
  // still forms a group.
  if (sorted.size() < 3) lowHigh.second = *std::max_element(strengths.begin(), strengths.end());
  const float mean = lowHigh.second;
  out.clear();
  for (std::size_t i = 0; i < extrema.size(); ++i) {
    // A strength of 0, or a mean of 0, has no ratio to the other: such an extremum joins no group.
    const float smaller = std::min(strengths[i], mean);
    if (smaller > 0 && std::max(strengths[i], mean) / smaller < 1.25f) out.push_back(extrema[i]);
  }
  return static_cast<int>(out.size());
}

void MovingAverageProfile(std::vector<double>& profile, int width) {
  const int half = std::max(1, width / 2);
  const int n = static_cast<int>(profile.size());
  const std::vector<double> source = profile;
  for (int i = 0; i < n; ++i) {
    const int from = std::max(0, i - half);
    const int to = std::min(n - 1, i + half);
    double sum = 0.0;
    for (int j = from; j <= to; ++j) sum += source[j];
    profile[i] = sum / (to - from + 1);
  }
}

ProfileValleys FindProfileValleys(const std::vector<double>& profile, int moduleCount, float contrast, int step) {
  const int n = static_cast<int>(profile.size());
  const double threshold = std::max(3.0, 0.2 * contrast);
  struct Valley {
    int position;
    float strength;
  };
  std::vector<Valley> kept;
  for (int c = 3; c <= n - 4; ++c) {
    bool lowest = true;
    for (int j = c - 3; j <= c + 3 && lowest; ++j) lowest = j == c || profile[j] >= profile[c];
    if (!lowest) continue;
    const double left = LargestRise(profile, c, std::max(0, c - std::max(3, step)), c - 1);
    const double right = LargestRise(profile, c, c + 1, std::min(n - 1, c + std::max(3, step - 1)));
    if (left >= threshold && right >= threshold) kept.push_back({c, static_cast<float>(std::max(left, right))});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Valley& a, const Valley& b) { return a.strength > b.strength; });
  const int minGap = static_cast<int>(0.4 * step);
  const int strongLimit = static_cast<int>(0.5 * moduleCount);
  std::vector<Valley> all;
  std::vector<Valley> strong;
  for (const Valley& valley : kept) {
    if (static_cast<int>(all.size()) >= moduleCount) break;
    const bool crowded = std::any_of(all.begin(), all.end(), [&](const Valley& taken) {
      return std::abs(taken.position - valley.position) < minGap;
    });
    if (crowded) continue;
    all.push_back(valley);
    if (static_cast<int>(strong.size()) < strongLimit) strong.push_back(valley);
  }
  const auto byPosition = [](const Valley& a, const Valley& b) { return a.position < b.position; };
  std::sort(all.begin(), all.end(), byPosition);
  std::sort(strong.begin(), strong.end(), byPosition);
  ProfileValleys result;
  for (const Valley& v : all) {
    result.positions.push_back(v.position);
    result.strengths.push_back(v.strength);
  }
  for (const Valley& v : strong) {
    result.strongPositions.push_back(v.position);
    result.strongStrengths.push_back(v.strength);
  }
  return result;
}

namespace {

template <class T>
void LowHighMeansOf(std::vector<T>& values, std::pair<float, float>& lowHigh, float share) {
  const int n = static_cast<int>(values.size());
  if (n <= 2) return;
  if (share > 1.0f) share = 1.0f / share;
  std::sort(values.begin(), values.end());
  const int count = std::min(n, std::max(2, static_cast<int>(n * share)));
  double low = 0.0;
  double high = 0.0;
  for (int i = 0; i < count; ++i) {
    low += values[i];
    high += values[n - 1 - i];
  }
  lowHigh = {static_cast<float>(low / count), static_cast<float>(high / count)};
}

}  // namespace

void LowHighMeans(std::vector<double> values, std::pair<float, float>& lowHigh, float share) {
  LowHighMeansOf(values, lowHigh, share);
}

void LowHighMeans(std::vector<int> values, std::pair<float, float>& lowHigh, float share) {
  LowHighMeansOf(values, lowHigh, share);
}

std::vector<QVPoint> CollectMarksNearEdge(const std::vector<QVPoint>& markPoints, const QV_LineSegmentEnhanced& edge,
                                          float maxDistance) {
  struct Near {
    QVPoint point;
    float distance;
  };
  std::vector<Near> kept;
  for (const QVPoint point : markPoints) {
    if (edge.CalcPointPositionStatus(point, 1) != LineSide::Right) continue;
    const float distance = edge.CalcAbsDistanceToPoint(point);
    if (distance < maxDistance) kept.push_back({point, distance});
  }
  std::vector<QVPoint> out;
  if (kept.size() <= 3) {
    for (const Near& mark : kept) out.push_back(mark.point);
    return out;
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Near& a, const Near& b) { return a.distance > b.distance; });
  const float band = 0.2f * maxDistance;
  for (const Near& anchor : kept) {
    std::vector<QVPoint> gathered;
    for (const Near& other : kept)
      if (std::abs(other.distance - anchor.distance) <= band) gathered.push_back(other.point);
    if (gathered.size() > out.size()) out = std::move(gathered);
  }
  return out;
}

QVPoint PerpendicularStep(int angle) {
  if (angle < 31 || angle > 329) return {0, 1};
  if (angle >= 150 && angle <= 210) return {0, -1};
  if (angle >= 60 && angle <= 120) return {-1, 0};
  if (angle >= 240 && angle <= 300) return {1, 0};
  if (angle >= 121 && angle <= 149) return {-1, -1};
  if (angle >= 301) return {1, 1};
  if (angle >= 211 && angle <= 239) return {1, -1};
  return {-1, 1};
}

namespace {

constexpr int kMaxRowTilt = 16;  // degrees; pairs leaning more belong to another row

int FoldedAngle(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  int angle = std::abs(a.CalcAngleBetweenLines(b, AngleDomain::Undirected)) % 180;
  return angle > 90 ? 180 - angle : angle;
}

// The angles below the row tilt between an edge and the lines through close pairs of the given marks.
}  // namespace

std::vector<int> PairTilts(const std::vector<QVPoint>& marks, const QV_LineSegmentEnhanced& edge, float pairDistance) {
  std::vector<int> tilts;
  for (std::size_t i = 0; i < marks.size(); ++i)
    for (std::size_t j = i + 1; j < marks.size(); ++j) {
      // Two marks on one pixel draw no line, so they give no angle.
      if (marks[i].DistanceTo(marks[j]) >= pairDistance || marks[i] == marks[j]) continue;
      const int tilt = FoldedAngle(edge, QV_LineSegmentEnhanced(marks[i], marks[j]));
      if (tilt < kMaxRowTilt) tilts.push_back(tilt);
    }
  return tilts;
}

std::vector<QVPoint> NearestMarks(std::vector<QVPoint> marks, const QV_LineSegmentEnhanced& edge, int count) {
  std::stable_sort(marks.begin(), marks.end(), [&](QVPoint a, QVPoint b) {
    return edge.CalcAbsDistanceToPoint(a) < edge.CalcAbsDistanceToPoint(b);
  });
  marks.resize(std::min<std::size_t>(marks.size(), std::max(0, count)));
  return marks;
}

float MarkRowTilt(const std::vector<QVPoint>& marks, const QV_LineSegmentEnhanced& edge, float pairDistance) {
  const std::vector<int> tilts = PairTilts(marks, edge, pairDistance);
  return tilts.empty() ? -1.0f : CalcIntVectorMean(tilts, 1.0f);
}

void SquareUp(QV_LineSegmentEnhanced& a, QV_LineSegmentEnhanced& b) {
  int d = b.GetAngle(AngleDomain::Full) - a.GetAngle(AngleDomain::Full);
  if (d < 0) d += 360;
  b.Rotate(Alignment::Start, d < 180 ? 90 - d : 270 - d);
  const int angle = a.GetAngle(AngleDomain::Full);
  const int turn = angle >= 91 && angle <= 269 ? 180 - angle : -angle;
  a.Rotate(Alignment::Start, turn);
  b.Rotate(Alignment::Start, turn);
}

double ProfileMean(const std::vector<double>& profile) {
  if (profile.empty()) return 0.0;
  return std::accumulate(profile.begin(), profile.end(), 0.0) / static_cast<double>(profile.size());
}

RowRegularity ScoreRowRegularity(const std::vector<double>& p, int step, float contrast) {
  RowRegularity rows;
  const int n = static_cast<int>(p.size());
  std::vector<int> maxima;
  std::vector<int> minima;
  FindProfileExtrema(p, maxima, minima, {1, 0, -1.0, 0.2 * contrast});
  int start = 0;
  if (!maxima.empty() && !minima.empty()) {
    if (maxima.size() > minima.size()) {
      // The best is kept whole but each maximum is weighed by its full value, so a later maximum that is higher only
      // in its fraction still takes over.
      int best = 0;
      for (const int i : maxima)
        if (p[i] > best) best = static_cast<int>(p[start = i]);
    } else {
      int best = 1000;
      for (const int i : minima)
        if (static_cast<int>(p[i]) < best) best = static_cast<int>(p[start = i]);
    }
  }
  maxima.clear();
  minima.clear();
  FindProfileExtrema(p, maxima, minima, {1, start, -1.0, 0.5 * contrast});
  int first = start;
  if (!maxima.empty() || !minima.empty())
    first = std::min(maxima.empty() ? INT32_MAX : maxima[0], minima.empty() ? INT32_MAX : minima[0]);
  const std::vector<double> reversed(p.rbegin(), p.rend());
  std::vector<int> backMaxima;
  std::vector<int> backMinima;
  FindProfileExtrema(reversed, backMaxima, backMinima, {1, std::max(0, n - first - 1), -1.0, 0.5 * contrast});
  const auto addMapped = [n](std::vector<int>& list, const std::vector<int>& back) {
    for (const int i : back)
      if (std::find(list.begin(), list.end(), n - i - 1) == list.end()) list.push_back(n - i - 1);
    std::sort(list.begin(), list.end());
  };
  addMapped(maxima, backMaxima);
  addMapped(minima, backMinima);

  std::vector<float> gaps;
  for (std::size_t i = 1; i < minima.size(); ++i) gaps.push_back(static_cast<float>(minima[i] - minima[i - 1]));
  std::vector<float> depths;
  for (const int m : minima) {
    int highest = 0;
    for (int j = std::max(0, m - step); j <= std::min(n - 1, m + step); ++j)
      highest = std::max(highest, static_cast<int>(p[j]));
    depths.push_back(static_cast<float>(static_cast<int>(highest - p[m])));
  }
  float gap = 0.0f, gapDeviation = 0.0f, depth = 0.0f, depthDeviation = 0.0f;
  CalcFloatMeanAndDeviation(gaps, &gap, &gapDeviation);
  CalcFloatMeanAndDeviation(depths, &depth, &depthDeviation);
  const auto share = [](float numerator, float divisor) { return divisor != 0.0f ? numerator / divisor : 0.0f; };
  rows.score = depth + share(10.0f, depthDeviation) + 10.0f * static_cast<float>(minima.size()) + share(100.0f, gap) +
               share(10.0f, gapDeviation);
  rows.count = static_cast<int>(std::max(maxima.size(), minima.size()));
  // The early accept compares the first and last maximum and minimum and divides by the pitch: without either kind of
  // turning point, or without a pitch, there is nothing to compare.
  if (maxima.empty() || minima.empty() || n == 0 || step <= 0) return rows;
  const auto span = [n](const std::vector<int>& list) {
    return list.size() < 2 ? 0.0f : static_cast<float>(list.back() - list.front()) / static_cast<float>(n);
  };
  const double swing = (p[maxima.front()] - p[minima.front()]) - (p[maxima.back()] - p[minima.back()]);
  rows.early = (span(maxima) > 0.8f || span(minima) > 0.8f) &&
               static_cast<int>(static_cast<float>(n) / static_cast<float>(step) * 0.8f) <= rows.count &&
               std::abs(swing) < 0.8 * contrast;
  return rows;
}

}  // namespace quorvex::qcr
