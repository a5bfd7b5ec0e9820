#include "symbology/databar/omni_stacked_decoder.h"

#include <algorithm>
#include <cmath>

#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

// The rows on which a character was read beside the finder.
RowList RowsWithCharacters(RowList rows) {
  std::erase_if(rows, [](const RowRef& row) {
    const auto isMatched = [&row](int unit) { return row->m_pDecoder->Unit(unit).IsMatched(); };
    return std::ranges::count_if(row->m_vecUnitIndices, isMatched) < 2;
  });
  return rows;
}

bool LieAbove(const RowList& rows, const RowList& others) {
  return std::ranges::all_of(rows, [&others](const RowRef& row) {
    return std::ranges::all_of(others, [&row](const RowRef& other) { return row->m_nRowPos < other->m_nRowPos; });
  });
}

// A row of DataBar Expanded Stacked can have the same elements as a half, and then only the checksum would tell them
// apart. But measured by the finder, its two characters take 34 modules and not 31.
bool HasExpandedCharacters(const RowList& rows) {
  constexpr double kExpandedModules = 34, kTolerance = 1;
  std::vector<double> measures;
  for (const RowRef& row : rows) {
    if (row->m_nStopGuardUnit == -1) continue;
    const RunRange finder = row->m_pDecoder->Unit(row->m_nStopGuardUnit).Range();
    const RunRange half{finder.first - kDataBarCharacterElements, finder.last + kDataBarCharacterElements};
    if (!row->HasRuns(half)) continue;
    const auto pixels = [&runs = row->m_vecRuns](RunRange range) {
      return std::abs(runs[range.last].endPoint.x - runs[range.first].startPoint.x) + 1.0;
    };
    measures.push_back(kDataBarFinderModules * (pixels(half) / pixels(finder) - 1));
  }
  return std::abs(UpperMedian(std::move(measures)) - kExpandedModules) < kTolerance;
}

}  // namespace

OnedResult QCRDataBarStackedDecoder::DecodeArea(bool reversed) {
  constexpr ModuleHeights kHeights{.shortForm = 13, .tallForm = 69};
  constexpr int kGuardedRowModules = 50;
  LayRows(reversed);
  SplitRowsByFinderColour();
  if (!DecodeHalf(kStartSide, reversed) || !DecodeHalf(kStopSide, reversed)) return nullptr;
  // The halves lie one above the other. Rows through the same bars can show two finders that overlap.
  const RowList upper = RowsWithCharacters(m_rowGroups[kStartSide]);
  const RowList lower = RowsWithCharacters(m_rowGroups[kStopSide]);
  if (!LieAbove(upper, lower) && !LieAbove(lower, upper)) return nullptr;
  if (std::ranges::all_of(m_rowGroups, HasExpandedCharacters)) return nullptr;
  JoinSymbolRows();

  MeasureSymbolWidth();
  auto text = DecodeFragmentText();
  if (!text) return nullptr;
  const ZoneCorners corners = FitZoneToBars(reversed, text->textFlag);
  if (IsShortForm(kHeights, kGuardedRowModules, corners, BarForeshortening(corners)))
    mBarcodeFormat = BF_GS1_DATABAR_STACKED;
  return BuildAreaResult(std::move(*text), corners, reversed);
}

void QCRDataBarStackedDecoder::BeginMeasuredHalves() {
  ResetDecodeState(false);
  SetFormat(BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL);
}

std::vector<int> QCRDataBarStackedDecoder::ReadMeasuredHalf(std::span<const OnedRun> runs, int lineWidth) {
  m_zoneUnits.fragment.clear();
  GuardLayout layout;
  QCRDatabarDecoder::DecodeZone({.runs = runs, .lineWidth = lineWidth, .format = mBarcodeFormat}, layout);
  return m_zoneUnits.fragment;
}

OnedResult QCRDataBarStackedDecoder::ResolveMeasuredHalves(std::vector<int> units) {
  m_zoneUnits.fragment = std::move(units);
  return ResolveMeasuredFragment();
}

// The finder of the upper half begins with a space, that of the lower half with a bar.
void QCRDataBarStackedDecoder::SplitRowsByFinderColour() {
  constexpr int kMaxRunsOfHalf = 35;
  m_rowGroups.assign(2, {});
  for (const RowRef& row : m_rows.all) {
    if (row->RunCount() > kMaxRunsOfHalf || row->m_nStopGuardUnit == -1) continue;
    const OnedUnit& finder = Unit(row->m_nStopGuardUnit);
    if (!row->HasRunsOf(finder)) continue;
    m_rowGroups[IsBarRun(row->m_vecRuns[finder.m_nFirstRun]) ? kStopSide : kStartSide].push_back(row);
  }
}

bool QCRDataBarStackedDecoder::DecodeHalf(RowSide half, bool reversed) {
  const bool upper = half == kStartSide;
  m_search.mergedGuard.fill(-1);
  m_search.pendingUnit.fill(-1);
  m_search.pendingMatches.fill({});
  m_rows.all = m_rowGroups[half];

  const auto merge = [&] {
    SearchEntry none;
    MergeFragments(upper ? m_search.entries[kStartEntry] : none, upper ? none : m_search.entries[kStopEntry]);
  };
  const auto mergeMissingCharacters = [&] {
    const int first = upper ? kStartEntry : kRightOfMiddleEntry;
    for (const int entry : {first, first + 1}) {
      if (m_search.mergedGuard[entry] == -1) merge();
    }
  };
  StartRowLoop(reversed, upper ? GuardSides::Start : GuardSides::Stop);
  merge();
  if (IsStopRequested()) return false;
  if (!MergeFurtherRows(mergeMissingCharacters)) {
    RecheckGuardUnits();
    RefineFragmentUnits();
  }
  if (IsStopRequested()) return false;

  const bool whole = IsFragmentShapeValid();
  FinishSymbolRow();
  return whole;
}

codec::BitMatrix QCRDataBarStackedDecoder::BuildRowBitMatrix(std::span<const int> widths) {
  constexpr int kRows = 2, kRowElements = 21, kRowModules = 46;
  if (widths.size() != kRows * kRowElements) return {};
  codec::BitMatrix matrix(kRowModules, kRows);
  for (int y = 0; y < kRows; ++y) DrawModuleRow(matrix, y, widths, y * kRowElements, (y + 1) * kRowElements, false);
  return matrix;
}

}  // namespace quorvex::qcr
