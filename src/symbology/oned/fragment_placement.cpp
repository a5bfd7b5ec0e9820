// Places merged units into the fragment. Positions are on the row scale and agree only within a tolerance.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/unit_list.h"

namespace quorvex::qcr {
namespace {

// How a new unit lies against one of the fragment.
struct Overlap {
  bool displaces = false;  // it can only take that unit's place, and its neighbours' where it reaches into them
  bool reachesBefore = false;
  bool reachesBehind = false;
};

// Nothing when the unit does not belong at the listed one. Ends that agree are made equal.
std::optional<Overlap> FitUnit(OnedUnit& unit, const OnedUnit& listed, int tolerance) {
  const int startInset = unit.m_nFirstRun - listed.m_nFirstRun;
  const int endInset = listed.m_nLastRun - unit.m_nLastRun;
  const bool startAgrees = std::abs(startInset) <= tolerance;
  const bool endAgrees = std::abs(endInset) <= tolerance;
  if (startInset >= -tolerance && endInset >= -tolerance) {
    if (startAgrees) unit.m_nFirstRun = listed.m_nFirstRun;
    if (endAgrees) unit.m_nLastRun = listed.m_nLastRun;
    // What would be left over is too short for anything else.
    const bool nearlyFills = std::max(startInset, endInset) < 2 * tolerance;
    return Overlap{.displaces = nearlyFills && !(startAgrees && endAgrees)};
  }
  if (endInset >= -tolerance && (endAgrees || unit.m_nLastRun > listed.m_nFirstRun + tolerance)) {
    return Overlap{.displaces = true, .reachesBefore = true};
  }
  if (startInset >= -tolerance && (startAgrees || unit.m_nFirstRun < listed.m_nLastRun - tolerance)) {
    return Overlap{.displaces = true, .reachesBehind = true};
  }
  return std::nullopt;
}

// The digits of an EAN/UPC symbol show by their number sets which half they belong to.
bool IsInWrongHalf(const QCROnedDecoderBase& decoder, const OnedUnit& unit, int slot) {
  for (int middle = 0; middle < decoder.FragmentSize(); ++middle) {
    if (decoder.FragmentUnit(middle).m_nKind != UnitKind::MiddleGuard) continue;
    return (unit.m_nKind == UnitKind::Data && slot < middle) ||
           (unit.m_nKind == UnitKind::ParityDigit && slot > middle);
  }
  return false;
}

// Clears the place of every unit that the new one overlaps, if it is the better one.
bool DisplaceUnits(QCROnedDecoderBase& decoder, OnedUnit& unit, int slot, const Overlap& overlap, int tolerance) {
  const OnedUnit& listed = decoder.FragmentUnit(slot);
  if ((!listed.IsMatched() && !decoder.HasFormat(BF_GS1_DATABAR)) || unit.m_nScore <= listed.m_nScore) return false;
  const int lastSlot = decoder.FragmentSize() - 1;
  int first = slot;
  int last = slot;
  // The walks outwards over the fragment (`FindUnitBeyond`) are done here, their one place of use. Kept: each walk
  // tests the overlapped unit itself before it steps on, so a unit that reaches past it by no more than the
  // tolerance stops there; the unit's end is then snapped onto that of the gap below, and the neighbour that it only
  // grazes keeps its place rather than being cleared with it.
  if (overlap.reachesBefore) {
    while (first > 0 && decoder.FragmentUnit(first).m_nFirstRun - tolerance > unit.m_nFirstRun) --first;
  }
  if (overlap.reachesBehind) {
    while (last < lastSlot && decoder.FragmentUnit(last).m_nLastRun + tolerance < unit.m_nLastRun) ++last;
  }
  if (first > 0 && decoder.FragmentUnit(first).m_nKind == UnitKind::ItfSpaceDigit) --first;
  if (last < lastSlot && decoder.FragmentUnit(last).m_nKind == UnitKind::ItfBarDigit) ++last;

  const OnedUnit& gap =
      decoder.AppendGapUnit(decoder.FragmentUnit(first).m_nFirstRun, decoder.FragmentUnit(last).m_nLastRun);
  std::vector<int>& fragment = decoder.m_zoneUnits.fragment;
  fragment.erase(fragment.begin() + first + 1, fragment.begin() + last + 1);
  fragment[first] = gap.m_nIndex;
  if (std::abs(unit.m_nFirstRun - gap.m_nFirstRun) <= tolerance) unit.m_nFirstRun = gap.m_nFirstRun;
  if (std::abs(unit.m_nLastRun - gap.m_nLastRun) <= tolerance) unit.m_nLastRun = gap.m_nLastRun;
  InsertUnitAt(decoder, fragment, first, unit);
  return true;
}

bool PlaceForGood(QCROnedDecoderBase& decoder, int unit) {
  decoder.Unit(unit).m_nScore = kAcceptedUnitScore;
  return decoder.ResearchGuardUnits({&unit, 1});
}

void MoveEntryOntoPendingUnit(QCROnedDecoderBase& decoder, int number) {
  SearchEntry& entry = decoder.m_search.entries[number];
  entry.nUnit = std::exchange(decoder.m_search.pendingUnit[number], -1);
  if (decoder.Unit(entry.nUnit).m_nKind == UnitKind::MiddleGuard) decoder.m_search.mergedMiddleGuard = entry.nUnit;
  if (entry.nEntry >= 0) {
    for (const RowRef& row : decoder.m_rows.visited) row->m_nEntryMatch[entry.nEntry] = -1;
  }
  for (const RowMatch match : std::exchange(decoder.m_search.pendingMatches[number], {})) {
    decoder.m_rows.visited[match.row]->LinkEntry(number, match.unit);
    decoder.MapUnitRunsToGuard(entry.nUnit, match, entry.nDirection);
  }
  entry.nDirection = EntryGrowsForward(number) ? RunDirection::Forward : RunDirection::Backward;
  decoder.ForgetEntrySearches(entry.nEntry);
}

}  // namespace

int QCROnedDecoderBase::PositionTolerance(int span, bool isEndGuard) const {
  constexpr int kMinTolerance = 20;
  const bool loose =
      HasFormat(kEanUpcFormats | kAddOnFormats) && (isEndGuard || MeanModuleWidth() <= kSmallModulePixels);
  return std::max({MathUtils::round((loose ? 0.2 : 0.1) * span), kMinTolerance, ModulesOnRowScale(1.2)});
}

bool QCROnedDecoderBase::ResearchGuardUnits(std::span<const int> unitIndices) {
  bool placed = false;
  for (const int index : unitIndices) {
    const OnedUnit& unit = Unit(index);
    if (unit.m_nScore < kMinPlacedUnitScore || !unit.IsMatched()) continue;
    placed = PlaceUnitInFragment(index, PositionTolerance(unit.Span(), unit.IsEndGuard())) || placed;
  }
  return placed;
}

bool QCROnedDecoderBase::PlaceUnitInFragment(int unitIndex, int tolerance) {
  OnedUnit& unit = Unit(unitIndex);
  if (RefusesUnit(*this, m_zoneUnits.fragment, unit)) return false;
  for (int slot = 0; slot < FragmentSize(); ++slot) {
    const OnedUnit& listed = FragmentUnit(slot);
    const std::optional<Overlap> overlap = FitUnit(unit, listed, tolerance);
    if (!overlap) continue;
    if (IsInWrongHalf(*this, unit, slot)) return false;
    if (overlap->displaces) return DisplaceUnits(*this, unit, slot, *overlap, tolerance);
    if (listed.IsMatched()) {
      return listed.Range() == unit.Range() &&
             JoinCoincidingUnit(*this, m_zoneUnits.fragment, slot, unit) == Coincidence::Joined;
    }
    InsertUnitAt(*this, m_zoneUnits.fragment, slot, unit);
    return true;
  }
  return false;
}

bool QCROnedDecoderBase::RecheckGuardUnits() {
  constexpr int kMinPendingScore = 80;
  if (HasFormat(BF_MATRIX_25)) return false;
  bool confirmed = false;
  for (int entry = 0; entry < kSearchEntryCount; ++entry) {
    const int pending = m_search.pendingUnit[entry];
    if (pending == -1 || Unit(pending).m_nScore < kMinPendingScore) continue;
    if (mBarcodeFormat == BF_ITF) {
      // The start side stands on the second digit of its pair, the other sides on the first. The pair goes in
      // digit by digit, its first digit first; a pair that is only half placed ends the re-check. A pair that would
      // reach outside the units is skipped like one whose first digit does not fit.
      const int first = entry == kStartEntry ? pending - 1 : pending;
      if (first < 0 || first + 1 >= std::ssize(m_zoneUnits.all) || !PlaceForGood(*this, first)) continue;
      if (!PlaceForGood(*this, first + 1)) return false;
    } else if (!PlaceForGood(*this, pending)) {
      m_search.pendingUnit[entry] = -1;
      continue;
    }
    MoveEntryOntoPendingUnit(*this, entry);
    confirmed = true;
  }
  return confirmed;
}

int QCROnedDecoderBase::FirstOfItfPair(int unit) const {
  const int first = Unit(unit).m_nKind == UnitKind::ItfSpaceDigit ? unit - 1 : unit;
  const bool paired = first >= 0 && first + 1 < std::ssize(m_zoneUnits.all) &&
                      Unit(first).m_nKind == UnitKind::ItfBarDigit &&
                      Unit(first + 1).m_nKind == UnitKind::ItfSpaceDigit;
  return paired ? first : -1;
}

void QCROnedDecoderBase::MapUnitRunsToGuard(int mergedUnit, RowMatch match, RunDirection direction) {
  if (HasFormat(kTelepenPair)) return;
  QCROnedRowDecoder& row = *m_rows.visited[match.row];
  const OnedUnit& merged = Unit(mergedUnit);
  OnedUnit& unit = Unit(match.unit);
  row.m_bStartConfirmed |= merged.m_nKind == UnitKind::StartGuard;
  row.m_bStopConfirmed |= merged.m_nKind == UnitKind::StopGuard;
  // The unit is marked too: the guard module width over the rows is measured on confirmed units only.
  row.m_bRowConfirmed = unit.m_bConfirmed = true;
  // A unit whose runs lie outside the row is left as it is rather than read past the runs; so is one that covers no
  // pixel, which would give no scale.
  if (!row.HasRunsOf(unit)) return;

  const int from = row.m_vecRuns[unit.m_nFirstRun].startOffset;
  const int to = row.m_vecRuns[unit.m_nLastRun].startOffset + row.m_vecRuns[unit.m_nLastRun].length;
  const int pixels = to - from - (direction == RunDirection::None ? 1 : 0);
  if (pixels <= 0) return;
  // The scale and its products are taken in single precision.
  const float scale = static_cast<float>(merged.Span()) / static_cast<float>(pixels);
  RunRange moved = unit.Range();
  if (direction == RunDirection::Forward) moved.first = moved.last;
  // Backwards only the first run moves; it lands at the merged unit's start, which is its end less the whole span.
  if (direction == RunDirection::Backward) moved.last = moved.first;
  row.PlaceRuns(moved, from, merged.m_nFirstRun, scale);
}

}  // namespace quorvex::qcr
