// Compares two run lists by laying one over the other and counting the runs that coincide.

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/analysis/probe_line.h"

namespace quorvex {
namespace {

using Options = QV_BinaryImageProbeLine::SimilarityOptions;
using Anchor = QV_BinaryImageProbeLine::Anchor;

// No better alignment is sought once one scores this much.
constexpr int kConvincingScore = 88;
// The longest runs are the landmarks that alignments start from.
constexpr int kLandmarkCount = 3;
constexpr int kMaxAlignments = 10;
constexpr float kMaxShiftShare = 0.5f;
// Lines across a symbol seen in perspective differ in length by this much at most.
constexpr float kMaxScaleChange = 0.3f;
constexpr float kNegligibleScaleChange = 0.02f;
// The share of each run's displacement that is carried on, so that a slow drift is followed.
constexpr float kDriftGain = 0.5f;
constexpr float kPixelSlack = 1.01f;

struct Run {
  float start;
  float length;
  int color;

  float End() const { return start + length; }
  float Middle() const { return start + length / 2; }
};

std::vector<Run> LayOut(std::span<const SegmentInfo> segments, float scale) {
  std::vector<Run> runs;
  runs.reserve(segments.size());
  float position = 0;
  for (const SegmentInfo& segment : segments) {
    runs.push_back({position, static_cast<float>(segment.length) * scale, segment.color});
    position = runs.back().End();
  }
  return runs;
}

float TotalLength(std::span<const SegmentInfo> segments) {
  float total = 0;
  for (const SegmentInfo& segment : segments) total += static_cast<float>(segment.length);
  return total;
}

// The positions of the runs that the ends of the line do not cut off, longest first.
std::vector<int> InnerRunsByLength(const std::vector<Run>& runs) {
  std::vector<int> order;
  order.reserve(runs.size());
  for (int i = 1; i + 1 < static_cast<int>(runs.size()); ++i) order.push_back(i);
  std::ranges::sort(
      order, [&](int x, int y) { return runs[x].length != runs[y].length ? runs[x].length > runs[y].length : x < y; });
  return order;
}

class RunMatcher {
 public:
  RunMatcher(std::span<const SegmentInfo> a, std::span<const SegmentInfo> b, float scaleOfB, const Options& options)
      : m_a(LayOut(a, 1)), m_b(LayOut(b, scaleOfB)), m_byLength(InnerRunsByLength(m_a)), m_options(options) {
    const float narrowRun = m_a[m_byLength[m_byLength.size() * 3 / 4]].length;
    m_slack = std::max(kPixelSlack * std::max(scaleOfB, 1.0f), 0.45f * narrowRun);
  }

  int BestScore() const {
    const float endShift = m_b.back().End() - m_a.back().End();
    const float expectedShift = m_options.anchor == Anchor::End ? endShift : 0;
    const float maxShift =
        std::min(m_options.shiftTolerance, kMaxShiftShare) * std::min(m_a.back().End(), m_b.back().End());
    int best = Score(0, 0, expectedShift);
    int alignments = 0;
    for (int rank = 0; rank < kLandmarkCount && rank < static_cast<int>(m_byLength.size()); ++rank) {
      const int i = m_byLength[rank];
      for (int j : PartnersOf(m_a[i], expectedShift, maxShift)) {
        if (best >= kConvincingScore || ++alignments > kMaxAlignments) return best;
        best = std::max(best, Score(i, j, m_b[j].Middle() - m_a[i].Middle()));
      }
    }
    return best;
  }

 private:
  struct Tally {
    int matched = 0;
    int unmatched = 0;
  };

  bool AreAlike(const Run& a, const Run& b) const {
    const float tolerance = std::max(m_slack, m_options.widthTolerance * std::max(a.length, b.length));
    return a.color == b.color && std::abs(a.length - b.length) <= tolerance;
  }

  // The few runs of b that could be the landmark, nearest to the expected place first.
  std::vector<int> PartnersOf(const Run& landmark, float expectedShift, float maxShift) const {
    const auto distance = [&](int j) { return std::abs(m_b[j].Middle() - landmark.Middle() - expectedShift); };
    std::vector<int> partners;
    for (int j = 1; j + 1 < static_cast<int>(m_b.size()); ++j) {
      if (AreAlike(landmark, m_b[j]) && distance(j) <= maxShift) partners.push_back(j);
    }
    // Ties keep the order of the runs, without the buffer of a stable sort.
    std::ranges::sort(partners, {}, [&](int j) { return std::pair{distance(j), j}; });
    partners.resize(std::min<size_t>(partners.size(), kMaxAlignments / 2));
    return partners;
  }

  // Walks both lists from runs i and j in one direction, until one of them ends. The outermost runs are cut off by
  // the ends of the lines, so they count only when they match.
  void Walk(int i, int j, float shift, int direction, Tally& tally) const {
    const int countA = static_cast<int>(m_a.size());
    const int countB = static_cast<int>(m_b.size());
    while (i >= 0 && j >= 0 && i < countA && j < countB) {
      const Run& a = m_a[i];
      const Run& b = m_b[j];
      const float displacement = b.Middle() - a.Middle() - shift;
      if (AreAlike(a, b) && std::abs(displacement) <= std::max(m_slack, 0.1f * a.length)) {
        tally.matched += 2;
        shift += kDriftGain * displacement;
        i += direction;
        j += direction;
      } else if (direction > 0 ? a.End() + shift <= b.End() : a.start + shift >= b.start) {
        tally.unmatched += i > 0 && i + 1 < countA;
        i += direction;
      } else {
        tally.unmatched += j > 0 && j + 1 < countB;
        j += direction;
      }
    }
  }

  int Score(int i, int j, float shift) const {
    Tally tally;
    Walk(i, j, shift, 1, tally);
    Walk(i - 1, j - 1, shift, -1, tally);
    // A small overlap proves little, however well it matches.
    const int leastCounted = static_cast<int>(std::min(m_a.size(), m_b.size()) - 2) * 3 / 2;
    return 100 * tally.matched / std::max({tally.matched + tally.unmatched, leastCounted, 1});
  }

  std::vector<Run> m_a;
  std::vector<Run> m_b;
  std::vector<int> m_byLength;
  Options m_options;
  float m_slack;
};

}  // namespace

int QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(std::span<const SegmentInfo> a,
                                                         std::span<const SegmentInfo> b) {
  return GetSimilarityScoreForSegmet(a, b, Options{});
}

int QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(std::span<const SegmentInfo> a, std::span<const SegmentInfo> b,
                                                         const SimilarityOptions& options) {
  if (a.size() < 3 || b.size() < 3) return 0;
  const int score = RunMatcher(a, b, 1, options).BestScore();
  const float scale = TotalLength(a) / std::max(TotalLength(b), 1.0f);
  const float change = std::abs(scale - 1);
  if (score >= kConvincingScore || change < kNegligibleScaleChange || change > kMaxScaleChange) return score;
  return std::max(score, RunMatcher(a, b, scale, options).BestScore());
}

}  // namespace quorvex
