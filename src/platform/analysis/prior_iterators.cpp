/*
 * Enumerates choices among doubtful candidates cheapest first, and subsets of records by size. The
 * iterater keeps a priority queue: a step pops the cheapest waiting successor, queues its next
 * sibling through NextSuccessor and hands the new combination to Select, which rewrites the words
 * and queues that combination's own first successor. The selector shares nothing with this and
 * advances an array of ascending indices in place.
 */
#include "platform/analysis/prior_iterators.h"

#include <algorithm>
#include <numeric>

namespace quorvex {

QVDataPriorIterater::QVDataPriorIterater(std::vector<AmbiguousIndexValuesInfo> positions)
    : m_positions(std::move(positions)), m_words(m_positions.size()) {
  const int count = static_cast<int>(m_positions.size());
  m_byWeight.resize(count);
  std::iota(m_byWeight.begin(), m_byWeight.end(), 0);
  std::ranges::stable_sort(m_byWeight, std::less(), [&](int i) { return Weight(i); });
  // Prefix sums with one extra entry: candidate counts 2, 1, 3 give 0, 1, 1, 2.
  m_choicesBefore.resize(count + 1);
  for (int i = 0; i < count; ++i) m_choicesBefore[i + 1] = m_choicesBefore[i] + (m_positions[i].values.size() > 1);
  Select({});
}

bool QVDataPriorIterater::UpdateCurAmbiguousWordsArray() {
  if (m_pending.empty()) return false;
  const Successor taken = m_pending.top();
  m_pending.pop();
  if (Successor next; NextSuccessor(taken.parent, taken.cursor, next)) m_pending.push(next);
  const Combination& parent = m_selected[taken.parent];
  const int position = m_byWeight[taken.cursor];
  const bool raisesLast = parent.lastChange >= 0 && m_changes[parent.lastChange].position == position;
  // Raising the same position again takes the place of the parent's last change, with the next
  // rank; otherwise the new change links back to it with rank 1. Stored changes are never altered,
  // since other combinations may share them.
  m_changes.push_back(
      raisesLast ? Change{m_changes[parent.lastChange].previous, position, m_changes[parent.lastChange].rank + 1}
                 : Change{parent.lastChange, position, 1});
  Select({.cost = taken.cost, .lastChanged = position, .lastChange = static_cast<int>(m_changes.size()) - 1});
  return true;
}

int QVDataPriorIterater::RankAt(const Combination& combination, int position) const {
  const bool changed = combination.lastChange >= 0 && m_changes[combination.lastChange].position == position;
  return changed ? m_changes[combination.lastChange].rank : 0;
}

// The successors of a combination raise the rank of one position from its last changed one on; only the last change
// can lie at that position. They are numbered by ascending position, as if all were queued at once, and taken by
// ascending weight, which keeps the order of cost and number.
bool QVDataPriorIterater::NextSuccessor(int parent, int cursor, Successor& next) const {
  const Combination& combination = m_selected[parent];
  const int start = combination.lastChanged;
  const bool startHasChoice = static_cast<size_t>(RankAt(combination, start)) + 1 < m_positions[start].values.size();
  for (int k = cursor + 1; k < static_cast<int>(m_byWeight.size()); ++k) {
    const int i = m_byWeight[k];
    if (i < start) continue;
    if (i == start ? !startHasChoice : m_positions[i].values.size() < 2) continue;
    const int number = i == start ? 0 : (startHasChoice ? 1 : 0) + m_choicesBefore[i] - m_choicesBefore[start + 1];
    next = {.cost = combination.cost + Weight(i),
            .serial = combination.firstSerial + number,
            .parent = parent,
            .cursor = k};
    return true;
  }
  return false;
}

void QVDataPriorIterater::Select(Combination combination) {
  const int count = static_cast<int>(m_positions.size());
  for (int i = 0; i < count; ++i) m_words[i] = m_positions[i].values.empty() ? 0 : m_positions[i].values[0];
  for (int c = combination.lastChange; c >= 0; c = m_changes[c].previous) {
    m_words[m_changes[c].position] = m_positions[m_changes[c].position].values[m_changes[c].rank];
  }
  if (count == 0) return;
  const int start = combination.lastChanged;
  const bool startHasChoice = static_cast<size_t>(RankAt(combination, start)) + 1 < m_positions[start].values.size();
  const int successors = (startHasChoice ? 1 : 0) + m_choicesBefore[count] - m_choicesBefore[start + 1];
  // Only parents of queued successors are looked up later, so a combination without any is not
  // stored.
  if (successors == 0) return;
  combination.firstSerial = m_serial + 1;
  // The whole block of serials is taken now, though one successor is queued, so that later
  // combinations cannot get the same numbers.
  m_serial += successors;
  m_selected.push_back(combination);
  if (Successor first; NextSuccessor(static_cast<int>(m_selected.size()) - 1, -1, first)) m_pending.push(first);
}

void QVDataPriorSelector::Init(int count) {
  m_fixed.clear();
  m_count = count;
  m_exhausted = false;
}

// The rightmost index below its ceiling of m_count - size + i goes up by one and those after it
// follow consecutively. With three records {0, 2} becomes {1, 2}, as the 2 is at its ceiling; {1,
// 2} has no index left to raise and grows to {0, 1, 2}, after which the call returns true.
bool QVDataPriorSelector::UpdateFixedIndex() {
  const int size = static_cast<int>(m_fixed.size());
  for (int i = size - 1; i >= 0; --i) {
    if (m_fixed[i] >= m_count - size + i) continue;
    std::iota(m_fixed.begin() + i, m_fixed.end(), m_fixed[i] + 1);
    return false;
  }
  m_exhausted = size >= m_count;
  m_fixed.resize(m_exhausted ? 0 : size + 1);
  std::iota(m_fixed.begin(), m_fixed.end(), 0);
  return m_exhausted;
}

}  // namespace quorvex
