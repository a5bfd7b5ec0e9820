// Records where the rows and finders of a stacked DataBar symbol lie, for the attempts that follow a failed one.
#include <algorithm>
#include <cstdlib>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

bool IsFinder(const OnedUnit& unit) { return unit.Best().m_nElementCount == kDataBarFinderRuns; }

int Percent(int part, int whole) { return whole > 0 ? MathUtils::round(100.0 * part / whole) : 0; }

struct FinderTally {
  int count = 0;
  int meanScore = 0;
};

// Of the row that has the most.
FinderTally TallyFinders(const QCROnedDecoderBase& decoder, const RowList& rows) {
  FinderTally best;
  for (const RowRef& row : rows) {
    int count = 0;
    int sum = 0;
    for (const int index : row->m_vecUnitIndices) {
      if (!IsFinder(decoder.Unit(index))) continue;
      ++count;
      sum += decoder.Unit(index).m_nScore;
    }
    if (count > best.count) best = {count, sum / count};
  }
  return best;
}

int RowCount(std::span<const RowList> groups) {
  size_t count = 0;
  for (const RowList& group : groups) count += group.size();
  return static_cast<int>(count);
}

int ScoreRowGroups(const QCROnedDecoderBase& decoder, std::span<const RowList> groups) {
  // `FinderCountScore`, by the number of finders; more than it lists score as its last.
  constexpr std::array kFinderCountScore = {0, 5, 10, 15, 50, 55, 60, 65, 80, 90, 95, 100};
  const bool expandedStacked = decoder.mBarcodeFormat == BF_GS1_DATABAR_EXPANDED_STACKED;
  if (groups.empty() || (expandedStacked && groups.size() == 1)) return 0;
  size_t finders = 0;
  int scoreSum = 0;
  for (const RowList& group : groups) {
    const FinderTally tally = TallyFinders(decoder, group);
    finders += tally.count;
    scoreSum += tally.meanScore;
  }
  const int countScore = kFinderCountScore[std::min(finders, kFinderCountScore.size() - 1)];
  const int score = MathUtils::trunc(0.2 * countScore + 0.8 * (scoreSum / static_cast<int>(groups.size())));
  return expandedStacked && RowCount(groups) > 10 ? score + 10 : score;
}

ScanRowSegment LocateFinder(const QCROnedDecoderBase& decoder, const RowList& rows, int value, int left, int width) {
  ScanRowSegment segment;
  for (const RowRef& row : rows) {
    // Only finder candidates carry a finder value, so asking for a finder as well leaves the same unit found; it keeps
    // the five places of the segment for a unit whose runs are a finder's.
    const auto found = std::ranges::find_if(row->m_vecUnitIndices, [&](int index) {
      return IsFinder(decoder.Unit(index)) && decoder.Unit(index).Best().m_nFinderValue == value;
    });
    if (found == row->m_vecUnitIndices.end()) continue;
    const RunRange range = decoder.Unit(*found).Range();
    // A finder unit spans five runs, one for each place of the segment; no longer range is read past them.
    const auto runs = std::span(row->m_vecRuns).subspan(range.first, std::min(range.Count(), kDataBarFinderRuns));
    for (size_t i = 0; i < runs.size(); ++i) {
      const int centre = (runs[i].startPoint.x + runs[i].endPoint.x) / 2 - left;
      // A centre outside the area would wrap round in a byte, so it is held at the nearest end.
      segment.runCentres[i] = static_cast<uint8_t>(std::clamp(Percent(centre, width), 0, UINT8_MAX));
    }
    segment.longestRun = static_cast<int>(std::ranges::max_element(runs, {}, &OnedRun::length) - runs.begin());
    break;
  }
  return segment;
}

}  // namespace

bool QCROnedDecoderBase::DecodeStackedRows(bool reversed) {
  // The last three are tested as any bit rather than as the whole mask: a mask that holds one of them beside a stacked
  // DataBar format has no fragment decoder and is never read, so the two tests agree on every decoder that gets here.
  if (HasFormat(BF_ONED | BF_MATRIX_25 | BF_GS1_DATABAR_LIMITED | BF_PHARMACODE_ONE_TRACK)) return false;
  if (!RecordStackedRows({&m_rows.visited, 1})) return false;
  // Row 0 is given no extent either (it would span the whole area): see RecordStackedRows.
  // The whole mask is kept: every DataBar format lies in the low word, and masks with a bit of the high word stop
  // above.
  m_inputs.scanRowsInfo.stackedFormat = mBarcodeFormat;
  ScanRowInfo& rowInfo = m_inputs.scanRowsInfo.rows[0];
  LocateRowsZone(m_zoneUnits.fragment, m_rows.visited, rowInfo);
  if (reversed) rowInfo.MirrorSegments();
  return true;
}

bool QCROnedDecoderBase::RecordStackedRows(std::span<const RowList> groups) {
  // Without an area there is no record of rows to weigh against, and no group is no row.
  if (!m_inputs.area || groups.empty() || groups.size() > ScanRowsInfo::kMaxRows) return false;
  int score = ScoreRowGroups(*this, groups);
  // The classifier, or an earlier attempt, has seen as many rows.
  if (groups.size() >= 2 && groups.size() <= m_inputs.area->scanRows.rows.size()) score += RowCount(groups);
  score = std::min(score, kFullScore);
  if (score <= m_inputs.scanRowsInfo.score) return false;
  if (std::ranges::any_of(groups, [](const RowList& group) { return group.size() < 2; })) return false;

  m_inputs.scanRowsInfo.score = score;
  // A row keeps no extent across the area: no reader asks where a recorded row begins or ends, and the stacked
  // decoders lay their own rows.
  m_inputs.scanRowsInfo.rows.assign(groups.size(), {});
  return true;
}

void QCROnedDecoderBase::LocateRowsZone(std::span<const int> fragmentUnits, const RowList& rows, ScanRowInfo& rowInfo) {
  // Places are measured between the area's side edges; without an area there are none.
  if (!m_inputs.area) return;
  const QVPoint a = m_inputs.area->GetEdge(1).GetMidPoint();
  const QVPoint b = m_inputs.area->GetEdge(3).GetMidPoint();
  for (const int index : fragmentUnits) {
    const int value = Unit(index).Best().m_nFinderValue;
    // A row record has room for eleven finders; a fragment with more has the rest dropped.
    if (!IsFinder(Unit(index)) || value < 0 || rowInfo.segments.size() >= ScanRowInfo::kMaxSegments) continue;
    rowInfo.segments.push_back(LocateFinder(*this, rows, value, std::min(a.x, b.x), MathUtils::round(a.DistanceTo(b))));
  }
}

}  // namespace quorvex::qcr
