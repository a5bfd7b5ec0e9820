// The row loop: visits one row after another until the fragment is complete.
#include "symbology/oned/oned_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/core/log.h"
#include "settings/format_specification.h"
#include "symbology/oned/guard_tables.h"

namespace quorvex::qcr {
namespace {

// A character that was read at another module width than the rest has borrowed runs from its neighbours.
bool HasEvenModuleWidths(const QCROnedDecoderBase& decoder) {
  std::vector<int> widths;
  for (const int unit : decoder.m_zoneUnits.fragment) widths.push_back(decoder.Unit(unit).Best().m_nModuleWidth);
  std::ranges::sort(widths);
  return widths.back() < 1.3 * widths[widths.size() / 2 - 1];
}

// Unit 0 is a row's whole line and never a guard, so a row that lacks a guard still counts.
std::optional<int> MeanWindowWidth(const RowList& rows) {
  int64_t sum = 0;
  int count = 0;
  for (const RowRef& row : rows) {
    // The window test only bounds the run indices read below: a row with both guards has runs in its window.
    if (row->m_nStartGuardUnit == 0 || row->m_nStopGuardUnit == 0 || !row->HasRuns(row->Window())) continue;
    // A row read against the image runs from right to left; its span is a width all the same.
    sum += std::abs(row->m_vecRuns[row->m_nLastRun].endPoint.x - row->m_vecRuns[row->m_nFirstRun].startPoint.x);
    ++count;
  }
  return count > 0 ? std::optional(static_cast<int>(sum / count)) : std::nullopt;
}

// Where a row's guard on one side begins and ends, counted outwards from the middle of the symbol, in pixels of the
// zone image.
struct GuardReach {
  int outer = 0;
  int inner = 0;
};

GuardReach ReachOfGuard(const QCROnedRowDecoder& row, RowSide side) {
  const OnedUnit& guard = row.m_pDecoder->Unit(row.GuardUnit(side));
  const int sign = (side == kStartSide) != row.RunsRightToLeft() ? -1 : 1;
  const int start = sign * row.m_vecRuns[guard.m_nFirstRun].startPoint.x;
  const int end = sign * row.m_vecRuns[guard.m_nLastRun].endPoint.x;
  return {std::max(start, end), std::min(start, end)};
}

// True when the merged rows that found a guard on one side found it before lost bars: the symbol goes on beyond it.
// Merged rows whose guard lies beyond all of those, where they saw lost bars, do not speak against them unless they are
// as many: fewer of them are outvoted. Rows the merge never took in decide nothing, however many they are.
bool EndsBeforeLostBars(const RowList& rows) {
  for (const RowSide side : {kStartSide, kStopSide}) {
    std::vector<const QCROnedRowDecoder*> others;
    std::optional<int> outermost;
    int beforeLostBars = 0;
    for (const RowRef& row : rows) {
      if (row->GuardUnit(side) == -1) continue;
      if (!row->IsGuardBeforeLostBars(side)) {
        others.push_back(row.get());
        continue;
      }
      ++beforeLostBars;
      outermost = std::max(outermost.value_or(std::numeric_limits<int>::min()), ReachOfGuard(*row, side).outer);
    }
    if (!outermost) continue;
    const auto isBeyond = [&](const QCROnedRowDecoder* row) { return ReachOfGuard(*row, side).inner > *outermost; };
    if (std::ranges::all_of(others, isBeyond) && std::ssize(others) < beforeLostBars) return true;
  }
  return false;
}

}  // namespace

// Every caller reads a zone in the one mode of a whole pass, so the zone takes no mode of reading: its rows are
// prepared in full, each with its module estimates.
OnedResult QCROnedDecoder::DecodeArea(bool reversed) {
  m_stats.symbolWidth = RowImage().GetCols();
  PlanScanRows();
  PrepareRowDecoding(reversed);
  AlignRowGuards(reversed);
  MoveIncompleteRowsToEnd();
  for (const RowRef& row : m_rows.all)
    row->m_nEntrySearch[kStartEntry] = row->m_nEntrySearch[kStopEntry] = kNotSearched;
  if (m_rows.all.empty() || !DecodeRows(reversed)) return {};
  QVLog::WriteTextLog(9, "currentDecodeRows size : %d", static_cast<int>(m_rows.visited.size()));

  VoteRowResults();
  if (IsStopRequested()) return {};
  CheckFragmentLayout();
  if (!IsFragmentShapeValid()) return {};
  // Beyond the usual refusals: a part of an Industrial 2 of 5 symbol that blur cut off reads as a whole, shorter
  // one, and its text would be wrong.
  if (mBarcodeFormat == BF_INDUSTRIAL_25 && EndsBeforeLostBars(m_rows.visited)) return {};
  if (mBarcodeFormat == BF_CODE_128 && !HasEvenModuleWidths(*this)) return {};
  if (HasFormat(BF_GS1_DATABAR) && FragmentUnit(0).Best().m_nElementCount < kDataBarCharacterRuns) return {};
  const bool code39 = mBarcodeFormat == BF_CODE_39 || mBarcodeFormat == BF_CODE_39_EXTENDED;
  if (m_inputs.secondPass && !code39 && !AddImpliedGuards()) return {};
  return BuildZoneResult(reversed);
}

// The characters that stood in for the guards become data, between guards without elements. A guard is added only
// on a side that has none: a character read in place of a guard carries data, and a guard that the rows did show is
// the symbol's own; a second guard beside either, or the character left as a guard, would cost the text a character.
bool QCROnedDecoder::AddImpliedGuards() {
  OnedUnit guard;
  guard.Best().m_nScore = kFullScore;
  for (const int end : {m_zoneUnits.fragment.front(), m_zoneUnits.fragment.back()}) {
    if (Unit(end).m_bStandsInForGuard) Unit(end).m_nKind = UnitKind::Data;
  }
  if (!FragmentUnit(FragmentSize() - 1).IsEndGuard()) {
    guard.m_nKind = UnitKind::StopGuard;
    m_zoneUnits.fragment.push_back(AppendUnit(guard).m_nIndex);
  }
  if (FragmentUnit(0).IsEndGuard()) return true;
  // Code 128 asks its specification only after the stop guard is added; without one the result is empty either way.
  // The start guard's row holds the start character's value, as the Code 128 tables do throughout.
  if (mBarcodeFormat == BF_CODE_128) {
    const auto* specification = FindFormatSpecification();
    if (!specification) return false;
    guard.Best().m_nRow = Code128StartValue(specification->code128Subset);
  }
  guard.m_nKind = UnitKind::StartGuard;
  m_zoneUnits.fragment.insert(m_zoneUnits.fragment.begin(), AppendUnit(guard).m_nIndex);
  return true;
}

// When no row has both guards there is no span to measure, and the scale keeps the width of the zone image.
void QCROnedDecoder::MeasureDataBarRowSpan() {
  m_stats.symbolWidth = MeanWindowWidth(m_rows.all).value_or(m_stats.symbolWidth);
}

bool QCROnedDecoder::DecodeRows(bool reversed) {
  // Every check asks both the time and the stop flag: a raised flag stays raised, so asking it earlier than the loop
  // test only ends sooner what would give nothing anyway. One call stands for the time, flag, time of the last check.
  const auto mustStop = [this] { return IsOutOfTime() || IsStopRequested(); };
  m_rows.cursor = -1;
  const int firstRows = HasFormat(kEanUpcFormats) || MeanModuleWidth() < 2 ? 5 : 3;
  for (int i = 0; i < firstRows; ++i) NextRow();
  if (HasFormat(BF_GS1_DATABAR)) MeasureDataBarRowSpan();

  MergeGuardsOverRows(GuardSides::Both);
  if (mustStop()) return false;
  RowLoop loop{.firstStartEntry = m_search.entries[kStartEntry], .firstStopEntry = m_search.entries[kStopEntry]};
  if (!MergeFirstRows(loop, TimeCheck::AfterEachMerge)) return false;
  while (!mustStop() && !IsFragmentShapeValid()) {
    if (!NextRow()) {
      // At most ten passes settle what fewer rows agree on.
      constexpr int kMaxPasses = 10;
      FinishWithoutMoreRows(loop, kMaxPasses);
      break;
    }
    if (!MergeNewestRow(loop, TimeCheck::AfterEachMerge)) return false;
  }
  if (mustStop()) return false;
  CompleteFragmentEnds(loop.firstStartEntry, loop.firstStopEntry, reversed);
  return true;
}

bool QCROnedDecoder::AreEntriesAdjacent(int left, int right) const {
  if (m_search.entries[left].nUnit < 0 || m_search.entries[right].nUnit < 0) return false;
  const OnedUnit& a = Unit(m_search.entries[left].nUnit);
  const OnedUnit& b = Unit(m_search.entries[right].nUnit);
  return a.Span() >= 0 && b.Span() >= 0 && std::abs(b.m_nFirstRun - a.m_nLastRun) < ModulesOnRowScale(2);
}

void QCROnedDecoder::MergeEntries(int left, int right) {
  MergeFragments(m_search.entries[left], m_search.entries[right]);
}

bool QCROnedDecoder::MergeHalves(TimeCheck check, std::optional<HalvesDone> done) {
  const bool timed = check == TimeCheck::AfterEachMerge;
  if (!(done ? done->start : AreEntriesAdjacent(kStartEntry, kLeftOfMiddleEntry)))
    MergeEntries(kStartEntry, kLeftOfMiddleEntry);
  if (timed && IsOutOfTime()) return false;
  if (!(done ? done->stop : AreEntriesAdjacent(kRightOfMiddleEntry, kStopEntry)))
    MergeEntries(kRightOfMiddleEntry, kStopEntry);
  return !timed || !IsOutOfTime();
}

bool QCROnedDecoder::MergeFirstRows(RowLoop& loop, TimeCheck check) {
  MergeEntries(kStartEntry, kStopEntry);
  if (check == TimeCheck::AfterEachMerge && (IsOutOfTime() || IsStopRequested())) return false;
  loop.paired = !IsFragmentShapeValid() && PairMiddleEntries();
  return !loop.paired || MergeHalves(check);
}

bool QCROnedDecoder::MergeNewestRow(RowLoop& loop, TimeCheck check) {
  if (loop.paired) {
    // The halves are judged before the search: a side whose guard the search merges only now is not yet done.
    const HalvesDone done{AreEntriesAdjacent(kStartEntry, kLeftOfMiddleEntry),
                          AreEntriesAdjacent(kRightOfMiddleEntry, kStopEntry)};
    return !SearchOnNewestRow(done.start, done.stop) || MergeHalves(check, done);
  }
  if (SearchOnNewestRow()) {
    const auto keepFirst = [](SearchEntry& first, const SearchEntry& current) {
      if (first.nUnit < 0 && current.nUnit > 0) first = current;
    };
    if (loop.keepsFirstEntries) {
      keepFirst(loop.firstStartEntry, m_search.entries[kStartEntry]);
      keepFirst(loop.firstStopEntry, m_search.entries[kStopEntry]);
    }
    MergeEntries(kStartEntry, kStopEntry);
  }
  loop.paired = PairMiddleEntries();
  return true;
}

// Settles for units that fewer rows agree on, and at last for those of single rows.
void QCROnedDecoder::FinishWithoutMoreRows(RowLoop& loop, int maxPasses) {
  for (int pass = 0; pass < maxPasses && !IsFragmentShapeValid() && RecheckGuardUnits(); ++pass) {
    if (loop.paired) {
      MergeHalves(TimeCheck::None);
      continue;
    }
    if (!AreEntriesAdjacent(kStartEntry, kStopEntry)) MergeEntries(kStartEntry, kStopEntry);
    loop.paired = PairMiddleEntries();
  }
  RefineFragmentUnits();
}

}  // namespace quorvex::qcr
