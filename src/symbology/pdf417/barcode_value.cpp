/*
 * Counts the votes for the values read in one cell and ranks them. New values enter through
 * findOrAdd() alone, which keeps the entries sorted with one entry a value. The queries weigh the
 * counts differently: getValue() leaves out entries with a negative pattern, while
 * getLeadingValues() and getConfidence() count them along.
 */
#include "symbology/pdf417/barcode_value.h"

#include <algorithm>

namespace quorvex::codec::pdf417 {

void BarcodeValue::setValue(QVPoint position, int value, int pattern) {
  Votes& votes = findOrAdd(value);
  ++votes.count;
  // The first pattern stays, unlike in addVotes(), where the latest one replaces it.
  if (votes.pattern == 0) votes.pattern = pattern;
  votes.positions.push_back(position);
}

void BarcodeValue::addVotes(int value, int count, int pattern) {
  constexpr QVPoint kUnknownPosition{-1, -1};
  Votes& votes = findOrAdd(value);
  votes.count += count;
  votes.pattern = pattern;
  // One unknown position stands for the whole batch, so there may be fewer positions than votes.
  votes.positions.push_back(kUnknownPosition);
}

void BarcodeValue::addVotes(int value, int count, int pattern, std::span<const QVPoint> positions) {
  if (positions.empty()) {
    addVotes(value, count, pattern);
    return;
  }
  Votes& votes = findOrAdd(value);
  votes.count += count;
  votes.pattern = pattern;
  votes.positions.insert(votes.positions.end(), positions.begin(), positions.end());
}

void BarcodeValue::addVotes(const BarcodeValue& other) {
  for (const Votes& cast : other.m_votes) {
    Votes& votes = findOrAdd(cast.value);
    votes.count += cast.count;
    votes.pattern = cast.pattern;
    votes.positions.insert(votes.positions.end(), cast.positions.begin(), cast.positions.end());
  }
}

void BarcodeValue::boostVotes(const BarcodeValue& earlier) {
  constexpr int kEarlierReadingBoost = 20;
  if (m_votes.empty()) {
    // The earlier counts and patterns come over; where they were read stays unknown, as for any vote from elsewhere.
    for (const Votes& cast : earlier.m_votes) addVotes(cast.value, cast.count, cast.pattern);
    return;
  }
  // A value that only the earlier reading holds is not entered with no votes: beside a lone value that came from
  // elsewhere, such an entry would make that value pass as read from the image.
  for (const Votes& cast : earlier.m_votes) {
    const auto held = std::ranges::find(m_votes, cast.value, &Votes::value);
    if (held != m_votes.end() && held->count > 0) held->count += kEarlierReadingBoost;
  }
}

std::vector<const BarcodeValue::Votes*> BarcodeValue::getValue() const {
  if (m_votes.size() == 1 && m_votes.front().pattern == 0) return {};
  int bestCount = 0;
  for (const Votes& votes : m_votes) {
    if (votes.pattern >= 0) bestCount = std::max(bestCount, votes.count);
  }
  std::vector<const Votes*> ranked;
  for (const Votes& votes : m_votes) {
    // At a best of 10 votes, 6 stay in and 5 drop out. Entries without votes drop out even when
    // the best is 0.
    if (votes.pattern < 0 || 2 * votes.count <= bestCount) continue;
    // Inserting behind equal counts leaves ties in ascending order of value.
    ranked.insert(std::ranges::upper_bound(ranked, votes.count, std::greater{}, &Votes::count), &votes);
  }
  return ranked;
}

std::map<int, int> BarcodeValue::getLeadingValues() const {
  int bestCount = 0;
  for (const Votes& votes : m_votes) bestCount = std::max(bestCount, votes.count);
  std::map<int, int> leading;
  for (const Votes& votes : m_votes) {
    // A best of 1 gives the bound 1, so nothing leads; a best of 5 gives 3, so counts of 4 and 5
    // do.
    if (votes.count > (bestCount + 1) / 2) leading[votes.value] = votes.count;
  }
  return leading;
}

int BarcodeValue::getConfidence(int value) const {
  // Asking after a value the cell lacks enters nothing, for the same reason as in boostVotes().
  const Votes* own = find(value);
  if (!own) return 0;
  int total = 0;
  for (const Votes& votes : m_votes) total += votes.count;
  // Rounds down: 2 of 3 votes are 66 percent.
  return total == 0 ? 0 : own->count * 100 / total;
}

void BarcodeValue::replaceValue(int from, int to) {
  if (!find(from)) return;
  // A copy, because erasing or inserting moves the entries that a pointer would refer to.
  const Votes source = *find(from);
  if (!find(to)) std::erase_if(m_votes, [&](const Votes& votes) { return votes.value == from; });
  Votes& target = findOrAdd(to);
  // Sets the count instead of adding to it: with 7 votes for `from`, `to` ends at 8 whatever it
  // had before. `from` stays in the cell only if `to` was there already, and its pattern is not
  // taken over.
  target.count = source.count + 1;
  target.positions.insert(target.positions.end(), source.positions.begin(), source.positions.end());
}

const BarcodeValue::Votes* BarcodeValue::find(int value) const {
  const auto found = std::ranges::find(m_votes, value, &Votes::value);
  return found == m_votes.end() ? nullptr : &*found;
}

// The reference holds only until the next insertion or removal.
BarcodeValue::Votes& BarcodeValue::findOrAdd(int value) {
  const auto place = std::ranges::lower_bound(m_votes, value, {}, &Votes::value);
  if (place != m_votes.end() && place->value == value) return *place;
  return *m_votes.insert(place, Votes{.value = value});
}

}  // namespace quorvex::codec::pdf417
