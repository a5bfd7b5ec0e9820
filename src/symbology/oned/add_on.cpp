// Finds the gap between an EAN/UPC symbol and its add-on, and reads the two sides of it separately.
#include <algorithm>
#include <limits>

#include "codec/symbol_constants.h"
#include "platform/analysis/statistical_indicator.h"
#include "settings/format_specification.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

bool AddOnsEnabledFor(const DecodeHints& hints) {
  return hints.formatSpecification && hints.formatSpecification->enableAddOnCode;
}

// Add-ons get no module estimate; their narrow bars stand in for it.
float NarrowBarLength(const RowList& rows, float fallback) {
  std::vector<int> lengths;
  for (const RowRef& row : rows) {
    for (const OnedRun& run : row->m_vecRuns) {
      if (IsBarRun(run)) lengths.push_back(run.length);
    }
  }
  if (lengths.empty()) return fallback;
  std::ranges::sort(lengths);
  return static_cast<float>(lengths[static_cast<size_t>(0.3 * lengths.size())]);
}

// The runs from guard to guard when they are as many as the symbol has; otherwise unset.
RunRange WholeSymbolRuns(const QCROnedRowDecoder& row) {
  if (!row.HasBothGuards()) return {};
  const QCROnedDecoderBase& decoder = *row.m_pDecoder;
  const RunRange runs{decoder.Unit(row.m_nStartGuardUnit).m_nFirstRun, decoder.Unit(row.m_nStopGuardUnit).m_nLastRun};
  return runs.Count() == EanRunCount(decoder.mBarcodeFormat) ? runs : RunRange{};
}

// The middle column of the row's first space that is too wide for a character. With a module estimate that is a fifth
// too low, the widest spaces of the symbol itself would be.
std::optional<int> FindGapColumn(const QCROnedRowDecoder& row, float minLength, int maxLength) {
  constexpr int kEndRuns = 4;
  const RunRange symbol = WholeSymbolRuns(row);
  for (int i = kEndRuns; i < row.RunCount() - kEndRuns; ++i) {
    if (i > symbol.first && i < symbol.last) continue;
    const OnedRun& run = row.m_vecRuns[i];
    if (IsBarRun(run) || run.length < minLength || run.length >= maxLength) continue;
    // Held at column 0: a right-to-left row's gap at the image edge would otherwise fall before the first column.
    return std::max(run.startPoint.x + (row.RunsRightToLeft() ? -run.length : run.length) / 2, 0);
  }
  return std::nullopt;
}

// The column that most gaps agree on.
std::optional<int> ChooseSplitColumn(std::vector<int> columns, float module, bool everyRowHasGap) {
  std::ranges::sort(columns);
  const int range = columns.back() - columns.front();
  std::vector<int> histogram(columns.back() + 1);
  for (const int column : columns) ++histogram[column];
  const int window = MathUtils::trunc(std::min<double>(0.1 * range, module));
  // Kept: the peaks' default minimum distance (one bin past the window) rather than a fixed 3 bins. Only the first
  // peak by value is used, and of close maxima the higher one is kept, so the first of the highest window sums comes
  // first at any minimum distance.
  const auto peaks = QVStatisticalIndicator(histogram, window).CalcPeaksSortedByValue();
  if (!peaks.empty()) return peaks[0].position;
  // Not reached with this peak finder, which finds the highest bins of any histogram that holds a column; kept for
  // the rule that a split without peaks still needs gaps that agree within 2.5 modules, or one on every counted row.
  return range < 2.5 * module || everyRowHasGap ? std::optional(columns[columns.size() / 2]) : std::nullopt;
}

// Whether the main symbol's side of the split lies to its right. The add-on is the shorter part, so the split lies
// nearer to the rows' end at the add-on. Rows vote for a split nearer their first bar; when an add-on is read alone,
// for one nearer their last bar, so that rows too short to vote and rows that disagree count the other way.
bool IsMainSymbolRightOfSplit(const RowList& rows, int split, int countedRows, bool addOnOnly) {
  constexpr int kMinRuns = 20;
  int votes = 0;
  for (const RowRef& row : rows) {
    if (row->RunCount() < kMinRuns) continue;
    const auto& runs = row->m_vecRuns;
    const auto first = std::find_if(runs.begin(), runs.end(), IsBarRun);
    const auto last = std::find_if(runs.rbegin(), runs.rend(), IsBarRun);
    // Kept for safety only: runs alternate in colour, so a row of twenty of them always holds bars.
    if (first == runs.end()) continue;
    const int toFirst = std::abs(split - first->startPoint.x);
    const int toLast = std::abs(split - last->endPoint.x);
    if (addOnOnly ? toFirst > toLast : toFirst < toLast) ++votes;
  }
  const bool mostRowsVote = static_cast<double>(votes) / countedRows > 0.6;
  return (mostRowsVote != rows.back()->RunsRightToLeft()) != addOnOnly;
}

QV_LineSegmentEnhanced StopEdgeOf(const codec::Result& result) {
  return {TruncPoint(result.points[1]), TruncPoint(result.points[2])};
}

void JoinAddOn(codec::Result& result, const OnedResult& addOn) {
  result.extraResults = {MakeRef<codec::Result>(result), addOn};
  QV_LineSegmentEnhanced edge = StopEdgeOf(result);
  const int distance = MathUtils::trunc(edge.CalcAbsDistanceToPoint(StopEdgeOf(*addOn).GetMidPoint()));
  edge.TranslateBasedOnDirection(Direction::Left, distance);
  result.points[1] = codec::ResultPoint(edge.Start());
  result.points[2] = codec::ResultPoint(edge.End());

  const std::string digits = result.text + addOn->text;
  result.rawBytes.assign(digits.begin(), digits.end());
  result.text += "-" + addOn->text;
  result.width += kAddOnGapModules * result.moduleSize + addOn->width;
  result.confidence = addOn->confidence;
}

}  // namespace

// An add-on hides the main symbol's stop guard, so without a result the rows are cut at the gap and read again.
OnedResult QCROnedDecoderBase::CompleteWithAddOn(OnedResult result, bool reversed) {
  const bool enabled = AddOnsEnabledFor(*m_inputs.hints);
  // With add-ons off a found symbol needs no span: nothing would be appended beside it.
  if (result && !enabled) return result;
  if (!result) reversed = m_inputs.attemptState.addOnSpanStart != -1 && m_inputs.attemptState.addOnReversed;
  if (!ChooseRowSpan(reversed)) return result;
  // Kept: with the main read skipped the state is not reset here, as the add-on read below begins with a reset of its
  // own and nothing in between reads it.
  if (!result && !m_inputs.attemptState.skipMainDecode) {
    ResetDecodeState(false);
    result = DecodeArea(reversed);
  }
  if (enabled) AppendAddOn(result, reversed);
  if (result) result->addOnEnabled = enabled;
  return result;
}

// Sets the row span to the main symbol's side of the gap, and `reversed` to the direction in which that is read.
bool QCROnedDecoderBase::ChooseRowSpan(bool& reversed) {
  const int width = m_inputs.binaryImage.GetCols();
  const DecodeAttemptState& earlier = m_inputs.attemptState;
  if (earlier.addOnSpanStart >= 0 && std::max(earlier.addOnSpanStart, earlier.addOnSpanEnd) < width) {
    m_rows.span = {earlier.addOnSpanStart, earlier.addOnSpanEnd};
    return true;
  }

  // Either add-on bit marks a read of the add-on alone. A mask with the five-digit bit but not the two-digit one has no
  // fragment decoder (only the pair has one), so it never gets here, and the two tests agree on every mask that does.
  const bool addOnOnly = HasFormat(kAddOnFormats);
  const float module = addOnOnly ? NarrowBarLength(m_rows.all, MeanModuleWidth()) : MeanModuleWidth();
  // Without bar runs the mean module stands in; a bar run is at least a pixel long, so the check only ever rejects
  // that estimate.
  if (addOnOnly && module < 0.1f) return false;
  const bool enabled = AddOnsEnabledFor(*m_inputs.hints);
  const float minGap = (module < 1.8f && !enabled ? 8 : 5) * module;
  const int maxGap = enabled ? MathUtils::trunc(20 * module) : std::numeric_limits<int>::max();

  // No separate test for a zone without rows: none is counted, no gap is found, and the search gives false below.
  int countedRows = 0;
  std::vector<int> columns;
  for (const RowRef& row : m_rows.all) {
    if (row->m_vecUnitIndices.size() <= 1) continue;
    ++countedRows;
    if (const auto column = FindGapColumn(*row, minGap, maxGap)) columns.push_back(*column);
  }
  if (columns.empty() || 2 * std::ssize(columns) < countedRows) return false;
  const std::optional<int> split = ChooseSplitColumn(columns, module, std::ssize(columns) == countedRows);
  if (!split) return false;

  reversed = IsMainSymbolRightOfSplit(m_rows.all, *split, countedRows, addOnOnly);
  m_rows.span = reversed ? std::array{*split, width - 1} : std::array{0, *split};
  // This leaves the add-on to the attempt that reads the main symbol; read alone, it would end the area's decoding.
  if (addOnOnly) reversed = !reversed;
  return true;
}

// Called only when the format specification enables add-ons; the caller checks that, as it also decides whether a
// span is needed at all.
void QCROnedDecoderBase::AppendAddOn(OnedResult& result, bool reversed) {
  // A result that is an add-on itself was read on the add-on's side already; the other side holds the main symbol.
  if (result && HasAnyFormat(result->format, kAddOnFormats)) return;
  const auto [first, last] = *m_rows.span;
  m_rows.span = reversed ? std::array{0, first} : std::array{last, m_inputs.binaryImage.GetCols() - 1};
  if ((*m_rows.span)[0] == (*m_rows.span)[1]) return;

  ResetDecodeState(false);
  m_inputs.fragmentDecoder = &EanUpcAddOnFragmentDecoder();
  BeginFormat(kAddOnFormats, kAddOnFormats);
  const OnedResult addOn = DecodeArea(reversed);
  if (!addOn) return;
  m_inputs.attemptState.addOnSpanStart = first;
  m_inputs.attemptState.addOnSpanEnd = last;
  m_inputs.attemptState.addOnReversed = reversed;
  if (result) {
    // A text that has a dash has its add-on already.
    if (result->text.find('-') == std::string::npos) JoinAddOn(*result, addOn);
  } else {
    // The add-on's result is named two-digit or five-digit by its text length when it is made, so it is taken as it
    // is; the add-on reader yields no other length.
    result = addOn;
  }
}

}  // namespace quorvex::qcr
