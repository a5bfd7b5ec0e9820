#pragma once

#include <queue>
#include <vector>

namespace quorvex {

// One doubtful position of a symbol.
struct AmbiguousIndexValuesInfo {
  std::vector<int> values;  // The candidates, best first.
  int priority = 1;         // Larger for a more doubtful position, whose alternatives are tried sooner.
  int index = 0;            // The caller's name for the position.
};

// Walks all combinations of the candidates of some doubtful positions, the most likely first. It starts at the
// combination of all best candidates.
class QVDataPriorIterater {
 public:
  explicit QVDataPriorIterater(std::vector<AmbiguousIndexValuesInfo> positions);

  // The chosen candidate of each position, in the order of the positions.
  const std::vector<int>& GetCurAmbiguousWordsArray() const { return m_words; }
  // Moves to the next combination; false when none is left.
  bool UpdateCurAmbiguousWordsArray();

 private:
  struct Combination {
    double cost = 0;
    int serial = 0;       // Keeps combinations of equal cost in the order they were found.
    int lastChanged = 0;  // Successors change this position or a later one, so that each is reached once.
    std::vector<int> ranks;

    bool operator<(const Combination& other) const {
      return cost != other.cost ? cost > other.cost : serial > other.serial;
    }
  };

  void Select(const Combination& combination);

  std::vector<AmbiguousIndexValuesInfo> m_positions;
  std::priority_queue<Combination> m_pending;
  std::vector<int> m_words;
  int m_serial = 0;
};

// Proposes the subsets of `count` records by growing size. It starts at the empty subset.
class QVDataPriorSelector {
 public:
  void Init(int count);

  // The current subset, ascending.
  const std::vector<int>& GetFixedIndexes() const { return m_fixed; }
  // The first record behind the subset: adding earlier ones would repeat a combination.
  int GetBeginIterateIndex() const { return m_fixed.empty() ? 0 : m_fixed.back() + 1; }
  // Moves to the next subset. Returns true when there is none; the subset is then empty and the selector exhausted.
  bool UpdateFixedIndex();

  bool IsExhausted() const { return m_exhausted; }
  // Lets an exhausted selector propose its subsets again.
  void Restart() { m_exhausted = false; }

 private:
  std::vector<int> m_fixed;
  int m_count = 0;
  bool m_exhausted = false;
};

}  // namespace quorvex
