#include "decode/scan_row_decoding.h"

#include <algorithm>
#include <numeric>

#include "decode/unit_results.h"
#include "platform/core/log.h"
#include "platform/core/sequences.h"
#include "settings/format_specification.h"
#include "symbology/oned/multi_format_decoder.h"
#include "symbology/oned/oned_decoder.h"

namespace quorvex::qcr {
namespace {

constexpr uint64_t kDataBarOmniPair = BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_TRUNCATED;

constexpr uint64_t RunSegmentFormatTable[] = {kCode39Pair,
                                              BF_CODE_93,
                                              BF_CODE_128,
                                              BF_CODABAR,
                                              BF_UPC_E,
                                              BF_EAN_13,
                                              BF_EAN_8,
                                              BF_ITF,
                                              BF_INDUSTRIAL_25,
                                              kDataBarOmniPair,
                                              BF_GS1_DATABAR_EXPANDED,
                                              BF_GS1_DATABAR_LIMITED,
                                              BF_MSI_CODE,
                                              BF_CODE_11,
                                              BF_MATRIX_25};

// Omnidirectional and Truncated are read as Omnidirectional, the format that the DataBar decoder and its fragment
// decoder are looked up by. The rows are read under that format too, not under the pair that was asked for: the table
// of row decoders has none for the pair, so the pair itself would read nothing.
uint64_t DecoderFormat(uint64_t format) { return format & kDataBarOmniPair ? BF_GS1_DATABAR_OMNIDIRECTIONAL : format; }

std::unique_ptr<QCROnedDecoder> CreateDecoder(uint64_t format, const QCR_CodeArea* area, DecodeHints& hints) {
  const bool isDataBar = format == BF_GS1_DATABAR_OMNIDIRECTIONAL || format == BF_GS1_DATABAR_EXPANDED;
  auto decoder = isDataBar ? CreateDataBarDecoder(format, area) : std::make_unique<QCROnedDecoder>(area);
  decoder->m_inputs.hints = &hints;
  return decoder;
}

DecodeHints ScanRowDecodingHintsFor(uint64_t formats, FormatSpecSpan specifications) {
  return {.formats = formats,
          .formatSpecification = FindSpecificationForFormats(specifications, formats),
          .formatSpecifications = specifications};
}

std::vector<MeasuredRow> RowsOf(const QCR_CodeArea& area) {
  std::vector<MeasuredRow> rows;
  for (size_t i = 0; i < area.scanRuns.size(); ++i) {
    // The scan leaves a line for every row; the test only keeps a shorter list from being read past its end.
    rows.push_back({area.scanRuns[i], i < area.scanLineEnds.size() ? area.scanLineEnds[i] : RowLine{}});
  }
  return rows;
}

// The formats to read a likely format as: all of its variants that are wanted. The format scan lists a UPC-A symbol as
// EAN-13, so a request for UPC-A alone, met with the listed format only, would never read these rows; a listed Code 39
// is read with the Extended variant too when that is wanted.
uint64_t WantedVariants(uint64_t candidate, uint64_t formats) {
  if (candidate & BF_CODE_39) return formats & kCode39Pair;
  return candidate & (formats & BF_UPC_A ? formats | BF_EAN_13 : formats);
}

// The decoder of a listed format for scan rows (`GetRunFragmentDecoder`): a decode unit's, but none for Telepen, which
// this road leaves to the decode units. Either add-on kind alone also gets none here where the add-on decoder is due:
// the row reader takes its guard and digit count from the pair of kinds, so that decoder reads nothing of one kind
// either. Code 32, which the format scan never lists, would get the Code 39 decoder rather than none.
const QCRIFragmentDecoder* GetRunFragmentDecoder(uint64_t format) {
  return HasAnyFormat(format, kTelepenPair) ? nullptr : GetFragmentDecoderForFormat(format);
}

OnedResult RetryDirectScanRows(const QCR_CodeArea& area, std::span<const uint64_t> candidates, uint64_t formats,
                               bool reversed, FormatSpecSpan specifications, PartialReadRecord& record) {
  const std::vector<MeasuredRow> rows = RowsOf(area);
  for (uint64_t candidate : candidates) {
    DecodeHints hints = ScanRowDecodingHintsFor(WantedVariants(candidate, formats), specifications);
    if (hints.formats == BF_NULL) continue;
    const uint64_t format = DecoderFormat(hints.formats);
    // A format without a row decoder reads nothing from the rows; for the others the row reader looks up the same one.
    if (!GetRunFragmentDecoder(format)) continue;
    if (OnedResult result = CreateDecoder(format, &area, hints)->DecodeRowsForFormat(rows, format, reversed, &record))
      return result;
  }
  return nullptr;
}

// Kept: the corners are those of the area as it lies in the code image, where the rows were measured and which the
// reading is stored with; the located barcode's own vertices lie in the image it was found in, and would be carried
// through the section transform a second time (a fast-scanned symbol in a shrunken large picture came out four
// times too large). The module size is that area's too, rounded as the located barcode gives its own.
void PlaceOnArea(codec::Result& result, const QCR_CodeArea& area) {
  QV_Quad quad = area;
  if (result.reversed) quad.ReorderVertices(2);
  result.points.clear();
  for (QVPoint vertex : quad.GetVertices()) result.points.emplace_back(vertex);
  result.moduleSize = MathUtils::round(area.moduleSize);
  result.angle = quad.GetOrientationAngle();
}

// Whether the six digits whose runs begin at `firstRun` each span seven modules.
bool HasSixDigitsOfSevenModules(std::span<const int> widths, size_t firstRun) {
  constexpr int kDigitModules = 7;
  constexpr size_t kDigitRuns = 4;
  constexpr size_t kDigits = 6;
  for (size_t digit = 0; digit < kDigits; ++digit) {
    const size_t first = std::min(firstRun + digit * kDigitRuns, widths.size());
    const size_t end = std::min(first + kDigitRuns, widths.size());
    if (std::accumulate(widths.begin() + first, widths.begin() + end, 0) != kDigitModules) return false;
  }
  return true;
}

// The two halves of an EAN-13 or UPC-A, after the start guard and after the middle one.
bool HasEanDigitWidths(std::span<const int> widths) {
  return HasSixDigitsOfSevenModules(widths, 3) && HasSixDigitsOfSevenModules(widths, 32);
}

// The six digits of a UPC-E, after its start guard.
bool HasUpcEDigitWidths(std::span<const int> widths) { return HasSixDigitsOfSevenModules(widths, 3); }

OnedResult DecodeRunsForFormats(std::span<const OnedRun> runs, int modules,
                                std::vector<OnedPossibleFormatEntry>& entries, bool reversed, DecodeHints& hints) {
  constexpr size_t kMinRuns = 17;
  constexpr int kMinConfidenceToStop = 61;
  if (runs.size() < kMinRuns) return nullptr;
  const uint64_t wanted = hints.formats & BF_UPC_A ? hints.formats | BF_EAN_13 : hints.formats;
  OnedResult best;
  for (uint64_t tableFormat : RunSegmentFormatTable) {
    if (!(tableFormat & wanted)) continue;
    const uint64_t format = DecoderFormat(tableFormat);
    const auto decoder = CreateDecoder(format, nullptr, hints);
    // Chosen as for a decode unit. That choice differs from this list's own only for Telepen, Code 32 and a lone
    // add-on, none of which the list holds.
    decoder->m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(format);
    GuardLayout layout;
    const OnedResult result =
        decoder->DecodeZone({.runs = runs, .reversed = reversed, .lineWidth = modules, .format = format}, layout);

    const auto entry =
        std::ranges::find_if(entries, [&](const auto& candidate) { return (candidate.format & tableFormat) != 0; });
    if (entry != entries.end()) entry->scores[reversed] = std::max(entry->scores[reversed], layout.score);
    if (!result) continue;
    result->reversed = reversed;
    if (!best || result->confidence > best->confidence) best = result;
    entries.push_back({.firstBar = layout.firstRun, .lastBar = layout.lastRun});
    if (result->confidence >= kMinConfidenceToStop) break;
  }
  return best;
}

OnedResult DecodeRunSegmentsForFormats(std::span<const int> widths, std::vector<OnedPossibleFormatEntry>& entries,
                                       bool reversed, DecodeHints& hints) {
  return DecodeRunsForFormats(BuildRunsFromWidths(widths, kTenthsPerModule), Sum(widths), entries, reversed, hints);
}

}  // namespace

OnedResult DecodeDirectScanRows(const QVMatrix& image, QCR_CodeArea& area, uint64_t formats,
                                FormatSpecSpan specifications) {
  const std::vector<MeasuredRow> rows = RowsOf(area);
  DecodeHints hints;
  const auto createDecoder = [&](uint64_t decoderFormat, uint64_t hintFormats) {
    hints = ScanRowDecodingHintsFor(hintFormats, specifications);
    auto decoder = CreateDecoder(decoderFormat, &area, hints);
    decoder->m_inputs.widthImage = image;
    decoder->m_inputs.widthArea = &area;
    return decoder;
  };
  if (OnedResult result = createDecoder(BF_ONED, formats)->DecodeRowsForFormats(rows, formats)) return result;
  for (uint64_t format : {BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_GS1_DATABAR_EXPANDED}) {
    if (!(formats & format)) continue;
    const auto decoder = createDecoder(format, format);
    for (bool reversed : {false, true}) {
      if (OnedResult result = decoder->DecodeRowsForFormat(rows, format, reversed)) return result;
    }
  }
  return nullptr;
}

OnedResult DecodeFastScanRows(QCR_CodeArea& area, uint64_t formats, FormatSpecSpan specifications) {
  constexpr double kMinReadShare = 0.3;
  constexpr int kShortEffortBins = 2;
  // The caller tries this road only for an area with scan rows; the test keeps the first row's length below safe.
  if (area.scanRuns.empty()) return nullptr;
  // Kept: no format mask (the one-dimensional and DataBar formats, 0x33FFFF) is handed to the ranking, which weighs
  // every format of its order and has no use for one. Telepen and the lone add-ons that it may rank find no row decoder
  // below (GetRunFragmentDecoder), and a Matrix 2 of 5 symbol is still read here.
  const auto candidates = RunOnedMultiFormatDecode(area.scanRuns, specifications);
  OnedResult result;
  int mostRunsRead = 0;
  for (int pass = 0; pass < 2 && !result; ++pass) {
    PartialReadRecord record;
    result = RetryDirectScanRows(area, candidates[pass], formats, pass == 1, specifications, record);
    mostRunsRead = std::max(mostRunsRead, record.score);
  }
  if (mostRunsRead < kMinReadShare * static_cast<double>(area.scanRuns.front().size()))
    area.binLimit = kShortEffortBins;
  if (!result) return nullptr;

  QVLog::WriteTextLog(9, "DecodeSuccess In scandirectly");
  PreferUpcA(*result, formats);
  PlaceOnArea(*result, area);
  return result;
}

// The one list of entries also takes the span of each reading, in place of a second list of decoded units, and the
// total of the widths is summed here rather than handed in beside them.
OnedResult DecodeOnedFromRunSegments(std::vector<int> widths, std::vector<OnedPossibleFormatEntry>& entries,
                                     RunOrder order, DecodeHints& hints, bool testEanDigits) {
  if (testEanDigits && !HasEanDigitWidths(widths)) hints.formats &= ~(BF_EAN_13 | BF_UPC_A);
  // The UPC-E decoder scales each digit to seven modules on its own, so counts whose digits span other numbers of
  // modules would still spell digits; the test reads the widths in the order they are decoded in.
  const uint64_t formats = hints.formats;
  const auto decodeInOrder = [&](bool reversed) {
    if (testEanDigits && !HasUpcEDigitWidths(widths)) hints.formats &= ~BF_UPC_E;
    OnedResult result = DecodeRunSegmentsForFormats(widths, entries, reversed, hints);
    hints.formats = formats;
    return result;
  };
  OnedResult result = order != RunOrder::Reversed ? decodeInOrder(false) : nullptr;
  if (result || order == RunOrder::Forward) return result;
  // The widths are the caller's copy: reversing them leaves the caller's list in its order, which no caller reads
  // again after a reversed reading; the reading's flag tells the order it was read in.
  std::ranges::reverse(widths);
  return decodeInOrder(true);
}

OnedResult DecodeOnedFromRuns(std::span<const OnedRun> runs, int lineWidth,
                              std::vector<OnedPossibleFormatEntry>& entries, DecodeHints& hints) {
  return DecodeRunsForFormats(runs, lineWidth, entries, false, hints);
}

}  // namespace quorvex::qcr
