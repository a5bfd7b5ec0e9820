/*
 * Builds the fragment of a DataBar Expanded symbol, the ordered list of unit indices from which
 * its text is later read. DecodeZone fills it in one pass over a single prepared line, while the
 * other overrides let the row engine collect the end characters over many rows. In that path a
 * character beside an outermost finder is searched row by row, remembered in the row, and merged
 * through the entries in m_search, where a unit of -1 means none. CheckFragmentLayout comes after
 * the ends are settled, since it derives the finder values from the number of characters.
 */
#include "symbology/databar/expanded_decoder.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

// The fragment runs character, finder, character, character, finder, ...
constexpr int kFirstFinderPlace = 1;
// True for places 1, 4, 7 and so on, which holds only while the fragment starts with a character.
bool IsFinderPlace(int place) { return place % kExpandedUnitsPerFinder == kFirstFinderPlace; }

}  // namespace

OnedResult QCRDatabarExpandedDecoder::DecodeZone(const PreparedRunList& input, GuardLayout&) {
  const RowRef row = BeginSingleLine(input, input.edges);
  if (!row) return nullptr;
  const OnedUnit &first = Unit(row->m_nStartGuardUnit), &last = Unit(row->m_nStopGuardUnit);
  const RunRange before = CharacterBeside(first, RunDirection::Backward);
  const RunRange after = CharacterBeside(last, RunDirection::Forward);
  // A side without enough runs for a character is accepted and skipped, but runs that are there
  // and cannot be read fail the whole line.
  const bool hasBefore = row->HasRuns(before), hasAfter = row->HasRuns(after);
  MeasureLineWidth(*row, {hasBefore ? before.first : first.m_nFirstRun, hasAfter ? after.last : last.m_nLastRun});

  // The units between the finders go first, because that call also appends the last finder, and
  // the character after it has to follow it in the fragment.
  if (!AddUnitsBetweenFinders(input, first, last) ||
      (hasBefore && !AddLineUnit(input, before, kLeftOfFinder, kStartSide)) ||
      (hasAfter && !AddLineUnit(input, after, kRightOfFinder, kStopSide))) {
    return nullptr;
  }
  // A row of a stacked symbol gives no result; its units are left in the fragment.
  if (!IsFragmentShapeValid() || mBarcodeFormat != BF_GS1_DATABAR_EXPANDED) return nullptr;
  return BuildSingleLineResult(input.lineWidth);
}

// Walks from the first finder to the last in steps of eight runs for a character and five for a
// finder. If the first ends at run 14 and the last begins at run 31, characters start at 15 and 23
// and the walk ends exactly on 31; a last finder at run 30 would be overshot and the line refused.
bool QCRDatabarExpandedDecoder::AddUnitsBetweenFinders(const PreparedRunList& input, const OnedUnit& first,
                                                       const OnedUnit& last) {
  constexpr int kMinUnitsBetween = 2;
  int run = first.m_nLastRun + 1, built = 0;
  while (run < last.m_nFirstRun) {
    const int position = (kRightOfFinder + built++) % kExpandedUnitsPerFinder;
    const int elements = position == kExpandedFinder ? kDataBarFinderElements : kDataBarCharacterElements;
    if (!AddLineUnit(input, {run, run + elements - 1}, position, kStopSide)) return false;
    run += elements;
  }
  if (built < kMinUnitsBetween || run != last.m_nFirstRun) return false;
  m_zoneUnits.fragment.push_back(last.m_nIndex);
  return true;
}

GuardPair QCRDatabarExpandedDecoder::MergeGuardsOverRows(GuardSides sides) {
  constexpr int kSureScore = 90;
  const GuardPair merged = QCRDataBarDecoderBase::MergeGuardsOverRows(sides);
  if (merged.start == -1 || merged.stop == -1) return merged;
  // Rows that end with the symbol's first finder run the wrong way.
  const OnedPattern& last = Unit(merged.stop).Best();
  if (last.m_nFinderValue == 0 && last.m_nScore > kSureScore) {
    // Only the search entries are emptied; the merged pair is still returned as it is.
    m_search.entries[kStartEntry] = m_search.entries[kStopEntry] = {};
  }
  return merged;
}

bool QCRDatabarExpandedDecoder::SearchMissingEndPatterns(QCROnedRowDecoder& row, const SearchEntry& startEntry,
                                                         const SearchEntry& stopEntry, GuardPair& found) {
  const auto find = [&](const SearchEntry& entry) {
    if (entry.nUnit == -1) return -1;
    int& known = row.m_nEntrySearch[entry.nEntry];
    const int unit = known == kNotSearched ? SearchEndCharacter(entry, row) : known;
    // Only a success is remembered, so a failed search leaves the entry as it was and a later call
    // can try this row again.
    if (unit != -1) known = unit;
    return unit;
  };
  found = {find(startEntry), find(stopEntry)};
  return found.start != -1 || found.stop != -1;
}

int QCRDatabarExpandedDecoder::SearchEndCharacter(const SearchEntry& entry, QCROnedRowDecoder& row) {
  if (!row.HasBothGuards()) return -1;
  const bool forward = entry.GrowsForward();
  const RunRange runs = CharacterBeside(Unit(row.GuardUnit(forward ? kStopSide : kStartSide)), entry.nDirection);
  // The character must end before the row's last run: with 40 runs, its last index may be 38 at
  // most.
  if (runs.first < 0 || runs.last >= row.RunCount() - 1) return -1;

  const int unit =
      BuildUnit(MakeRowContext(row, m_zoneUnits.patternTables[0]), runs, forward ? kRightOfFinder : kLeftOfFinder);
  if (unit == -1) return -1;
  Unit(unit).m_nRowPos = row.m_nRowPos;
  return row.InsertUnit(unit) ? unit : -1;
}

void QCRDatabarExpandedDecoder::CompleteFragmentEnds(SearchEntry startEntry, SearchEntry stopEntry, bool) {
  m_search.entries[kStartEntry] = startEntry;
  m_search.entries[kStopEntry] = stopEntry;
  // The symbol has no middle guard, so its two entries are free to look outward from the outermost finders.
  const SearchEntry before{startEntry.nUnit, RunDirection::Backward, kLeftOfMiddleEntry, startEntry.nPhase};
  const SearchEntry after{stopEntry.nUnit, RunDirection::Forward, kRightOfMiddleEntry, stopEntry.nPhase};
  MergeEndPatternsOverRows(before, after);
  // Without a stop-side search, or when it merged nothing, the symbol may end with its last finder.
  const bool stopUnmerged = stopEntry.nUnit != -1 && m_search.mergedGuard[kStopEntry] == -1;
  // Compares with the entry stored above, which the merge may have replaced in the meantime.
  const bool startOnly = stopEntry.nUnit == -1 && startEntry.nUnit == m_search.entries[kStartEntry].nUnit;
  if ((stopUnmerged || startOnly) && SomeRowEndsWithFinder()) DropUnmatchedLastUnit();

  // The qualified name selects the base class's test, not the override below.
  while (!QCRDataBarDecoderBase::IsFragmentShapeValid()) {
    if (!NextRow()) {
      RecheckGuardUnits();
      break;
    }
    if (SearchOnNewestRow()) MergeMissingEnds(before, after);
  }
  if (IsStopRequested() || FragmentSize() < 2) return;
  DropUnmatchedFirstUnit();
  DropUnmatchedLastUnit();
}

// A symbol with an odd number of characters has none after its last finder.
bool QCRDatabarExpandedDecoder::SomeRowEndsWithFinder() const {
  return std::ranges::any_of(m_rows.visited, [this](const RowRef& row) {
    return row->m_nStopGuardUnit != -1 &&
           !row->HasRuns(CharacterBeside(Unit(row->m_nStopGuardUnit), RunDirection::Forward));
  });
}

void QCRDatabarExpandedDecoder::MergeMissingEnds(const SearchEntry& before, const SearchEntry& after) {
  const auto lacks = [this](int entry) { return m_search.mergedGuard[entry] == -1; };
  // The state is read afresh for each test, so when the joint merge settles only one end, the
  // other is tried again alone in the same call.
  if (lacks(kStartEntry) && lacks(kStopEntry)) MergeEndPatternsOverRows(before, after);
  if (lacks(kStartEntry) && !lacks(kStopEntry)) MergeEndPatternsOverRows(before, {});
  if (!lacks(kStartEntry) && lacks(kStopEntry)) MergeEndPatternsOverRows({}, after);
}

bool QCRDatabarExpandedDecoder::IsFragmentShapeValid() {
  constexpr int kRowEnd = 9000;
  const int last = FragmentSize() - 1;
  if (last < 1) return false;
  // Place 0 is not tested, so a fragment whose first character is still unread can pass.
  for (int place = 1; place < last; ++place) {
    if (!FragmentUnit(place).IsMatched()) return false;
  }
  const OnedUnit& beforeLast = FragmentUnit(last - 1);
  return FragmentUnit(last).IsMatched() || (!IsCharacterUnit(beforeLast) && beforeLast.m_nLastRun >= kRowEnd);
}

// 0 unless everything but inner finders has been read.
int QCRDatabarExpandedDecoder::CountCharacters() const {
  const int size = FragmentSize();
  if (size < 2 || !IsCharacterUnit(FragmentUnit(0)) || !IsFinderUnit(FragmentUnit(kFirstFinderPlace))) return 0;
  int characters = 0;
  for (int place = 0; place < size; ++place) {
    // The last finder is never an inner one, whether or not a character follows it: with 8 units
    // it stands at place 7, with 9 units also at 7, and only place 4 may be unread.
    const bool isInnerFinder = IsFinderPlace(place) && place > kFirstFinderPlace && place < size - 2;
    if (!isInnerFinder && !FragmentUnit(place).IsMatched()) return 0;
    characters += !IsFinderPlace(place);
  }
  return characters;
}

void QCRDatabarExpandedDecoder::CheckFragmentLayout() {
  constexpr int kMinCharacters = 4, kRepairedScore = 60;
  constexpr double kMaxGapInCharacters = 1.5;
  const int characters = CountCharacters();
  if (characters < kMinCharacters) return;

  // Rounds up, as an odd last character still has its own finder: 4 characters give 2 finders, 5
  // and 6 give 3.
  std::span<const int> values = ExpandedFinderSequence((characters + 1) / 2);
  for (int place = kFirstFinderPlace; place < FragmentSize() && !values.empty(); place += kExpandedUnitsPerFinder) {
    OnedUnit& finder = FragmentUnit(place);
    if (!finder.IsMatched()) {
      // A gap much wider than the character before it, such as 160 against 100, is not filled in
      // as a single finder.
      if (finder.Span() > kMaxGapInCharacters * FragmentUnit(place - 1).Span()) continue;
      finder.SetCandidates(
          {{OnedPattern::ForRow(ExpandedFinderWidths(values.front()), values.front(), kRepairedScore)}});
    }
    // Only the finder value is overwritten. The row number keeps what was read, and the text
    // builder compares the two to detect a row of a stacked symbol.
    finder.Best().m_nFinderValue = values.front();
    values = values.subspan(1);
  }
}

}  // namespace quorvex::qcr
