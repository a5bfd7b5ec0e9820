// Decodes rows that a locator has measured already, so that the zone need not be cut out and straightened.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <utility>

#include "codemodel/reading_angle.h"
#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/zone_result.h"

namespace quorvex::qcr {
namespace {

struct FormatToTry {
  uint64_t format;
  uint64_t variants = 0;  // read as `format`
};

// `FormatTryOrder`: the order in which DecodeRowsForFormats tries the formats of its mask.
constexpr FormatToTry kFormatTryOrder[] = {{BF_CODE_39, kCode39Family},
                                           {BF_EAN_13},
                                           {BF_CODE_128},
                                           {BF_CODE_93},
                                           {BF_CODABAR},
                                           {BF_UPC_E},
                                           {BF_EAN_8},
                                           {BF_ITF},
                                           {BF_INDUSTRIAL_25},
                                           {BF_MSI_CODE},
                                           {BF_CODE_11},
                                           {BF_MATRIX_25},
                                           {BF_GS1_DATABAR_LIMITED},
                                           {BF_TELEPEN, BF_TELEPEN_NUMERIC}};

// A UPC-A symbol is an EAN-13 symbol whose first digit is 0.
void NarrowToUpcA(codec::Result& result) {
  if (result.format != BF_EAN_13 || !result.text.starts_with('0')) return;
  result.format = BF_UPC_A;
  result.text.erase(0, 1);
  result.rawBytes.assign(result.text.begin(), result.text.end());
}

enum class RowCut { NoGuard, Cut, GuardsAtEnds };

// Cuts the row to its guards. The runs of such a row count from 0, whatever its line is, so the line's ends stand
// in for the runs' own while the row is cut.
RowCut CutMeasuredRow(QCROnedDecoderBase& decoder, QCROnedRowDecoder& row) {
  if (row.m_vecRuns.empty()) return RowCut::NoGuard;
  const RowLine line = std::exchange(row.m_ptLine, {row.m_vecRuns.front().startPoint, row.m_vecRuns.back().endPoint});
  decoder.CutRowToGuards(row, false);
  row.m_ptLine = line;
  if (row.m_nStartGuardUnit == -1 && row.m_nStopGuardUnit == -1) return RowCut::NoGuard;
  const bool atEnds = row.m_nStartGuardUnit > 0 && row.m_nStopGuardUnit > 0 && row.m_nFirstRun == 0 &&
                      row.m_nLastRun == row.RunCount() - 1;
  return atEnds ? RowCut::GuardsAtEnds : RowCut::Cut;
}

// The locator ends its rows at the quiet zones, so guards that all lie well inside them are parts of another symbol.
bool HasGuardNearRowEnd(const QCROnedDecoderBase& decoder) {
  constexpr int kMaxSurplusModules = 4;
  int pixels = 0;
  int modules = 0;
  int leastSurplus = INT_MAX;
  for (const RowRef& row : decoder.m_rows.all) {
    const auto lengthOf = [&row](int first, int end) {
      int length = 0;
      for (int i = first; i < end; ++i) length += row->m_vecRuns[i].length;
      return length;
    };
    for (const RowSide side : {kStartSide, kStopSide}) {
      if (row->GuardUnit(side) == -1) continue;
      // The guard's elements are those of its best reading.
      const OnedPattern& reading = decoder.Unit(row->GuardUnit(side)).Best();
      // Kept: the element indices are held within the row's runs. A guard's reading always lies on its row, so this
      // only keeps a stray index from reading past the runs.
      const int first = std::clamp(reading.m_nFirstElement, 0, row->RunCount());
      const int last = std::clamp(reading.m_nLastElement, first - 1, row->RunCount() - 1);
      pixels += lengthOf(first, last + 1);
      modules = std::accumulate(reading.Modules().begin(), reading.Modules().end(), modules);
      leastSurplus =
          std::min(leastSurplus, side == kStartSide ? lengthOf(0, first) : lengthOf(last + 1, row->RunCount()));
    }
  }
  // Guards narrower than a pixel a module leave no quiet zone narrow enough. Kept: a guard reading always counts its
  // modules, so the sum is 0 only for readings without any; they have no module width and read nothing either.
  return modules > 0 && leastSurplus < kMaxSurplusModules * (pixels / modules);
}

void RecordPartialRead(const QCROnedDecoderBase& decoder, PartialReadRecord& record) {
  // More units than UPC-E has are the left half of an EAN-13 and what follows it.
  if (decoder.mBarcodeFormat == BF_UPC_E && decoder.FragmentSize() >= 10) return;
  int elements = 0;
  for (const int unit : decoder.m_zoneUnits.fragment) {
    if (decoder.Unit(unit).IsMatched()) elements += decoder.Unit(unit).Best().m_nElementCount;
  }
  if (elements > record.score) record = {elements, decoder.mBarcodeFormat};
}

// A row's length is taken along its line, the longer of its two extents, and not across x alone: the rows of a
// symbol that stands upright in the image run nearly along y, and their extent in x would give it no width.
int MeanLineLength(const RowList& rows) {
  int64_t sum = 0;
  for (const RowRef& row : rows) sum += row->LineLength();
  return static_cast<int>(sum / std::ssize(rows));
}

}  // namespace

OnedResult QCROnedDecoderBase::DecodeRowsForFormats(std::span<const MeasuredRow> rows, uint64_t mask) {
  for (const auto [format, variants] : kFormatTryOrder) {
    if (!HasAnyFormat(mask, format | variants)) continue;
    m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(format);
    for (const bool reversed : {false, true}) {
      if (IsStopRequested()) return {};
      // The whole mask goes along as the requested formats: the Code 39 text building reads full ASCII from it.
      BeginFormat(Code39VariantsAsOne(format), mask);
      const OnedResult result = DecodeMeasuredRows(rows, reversed, nullptr, true);
      if (result && HasAnyFormat(mask, BF_UPC_A)) NarrowToUpcA(*result);
      if (result) return result;
    }
  }
  return {};
}

OnedResult QCROnedDecoderBase::DecodeRowsForFormat(std::span<const MeasuredRow> rows, uint64_t format, bool reversed,
                                                   PartialReadRecord* record) {
  const uint64_t read = format == kCode39Pair ? BF_CODE_39 : format;
  if (!m_inputs.fragmentDecoder) m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(read);
  // The hints' formats join the requested mask, so that a caller's wish for full ASCII reaches the text building.
  BeginFormat(read, format | (m_inputs.hints ? m_inputs.hints->formats : 0));
  return DecodeMeasuredRows(rows, reversed, record, false);
}

OnedResult QCROnedDecoderBase::DecodeMeasuredRows(std::span<const MeasuredRow> rows, bool reversed,
                                                  PartialReadRecord* record, bool turnLines) {
  // No rows, or a format without a decoder of its own, read nothing.
  if (rows.empty() || !m_inputs.fragmentDecoder) return {};
  BuildMeasuredRows(rows, reversed);
  // Assigned rather than added to: the reset has just cleared the flags.
  m_stats.flags = EstimateModuleWidths(true);
  m_stats.symbolWidth = MeanLineLength(m_rows.all);
  for (size_t i = 0; i < rows.size(); ++i) {
    m_rows.all[i]->m_ptLine = reversed && turnLines ? RowLine{rows[i].line[1], rows[i].line[0]} : rows[i].line;
  }
  return DecodeRow(reversed, record);
}

void QCROnedDecoderBase::BuildMeasuredRows(std::span<const MeasuredRow> rows, bool reversed) {
  ResetDecodeState(false);
  m_rows.fromWidths = true;
  m_rows.all.clear();
  for (const MeasuredRow& row : rows) {
    std::vector<int> widths = row.widths;
    if (reversed) std::ranges::reverse(widths);
    m_rows.all.push_back(CreateRowDecoderFromWidths(widths));
  }
  m_rows.visited = m_rows.all;
}

OnedResult QCROnedDecoder::DecodeRow(bool reversed, PartialReadRecord* record) {
  // A row whose guards touch the ends of its line shows that the locator ended the rows at this symbol.
  bool guardsAtEnds = false;
  for (const RowRef& row : m_rows.all) {
    // Kept: a raised stop flag ends the read here rather than only the cutting of the rows. A raised flag stays raised
    // and empties the result before the partial read is recorded, so merging the rows first would change nothing.
    if (IsStopRequested()) return {};
    const RowCut cut = CutMeasuredRow(*this, *row);
    if (cut == RowCut::NoGuard) return {};
    guardsAtEnds |= cut == RowCut::GuardsAtEnds;
  }
  // Without rows there is nothing to measure a quiet zone on, and nothing is read.
  if (m_rows.all.empty() || (!guardsAtEnds && !HasFormat(BF_GS1_DATABAR) && !HasGuardNearRowEnd(*this))) return {};
  MergeGuardsOverRows(GuardSides::Both);
  const bool bothGuards = m_search.entries[kStartEntry].nUnit != -1 && m_search.entries[kStopEntry].nUnit != -1;
  if (!bothGuards && m_rows.all.size() != 3) return {};

  // The measured rows are all there is, so the pending units are re-checked for as long as that settles any, and
  // the fragment's ends are completed from where the entries stand now, not from where they first stood.
  RowLoop loop{.keepsFirstEntries = false};
  MergeFirstRows(loop, TimeCheck::None);
  if (m_inputs.widthArea) AddRowsAcrossArea(loop, reversed);
  if (!IsFragmentShapeValid()) FinishWithoutMoreRows(loop, std::numeric_limits<int>::max());
  // Kept: every measured row is visited from the start, so the cursor is put on the last of them, where the row loop
  // leaves it once its rows run out; what reads the cursor after the merge (the stacked DataBar rescaling) then sees
  // these rows as read, as it would on that road.
  m_rows.cursor = static_cast<int>(m_rows.all.size()) - 1;
  CompleteFragmentEnds(m_search.entries[kStartEntry], m_search.entries[kStopEntry], reversed);
  if (m_rows.all.size() > 1) VoteRowResults();
  if (IsStopRequested()) return {};
  if (record) RecordPartialRead(*this, *record);
  if (!IsFragmentShapeValid()) return {};
  m_stats.symbolWidth = MeanLineLength(m_rows.all) - 1;
  return CheckFragmentUnitWidths() ? BuildMeasuredRowsResult(reversed) : OnedResult();
}

// The measured rows lie close together, so one blemish can spoil them all.
void QCROnedDecoder::AddRowsAcrossArea(RowLoop& loop, bool reversed) {
  constexpr int kMinHeight = 21;
  constexpr std::array kPositions = {0.125f, 0.875f, 0.5f};
  if (std::abs(m_inputs.widthArea->GetVertex(0).y - m_inputs.widthArea->GetVertex(3).y) < kMinHeight) return;
  const size_t count = MeanModuleWidth() > kSmallModulePixels ? kPositions.size() : 1;
  for (size_t i = 0; i < count && !IsFragmentShapeValid(); ++i) {
    const RowRef row = MakeRef<QCROnedRowDecoder>(*this, RowImage(), *m_inputs.widthArea, reversed, kPositions[i]);
    row->m_nRowPos = m_rows.widthRowCount++;
    m_rows.all.push_back(row);
    m_rows.visited.push_back(row);
    EstimateModuleWidths(false);
    // Along the row's line, as MeanLineLength measures it.
    m_stats.symbolWidth = (row->LineLength() + m_stats.symbolWidth) / 2;
    MergeNewestRow(loop, TimeCheck::None);
  }
}

OnedResult QCROnedDecoder::BuildMeasuredRowsResult(bool reversed) {
  AssignCandidateChars();
  const std::optional<FragmentText> text = DecodeFragmentText();
  if (!text) return {};

  // The module size as a zone's result takes it, but an estimate of the rows of 0 stays 0; across the locator's
  // area the Industrial 2 of 5 bars of the second half give it.
  float module = m_moduleRecords.SpaceModule(mBarcodeFormat, ModuleRecords::Part::FirstHalf);
  if (m_inputs.widthArea && mBarcodeFormat == BF_INDUSTRIAL_25) {
    module = m_moduleRecords.BarModule(mBarcodeFormat, ModuleRecords::Part::SecondHalf);
  } else if (HasFormat(BF_INDUSTRIAL_25 | BF_MSI_CODE | BF_GS1_DATABAR)) {
    module = AreaModuleSize();
  }
  ZoneGeometry geometry{.moduleSize = MathUtils::trunc(module), .width = m_stats.symbolWidth, .height = 1};
  geometry.corners = ZoneCorners{};
  if (m_inputs.widthArea) {
    const ZoneCorners corners =
        ProbeRowsBetweenEdges(static_cast<int>(text->moduleCounts.size()), reversed, text->textFlag);
    m_inputs.widthArea->SetVertices(corners);
    const float size = mBarcodeFormat == BF_GS1_DATABAR_LIMITED ? m_inputs.widthArea->moduleSize : module;
    geometry = MeasureZone(corners, MathUtils::round(size), ReadingAngle(m_inputs.widthArea->angle, reversed));
    // The area's sides are measured whole and then halved.
    const auto side = [&corners](int from) { return corners[from].DistanceTo(corners[(from + 1) % 4]); };
    geometry.width = MathUtils::round(side(0) + side(2)) / 2;
    geometry.height = MathUtils::round(side(1) + side(3)) / 2;
    constexpr int kFullHeightModules = 25;
    if (mBarcodeFormat == BF_GS1_DATABAR_OMNIDIRECTIONAL && geometry.height < kFullHeightModules * size) {
      mBarcodeFormat = BF_GS1_DATABAR_TRUNCATED;
    }
  }
  // A result names one format, so an add-on read by the pair's decoder is named by its digit count, as on every
  // other road.
  return BuildVotedResult(*text, geometry, reversed, Separators::Kept);
}

}  // namespace quorvex::qcr
