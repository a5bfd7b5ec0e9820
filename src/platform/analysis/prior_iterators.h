#pragma once

#include <algorithm>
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
  // The largest number of candidates is read from the positions themselves rather than given.
  explicit QVDataPriorIterater(std::vector<AmbiguousIndexValuesInfo> positions);

  // The chosen candidate of each position, in the order of the positions.
  const std::vector<int>& GetCurAmbiguousWordsArray() const { return m_words; }
  // Moves to the next combination; false when none is left.
  bool UpdateCurAmbiguousWordsArray();

 private:
  // One change of a combination: a position that leaves its best candidate, the rank it takes, and the changes
  // made before it (an index into the change store, -1 for none). Combinations share their earlier changes, so that
  // each waiting combination costs a few words even when a symbol has thousands of doubtful positions.
  struct Change {
    int previous = -1;
    int position = 0;
    int rank = 0;
  };
  struct Combination {
    double cost = 0;
    int lastChanged = 0;  // Successors change this position or a later one, so that each is reached once.
    int lastChange = -1;  // Its change at the highest position, in the change store; -1 for the best combination.
    int firstSerial = 0;  // Its successors are numbered from here on, by ascending position.
  };
  // A successor of a selected combination, waiting its turn. Only the cheapest waiting successor of each combination
  // is queued; the next one, by weight, is queued when it is taken.
  struct Successor {
    double cost = 0;
    int serial = 0;  // Keeps combinations of equal cost in the order they were found.
    int parent = 0;  // In the store of selected combinations.
    int cursor = 0;  // Its position, as an index into the positions ordered by weight.

    bool operator<(const Successor& other) const {
      return cost != other.cost ? cost > other.cost : serial > other.serial;
    }
  };

  void Select(Combination combination);
  // The successor of a selected combination that follows the one at `cursor` in weight order; false when none does.
  bool NextSuccessor(int parent, int cursor, Successor& next) const;
  int RankAt(const Combination& combination, int position) const;
  double Weight(int position) const { return 1.0 / std::max(m_positions[position].priority, 1); }

  std::vector<AmbiguousIndexValuesInfo> m_positions;
  std::vector<int> m_byWeight;       // Positions by ascending weight, equal weights by position.
  std::vector<int> m_choicesBefore;  // Number of positions before each one that have a second candidate.
  std::priority_queue<Successor> m_pending;
  std::vector<Combination> m_selected;
  std::vector<int> m_words;
  std::vector<Change> m_changes;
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
