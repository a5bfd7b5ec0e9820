#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "platform/analysis/prior_iterators.h"

namespace quorvex::qcr {

// One way of counting the elements of an ambiguity group; a smaller score is better.
struct GroupCandidate {
  std::vector<int> counts;
  int score = 0;
};

// A stretch of elements whose counts are in doubt, with up to eight ranked ways of counting them (`OnedAmbiguousWord`,
// which also keeps the stretch's first and last element here).
struct AmbiguityGroup {
  static constexpr int kMaxCandidates = 8;
  std::array<GroupCandidate, kMaxCandidates> candidates;
  int candidateCount = 0;
  int firstElement = 0;
  int lastElement = 0;

  bool IsFull() const { return candidateCount >= kMaxCandidates; }
  void Add(std::vector<int> counts, int score) {
    if (!IsFull()) candidates[candidateCount++] = {std::move(counts), score};
  }
  // The group as a doubtful position of the combination walk, named `index`: every candidate in rank order, and the
  // best candidate's score as its priority.
  AmbiguousIndexValuesInfo AsChoice(int index) const {
    AmbiguousIndexValuesInfo info;
    int highest = 0;
    for (int c = 0; c < candidateCount; ++c) {
      info.values.push_back(c);
      highest = std::max(highest, candidates[c].score);
    }
    info.priority = highest;
    info.index = index;
    return info;
  }
};

// One entry of the count list (`OnedDeblurElement`, whose `value` and `wordIndex` are count and group): a plain
// element's count with group -1, or count 0 and the index of its group. A list of these with the list of groups above
// makes up `DeblurredRowWidths` for one row: the two are passed side by side rather than wrapped in a record, as the
// judging step is their only reader.
struct CountEntry {
  int count = 0;
  int group = -1;
};

}  // namespace quorvex::qcr
