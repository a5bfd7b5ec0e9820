#include "symbology/oned/multi_format_decoder.h"

#include <algorithm>

#include "settings/format_specification.h"
#include "symbology/oned/format_scoring.h"
#include "symbology/oned/pharmacode_decoder.h"

namespace quorvex::qcr {
namespace {

// The formats with the most telling guards come first, and a good score for one of them settles the matter.
// This is `AllFormatOrder`; `DataBarFormatOrder` follows it, and `OnedFormatOrder` is derived by MakeRecords.
constexpr uint64_t kAllFormatOrder[] = {BF_CODE_39,
                                        BF_CODE_93,
                                        BF_CODE_128,
                                        BF_CODABAR,
                                        BF_UPC_E,
                                        kEanWithMiddleGuard,
                                        BF_ITF,
                                        BF_INDUSTRIAL_25,
                                        BF_GS1_DATABAR_LIMITED,
                                        BF_MSI_CODE,
                                        BF_GS1_DATABAR_OMNIDIRECTIONAL,
                                        BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL,
                                        BF_GS1_DATABAR_EXPANDED,
                                        BF_GS1_DATABAR_EXPANDED_STACKED,
                                        BF_CODE_11,
                                        BF_MATRIX_25,
                                        BF_TELEPEN,
                                        kAddOnFormats};
constexpr uint64_t kDataBarFormatOrder[] = {BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL,
                                            BF_GS1_DATABAR_EXPANDED, BF_GS1_DATABAR_EXPANDED_STACKED,
                                            BF_GS1_DATABAR_LIMITED};
constexpr uint64_t kTellingFormats = BF_CODE_39 | BF_CODE_93 | BF_CODE_128;
constexpr std::array kExcluded = {-1, -1};

// Long guards rarely fit perfectly, short ones often do.
float FactorOf(uint64_t format) {
  if (format == BF_CODE_39) return 1.15f;
  if (format == BF_CODE_93 || format == BF_CODE_128 || format == BF_CODABAR) return 1.08f;
  return format == BF_UPC_E ? 1.02f : 1.0f;
}

// The linear-only order (`OnedFormatOrder`) is the whole order without the DataBar formats that have finders, so it is
// not written out apart. Every DataBar format weighs 1 in either table, which FactorOf gives.
std::vector<OnedFormatScore> MakeRecords(FormatFamily families) {
  std::vector<OnedFormatScore> records;
  const bool dataBarOnly = families == family::kDataBar;
  for (const uint64_t format : dataBarOnly ? std::span<const uint64_t>(kDataBarFormatOrder) : kAllFormatOrder) {
    const bool hasFinders = HasAnyFormat(format, BF_GS1_DATABAR) && format != BF_GS1_DATABAR_LIMITED;
    if (!hasFinders || families != family::kOneD) records.push_back({.format = format});
  }
  return records;
}

class PossibleFormatScanner {
 public:
  PossibleFormatScanner(const QCR_CodeArea& area, const QVMatrix& image, const PossibleFormatScan& scan)
      : m_scan(scan), m_decoder(&area), m_records(MakeRecords(scan.families)), m_tableSize(m_records.size()) {
    m_hints.timeoutChecker = scan.timeoutChecker;
    m_decoder.m_inputs.hints = &m_hints;
    m_decoder.m_inputs.binaryImage = image;
    m_decoder.m_inputs.formatSpecs = scan.formatSpecs;
    // Kept: the record of the non-standard format is asked for by that format's own bit of the enabled formats
    // rather than by a flag beside them; a caller that reads no such format leaves the bit clear.
    if (HasAnyFormat(scan.enabledFormats, BF_NONSTANDARD_BARCODE))
      m_records.push_back({.format = BF_NONSTANDARD_BARCODE});
  }

  PossibleFormats Scan() {
    m_decoder.PlanScanRows();
    for (const bool reversed : {false, true}) {
      if (m_decoder.IsOutOfTime()) break;
      m_decoder.ResetDecodeState(true);
      m_decoder.BuildScanRows(reversed, QCROnedMultiFormatDecoder::kMaxScanRows);
      if (!reversed && !MeasureRows()) return {std::move(m_records), true};
      if (!m_skipScoring && ScoreTable(reversed)) break;
      // Once its record has gone, a later set-up that succeeds would score the table's last record in its place.
      if (m_records.size() > m_tableSize) ScoreNonStandard(reversed);
    }
    FinishPossibleFormats();
    return {std::move(m_records), m_decoder.m_stats.abortScan};
  }

 private:
  // False when the rows cannot be those of a symbol.
  bool MeasureRows() {
    const FormatFamily families = m_scan.families;
    m_decoder.mBarcodeFormat =
        (families == family::kDataBar ? 0 : BF_ONED) | (families == family::kOneD ? 0 : BF_GS1_DATABAR);
    if (m_decoder.IsRowRunCountNoisy())
      m_decoder.RebuildRowsWithMorphology(false, QCROnedMultiFormatDecoder::kMaxScanRows);
    Estimate();
    m_skipScoring = m_decoder.m_stats.abortScan;
    if (m_skipScoring && !m_scan.surviveAbort) return false;
    if (!MergeManyNarrowRuns()) return true;
    m_decoder.m_moduleRecords = {};
    Estimate();
    return !m_decoder.m_stats.abortScan;
  }

  void Estimate() {
    m_decoder.m_stats.flags = m_decoder.EstimateModuleWidths(true, true);
    m_spacesRegular = m_decoder.AreSpacesRegular();
  }

  // True when there was so much noise that it has spoilt the estimates.
  bool MergeManyNarrowRuns() {
    const uint64_t format = m_decoder.mBarcodeFormat;
    // The two-width set of the module records also holds Matrix 2 of 5 and Telepen; no scan mask holds them without
    // the others, so the limits come out the same.
    const float space = m_decoder.m_moduleRecords.SpaceModule(format, ModuleRecords::Part::FirstHalf);
    const float bar = m_decoder.m_moduleRecords.BarModule(format, ModuleRecords::Part::SecondHalf);
    int runs = 0;
    int merged = 0;
    for (const RowRef& row : m_decoder.m_rows.all) {
      runs += row->RunCount();
      merged += row->MergeNarrowRuns(MathUtils::round(space / 3), MathUtils::round(bar / 3));
    }
    return merged > 0.3 * runs;
  }

  // True when a format has scored so well that the others are excluded.
  bool ScoreTable(bool reversed) {
    constexpr int kDecisiveScore = 81;
    for (size_t i = 0; i < m_tableSize && !m_decoder.IsOutOfTime(); ++i) {
      OnedFormatScore& record = m_records[i];
      if (record.format == BF_GS1_DATABAR_EXPANDED_STACKED) {
        DeriveExpandedStacked(m_records[i - 1], record, reversed);
      } else if (record.format == BF_INDUSTRIAL_25 && !m_spacesRegular) {
        // Ruled out without selecting its format first: the next scored record selects its own.
        record.scores = kExcluded;
      } else if (record.format != BF_GS1_DATABAR_LIMITED ||
                 HasAnyFormat(m_scan.enabledFormats, BF_GS1_DATABAR_LIMITED | BF_GS1_COMPOSITE)) {
        ScoreRecord(record, reversed);
      }
      if (HasAnyFormat(record.format, kTellingFormats) && record.scores[reversed] >= kDecisiveScore &&
          !record.scoredWithoutGuards) {
        ExcludeRecordsAfter(i);
        return true;
      }
    }
    return false;
  }

  void ScoreRecord(OnedFormatScore& record, bool reversed) {
    constexpr int kGoodScore = 60;
    constexpr int kMinMsiScore = 15;
    const float factor = FactorOf(record.format);
    m_decoder.SelectFormat(record.format);
    const int score = m_decoder.ScoreFormatOnRows(false, record, factor, reversed);
    if (score < kGoodScore && MayLackGuards(record.format)) {
      record.scoredWithoutGuards = m_decoder.ScoreFormatOnRows(true, record, factor, reversed) > score;
      if (!record.scoredWithoutGuards) record.scores[reversed] = score;
    }
    if (record.format == BF_MSI_CODE && score < kMinMsiScore) record.scores[reversed] = 0;
  }

  // EAN/UPC records are never scored again without guards, so for the group of three no specification is looked up.
  bool MayLackGuards(uint64_t format) const {
    const auto* specification = m_decoder.FindFormatSpecificationFor(format == BF_CODE_39 ? kCode39Pair : format);
    return specification && !specification->requireStartStopChars && !HasAnyFormat(format, kEanUpcFormats);
  }

  // The guards of Code 93 also fit EAN/UPC and DataBar symbols, so those stay in the running; Code 93 is the only
  // winner that hands its scores on, so no table of such pairs is kept: the one pair of `FormatCarryOverMap`
  // (Code 93 to the EAN/UPC formats) is this test. The record of the
  // non-standard format is no linear format of its own: Code 93 leaves it, any other winner rules it out.
  void ExcludeRecordsAfter(size_t winner) {
    const bool isCode93 = m_records[winner].format == BF_CODE_93;
    for (size_t i = winner + 1; i < m_records.size(); ++i) {
      OnedFormatScore& record = m_records[i];
      if (isCode93 && HasAnyFormat(record.format, kEanUpcFormats)) {
        record.scores = m_records[winner].scores;
      } else if (!isCode93 || HasAnyFormat(record.format, BF_ONED)) {
        record.scores = kExcluded;
      }
    }
  }

  // The non-standard format is weighed as its standard format is in the table in use; a format that the table does
  // not hold, or holds only as a member of a group, is weighed 1.
  void ScoreNonStandard(bool reversed) {
    OnedFormatScore& record = m_records.back();
    if (m_decoder.ApplyNonStandardFormat()) {
      const uint64_t format = m_decoder.mBarcodeFormat;
      const auto table = std::span(m_records).first(m_tableSize);
      const bool listed =
          std::ranges::any_of(table, [format](const OnedFormatScore& entry) { return entry.format == format; });
      // Nothing sets the guard-free flag on this record, so it needs no clearing.
      // The rows read Code 39 Extended as Code 39, as every read of the family does; the text tells them apart.
      m_decoder.SelectFormat(format);
      m_decoder.ScoreFormatOnRows(false, record, listed ? FactorOf(format) : 1.0f, reversed);
      m_decoder.m_nonStandard.enabled = false;
    } else if (std::ranges::max(record.scores) <= 0) {
      m_records.pop_back();
    }
  }

  // What the number of runs alone says.
  void FinishPossibleFormats() {
    constexpr int kMinEan13Runs = 50;
    constexpr int kMaxPharmacodeRuns = 31;
    if (m_decoder.m_rows.all.empty()) return;
    int sum = 0;
    for (const RowRef& row : m_decoder.m_rows.all) {
      const std::vector<OnedRun>& runs = row->m_vecRuns;
      // Kept: a row without runs counts none rather than having its end runs read; it still counts as a row.
      if (!runs.empty()) sum += row->RunCount() - (IsBarRun(runs.front()) ? 0 : 1) - (IsBarRun(runs.back()) ? 0 : 1);
    }
    const int runCount = sum / static_cast<int>(m_decoder.m_rows.all.size());
    for (OnedFormatScore& record : m_records) {
      if (runCount < kMinEan13Runs && HasAnyFormat(record.format, BF_EAN_13)) record.format = BF_EAN_8;
    }
    if (runCount <= kMaxPharmacodeRuns &&
        IsPharmacodeLikeZone(*m_decoder.m_inputs.area, m_decoder.m_inputs.binaryImage)) {
      m_records.push_back({.scores = {kFullScore, kFullScore}, .format = BF_PHARMACODE_ONE_TRACK});
    }
  }

  const PossibleFormatScan& m_scan;
  DecodeHints m_hints;
  QCROnedMultiFormatDecoder m_decoder;
  std::vector<OnedFormatScore> m_records;
  const size_t m_tableSize;  // the record of the non-standard format may follow
  bool m_spacesRegular = false;
  bool m_skipScoring = false;
};

bool MultiFormatDecoderAreAddOnsEnabled(FormatSpecSpan specifications) {
  return std::ranges::any_of(specifications, [](const QCR_BarcodeFormatSpecification* specification) {
    return HasAnyFormat(specification->barcodeFormatIds, kEanUpcFormats) && specification->enableAddOnCode;
  });
}

// Scores every record in one direction; true when one has scored so well that the rest are excluded.
// `DecodeAllFormats` has no function of its own: the measured rows are scored here, format by format, and
// RunOnedMultiFormatDecode runs the two directions, since the caller wants only the best formats back.
// Nothing on this road reads the guard-free flag of a record, so it is not cleared.
bool ScoreMeasuredRows(QCROnedMultiFormatDecoder& decoder, std::span<OnedFormatScore> records, bool reversed) {
  constexpr int kDecisiveScore = 91;
  constexpr int kMinMsiScore = 30;
  // Unknown at the start of each pass rather than of the whole decode: Code 39 comes first in the order and measures
  // the spaces again in every pass, before Industrial 2 of 5 asks.
  bool spacesRegular = true;
  for (size_t i = 0; i < records.size(); ++i) {
    OnedFormatScore& record = records[i];
    if (record.format == kAddOnFormats && !MultiFormatDecoderAreAddOnsEnabled(decoder.m_inputs.formatSpecs)) continue;
    if (record.format == BF_GS1_DATABAR_EXPANDED_STACKED) {
      if (records[i - 1].expandedBonus[reversed] > 0) DeriveExpandedStacked(records[i - 1], record, reversed);
      continue;
    }
    if (record.format == BF_INDUSTRIAL_25 && !spacesRegular) {
      record.scores = kExcluded;
      continue;
    }
    decoder.SelectFormat(record.format);
    if (decoder.HasFormat(BF_CODE_39 | BF_CODABAR | BF_ITF | BF_INDUSTRIAL_25)) {
      decoder.m_stats.flags = decoder.EstimateModuleWidths(true);
      spacesRegular = decoder.AreSpacesRegular();
    }
    const int score = decoder.ScoreFormatOnRows(false, record, FactorOf(record.format), reversed);
    if (record.format == BF_MSI_CODE && score < kMinMsiScore) record.scores[reversed] = 0;
    // The linear formats among the first three records are the three telling ones.
    if (HasAnyFormat(record.format, kTellingFormats) && score >= kDecisiveScore) {
      for (OnedFormatScore& later : records.subspan(i + 1)) later.scores = kExcluded;
      return true;
    }
  }
  return false;
}

std::vector<uint64_t> BestFormats(std::vector<OnedFormatScore> records, bool reversed, size_t runCount) {
  constexpr size_t kBest = 3;
  constexpr size_t kMaxEan8Runs = 50;
  std::ranges::stable_sort(records, std::greater(), [reversed](const auto& record) { return record.scores[reversed]; });
  std::vector<uint64_t> formats;
  for (size_t i = 0; i < kBest && records[i].scores[reversed] > 0; ++i) {
    const uint64_t ean = runCount > kMaxEan8Runs ? BF_EAN_13 : BF_EAN_8;
    formats.push_back(records[i].format == kEanWithMiddleGuard ? ean : records[i].format);
  }
  return formats;
}

}  // namespace

void DeriveExpandedStacked(OnedFormatScore& expanded, OnedFormatScore& stacked, bool reversed) {
  constexpr int kOneRowScore = 20;
  int& single = expanded.scores[reversed];
  const int bonus = expanded.expandedBonus[reversed];
  int score = std::max(single - bonus, 0);
  if (bonus >= 1) {
    score = single == kOneRowScore ? 50 : single + bonus;
    single += single == kOneRowScore ? bonus : 30;
  }
  stacked.scores[reversed] = std::min(score, kFullScore);
}

PossibleFormats ScanOnedPossibleFormats(const QCR_CodeArea& area, const QVMatrix& binaryImage,
                                        const PossibleFormatScan& scan) {
  return PossibleFormatScanner(area, binaryImage, scan).Scan();
}

// Kept: the decoder is asked only which formats the rows of each direction score best, not to read them; the caller
// reads the rows with a decoder of each format in turn. No cap on the rows is set: every row handed in is scored.
// The ranking of all formats is done here, with the scoring of a pass in ScoreMeasuredRows and the choice of the best
// in BestFormats, rather than by a member of the decoder: it needs nothing of the decoder beyond its rows and scores.
std::array<std::vector<uint64_t>, 2> RunOnedMultiFormatDecode(std::span<const std::vector<int>> rowWidths,
                                                              FormatSpecSpan formatSpecs) {
  // Without rows nothing scores and both lists come out empty anyway; returning at once spares reading the width
  // count of a first row that is not there.
  if (rowWidths.empty()) return {};
  std::vector<MeasuredRow> rows;
  for (const std::vector<int>& widths : rowWidths) rows.push_back({widths});
  QCROnedMultiFormatDecoder decoder;
  decoder.m_inputs.formatSpecs = formatSpecs;
  std::vector<OnedFormatScore> records = MakeRecords(family::kOneD | family::kDataBar);
  for (const bool reversed : {false, true}) {
    decoder.BuildMeasuredRows(rows, reversed);
    // The MSI scoring of the first pass measured it; the formats before MSI read the second pass without it.
    decoder.m_stats.symbolWidth = 0;
    if (ScoreMeasuredRows(decoder, records, reversed)) break;
  }
  return {BestFormats(records, false, rowWidths[0].size()), BestFormats(records, true, rowWidths[0].size())};
}

}  // namespace quorvex::qcr
