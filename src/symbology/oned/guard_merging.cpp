// Merges the units that several rows found at the same place into one unit of the fragment.
#include <algorithm>
#include <cstdlib>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

using MatchGroup = std::vector<RowMatch>;

struct Extent {
  int start;
  int end;

  int DistanceTo(const Extent& other) const {
    return std::max(std::abs(start - other.start), std::abs(end - other.end));
  }
};

Extent ExtentOf(const QCROnedDecoderBase& decoder, RowMatch match) {
  const QCROnedRowDecoder& row = *decoder.m_rows.visited[match.row];
  return {row.StartOf(decoder.Unit(match.unit)), row.EndOf(decoder.Unit(match.unit))};
}

// The guard was matched before the row was cut to its guards, and so on another scale. The width is that of the runs
// its pattern matched.
void MeasureCode128Guard(const QCROnedRowDecoder& row, OnedUnit& guard, int modules) {
  OnedPattern& pattern = guard.Best();
  const int start = row.m_vecRuns.at(pattern.m_nFirstElement).normalizedStart;
  pattern.m_nModuleWidth = (NormalizedEnd(row.m_vecRuns.at(pattern.m_nLastElement)) - start) / modules;
}

void MoveStartGuardToOrigin(QCROnedRowDecoder& row, const OnedUnit& guard) {
  if (row.m_nFirstRun == guard.m_nFirstRun) return;
  row.m_nFirstRun = guard.m_nFirstRun;
  const int origin = row.m_vecRuns.at(guard.m_nFirstRun).startOffset;
  const OnedRun& last = row.m_vecRuns.at(guard.m_nLastRun);
  const int pixels = last.startOffset + last.length - origin - 1;
  // A guard of a single pixel has no length to scale by, and its run stays where it was.
  if (pixels > 0) row.PlaceRuns(guard.Range(), origin, 0, static_cast<double>(NormalizedEnd(last) - 1) / pixels);
}

void MoveStopGuardToEnd(QCROnedRowDecoder& row, const OnedUnit& guard) {
  row.m_nLastRun = guard.m_nLastRun;
  const OnedRun& first = row.m_vecRuns.at(guard.m_nFirstRun);
  const OnedRun& last = row.m_vecRuns.at(guard.m_nLastRun);
  const int end = last.startOffset + last.length;
  if (end <= first.startOffset) return;  // nothing to scale by
  const double scale = static_cast<double>(kRowScale - first.normalizedStart) / (end - first.startOffset);
  row.PlaceRuns(guard.Range(), end, kRowScale, scale);
}

class MatchMerger {
 public:
  MatchMerger(QCROnedDecoderBase& decoder, const SearchEntry& entry, std::span<const RowMatch> matches)
      : m_decoder(decoder),
        m_entry(entry),
        m_matches(matches),
        m_used(matches.size()),
        m_inPairs(decoder.mBarcodeFormat == BF_ITF && entry.nDirection != RunDirection::None &&
                  (entry.nEntry == kStartEntry || entry.nEntry == kStopEntry)) {}

  int Merge() {
    // Formats with many similar characters need a third row, except on rows built from measured widths, which take
    // the place of the other image: there two rows suffice.
    const bool wary = m_decoder.HasFormat(BF_CODE_128 | kEanUpcFormats | BF_MATRIX_25) && !m_decoder.m_rows.fromWidths;
    const size_t minRows = wary ? 3 : 2;
    for (size_t first = 0; first + 1 < m_matches.size(); first += Step()) {
      if (m_used[first]) continue;
      const std::vector<MatchGroup> groups = CollectGroups(first);
      if (groups[0].size() < 2) continue;
      std::vector<int> merged;
      for (const MatchGroup& group : groups) merged.push_back(AppendMergedUnit(group, group.size() >= minRows));
      // The entry moves on from the later digit of an ITF pair when it grows forwards, else from the earlier. The pair
      // stands or falls by its first digit's score and is placed whole: judged digit by digit, placing the first when
      // only the second waits and the second alone when the first is weak, ITF symbols drawn at three pixels a module
      // lose two points of confidence.
      // A guard forms a single group, and that group is the entry's whichever way the entry grows: kept for backward
      // entries only, a guard merged for an ITF entry that grows forwards would neither wait on its entry nor leave a
      // row linked to it. An ITF entry that grows neither way takes the first group, pending or placed alike.
      const size_t leading = m_entry.GrowsForward() ? groups.size() - 1 : 0;
      if (groups[0].size() < minRows || m_decoder.Unit(merged[0]).m_nScore < kMinPlacedUnitScore) {
        SetPending(merged[leading], groups[leading]);
        continue;
      }
      for (size_t i = 0; i < groups.size(); ++i) {
        if (!m_decoder.ResearchGuardUnits({&merged[i], 1})) return -1;
        for (const RowMatch match : groups[i]) m_decoder.MapUnitRunsToGuard(merged[i], match, MappedSide());
      }
      // The rows are linked once, when the whole pair is placed, to the digit the entry moves on from. Linked digit by
      // digit, with every row's link cleared again when the second digit is placed, a backward ITF entry would end
      // linked to no row, and the rows that agreed would drop out of the merging that follows.
      LinkRows(groups[leading]);
      return merged.back();
    }
    return -1;
  }

 private:
  size_t Step() const { return m_inPairs ? 2 : 1; }
  // An entry without a number stands for both sides of the middle guard.
  std::vector<int> EntryNumbers() const {
    return m_entry.nEntry < 0 ? std::vector{kLeftOfMiddleEntry, kRightOfMiddleEntry} : std::vector{m_entry.nEntry};
  }
  RunDirection MappedSide() const { return m_entry.nEntry < 0 ? RunDirection::None : m_entry.nDirection; }

  // The matches that agree with the first; for ITF pairs a second group with their other digits.
  std::vector<MatchGroup> CollectGroups(size_t first) {
    constexpr int kAddOnTolerance = 50;
    const OnedUnit& reference = m_decoder.Unit(m_matches[first].unit);
    const Extent extent = ExtentOf(m_decoder, m_matches[first]);
    const int tolerance = m_decoder.mBarcodeFormat == kAddOnFormats
                              ? std::max(kAddOnTolerance, m_decoder.ModulesOnRowScale(1.2))
                              : m_decoder.PositionTolerance(reference.Span(), false);
    // Matches that come singly give one group: a second group over the same matches would only append a copy of the
    // first merged unit.
    std::vector<MatchGroup> groups(reference.IsGuard() ? 1 : Step());
    // The walk begins at the first match itself, which so joins its group first. It stops where a pair would reach
    // past the last match: the matches of pairs come whole, and a lone match at the end has no second digit to read.
    for (size_t i = first; i + groups.size() <= m_matches.size(); i += Step()) {
      const OnedUnit& unit = m_decoder.Unit(m_matches[i].unit);
      if (m_used[i] || unit.m_nKind != reference.m_nKind) continue;
      if (extent.DistanceTo(ExtentOf(m_decoder, m_matches[i])) > 2 * tolerance) continue;
      if (!reference.IsGuard() && unit.Best().m_nRow != reference.Best().m_nRow) continue;
      m_used[i] = true;
      for (size_t digit = 0; digit < groups.size(); ++digit) groups[digit].push_back(m_matches[i + digit]);
    }
    return groups;
  }

  int AppendMergedUnit(const MatchGroup& group, bool enoughRows) const {
    constexpr int kScorePerRow = 28;
    // These rows, or these characters, are checked in other ways. Rows built from measured widths stand for rows read
    // in the other image here too, as they do for the number of rows wanted.
    constexpr int kTrustBonus = 30;
    const int count = static_cast<int>(group.size());
    const auto mean = [&](auto valueOf) {
      int64_t sum = 0;
      for (const RowMatch match : group) sum += valueOf(match);
      return static_cast<int>(sum / count);
    };
    OnedUnit& merged = m_decoder.AppendUnit(m_decoder.Unit(group[0].unit));
    merged.m_nFirstRun = mean([this](RowMatch match) { return ExtentOf(m_decoder, match).start; });
    merged.m_nLastRun = mean([this](RowMatch match) { return ExtentOf(m_decoder, match).end; }) - 1;
    merged.m_nScore =
        mean([this](RowMatch match) { return m_decoder.Unit(match.unit).m_nScore; }) + kScorePerRow * count;
    if (enoughRows) {
      merged.Best().m_nModuleWidth =
          mean([this](RowMatch match) { return m_decoder.Unit(match.unit).Best().m_nModuleWidth; });
      if (m_decoder.m_rows.fromWidths || m_decoder.HasFormat(BF_GS1_DATABAR)) merged.m_nScore += kTrustBonus;
    }
    return merged.m_nIndex;
  }

  void SetPending(int unit, const MatchGroup& group) const {
    for (const int entry : EntryNumbers()) {
      m_decoder.m_search.pendingUnit[entry] = unit;
      m_decoder.m_search.pendingMatches[entry] = group;
    }
  }

  // Only the rows that agreed stay linked to the entry.
  void LinkRows(const MatchGroup& group) const {
    SetPending(-1, {});
    if (m_entry.nEntry >= 0) {
      for (const RowRef& row : m_decoder.m_rows.visited) row->m_nEntryMatch[m_entry.nEntry] = -1;
    }
    for (const int entry : EntryNumbers()) {
      for (const RowMatch match : group) m_decoder.m_rows.visited[match.row]->LinkEntry(entry, match.unit);
    }
  }

  QCROnedDecoderBase& m_decoder;
  const SearchEntry& m_entry;
  std::span<const RowMatch> m_matches;
  std::vector<bool> m_used;
  const bool m_inPairs;  // each match is followed by that of the other ITF digit
};

// Puts an outer entry onto the merged guard of its side.
int SeedEntry(QCROnedDecoderBase& decoder, int number, std::span<const RowMatch> matches) {
  if (matches.size() < 2) return -1;
  const int guard = decoder.MergeGuardAcrossRows(decoder.m_search.entries[number], matches);
  if (guard == -1) return -1;
  const RunDirection inward = EntryGrowsForward(number) ? RunDirection::Forward : RunDirection::Backward;
  decoder.m_search.entries[number] = {.nUnit = guard, .nDirection = inward, .nEntry = number, .nPhase = 0};
  decoder.ForgetEntrySearches(number);
  return guard;
}

}  // namespace

GuardPair QCROnedDecoderBase::MergeGuardsOverRows(GuardSides sides) {
  std::vector<int> startRows;
  std::vector<int> stopRows;
  CompleteRowGuards(startRows, stopRows, sides);
  const std::vector<RowMatch> startMatches = CollectGuardMatches(startRows, UnitKind::StartGuard);
  const std::vector<RowMatch> stopMatches = CollectGuardMatches(stopRows, UnitKind::StopGuard);
  return {SeedEntry(*this, kStartEntry, startMatches), SeedEntry(*this, kStopEntry, stopMatches)};
}

void QCROnedDecoderBase::CompleteRowGuards(std::vector<int>& startRows, std::vector<int>& stopRows, GuardSides sides) {
  for (int i = 0; i < std::ssize(m_rows.visited); ++i) {
    QCROnedRowDecoder& row = *m_rows.visited[i];
    if (sides != GuardSides::Stop) row.CompleteGuards(kStartSide);
    if (sides != GuardSides::Start) row.CompleteGuards(kStopSide);
    if (row.m_vecUnitIndices.empty()) continue;
    if (OnedUnit& first = Unit(row.m_vecUnitIndices.front()); first.m_nKind == UnitKind::StartGuard) {
      if (mBarcodeFormat == BF_CODE_128) MeasureCode128Guard(row, first, kCode128CharacterModules);
      if (sides != GuardSides::Stop) {
        MoveStartGuardToOrigin(row, first);
        startRows.push_back(i);
      }
    }
    if (OnedUnit& last = Unit(row.m_vecUnitIndices.back()); last.m_nKind == UnitKind::StopGuard) {
      if (mBarcodeFormat == BF_CODE_128) MeasureCode128Guard(row, last, kCode128StopModules);
      if (sides != GuardSides::Start) {
        MoveStopGuardToEnd(row, last);
        stopRows.push_back(i);
      }
    }
  }
}

std::vector<RowMatch> QCROnedDecoderBase::CollectGuardMatches(std::span<const int> rows, UnitKind kind) const {
  std::vector<RowMatch> guards;
  for (const int index : rows) {
    const QCROnedRowDecoder& row = *m_rows.visited[index];
    const int unit = kind == UnitKind::MiddleGuard
                         ? row.m_nMiddleGuardUnit
                         : row.GuardUnit(kind == UnitKind::StartGuard ? kStartSide : kStopSide);
    if (unit != -1) guards.push_back({index, unit});  // a listed row without the guard has no place to compare
  }
  for (auto first = guards.begin(); first != guards.end(); ++first) {
    const Extent extent = ExtentOf(*this, *first);
    const int tolerance = MathUtils::round(0.2 * (extent.end - extent.start));
    std::vector<RowMatch> matches = {*first};
    std::copy_if(first + 1, guards.end(), std::back_inserter(matches),
                 [&](RowMatch other) { return extent.DistanceTo(ExtentOf(*this, other)) < tolerance; });
    if (matches.size() >= 2) return matches;
  }
  return {};
}

int QCROnedDecoderBase::MergeGuardAcrossRows(SearchEntry entry, std::span<const RowMatch> matches) {
  return MatchMerger(*this, entry, matches).Merge();
}

bool QCROnedDecoderBase::MergeEndPatternsOverRows(SearchEntry startEntry, SearchEntry stopEntry) {
  if (startEntry.nUnit == -1 && stopEntry.nUnit == -1) return false;
  std::vector<RowMatch> startMatches;
  std::vector<RowMatch> stopMatches;
  for (int i = 0; i < std::ssize(m_rows.visited); ++i) {
    GuardPair found;
    if (!SearchMissingEndPatterns(*m_rows.visited[i], startEntry, stopEntry, found)) continue;
    if (found.start != -1) startMatches.push_back({i, found.start});
    if (found.stop != -1 && found.stop != found.start) stopMatches.push_back({i, found.stop});
  }
  if (startMatches.empty() && stopMatches.empty()) return false;
  const int start = MergeGuardAcrossRows(startEntry, startMatches);
  const int stop = MergeGuardAcrossRows(stopEntry, stopMatches);
  // A character beyond the outer finder ends the symbol on its side.
  if (start > 0) {
    m_search.mergedGuard[startEntry.GrowsForward() ? kLeftOfMiddleEntry : kStartEntry] = start;
    if (!startEntry.GrowsForward() && !FragmentUnit(0).IsMatched())
      m_zoneUnits.fragment.erase(m_zoneUnits.fragment.begin());
  }
  if (stop > 0) {
    m_search.mergedGuard[stopEntry.GrowsForward() ? kStopEntry : kRightOfMiddleEntry] = stop;
    if (stopEntry.GrowsForward() && !FragmentUnit(FragmentSize() - 1).IsMatched()) m_zoneUnits.fragment.pop_back();
  }
  return start > 0 || stop > 0;
}

void QCROnedDecoderBase::ForgetEntrySearches(int entry) {
  if (entry < 0) return;
  for (const RowRef& row : m_rows.visited) row->m_nEntrySearch[entry] = kNotSearched;
}

}  // namespace quorvex::qcr
