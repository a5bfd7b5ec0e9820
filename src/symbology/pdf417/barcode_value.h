#pragma once

#include <map>
#include <span>
#include <vector>

#include "platform/core/point.h"

namespace quorvex::codec::pdf417 {

// The votes that the image rows cast for one cell of a symbol.
class BarcodeValue {
 public:
  struct Votes {
    int value = 0;
    int count = 0;
    // The modules that were read: 0 when the value came from elsewhere, negative when it only counts against others.
    int pattern = 0;
    std::vector<QVPoint> positions{};
  };

  void setValue(QVPoint position, int value, int pattern);
  // Adds `count` votes that another attempt cast, read from `pattern`; their reading position is unknown.
  void addVotes(int value, int count, int pattern);
  // Adds `count` votes read from `pattern` at `positions` (an unknown position when none is given).
  void addVotes(int value, int count, int pattern, std::span<const QVPoint> positions);
  // Adds the votes of another cell, with where they were read.
  void addVotes(const BarcodeValue& other);
  // Lets an earlier reading of the same cell help this one: an empty cell takes the earlier votes at unknown positions;
  // otherwise every value that both readings hold gains 20 votes, and values only the earlier reading saw are not
  // brought in.
  void boostVotes(const BarcodeValue& earlier);

  // The values with more than half the votes of the best, best first. A lone value must have been read from the image.
  // The pointers last until the next change.
  std::vector<const Votes*> getValue() const;

  // The counts of the values that are clearly in the lead; a single vote is not enough.
  std::map<int, int> getLeadingValues() const;

  // The value's share of all votes, in percent.
  int getConfidence(int value) const;

  // Lets `to` outvote `from`.
  void replaceValue(int from, int to);

  const Votes* find(int value) const;
  // Every value the cell holds, by ascending value.
  std::span<const Votes> votes() const { return m_votes; }

 private:
  Votes& findOrAdd(int value);

  std::vector<Votes> m_votes;  // By ascending value.
};

}  // namespace quorvex::codec::pdf417
