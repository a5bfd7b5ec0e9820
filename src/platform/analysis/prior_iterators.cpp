#include "platform/analysis/prior_iterators.h"

#include <algorithm>
#include <numeric>

namespace quorvex {

QVDataPriorIterater::QVDataPriorIterater(std::vector<AmbiguousIndexValuesInfo> positions)
    : m_positions(std::move(positions)), m_words(m_positions.size()) {
  Select({.ranks = std::vector<int>(m_positions.size())});
}

bool QVDataPriorIterater::UpdateCurAmbiguousWordsArray() {
  if (m_pending.empty()) return false;
  const Combination next = m_pending.top();
  m_pending.pop();
  Select(next);
  return true;
}

void QVDataPriorIterater::Select(const Combination& combination) {
  for (int i = 0; i < static_cast<int>(m_positions.size()); ++i) {
    const std::vector<int>& values = m_positions[i].values;
    const size_t rank = combination.ranks[i];
    m_words[i] = values.empty() ? 0 : values[rank];
    if (i < combination.lastChanged || rank + 1 >= values.size()) continue;
    Combination successor = combination;
    successor.cost += 1.0 / std::max(m_positions[i].priority, 1);
    successor.serial = ++m_serial;
    successor.lastChanged = i;
    ++successor.ranks[i];
    m_pending.push(std::move(successor));
  }
}

void QVDataPriorSelector::Init(int count) {
  m_fixed.clear();
  m_count = count;
  m_exhausted = false;
}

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
