// Finds on one row the unit that a search entry stands on, and the unit that follows it.
#include <algorithm>
#include <cstdlib>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

constexpr uint64_t kOmniDataBar = BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL;

// The row's guard of the reference's kind, when it lies where the reference does; else -1.
int MatchGuard(QCROnedRowDecoder& row, const OnedUnit& reference) {
  int index = -1;
  if (reference.m_nKind == UnitKind::MiddleGuard) {
    if (row.m_nMiddleGuardUnit == -1) row.FindMiddleGuard();
    index = row.m_nMiddleGuardUnit;
  } else {
    const bool start = reference.m_nKind == UnitKind::StartGuard;
    row.CompleteGuards(start ? kStartSide : kStopSide);
    index = start ? row.m_vecUnitIndices.front() : row.m_vecUnitIndices.back();
  }
  if (index == -1) return -1;
  const OnedUnit& guard = row.m_pDecoder->Unit(index);
  const int tolerance = MathUtils::round(0.2 * reference.Span());
  if (guard.m_nKind != reference.m_nKind || std::abs(row.StartOf(guard) - reference.m_nFirstRun) >= tolerance ||
      std::abs(row.EndOf(guard) - reference.m_nLastRun) >= tolerance) {
    return -1;
  }

  if (guard.m_nKind == UnitKind::StartGuard && row.m_nFirstRun != guard.m_nFirstRun) {
    row.m_nFirstRun = guard.m_nFirstRun;
    row.m_vecRuns[row.m_nFirstRun].normalizedStart = 0;
  } else if (guard.m_nKind == UnitKind::StopGuard && row.m_nLastRun != guard.m_nLastRun) {
    // The guard's last run ends where the merged guard does. Beginning it there would put the whole run beyond the
    // merged guard, where this very position test would no longer find the row's guard.
    row.m_nLastRun = guard.m_nLastRun;
    OnedRun& last = row.m_vecRuns[row.m_nLastRun];
    last.normalizedStart = reference.m_nLastRun - last.normalizedLength;
  }
  return index;
}

int RunsOfEntryUnit(uint64_t format, const SearchEntry& entry) {
  constexpr int kAddOnDigitWithSeparator = 6;
  if (format == kAddOnFormats) return kAddOnDigitWithSeparator;
  if (!HasAnyFormat(format, BF_GS1_DATABAR) || format == BF_GS1_DATABAR_LIMITED) return RunsPerCharacter(format);
  return entry.nPhase == 0 ? kDataBarFinderRuns : kDataBarCharacterRuns;
}

// The runs of the row that lie where the reference character does.
std::optional<RunRange> FindRunsAt(const QCROnedRowDecoder& row, const OnedUnit& reference, int runCount) {
  // A window without runs is refused here, before its first run is read; no search could have found one in it.
  if (runCount < 2 || !row.HasRuns(row.Window())) return std::nullopt;
  const int tolerance = reference.Span() / 4;
  const bool beginsWithBar = reference.m_nKind != UnitKind::ParityDigit;
  const int step = row.m_pDecoder->HasFormat(kOmniDataBar | kDataBarExpandedPair) ? 1 : 2;
  int first = -1;
  int nearest = tolerance + 1;
  const int from = row.m_nFirstRun + (IsBarRun(row.m_vecRuns[row.m_nFirstRun]) == beginsWithBar ? 0 : 1);
  for (int i = from; i < row.m_nLastRun; i += step) {
    const int offset = row.m_vecRuns[i].normalizedStart - reference.m_nFirstRun;
    if (std::abs(offset) < nearest) {
      first = i;
      nearest = std::abs(offset);
    } else if (offset >= 0 && offset <= tolerance) {
      break;
    }
  }
  const RunRange range{first, first + runCount - 1};
  if (first == -1 || range.last > row.m_nLastRun) return std::nullopt;
  if (std::abs(NormalizedEnd(row.m_vecRuns[range.last]) - 1 - reference.m_nLastRun) > tolerance) return std::nullopt;
  return range;
}

bool ShareCandidate(const OnedUnit& a, const OnedUnit& b) {
  return std::ranges::any_of(a.ForwardCandidates(), [&b](const OnedPattern& candidate) {
    return std::ranges::count(b.ForwardCandidates(), candidate.m_nRow, &OnedPattern::m_nRow) > 0;
  });
}

bool InsertIntoRow(QCROnedRowDecoder& row, std::span<const int> units) {
  return std::ranges::all_of(units, [&row](int unit) {
    row.m_pDecoder->Unit(unit).m_nRowPos = row.m_nRowPos;
    return row.InsertUnit(unit);
  });
}

// The row's character that reads like the reference at its place, decoded now if need be; else -1.
int MatchCharacterUnit(QCROnedRowDecoder& row, const SearchEntry& entry, const OnedUnit& reference) {
  QCROnedDecoderBase& decoder = *row.m_pDecoder;
  const std::optional<RunRange> range = FindRunsAt(row, reference, RunsOfEntryUnit(decoder.mBarcodeFormat, entry));
  if (!range) return -1;
  for (const int index : row.m_vecUnitIndices) {
    OnedUnit& unit = decoder.Unit(index);
    if (unit.m_nKind != reference.m_nKind || unit.Range() != *range || unit.Best().m_nRow != reference.Best().m_nRow) {
      continue;
    }
    unit.m_nRowPos = row.m_nRowPos;
    return ShareCandidate(unit, reference) ? index : -1;
  }

  const bool rightHalf = decoder.HasFormat(kEanWithMiddleGuard) && reference.m_nKind != UnitKind::ParityDigit;
  FragmentContext context = decoder.MakeRowContext(row, decoder.GetGuardWindowRecord(rightHalf, entry.nPhase));
  ContinousOnedUnit built;
  // An Expanded character is read by its place in the cycle of finder and two characters, the place the entry's unit
  // stands at; the other decoders take no place here.
  if (decoder.HasFormat(kDataBarExpandedPair)) built.m_nDataBarPosition = entry.nPhase;
  const UnitBuildRequest request{.range = *range, .forward = entry.GrowsForward(), .readOn = false};
  decoder.m_inputs.fragmentDecoder->BuildUnitsFromSegments(context, request, built);
  const auto match = std::ranges::find_if(built.m_vecUnits, [&](int index) {
    return decoder.Unit(index).m_nKind == reference.m_nKind && ShareCandidate(decoder.Unit(index), reference);
  });
  // Every unit the span gave is listed, not the match alone: an ITF span gives both digits of a pair, the link may
  // name either of them, and the next unit is found by the link's place in the row's list.
  return match != built.m_vecUnits.end() && InsertIntoRow(row, built.m_vecUnits) ? *match : -1;
}

// The matched unit that the row lists beyond the entry's unit, or -1.
int ListedNextUnit(const QCROnedRowDecoder& row, const SearchEntry& entry) {
  const QCROnedDecoderBase& decoder = *row.m_pDecoder;
  const std::vector<int>& list = row.m_vecUnitIndices;
  const auto position = std::ranges::find(list, row.m_nEntryMatch[entry.nEntry]) - list.begin();
  const int step = entry.GrowsForward() ? 1 : -1;
  const bool isItf = decoder.mBarcodeFormat == BF_ITF;
  const auto farthest = position + (isItf ? 2 * step : step);
  if (position == std::ssize(list) || farthest < 0 || farthest >= std::ssize(list)) return -1;
  const int next = list[position + step];
  if (!decoder.Unit(next).IsMatched()) return -1;
  // An ITF pair is named by its first digit in list order.
  return isItf ? list[std::min(position + step, farthest)] : next;
}

// Whether the entry's next digit lies in the right half of an EAN/UPC symbol.
bool ReadsRightHalf(const QCROnedDecoderBase& decoder, int entry) {
  if (!decoder.HasFormat(kEanWithMiddleGuard)) return false;
  const int half = EanDigitsPerHalf(decoder.mBarcodeFormat);
  return entry == kRightOfMiddleEntry || (entry == kStartEntry && decoder.m_search.mergedChars[kStartSide] >= half) ||
         (entry == kStopEntry && decoder.m_search.mergedChars[kStopSide] < half);
}

// The place in a DataBar symbol of the character that follows the entry's unit, in the numbering that the DataBar
// fragment decoders read: left to right, finders at 1 and 4 (Omnidirectional); an Expanded finder 0 with its right
// character 1 and left one 2, so that reading forward counts up. Another numbering would have them read each
// character from the wrong side.
int NextDataBarPosition(const QCROnedRowDecoder& row, const SearchEntry& entry) {
  const QCROnedDecoderBase& decoder = *row.m_pDecoder;
  if (decoder.HasFormat(kDataBarExpandedPair)) return NextPhase(entry.nPhase, entry.nDirection);
  // Kept: an entry that stands on no merged unit has no finder to count from, and the unit list is not read at -1;
  // the character is then read without a place, as for the formats that take none.
  if (!decoder.HasFormat(kOmniDataBar) || entry.nUnit == -1) return -1;
  // The positions run from 0 to 5, with the finders at 1 and 4.
  const OnedPattern& finder = decoder.Unit(entry.nUnit).Best();
  const bool rightFinder =
      decoder.HasFormat(BF_GS1_DATABAR_OMNIDIRECTIONAL)
          // At least half the row's runs, taken exactly: of an odd count the middle run is still the left half.
          ? 2 * finder.m_nLastElement >= row.RunCount()
          // A finder whose first run is not on this row is not taken for one that begins with a bar.
          : finder.m_nFirstElement < row.RunCount() && IsBarRun(row.m_vecRuns[finder.m_nFirstElement]);
  return (rightFinder ? 4 : 1) + (entry.GrowsForward() ? 1 : -1);
}

}  // namespace

bool QCROnedDecoderBase::SearchEntryOnRow(const SearchEntry& entry, int rowIndex) {
  QCROnedRowDecoder& row = *m_rows.visited[rowIndex];
  // An entry without a number names no decoder entry; it is taken as one that stands on no unit.
  const int mergedUnit = entry.nEntry < 0 ? -1 : m_search.entries[entry.nEntry].nUnit;
  if (mergedUnit == -1 || row.m_vecUnitIndices.empty()) return false;
  const OnedUnit& reference = Unit(mergedUnit);
  int unit = reference.IsGuard() ? MatchGuard(row, reference) : MatchCharacterUnit(row, entry, reference);
  if (unit == -1) return false;
  // Of an ITF pair, an entry growing forwards links the later digit and one growing backwards the earlier, whichever
  // of the two it stands on and whether the row held the pair already or it was read just now. The next pair is
  // sought beyond the linked digit in the row's list, so the link is the pair's far digit in the entry's direction.
  // Kept rather than linking the digit found when growing forwards and its partner when growing backwards: that links
  // the near digit whenever the entry stands on the bar digit, and the pair's other digit, or the unread runs beyond
  // it, is then taken for the next pair. On the ITF pictures of zint and bwip-js (seeds 31 to 33, 20 a condition) both
  // links read 466 and 480 of 480, and the linear set at seed 34 reads 479 of 480 with either.
  if (const int barDigit = FirstOfItfPair(unit); barDigit != -1) unit = barDigit + (entry.GrowsForward() ? 1 : 0);
  MapUnitRunsToGuard(mergedUnit, {rowIndex, unit}, entry.nDirection);
  row.LinkEntry(entry.nEntry, unit);
  // Marked for a search of the next unit here, once, rather than by each caller on success.
  row.m_nEntrySearch[entry.nEntry] = kNotSearched;
  return true;
}

// Takes no flag for the pairing of the middle guard: only a paired loop asks to skip a side, so both skips clear is
// the search of an unpaired loop. Without a visited row there is nothing to search; the loop never asks then, since
// it searches only after a row was taken.
bool QCROnedDecoderBase::SearchOnNewestRow(bool skipStartPair, bool skipStopPair) {
  if (m_rows.visited.empty()) return false;
  const int newest = static_cast<int>(m_rows.visited.size()) - 1;
  bool found = false;
  for (int number = 0; number < kSearchEntryCount; ++number) {
    const SearchEntry& entry = m_search.entries[number];
    if (number == kStartEntry && entry.nUnit == -1) {
      found |= MergeGuardsOverRows(GuardSides::Start).start != -1;
    } else if (number == kStopEntry && entry.nUnit == -1) {
      found |= MergeGuardsOverRows(GuardSides::Stop).stop != -1;
    } else if (!(number <= kLeftOfMiddleEntry ? skipStartPair : skipStopPair)) {
      found |= SearchEntryOnRow(entry, newest);
    }
  }
  return found;
}

int QCROnedDecoderBase::ResearchGuardInWindow(const SearchEntry& entry, QCROnedRowDecoder& row, int windowLength) {
  // An entry without a number has no unit on any row to search beside.
  if (entry.nEntry < 0) return -1;
  if (const int listed = ListedNextUnit(row, entry); listed != -1) return listed;

  const int boundary = GetUnitBoundary(entry, row);
  // Going backwards, the runs right behind the quiet zone are the start guard. A boundary beyond the row's runs
  // could not be read, so it ends the search as -1 does.
  if (boundary < 0 || boundary >= row.RunCount() || (entry.nEntry == kStopEntry && boundary == windowLength)) {
    return -1;
  }
  const std::optional<int> end = CheckRunWindow(entry.nDirection, row, boundary, windowLength);
  const bool rightHalf = ReadsRightHalf(*this, entry.nEntry);
  if (!end || (rightHalf && IsBarRun(row.m_vecRuns[boundary]) != entry.GrowsForward())) return -1;

  if (HasFormat(kTelepenPair)) m_zoneUnits.patternTables[0].elements = windowLength;
  FragmentContext context = MakeRowContext(row, GetGuardWindowRecord(rightHalf, entry.nPhase, entry.nDirection));
  // The row context carries the mean module width; Code 128 reads its characters without one.
  if (mBarcodeFormat == BF_CODE_128) context.state.nModuleWidth = 0;
  ContinousOnedUnit built;
  built.m_nDataBarPosition = NextDataBarPosition(row, entry);
  const UnitBuildRequest request{
      .range = {std::min(boundary, *end), std::max(boundary, *end)}, .forward = entry.GrowsForward(), .readOn = false};
  if (!m_inputs.fragmentDecoder || !m_inputs.fragmentDecoder->BuildUnitsFromSegments(context, request, built) ||
      built.m_vecUnits.empty()) {
    return -1;
  }
  // The window holds one character: an ITF pair, or one unit of any other format.
  std::vector<int>& units = built.m_vecUnits;
  std::ranges::sort(units);
  const int taken = mBarcodeFormat == BF_ITF ? 2 : 1;
  if (std::ssize(units) > taken) units.resize(taken);
  return InsertIntoRow(row, units) ? units[0] : -1;
}

PatternTable& QCROnedDecoderBase::GetGuardWindowRecord(bool second, int phase, RunDirection direction) {
  if (second) return m_zoneUnits.patternTables[1];
  // Only a decoder of one DataBar kind, or of MSI, knows how many runs its next character has.
  constexpr int kMsiCharacterRuns = 8;
  PatternTable& table = m_zoneUnits.patternTables[0];
  switch (mBarcodeFormat) {
    case BF_GS1_DATABAR_OMNIDIRECTIONAL:
    case BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_TRUNCATED:
    case BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL:
      table.elements = kDataBarCharacterRuns;
      break;
    case BF_GS1_DATABAR_LIMITED:
      table.elements = RunsPerCharacter(mBarcodeFormat);
      break;
    case BF_MSI_CODE:
      table.elements = kMsiCharacterRuns;
      break;
    case BF_GS1_DATABAR_EXPANDED:
    case BF_GS1_DATABAR_EXPANDED_STACKED:
      // Places run 0 to 2 in the cycle of finder and two characters: the count is a finder's where the next place is
      // the finder, a character's elsewhere.
      if (phase >= 0) table.elements = NextPhase(phase, direction) == 0 ? kDataBarFinderRuns : kDataBarCharacterRuns;
      break;
    default:
      break;
  }
  return table;
}

}  // namespace quorvex::qcr
