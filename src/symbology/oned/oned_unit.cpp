/*
 * Carries candidate readings from a table row into a character unit. A pattern is built from a
 * row's module counts, lists of them are sorted best first, and the unit then takes the leading
 * ones. Its fixed slots fill before the overflow list, and one running index covers both.
 */
#include "symbology/oned/oned_unit.h"

#include <algorithm>
#include <utility>

namespace quorvex::qcr {

float EdgeSpan(std::span<const ElementEdges> edges, bool reversed, int first, int last) {
  const int count = static_cast<int>(edges.size());
  if (first < 0 || last < first || last >= count) return 0;
  // With ten edges, runs 2 to 4 lie in edges 7 down to 5, so the span is edges[7].end -
  // edges[5].start.
  if (reversed) return edges[count - 1 - first].end - edges[count - 1 - last].start;
  return edges[last].end - edges[first].start;
}

void OnedPattern::SetModules(std::span<const int> modules) {
  // Counts beyond kMaxElements are dropped; after a shorter list, old entries remain in the array
  // but Modules() cuts them off.
  m_nElementCount = std::min(static_cast<int>(modules.size()), kMaxElements);
  std::copy_n(modules.begin(), m_nElementCount, m_nModules.begin());
}

OnedPattern OnedPattern::ForRow(std::span<const int> modules, int row, int score) {
  OnedPattern pattern;
  pattern.SetModules(modules);
  pattern.m_nLastElement = pattern.m_nElementCount - 1;
  pattern.m_nRow = row;
  pattern.m_nScore = pattern.m_nMatchScore = std::min(score, kFullScore);
  return pattern;
}

// An insertion sort: the lists are short, and std::stable_sort would allocate for every character.
void SortByScore(std::span<OnedPattern> patterns) {
  const auto higher = [](const OnedPattern& a, const OnedPattern& b) { return a.m_nScore > b.m_nScore; };
  for (auto next = patterns.begin(); next != patterns.end(); ++next) {
    // upper_bound lands behind equal scores, which keeps ties in the order found.
    std::rotate(std::upper_bound(patterns.begin(), next, *next, higher), next, next + 1);
  }
}

std::span<const OnedPattern> OnedUnit::ForwardCandidates() const {
  // The first zero score ends the list, so a candidate behind an empty slot goes unseen.
  return {m_patForward.begin(), std::ranges::find(m_patForward, 0, &OnedPattern::m_nScore)};
}

int OnedUnit::CandidateCount() const {
  const size_t forward = ForwardCandidates().size();
  // The overflow list counts only once all forward slots are in use.
  return static_cast<int>(forward < kSlots ? forward : forward + m_patReverse.size());
}

const OnedPattern& OnedUnit::Candidate(int index) const {
  return index < kSlots ? m_patForward[index] : m_patReverse[index - kSlots];
}

OnedPattern& OnedUnit::Candidate(int index) { return const_cast<OnedPattern&>(std::as_const(*this).Candidate(index)); }

void OnedUnit::ClearCandidates() {
  m_patForward = {};
  m_patReverse.clear();
}

void OnedUnit::SetCandidates(std::span<const OnedPattern> sorted, int limit) {
  // This wipes both lists first, so `sorted` must not view this unit's own candidates.
  ClearCandidates();
  const int count = std::min(static_cast<int>(sorted.size()), limit);
  // Five candidates with a limit of 5 leave two here, reached as indices 3 and 4.
  m_patReverse.resize(std::max(count - kSlots, 0));
  for (int i = 0; i < count; ++i) Candidate(i) = sorted[i];
  m_nKind = UnitKind::Data;
  m_nScore = Best().m_nScore;
}

}  // namespace quorvex::qcr
