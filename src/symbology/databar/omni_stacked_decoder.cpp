#include "symbology/databar/omni_stacked_decoder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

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
  // Upper half, the gap unit, lower half: whole only where the halves together make the symbol's six characters.
  if (!IsFragmentShapeValid()) return nullptr;

  MeasureSymbolWidth();
  auto text = DecodeFragmentText();
  if (!text || StraysFromHalfRowCentres(text->moduleCounts)) return nullptr;
  const ZoneCorners corners = FitZoneToBars(reversed, text->textFlag);
  // Stacked rows are 13 modules high with the separator, Stacked Omnidirectional ones 69. Not the fitted corners'
  // height against 40 of the area's modules: a slant shears the sides, blur inflates the area's module, and each takes
  // one form for the other. The bars' own length against the module of the rows picks the nearer of the two heights,
  // as the Omnidirectional decoder tells the Truncated form apart.
  if (IsShortForm(kHeights, kGuardedRowModules, corners, BarForeshortening(corners)))
    mBarcodeFormat = BF_GS1_DATABAR_STACKED;
  return BuildAreaResult(std::move(*text), corners, reversed);
}

// As for a whole symbol, the element centres that bent counts place lie off those of the runs; here each half's rows
// show its finder and the characters on either side. A half is often seen on two or three rows only, where the area
// cuts it, and a row through the blurred cut shows other runs and lies far off a right reading too. The rows that read
// a right half fit it, so a half is only taken to stray where none of its rows fits.
bool QCRDataBarStackedDecoder::StraysFromHalfRowCentres(std::span<const int> widths) const {
  constexpr int kHalfElements = 2 * kDataBarCharacterElements + kDataBarFinderElements;
  if (std::ssize(widths) != 2 * kHalfElements) return false;
  for (int half = 0; half < 2; ++half) {
    std::optional<double> leastOff;
    for (const RowRef& row : m_rowGroups[half]) {
      if (row->m_nStopGuardUnit == -1) continue;
      const OnedUnit& finder = Unit(row->m_nStopGuardUnit);
      const RunRange elements{finder.m_nFirstRun - kDataBarCharacterElements,
                              finder.m_nLastRun + kDataBarCharacterElements};
      const std::optional<double> offset =
          CentresOffModules(*row, elements, widths.subspan(half * kHalfElements, kHalfElements));
      if (offset) leastOff = std::min(leastOff.value_or(*offset), *offset);
    }
    if (leastOff && *leastOff > kMostCentreOffModules) return true;
  }
  return false;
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
