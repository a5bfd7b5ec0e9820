// The two directions of the grid that the marks of a block lie on, from the directions to their near neighbours.
#include <algorithm>
#include <cmath>

#include "locators/marks/marks_locator.h"
#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

constexpr int kDegrees = 180;
constexpr int kMinFirstPeak = 10;
constexpr int kMinPairScore = 60;
constexpr int kPeakReach = 4;
// A pair's score: the links along it, per link along neither, times this, capped at 100.
constexpr int kPairScoreFactor = 650;
// The shares that DataMatrix falls back to when no pair is found with its own.
constexpr float kLooseShare = 0.25f;

struct DirectionParameters {
  int tolerance;          // a pair is perpendicular within this many degrees
  float partnerRatio;     // a partner reaches this share of the first peak
  float firstPeakShare;   // peaks below this share of the highest end the pairing
  float reachPitches;     // neighbours within this many pitches
  float shortestPitches;  // links shorter than this many pitches are not counted
  int scoreBase;
};

constexpr DirectionParameters kDataMatrix{14, 0.4f, 0.9f, 4.0f, 0.0f, 25};
constexpr DirectionParameters kDotCode{18, 0.25f, 0.4f, 1.6f, 1.1f, 150};
// The nearest dots of a checkerboard lie on its diagonals; the grid shows at twice the pitch.
constexpr float kDotCodeSecondReach = 2.0f;
constexpr float kCloseLinkPitches = 0.8f;

bool IsPerpendicular(int a, int b, int tolerance) {
  const int difference = std::abs(a - b);
  return difference >= 90 - tolerance && difference <= 90 + tolerance;
}

std::vector<std::pair<int, int>> SortedPeaks(const std::array<int, kDegrees>& histogram) {
  std::vector<std::pair<int, int>> peaks = FindDirectionPeaks(SmoothDirectionHistogram(histogram));
  std::ranges::stable_sort(peaks, ComparePeaksByCount);
  return peaks;
}

}  // namespace

std::array<int, 180> SmoothDirectionHistogram(const std::array<int, 180>& in) {
  std::array<int, kDegrees> out{};
  for (int i = 0; i < kDegrees; ++i) {
    int sum = 0;
    for (int d = -2; d <= 2; ++d) sum += in[(i + d + kDegrees) % kDegrees];
    out[i] = (in[i] >> 1) + (sum >> 1);
  }
  return out;
}

std::vector<std::pair<int, int>> FindDirectionPeaks(const std::array<int, 180>& h) {
  std::vector<std::pair<int, int>> peaks;
  for (int a = 0; a < kDegrees; ++a) {
    bool peak = true;
    for (int d = 1; d <= kPeakReach && peak; ++d)
      peak = h[a] > h[(a - d + kDegrees) % kDegrees] && h[a] >= h[(a + d) % kDegrees];
    if (peak) peaks.emplace_back(a, h[a]);
  }
  return peaks;
}

bool ShowsCheckerboard(const std::vector<std::pair<int, int>>& peaks, int tolerance) {
  // Kept: the peak that must reach 10 is the strongest, the peaks being ordered first. Testing the first peak as
  // found, the one of the lowest direction, before ordering them lost 3 of 320 drawn DotCode symbols (close-ups of
  // both encoders) and gained none.
  if (peaks.size() < 3 || peaks[0].second < kMinFirstPeak) return false;
  const int threshold = static_cast<int>(peaks[0].second * 0.4f);
  const int n = static_cast<int>(peaks.size());
  const auto bisector = [](int a, int b) {
    const int middle = (a + b) / 2;
    return std::abs(a - b) > 90 ? (middle + 90) % 180 : middle;
  };
  for (int i = 0; i + 2 < n; ++i) {
    if (peaks[i].second < threshold) return false;
    for (int j = i + 1; j + 1 < n; ++j) {
      if (peaks[i].second * 0.25f > peaks[j].second) break;
      for (int m = j + 1; m < n; ++m) {
        if (peaks[j].second * 0.25f > peaks[m].second) break;
        const int a = peaks[i].first;
        const int b = peaks[j].first;
        const int c = peaks[m].first;
        if (IsPerpendicular(c, bisector(a, b), tolerance) || IsPerpendicular(a, bisector(b, c), tolerance) ||
            IsPerpendicular(b, bisector(c, a), tolerance))
          return true;
      }
    }
  }
  return false;
}

DirectionPairing PairDirectionPeaks(const std::vector<std::pair<int, int>>& peaks, int links, int marks,
                                    MarksFamily family) {
  DirectionParameters parameters = family == MarksFamily::DotCode ? kDotCode : kDataMatrix;
  DirectionPairing out;
  if (peaks.empty()) return out;
  // DataMatrix tries once more with looser shares when no pair is found.
  for (int round = 0; round < 2 && out.pairs.empty(); ++round) {
    if (round == 1) {
      if (family == MarksFamily::DotCode) break;
      parameters.partnerRatio = parameters.firstPeakShare = kLooseShare;
    }
    const int threshold = static_cast<int>(peaks[0].second * parameters.firstPeakShare);
    if (peaks[0].second < kMinFirstPeak) continue;
    // A block brings at least twenty marks; the floor of one only keeps the division safe for a direct call.
    const int base = std::min(100, links * parameters.scoreBase / std::max(1, marks));
    for (int i = 0; i + 1 < static_cast<int>(peaks.size()); ++i) {
      if (i > 0 && out.pairs.empty()) out.partnerless = true;
      if (peaks[i].second < threshold) break;
      for (int j = i + 1; j < static_cast<int>(peaks.size()); ++j) {
        if (peaks[i].second * parameters.partnerRatio > peaks[j].second) break;
        if (!IsPerpendicular(peaks[i].first, peaks[j].first, parameters.tolerance)) continue;
        const int followed = peaks[i].second + peaks[j].second;
        const int s = std::min(100, followed * kPairScoreFactor / std::max(1, links - followed));
        const int score = s * base / 100;
        out.pairs.push_back(
            {std::min(peaks[i].first, peaks[j].first), std::max(peaks[i].first, peaks[j].first), score});
        // A weak pair ends the search: the pairs after it follow even fewer links.
        if (score < kMinPairScore) {
          out.endedOnWeakPair = true;
          return out;
        }
      }
    }
  }
  return out;
}

float GridNeighbourReach(MarksFamily family, int attempt, int pitch) {
  if (family == MarksFamily::DotCode && attempt > 0) return kDotCodeSecondReach * pitch;
  return (family == MarksFamily::DotCode ? kDotCode : kDataMatrix).reachPitches * pitch;
}

void CountGridLink(GridLinkCounts& counts, int length, int angle, MarksFamily family, int attempt, int pitch) {
  const DirectionParameters& parameters = family == MarksFamily::DotCode ? kDotCode : kDataMatrix;
  const float reach = GridNeighbourReach(family, attempt, pitch);
  if (family == MarksFamily::DotCode && attempt == 0 && length >= kCloseLinkPitches * pitch && length <= reach) {
    ++counts.close[angle];
  }
  if (length >= parameters.shortestPitches * pitch && length <= reach) {
    ++counts.directions[angle];
    ++counts.links;
  }
}

std::vector<DirectionPair> MarksStatisticsLocator::EstimateGridDirections(const std::vector<int>& marks, int sizeClass,
                                                                          int pitch) const {
  const DirectionParameters& parameters = IsDotCode() ? kDotCode : kDataMatrix;
  GridLinkCounts counts;
  const int n = static_cast<int>(marks.size());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool firstDotCodeTry = IsDotCode() && attempt == 0;
    // The counts of the first try stay; only the links are counted again.
    counts.links = 0;
    const int reach = static_cast<int>(GridNeighbourReach(m_family, attempt, pitch));
    for (int i = 0; i + 1 < n; ++i) {
      const QVPoint p = m_classMembers[sizeClass][marks[i]];
      VisitLaterNeighbours(sizeClass, p, reach, [&](QVPoint o) {
        const QV_LineSegmentEnhanced link(p, o);
        // The undirected domain is 0 to 179 already; the remainder only keeps the bin inside the histogram.
        const int angle = link.GetAngle(AngleDomain::Undirected) % kDegrees;
        CountGridLink(counts, static_cast<int>(link.GetRealLength()), angle, m_family, attempt, pitch);
      });
    }
    const std::vector<std::pair<int, int>> peaks = SortedPeaks(counts.directions);
    if (peaks.empty()) return {};
    DirectionPairing pairing = PairDirectionPeaks(peaks, counts.links, n, m_family);
    if (!firstDotCodeTry) return std::move(pairing.pairs);
    if (pairing.Stands()) return std::move(pairing.pairs);
    if (!ShowsCheckerboard(SortedPeaks(counts.close), parameters.tolerance)) return {};
  }
  return {};
}

}  // namespace quorvex::qcr
