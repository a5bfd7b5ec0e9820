#pragma once

#include <array>
#include <vector>

namespace quorvex::qcr {

// One way of counting the elements of an ambiguity group; a smaller score is better.
struct GroupCandidate {
  std::vector<int> counts;
  int score = 0;
};

// A stretch of elements whose counts are in doubt, with up to eight ranked ways of counting them.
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
};

// One entry of the count list: a plain element's count with group -1, or count 0 and the index of its group.
struct CountEntry {
  int count = 0;
  int group = -1;
};

}  // namespace quorvex::qcr
