// Moves the search entries along the symbol, one character at a time and on all visited rows together.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "symbology/oned/oned_decoder.h"

namespace quorvex::qcr {

int GetTelepenCharRunCount(const QCROnedDecoderBase& decoder, const SearchEntry& entry, const QCROnedRowDecoder& row) {
  const int boundary = decoder.GetUnitBoundary(entry, row);
  if (boundary < 0) return 0;
  // A boundary beyond the row leaves no run to walk: no length can be matched there.
  if (boundary >= row.RunCount()) return -1;
  // The expected length is the mean held in whole ten-thousandths of the row, its half dropped: the lengths it is
  // compared with are whole too, and half a ten-thousandth can only tip the choice between two run counts whose
  // lengths lie that close to either side of it, where both fit the character as well.
  int expected = 0;
  if (row.HasBothGuards()) {
    const OnedUnit& start = decoder.Unit(row.m_nStartGuardUnit);
    const OnedUnit& stop = decoder.Unit(row.m_nStopGuardUnit);
    expected = (row.EndOf(start) - row.StartOf(start) + row.EndOf(stop) - row.StartOf(stop)) / 2;
  } else if (decoder.FragmentSize() > 0) {
    // An empty fragment has no end units to measure; it gives no length, as units without a kind do.
    const OnedUnit& first = decoder.FragmentUnit(0);
    const OnedUnit& last = decoder.FragmentUnit(decoder.FragmentSize() - 1);
    if (first.IsMatched() && last.IsMatched()) expected = (first.Span() + last.Span()) / 2;
  }

  const int step = entry.GrowsForward() ? 1 : -1;
  int count = -1;
  int nearest = INT_MAX;
  for (int run = boundary + step; run >= 0 && run < row.RunCount(); run += 2 * step) {
    const int length =
        NormalizedEnd(row.m_vecRuns[std::max(run, boundary)]) - row.m_vecRuns[std::min(run, boundary)].normalizedStart;
    // The lengths only grow along the walk, so once the difference stops falling it can only rise: an equal one ends
    // the walk as a larger one would, and the first of the two is kept.
    if (std::abs(length - expected) >= nearest) break;
    nearest = std::abs(length - expected);
    count = std::abs(run - boundary) + 1;
  }
  // The count is capped at the longest pattern, 16 elements, not at 14: a Telepen character of sixteen narrow modules
  // has sixteen runs, and capped at 14 such characters could not be read.
  return nearest < 0.1 * expected ? std::min(count, OnedPattern::kMaxElements) : -1;
}

namespace {

// One step of two entries towards each other. Either may be idle, which is an entry without a number.
class MergeStep {
 public:
  MergeStep(QCROnedDecoderBase& decoder, const SearchEntry& left, const SearchEntry& right)
      : m_decoder(decoder), m_left(left), m_right(right), m_tolerance(decoder.ModulesOnRowScale(1)) {}

  // The merged units that the entries can move on to.
  GuardPair MergeNextUnits() const {
    if (m_left.nUnit == -1 && m_right.nUnit == -1) return {};
    std::vector<RowMatch> leftMatches;
    std::vector<RowMatch> rightMatches;
    for (int i = 0; i < std::ssize(m_decoder.m_rows.visited); ++i) {
      const GuardPair next = FindNextUnitsOnRow(*m_decoder.m_rows.visited[i]);
      AddMatch(leftMatches, i, next.start);
      if (next.stop != next.start) AddMatch(rightMatches, i, next.stop);
    }
    return {m_decoder.MergeGuardAcrossRows(m_left, leftMatches), m_decoder.MergeGuardAcrossRows(m_right, rightMatches)};
  }

 private:
  // What lies between the two entries on one row.
  enum class Distance { Met, OneCharacter, Further };

  void AddMatch(std::vector<RowMatch>& matches, int row, int unit) const {
    if (unit == -1) return;
    if (m_decoder.mBarcodeFormat != BF_ITF) return matches.push_back({row, unit});
    // An ITF character is a pair of units, the bar digit and the space digit after it: both go into the list,
    // whichever of them the search gave, and a unit of no pair gives no match.
    if (const int barDigit = m_decoder.FirstOfItfPair(unit); barDigit != -1) {
      matches.insert(matches.end(), {{row, barDigit}, {row, barDigit + 1}});
    }
  }

  int NextRunCount(const SearchEntry& entry) const {
    if (!m_decoder.HasFormat(kDataBarExpandedPair)) return RunsPerCharacter(m_decoder.mBarcodeFormat);
    return NextPhase(entry.nPhase, entry.nDirection) == 0 ? kDataBarFinderRuns : kDataBarCharacterRuns;
  }

  static int LinkedUnit(const QCROnedRowDecoder& row, const SearchEntry& entry) {
    return entry.nEntry < 0 ? -1 : row.m_nEntryMatch[entry.nEntry];
  }

  // A row that is linked to one entry only is measured against the other's merged unit.
  Distance MeasureDistance(const QCROnedRowDecoder& row, int leftUnit, int rightUnit) const {
    const int runs = std::max(NextRunCount(m_left), NextRunCount(m_right));
    if (leftUnit != -1 && rightUnit != -1) {
      const int gap = m_decoder.Unit(rightUnit).m_nFirstRun - m_decoder.Unit(leftUnit).m_nLastRun - 1;
      return gap <= 0 || gap < runs ? Distance::Met : gap == runs ? Distance::OneCharacter : Distance::Further;
    }
    const bool fromLeft = leftUnit != -1;
    const SearchEntry& other = fromLeft ? m_right : m_left;
    if (other.nUnit == -1 || other.nEntry < 0) return Distance::Further;
    const int edgeRun = fromLeft ? m_decoder.Unit(leftUnit).m_nLastRun : m_decoder.Unit(rightUnit).m_nFirstRun;
    // Seen from the left, the run one character away is measured to its last position, the edge run to its end.
    const auto touchesOther = [&](int run, int endInset) {
      if (run < row.m_nFirstRun || run > row.m_nLastRun) return false;
      const int offset = fromLeft
                             ? NormalizedEnd(row.m_vecRuns[run]) - endInset - m_decoder.Unit(other.nUnit).m_nFirstRun
                             : row.m_vecRuns[run].normalizedStart - m_decoder.Unit(other.nUnit).m_nLastRun;
      return std::abs(offset) < m_tolerance;
    };
    if (touchesOther(edgeRun, 0)) return Distance::Met;
    // A format whose characters have no fixed run count has no run one character away to test.
    return runs > 0 && touchesOther(edgeRun + (fromLeft ? runs : -runs), 1) ? Distance::OneCharacter
                                                                            : Distance::Further;
  }

  int FindNextUnit(QCROnedRowDecoder& row, const SearchEntry& entry) const {
    if (entry.nUnit == -1 || entry.nEntry < 0) return -1;
    if (row.m_nEntrySearch[entry.nEntry] != kNotSearched) return row.m_nEntrySearch[entry.nEntry];
    const int runs =
        m_decoder.HasFormat(kTelepenPair) ? GetTelepenCharRunCount(m_decoder, entry, row) : NextRunCount(entry);
    row.RescaleRunsBetweenGuards(runs, entry.nEntry);
    return m_decoder.ResearchGuardInWindow(entry, row, runs);
  }

  GuardPair FindNextUnitsOnRow(QCROnedRowDecoder& row) const {
    const int leftUnit = LinkedUnit(row, m_left);
    const int rightUnit = LinkedUnit(row, m_right);
    if (leftUnit == -1 && rightUnit == -1) return {};
    GuardPair next;
    const Distance distance = MeasureDistance(row, leftUnit, rightUnit);
    if (distance != Distance::Met) {
      const bool lastOne = distance == Distance::OneCharacter;
      next.start = FindNextUnit(row, m_left);
      next.stop = lastOne && next.start != -1 ? next.start : FindNextUnit(row, m_right);
      if (lastOne) next.start = next.stop;
    }
    if (m_left.nEntry >= 0 && (leftUnit != -1 || next.start != -1)) row.m_nEntrySearch[m_left.nEntry] = next.start;
    if (m_right.nEntry >= 0 && (rightUnit != -1 || next.stop != -1)) row.m_nEntrySearch[m_right.nEntry] = next.stop;
    return next;
  }

  QCROnedDecoderBase& m_decoder;
  const SearchEntry m_left;
  const SearchEntry m_right;
  const int m_tolerance;
};

void FragmentMergingAdvance(QCROnedDecoderBase& decoder, SearchEntry& entry, int unit) {
  entry.nUnit = unit;
  entry.nPhase = NextPhase(entry.nPhase, entry.nDirection);
  if (entry.nEntry == kStartEntry) ++decoder.m_search.mergedChars[kStartSide];
  if (entry.nEntry == kStopEntry) ++decoder.m_search.mergedChars[kStopSide];
  decoder.ForgetEntrySearches(entry.nEntry);
}

// Links the rows that have not been asked since the entry moved; true when any is new to it.
bool ExtendEntryOverRows(QCROnedDecoderBase& decoder, const SearchEntry& entry) {
  bool linked = false;
  // An idle entry, without a number, has no rows to ask.
  for (int i = 0; entry.nEntry >= 0 && i < std::ssize(decoder.m_rows.visited); ++i) {
    const QCROnedRowDecoder& row = *decoder.m_rows.visited[i];
    if (row.m_nEntrySearch[entry.nEntry] != kNotSearched) continue;
    linked |= decoder.SearchEntryOnRow(entry, i);
  }
  return linked;
}

// Searches the middle guard right beyond the unit of an outer entry.
void FindMiddleGuardBeside(QCROnedRowDecoder& row, int entry) {
  const OnedUnit& unit = row.m_pDecoder->Unit(row.m_nEntryMatch[entry]);
  const int first = entry == kStartEntry ? unit.m_nLastRun + 1 : unit.m_nFirstRun - kMiddleGuardRuns;
  const RunRange window{first, first + kMiddleGuardRuns - 1};
  row.RescaleRunsBetweenGuards(kMiddleGuardRuns, entry);
  const bool fits = window.first >= row.m_nFirstRun && window.last <= row.m_nLastRun;
  if (fits) row.FindMiddleGuard(window);
  row.m_nEntrySearch[entry] = fits ? row.m_nMiddleGuardUnit : -1;
}

// Beside an outer entry, or in the middle of the rows for an entry without a number.
int MergeMiddleGuardOverRows(QCROnedDecoderBase& decoder, const SearchEntry& entry) {
  std::vector<int> rows;
  for (int i = 0; i < std::ssize(decoder.m_rows.visited); ++i) {
    QCROnedRowDecoder& row = *decoder.m_rows.visited[i];
    if (entry.nEntry < 0) {
      if (row.m_nMiddleGuardUnit == -1) row.FindMiddleGuard();
    } else {
      if (row.m_nEntryMatch[entry.nEntry] == -1) continue;
      FindMiddleGuardBeside(row, entry.nEntry);
      if (row.m_nEntrySearch[entry.nEntry] == -1) continue;
    }
    rows.push_back(i);
  }
  return decoder.MergeGuardAcrossRows(entry, decoder.CollectGuardMatches(rows, UnitKind::MiddleGuard));
}

// An outer entry that has read its half steps onto the middle guard, to go on in the other half.
bool CrossMiddleGuard(QCROnedDecoderBase& decoder, SearchEntry& entry) {
  decoder.m_search.mergedMiddleGuard = MergeMiddleGuardOverRows(decoder, entry);
  if (decoder.m_search.mergedMiddleGuard == -1) return false;
  // The entry keeps its number, direction and phase: they already fit an outer entry, and only DataBar Expanded reads
  // the phase, which has no middle guard.
  entry.nUnit = decoder.m_search.mergedMiddleGuard;
  decoder.ForgetEntrySearches(entry.nEntry);
  return true;
}

// The test of `IsHalfComplete`, worked out anew at each step rather than kept as a mask: a side's count cannot change
// while it waits, and a merged middle guard ends the wait of both. UPC-E has no middle guard, so its six digits are not
// a half.
bool WaitsForMiddleGuard(const QCROnedDecoderBase& decoder, RowSide side) {
  return decoder.m_search.mergedMiddleGuard == -1 && decoder.HasFormat(kEanWithMiddleGuard) &&
         decoder.m_search.mergedChars[side] == EanDigitsPerHalf(decoder.mBarcodeFormat);
}

// ---- The last attempt, with units that single rows offer.

// The best unit that any trustworthy row has found beyond the entry.
RowMatch BestUnitOffered(const QCROnedDecoderBase& decoder, int entry) {
  RowMatch best;
  for (int i = 0; i < std::ssize(decoder.m_rows.visited); ++i) {
    const QCROnedRowDecoder& row = *decoder.m_rows.visited[i];
    if (decoder.HasFormat(BF_GS1_DATABAR) && !row.m_bRowConfirmed) continue;
    if (decoder.HasFormat(BF_CODE_11 | BF_MATRIX_25) && !row.HasBothGuards()) continue;
    const int unit = row.m_nEntrySearch[entry];
    if (unit >= 0 && (best.unit == -1 || decoder.Unit(unit).m_nScore > decoder.Unit(best.unit).m_nScore))
      best = {i, unit};
  }
  return best;
}

// Whether the unit runs into that of the entry that grows towards it.
bool OverlapsOpposingEntry(const QCROnedDecoderBase& decoder, int entry, const OnedUnit& unit) {
  const auto& entries = decoder.m_search.entries;
  const bool paired = entries[kLeftOfMiddleEntry].nUnit != -1 || entries[kRightOfMiddleEntry].nUnit != -1;
  // The neighbour is told by the entry's number rather than its current direction: after every move the two agree.
  const bool forward = EntryGrowsForward(entry);
  const int opposing = entries[!paired ? kStopEntry - entry : forward ? entry + 1 : entry - 1].nUnit;
  if (opposing == -1) return false;
  const OnedUnit& other = decoder.Unit(opposing);
  const int overlap = forward ? unit.m_nLastRun - other.m_nFirstRun : other.m_nLastRun - unit.m_nFirstRun;
  return overlap > std::max(MathUtils::round(0.2 * other.Span()), 0);
}

// Places a copy of the row's unit in the fragment and gives it, or -1.
int PlaceOfferedUnit(QCROnedDecoderBase& decoder, int entry, RowMatch offer) {
  // A copy below 30 is not raised, and below the score of a placed unit it cannot be placed; one of 115 or more
  // keeps its score.
  constexpr int kMinScore = 30;
  const QCROnedRowDecoder& row = *decoder.m_rows.visited[offer.row];
  const OnedUnit& unit = decoder.Unit(offer.unit);
  // A unit whose runs the row no longer holds gives no place to copy it to.
  if (unit.m_nScore < kMinScore || !row.HasRunsOf(unit)) return -1;
  OnedUnit& copy = decoder.AppendUnit(unit);
  copy.m_nFirstRun = row.StartOf(unit);
  copy.m_nLastRun = row.EndOf(unit);
  if (copy.m_nScore < kMinPlacedUnitScore) copy.m_nScore = kAcceptedUnitScore;
  if (OverlapsOpposingEntry(decoder, entry, copy)) return -1;
  return decoder.ResearchGuardUnits({&copy.m_nIndex, 1}) ? copy.m_nIndex : -1;
}

}  // namespace

void QCROnedDecoder::MergeFragments(SearchEntry& left, SearchEntry& right) {
  // Units can displace each other, so nothing else bounds the number of steps.
  constexpr int kMaxSteps = 4096;
  for (int steps = 0; steps < kMaxSteps && !IsStopRequested(); ++steps) {
    if (WaitsForMiddleGuard(*this, kStopSide)) CrossMiddleGuard(*this, right);
    if (WaitsForMiddleGuard(*this, kStartSide)) CrossMiddleGuard(*this, left);
    const bool leftWaits = WaitsForMiddleGuard(*this, kStartSide);
    const bool rightWaits = WaitsForMiddleGuard(*this, kStopSide);
    if (leftWaits && rightWaits) return;

    const GuardPair next =
        MergeStep(*this, leftWaits ? SearchEntry{} : left, rightWaits ? SearchEntry{} : right).MergeNextUnits();
    if (next.start > 0) FragmentMergingAdvance(*this, left, next.start);
    if (next.stop > 0) FragmentMergingAdvance(*this, right, next.stop);
    const bool moved = next.start > 0 || next.stop > 0;
    if (!moved && !ExtendEntryOverRows(*this, left) && !ExtendEntryOverRows(*this, right)) return;
  }
}

bool QCROnedDecoder::PairMiddleEntries() {
  if (!HasFormat(kEanWithMiddleGuard) || m_search.mergedMiddleGuard != -1) return false;
  m_search.mergedMiddleGuard = MergeMiddleGuardOverRows(*this, {});
  if (m_search.mergedMiddleGuard == -1) return false;
  m_search.entries[kLeftOfMiddleEntry] = {m_search.mergedMiddleGuard, RunDirection::Backward, kLeftOfMiddleEntry};
  m_search.entries[kRightOfMiddleEntry] = {m_search.mergedMiddleGuard, RunDirection::Forward, kRightOfMiddleEntry};
  return true;
}

bool QCROnedDecoder::RefineFragmentUnits() {
  const bool isItf = mBarcodeFormat == BF_ITF;
  if (isItf && FragmentSize() < 4) return false;
  std::array<RowMatch, kSearchEntryCount> offers;
  for (int entry = 0; entry < kSearchEntryCount; ++entry) {
    const RowMatch offer = BestUnitOffered(*this, entry);
    if (std::ranges::count(offers, offer.unit, &RowMatch::unit) == 0) offers[entry] = offer;
  }

  bool placedAny = false;
  for (int entry = 0; entry < kSearchEntryCount; ++entry) {
    const RowMatch offer = offers[entry];
    // The pair is told by its bar digit and the space digit right after it. That the partner is of the other kind is
    // checked too, though a row's ITF units are always made and inserted as such a pair: the check only keeps the
    // index within the units.
    const int first = isItf && offer.unit != -1 ? FirstOfItfPair(offer.unit) : offer.unit;
    for (int unit = first; first != -1 && unit <= first + (isItf ? 1 : 0); ++unit) {
      const int placed = PlaceOfferedUnit(*this, entry, {offer.row, unit});
      // An ITF pair whose first unit cannot be placed is not split: its second alone would stand for half a character.
      if (placed == -1) break;
      // The row's own unit now stands in the fragment, as a unit that other rows agreed with does; the guard module
      // measured over the rows counts it from here on.
      placedAny = Unit(unit).m_bConfirmed = true;
      if (unit != first && !EntryGrowsForward(entry)) continue;
      m_search.entries[entry].nUnit = placed;
      m_rows.visited[offer.row]->LinkEntry(entry, unit);
      ForgetEntrySearches(entry);
    }
  }
  return placedAny;
}

}  // namespace quorvex::qcr
