/*
 * Carries the steps that the DataBar decoders share, from choosing a decoder for a format to
 * filling in the result. The units read so far gather in m_zoneUnits.fragment. For a stacked
 * symbol, FinishSymbolRow moves the fragment of each row into m_rowChains, and JoinSymbolRows
 * later strings the chains together into one fragment for the text. LayRows empties the chains and
 * row groups, so it has to run before the rows of a new pass are read. A single line goes from
 * BeginSingleLine through AddLineUnit to BuildSingleLineResult.
 */
#include "symbology/databar/databar_decoder_base.h"

#include <algorithm>

#include "codec/symbol_constants.h"
#include "symbology/databar/expanded_stacked_decoder.h"
#include "symbology/databar/omni_stacked_decoder.h"

namespace quorvex::qcr {

// The first test looks for one bit, so a mask that holds other formats as well still gets the
// stacked decoder. The two expanded tests need that format alone, and every other value falls
// through to the last line.
std::unique_ptr<QCROnedDecoder> CreateDataBarDecoder(uint64_t format, const QCR_CodeArea* codeArea) {
  if (format & BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL) return std::make_unique<QCRDataBarStackedDecoder>(codeArea);
  if (format == BF_GS1_DATABAR_EXPANDED) return std::make_unique<QCRDatabarExpandedDecoder>(codeArea);
  if (format == BF_GS1_DATABAR_EXPANDED_STACKED) return std::make_unique<QCRDataBarExpandedStackedDecoder>(codeArea);
  return std::make_unique<QCRDatabarDecoder>(codeArea);
}

QCRDataBarDecoderBase::QCRDataBarDecoderBase(const QCR_CodeArea* codeArea, uint64_t format, int bandStart, int bandEnd)
    : QCROnedDecoder(codeArea) {
  m_inputs.fragmentDecoder = GetDataBarFragmentDecoder(format);
  m_nRowBandStart = bandStart;
  m_nRowBandEnd = bandEnd;
}

void QCRDataBarDecoderBase::CompleteRowGuards(std::vector<int>& startRows, std::vector<int>& stopRows,
                                              GuardSides sides) {
  const bool start = sides != GuardSides::Stop, stop = sides != GuardSides::Start;
  // The numbers recorded are indices into m_rows.visited, so they lose their meaning once
  // FinishSymbolRow clears that list. A row without units is in neither list, and -1 marks a guard
  // that was not found.
  for (int i = 0; i < std::ssize(m_rows.visited); ++i) {
    QCROnedRowDecoder& row = *m_rows.visited[i];
    if (start) row.CompleteGuards(kStartSide);
    if (stop) row.CompleteGuards(kStopSide);
    if (row.m_vecUnitIndices.empty()) continue;
    if (start && row.m_nStartGuardUnit != -1) startRows.push_back(i);
    if (stop && row.m_nStopGuardUnit != -1) stopRows.push_back(i);
  }
}

ZoneCorners QCRDataBarDecoderBase::ProbeRowsBetweenEdges(int, bool reversed, bool refine) {
  return FitZoneToBars(reversed, refine);
}

bool QCRDataBarDecoderBase::DecodeStackedRows(bool reversed) {
  if (!HasFormat(BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL | BF_GS1_DATABAR_EXPANDED_STACKED)) {
    return QCROnedDecoder::DecodeStackedRows(reversed);
  }
  if (m_rowChains.empty() || !RecordStackedRows(m_rowGroups)) return false;
  m_inputs.scanRowsInfo.stackedFormat = mBarcodeFormat;
  // Chain i, group i and recorded row i describe the same row of the symbol, so the three lists
  // must stay in step.
  for (size_t i = 0; i < std::min(m_rowChains.size(), m_inputs.scanRowsInfo.rows.size()); ++i) {
    ScanRowInfo& rowInfo = m_inputs.scanRowsInfo.rows[i];
    LocateRowsZone(m_rowChains[i], m_rowGroups[i], rowInfo);
    if (reversed) rowInfo.MirrorSegments();
  }
  return true;
}

void QCRDataBarDecoderBase::LayRows(bool reversed) {
  m_rowGroups.clear();
  m_rowChains.clear();
  // The image width stands in until MeasureSymbolWidth finds a row to measure, and remains if it
  // finds none.
  m_stats.symbolWidth = RowImage().GetCols();
  PlanScanRows();
  PrepareRowDecoding(reversed);
}

void QCRDataBarDecoderBase::MeasureSymbolWidth() {
  int sum = 0, count = 0;
  for (const RowRef& row : m_rows.all) {
    if (!row->m_bSideProbed[kStartSide] || !row->m_bSideProbed[kStopSide] || row->m_vecUnitIndices.empty()) continue;
    const RunRange runs{Unit(row->m_vecUnitIndices.front()).m_nFirstRun, Unit(row->m_vecUnitIndices.back()).m_nLastRun};
    if (!row->HasRuns(runs)) continue;
    // MeasureLineWidth writes its answer to m_stats.symbolWidth, which serves as scratch space
    // here until the mean replaces it: widths of 200, 201 and 205 give 202.
    MeasureLineWidth(*row, runs);
    sum += m_stats.symbolWidth;
    ++count;
  }
  if (count > 0) m_stats.symbolWidth = MathUtils::round(static_cast<double>(sum) / count);
}

void QCRDataBarDecoderBase::DropUnmatchedFirstUnit() {
  // At most one unit goes per call; an unmatched unit behind it stays.
  if (FragmentSize() > 0 && !FragmentUnit(0).IsMatched()) m_zoneUnits.fragment.erase(m_zoneUnits.fragment.begin());
}

void QCRDataBarDecoderBase::DropUnmatchedLastUnit() {
  if (FragmentSize() > 0 && !FragmentUnit(FragmentSize() - 1).IsMatched()) m_zoneUnits.fragment.pop_back();
}

RunRange QCRDataBarDecoderBase::CharacterBeside(const OnedUnit& unit, RunDirection direction) {
  // Both ends of the range are inclusive. With eight elements, a unit on runs 10 to 14 gives 15 to
  // 22 forward and 2 to 9 backward. The range is not clipped to the row: a unit that starts at run
  // 3 gives -5 to 2 backward.
  if (direction == RunDirection::Forward) return {unit.m_nLastRun + 1, unit.m_nLastRun + kDataBarCharacterElements};
  return {unit.m_nFirstRun - kDataBarCharacterElements, unit.m_nFirstRun - 1};
}

int QCRDataBarDecoderBase::BuildUnit(FragmentContext context, RunRange runs, int position) const {
  const PatternTable table{.elements = runs.Count()};
  // The context is a copy, so the pointer to this local table never reaches the caller's context.
  context.pTable = &table;
  ContinousOnedUnit built{.m_nDataBarPosition = position};
  return m_inputs.fragmentDecoder->BuildUnitsFromSegments(context, {.range = runs}, built) ? built.m_vecUnits.front()
                                                                                           : -1;
}

RowRef QCRDataBarDecoderBase::BeginSingleLine(const PreparedRunList& input, std::span<const ElementEdges> hints) {
  SetFormat(input.format);
  RowRef row = CreateRowDecoderAt(input.lineWidth - 1, input.runs);
  row->SearchUnits({.alternateMatch = input.allowOutlier, .hints = hints});
  if (!row->HasBothGuards()) return nullptr;
  // Assignment drops whatever an earlier line left behind; AddLineUnit then grows the fragment on
  // both sides of this unit.
  m_zoneUnits.fragment = {row->m_nStartGuardUnit};
  return row;
}

bool QCRDataBarDecoderBase::AddLineUnit(const PreparedRunList& input, RunRange runs, int position, RowSide side) {
  const FragmentState state{
      .nModuleWidth = input.unit, .bModuleCountScoring = !input.edges.empty(), .bAllowOneOutlier = input.allowOutlier};
  const int unit = BuildUnit({.pDecoder = this, .runs = input.runs, .state = state}, runs, position);
  // A failed read leaves the fragment as it was.
  if (unit == -1) return false;
  m_zoneUnits.fragment.insert(side == kStartSide ? m_zoneUnits.fragment.begin() : m_zoneUnits.fragment.end(), unit);
  return true;
}

void QCRDataBarDecoderBase::MeasureLineWidth(const QCROnedRowDecoder& row, RunRange symbol) {
  // Both end pixels count, hence the 1: from x = 10 to x = 109 is 100 pixels. The absolute value
  // gives the same width for a row that runs from right to left.
  m_stats.symbolWidth = std::abs(row.m_vecRuns[symbol.first].startPoint.x - row.m_vecRuns[symbol.last].endPoint.x) + 1;
}

OnedResult QCRDataBarDecoderBase::BuildSingleLineResult(int lineWidth) {
  auto text = DecodeFragmentText();
  if (!text) return nullptr;
  return MakeResult(std::move(*text), m_inputs.area ? MathUtils::round(m_inputs.area->moduleSize) : 1, lineWidth);
}

OnedResult QCRDataBarDecoderBase::MakeResult(FragmentText text, int moduleSize, int size) {
  const auto result = MakeRef<codec::Result>();
  // The raw bytes are copied before the separators are erased, so they keep the group separators
  // that the text loses.
  result->rawBytes.assign(text.text.begin(), text.text.end());
  std::erase(text.text, kGroupSeparator);
  result->text = std::move(text.text);
  result->format = mBarcodeFormat;
  result->moduleSize = moduleSize;
  result->width = result->height = size;
  result->confidence = MathUtils::trunc(text.score * m_textVerdict.scoreFactor);
  result->linkageFlag = text.textFlag;
  // The matrix has to be built before the next line moves the module counts away.
  result->moduleMatrix = BuildRowBitMatrix(text.moduleCounts);
  result->elementWidths = std::move(text.moduleCounts);
  return result;
}

// Rows measured on a page: module size 1 and no extent. The module counts and linkage go with the result as with
// every other DataBar reading, so that a drawn symbol's details read as those of a scanned one.
OnedResult QCRDataBarDecoderBase::ResolveMeasuredFragment() {
  auto text = DecodeFragmentText();
  if (!text) return nullptr;
  OnedResult result = MakeResult(std::move(*text), 1, 0);
  // Replaces the confidence that MakeResult derived from the score.
  result->confidence = 100;
  return result;
}

void QCRDataBarDecoderBase::FinishSymbolRow() {
  m_rowChains.push_back(std::move(m_zoneUnits.fragment));
  // The move has emptied the fragment, so the next row starts afresh with a gap unit, which keeps
  // the rows apart once they are joined.
  m_zoneUnits.fragment = {AppendGapUnit(0, kRowScale).m_nIndex};
  m_rows.visited.clear();
}

void QCRDataBarDecoderBase::JoinSymbolRows() {
  // Units that FinishSymbolRow has not yet stored are dropped, among them the gap unit it adds
  // after the last row. The chains are copied, not moved, because DecodeStackedRows still needs
  // them row by row.
  m_zoneUnits.fragment.clear();
  for (const auto& chain : m_rowChains)
    m_zoneUnits.fragment.insert(m_zoneUnits.fragment.end(), chain.begin(), chain.end());
}

void QCRDataBarDecoderBase::DrawModuleRow(codec::BitMatrix& matrix, int y, std::span<const int> widths, int first,
                                          int last, bool reversed) {
  if (widths.empty()) return;
  // A list that ends early repeats its last width, in the colours that the places it fills would have.
  const int lastWidth = static_cast<int>(widths.size()) - 1;
  // The colour follows the element's own index, not its place in the drawing, so reversal keeps
  // bars as bars. Widths 2, 1, 3 drawn reversed over [0, 4) take elements 3, 2, 1, 0: a bar of 3
  // (the repeated width), a space of 3, a bar of 1 and a space of 2.
  for (int i = first, x = 0; i < last; ++i) {
    const int element = reversed ? first + last - 1 - i : i;
    const int width = widths[std::min(element, lastWidth)];
    if (element % 2 != 0) matrix.setRegion(x, y, width, 1);
    x += width;
  }
}

}  // namespace quorvex::qcr
