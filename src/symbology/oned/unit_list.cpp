/*
 * Places matched units in a row's list by carving them out of the gaps that cover its runs. The
 * list holds indices into the decoder's units, so shortening a listed unit changes the decoder's
 * own object. A reset lays down one gap and then the known guards; later insertions look for the
 * first entry that contains the new unit and split it, join it or refuse.
 */
#include "symbology/oned/unit_list.h"

#include <algorithm>

namespace quorvex::qcr {

bool RefusesUnit(const QCROnedDecoderBase& decoder, const std::vector<int>& list, const OnedUnit& unit) {
  if (list.empty()) return true;
  // One end is enough to check, as inserting a guard cuts off all that lies beyond it.
  const int end = unit.m_nKind == UnitKind::StartGuard ? list.front() : list.back();
  return unit.IsEndGuard() && decoder.Unit(end).m_nKind == unit.m_nKind;
}

// Placing always succeeds, so nothing is returned.
void InsertUnitAt(QCROnedDecoderBase& decoder, std::vector<int>& list, int slot, const OnedUnit& unit) {
  OnedUnit& host = decoder.Unit(list[slot]);
  // Read before the host is shortened below, since the gap on the right still needs the old end.
  const int hostLast = host.m_nLastRun;
  auto place = list.begin() + slot;
  if (unit.m_nKind == UnitKind::StartGuard) {
    place = list.erase(list.begin(), place + 1);
  } else if (unit.m_nFirstRun > host.m_nFirstRun) {
    // A unit over runs 5 to 10 in a gap over 0 to 20 leaves the gap 0 to 4 here and adds a new one
    // for 11 to 20 below.
    host.m_nLastRun = unit.m_nFirstRun - 1;
    ++place;
  } else {
    place = list.erase(place);
  }

  place = list.insert(place, unit.m_nIndex) + 1;
  if (unit.m_nKind == UnitKind::StopGuard) {
    list.erase(place, list.end());
  } else if (unit.m_nLastRun < hostLast) {
    list.insert(place, decoder.AppendGapUnit(unit.m_nLastRun + 1, hostLast).m_nIndex);
  }
}

Coincidence JoinCoincidingUnit(QCROnedDecoderBase& decoder, std::vector<int>& list, int slot, const OnedUnit& unit) {
  OnedUnit& listed = decoder.Unit(list[slot]);
  if (listed.m_nKind == UnitKind::ItfBarDigit && unit.m_nKind == UnitKind::ItfSpaceDigit) {
    if (slot + 1 < std::ssize(list)) {
      const OnedUnit& next = decoder.Unit(list[slot + 1]);
      if (next.m_nKind == unit.m_nKind && next.Range() == unit.Range()) return Coincidence::Duplicate;
    }
    list.insert(list.begin() + slot + 1, unit.m_nIndex);
    return Coincidence::Joined;
  }
  // The bar digit is listed before its space digit and the search returns the first match, so
  // meeting the space digit here means that its partner is not listed yet.
  if (listed.m_nKind == UnitKind::ItfSpaceDigit && unit.m_nKind == UnitKind::ItfBarDigit) {
    list.insert(list.begin() + slot, unit.m_nIndex);
    return Coincidence::Joined;
  }
  if (listed.m_nKind != unit.m_nKind) return Coincidence::Conflict;
  // A listed score of 0 stays 0, whatever the repeated reading scored.
  if (listed.m_nScore != 0) listed.m_nScore = unit.m_nScore;
  return Coincidence::Duplicate;
}

void QCROnedRowDecoder::ResetUnitList() {
  m_vecUnitIndices.clear();
  // The list stays empty here, and an empty list refuses every later unit.
  if (Window().Count() < 2) return;
  m_vecUnitIndices.push_back(m_pDecoder->AppendGapUnit(m_nFirstRun, m_nLastRun).m_nIndex);
  if (m_nStartGuardUnit != -1) InsertUnit(m_nStartGuardUnit);
  if (m_nStopGuardUnit != -1) InsertUnit(m_nStopGuardUnit);
}

bool QCROnedRowDecoder::InsertUnit(int unitIndex) {
  QCROnedDecoderBase& decoder = *m_pDecoder;
  const OnedUnit& unit = decoder.Unit(unitIndex);
  if (RefusesUnit(decoder, m_vecUnitIndices, unit)) return false;
  // A unit that straddles two entries has no host and is refused.
  const auto host = std::ranges::find_if(m_vecUnitIndices, [&](int listed) {
    return decoder.Unit(listed).m_nFirstRun <= unit.m_nFirstRun && unit.m_nLastRun <= decoder.Unit(listed).m_nLastRun;
  });
  if (host == m_vecUnitIndices.end()) return false;
  const int slot = static_cast<int>(host - m_vecUnitIndices.begin());
  if (decoder.Unit(*host).IsMatched()) {
    if (decoder.Unit(*host).Range() != unit.Range()) return false;
    const Coincidence outcome = JoinCoincidingUnit(decoder, m_vecUnitIndices, slot, unit);
    // On a conflict the newcomer goes on to replace the listed unit; as their ranges are equal, no
    // gap is left over.
    if (outcome != Coincidence::Conflict) return outcome == Coincidence::Joined;
  }
  InsertUnitAt(decoder, m_vecUnitIndices, slot, unit);
  return true;
}

}  // namespace quorvex::qcr
