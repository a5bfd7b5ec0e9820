/*
 * Varies doubtful codewords in place and calls the caller's decode attempt after each single
 * change, undoing the change when the attempt fails. Each level has a selector that proposes sets
 * of cells to hold; on top of the held set, run() changes one further cell at a time and then
 * moves on to the next set. The list is put back in the reverse order of the changes: first the
 * single change, then the level's own set, then the deeper one.
 */
#include "symbology/pdf417/ambiguous_search.h"

#include <algorithm>

#include "platform/analysis/prior_iterators.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kMaxAttempts = 102;

// Level n tries each cell's value of rank n + 1. Its selector proposes the cells that are held at that value meanwhile.
class AmbiguousSearch {
 public:
  AmbiguousSearch(CodewordList& codewords, std::span<const AmbiguousCell> cells, const StopCondition& stop,
                  const std::function<bool()>& attempt)
      : m_codewords(codewords), m_cells(cells), m_stop(stop), m_attempt(attempt) {
    // A cell with three values has two alternatives and so needs two levels. Without cells there
    // is no level at all, and run() returns false.
    for (const AmbiguousCell& cell : cells) m_selectors.resize(std::max(m_selectors.size(), cell.values.size() - 1));
    for (QVDataPriorSelector& selector : m_selectors) selector.Init(static_cast<int>(cells.size()));
  }

  bool run() {
    while (!mustGiveUp() && chooseLevel()) {
      if (trySingleChanges()) return true;
      // The old set has to be undone before the next one is held, or its cells would keep their
      // alternative values.
      restore(m_held);
      if (proposeCells(m_level, true)) hold(m_level, m_held);
    }
    return false;
  }

 private:
  using SavedEntries = std::vector<std::pair<int, CodewordEntry>>;

  int lastLevel() const { return static_cast<int>(m_selectors.size()) - 1; }
  // Counts the failed attempts made here; the try with unchanged codewords in
  // SearchAmbiguousCodewords() is not among them.
  bool mustGiveUp() const { return m_failures >= kMaxAttempts || m_stop.isStoppedOrLate(); }

  // When the current level has run through its sets, it starts over below the next set of a deeper level. Once those
  // are spent as well, the next level takes its place.
  bool chooseLevel() {
    while (m_level <= lastLevel() && m_selectors[m_level].IsExhausted()) {
      if (m_level == lastLevel()) return false;
      if (!AdvanceAmbiguityLevel()) m_deepest = ++m_level;
    }
    return m_level <= lastLevel();
  }

  // False when no deeper level has a set left.
  bool AdvanceAmbiguityLevel() {
    for (int level = m_level;; level = m_deepest) {
      restore(m_heldDeepest);
      m_selectors[level].Restart();
      if (level == lastLevel()) return false;
      if (m_selectors[m_deepest].GetFixedIndexes().empty() && m_deepest < lastLevel()) ++m_deepest;
      if (proposeCells(m_deepest, false)) {
        hold(m_deepest, m_heldDeepest);
        return true;
      }
    }
  }

  bool trySingleChanges() {
    for (int cell = m_selectors[m_level].GetBeginIterateIndex(); cell < std::ssize(m_cells) && !mustGiveUp(); ++cell) {
      // A cell held deeper already has another value; changing it here would take that held value
      // away.
      if (!hasValueFor(cell, m_level) || isHeldDeeper(cell)) continue;
      SavedEntries saved;
      change(cell, m_level, saved);
      if (m_attempt()) return true;
      ++m_failures;
      restore(saved);
    }
    return false;
  }

  // Moves a level's selector to its next usable set.
  bool proposeCells(int level, bool avoidHeldCells) {
    const auto isUsable = [&](int cell) { return hasValueFor(cell, level) && !(avoidHeldCells && isHeldDeeper(cell)); };
    while (!m_selectors[level].UpdateFixedIndex()) {
      if (std::ranges::all_of(m_selectors[level].GetFixedIndexes(), isUsable)) return true;
    }
    return false;
  }

  // Level 0 uses values[1], so two values are enough; level 1 uses values[2] and needs three.
  bool hasValueFor(int cell, int level) const { return std::ssize(m_cells[cell].values) > level + 1; }

  bool isHeldDeeper(int cell) const {
    for (int level = m_level + 1; level <= m_deepest; ++level) {
      if (std::ranges::count(m_selectors[level].GetFixedIndexes(), cell) > 0) return true;
    }
    return false;
  }

  void hold(int level, SavedEntries& saved) {
    for (const int cell : m_selectors[level].GetFixedIndexes()) change(cell, level, saved);
  }

  void change(int cell, int level, SavedEntries& saved) {
    CodewordEntry& entry = m_codewords[m_cells[cell].position];
    saved.emplace_back(m_cells[cell].position, entry);
    entry = {m_cells[cell].values[level + 1], 0};
  }

  // Runs from the oldest entry on, so a position may occur only once in a list: with two, the
  // later, already changed entry would win.
  void restore(SavedEntries& saved) {
    for (const auto& [position, entry] : saved) m_codewords[position] = entry;
    saved.clear();
  }

  CodewordList& m_codewords;
  std::span<const AmbiguousCell> m_cells;
  const StopCondition& m_stop;
  const std::function<bool()>& m_attempt;
  std::vector<QVDataPriorSelector> m_selectors;
  int m_level = 0;
  int m_deepest = 0;
  int m_failures = 0;
  SavedEntries m_held;
  SavedEntries m_heldDeepest;
};

}  // namespace

// Tries the codewords as they are first. After a success the list keeps the values that made the
// attempt succeed.
bool SearchAmbiguousCodewords(CodewordList& codewords, std::span<const AmbiguousCell> cells, const StopCondition& stop,
                              const std::function<bool()>& attempt) {
  return attempt() || AmbiguousSearch(codewords, cells, stop, attempt).run();
}

}  // namespace quorvex::codec::pdf417
