#include "symbology/pdf417/guard_search.h"

#include <algorithm>
#include <climits>

#include "platform/core/sequences.h"
#include "symbology/pdf417/codeword_decoder.h"

namespace quorvex::codec::pdf417 {
namespace {

// A bar that begins just before the start column is taken whole.
int BackUpToBarEdge(const PixelRow& row, int x, int step) {
  constexpr int kMaxDrift = 3;
  for (int drift = 0; drift < kMaxDrift && x >= 1 && x < row.width() - 1 && row.isBar(x) && row.isBar(x - step);
       ++drift) {
    x -= step;
  }
  return x;
}

}  // namespace

GuardSearch::GuardSearch(const PixelRow& row, const GuardShape& shape, int startColumn, int limit)
    : m_row(row),
      m_shape(shape),
      m_limit(std::clamp(limit, 0, row.width())),
      m_begin(BackUpToBarEdge(row, std::clamp(startColumn, 0, std::max(row.width() - 1, 0)), step())),
      m_x(m_begin) {}

GuardSearch::Outcome GuardSearch::testNext(Tolerance tolerance) {
  while (fillWindow()) {
    if (matches(tolerance)) return Outcome::Found;
    // A scan that sets out in a space has not seen a real candidate yet.
    const bool wasCandidate = m_counters[0] != 0;
    skip();
    if (wasCandidate) return Outcome::Rejected;
  }
  return Outcome::Exhausted;
}

bool GuardSearch::findGuardPattern() {
  Outcome outcome = testNext();
  while (outcome == Outcome::Rejected) outcome = testNext();
  return outcome == Outcome::Found;
}

void GuardSearch::skip() {
  m_begin += (m_counters[0] + m_counters[1]) * step();
  std::fill(std::shift_left(m_counters.begin(), m_counters.end(), 2), m_counters.end(), 0);
  m_element -= 2;
}

// The last element may be cut off by the limit. The window grows by whole runs of one colour.
bool GuardSearch::fillWindow() {
  const int lastElement = static_cast<int>(m_shape.modules.size()) - 1;
  const ColumnRange range =
      step() > 0 ? ColumnRange{.begin = INT_MIN, .end = m_limit} : ColumnRange{.begin = m_limit + 1, .end = INT_MAX};
  while (range.contains(m_x)) {
    const int end = m_row.runEnd(m_x, m_shape.direction, range, m_element % 2 == 0);
    m_counters[m_element] += (end - m_x) * step();
    m_x = end;
    if (!range.contains(m_x) || m_element == lastElement) break;
    ++m_element;
  }
  return m_element == lastElement;
}

bool GuardSearch::matches(Tolerance tolerance) const {
  // Shares of 256.
  constexpr int64_t kOne = 256;
  constexpr int64_t kMaxElementDeviation = 204;  // of a module
  constexpr int64_t kMaxTotalDeviation = 107;    // of the pattern's width

  const int total = Sum(m_counters);
  const int modules = Sum(m_shape.modules);
  if (total < modules) return false;
  const int64_t unit = total * kOne / modules;
  int outliersLeft = tolerance == Tolerance::Lenient ? 2 : 0;
  int64_t totalDeviation = 0;
  for (size_t i = 0; i < m_shape.modules.size(); ++i) {
    const int64_t deviation = std::abs(m_counters[i] * kOne - m_shape.modules[i] * unit);
    if (deviation > unit * kMaxElementDeviation / kOne && (m_counters[i] == 0 || --outliersLeft < 0)) return false;
    totalDeviation += deviation;
  }
  return totalDeviation / total < kMaxTotalDeviation;
}

}  // namespace quorvex::codec::pdf417
