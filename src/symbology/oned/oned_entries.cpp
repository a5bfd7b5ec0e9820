#include "symbology/oned/oned_entries.h"

#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/pharmacode_decoder.h"

namespace quorvex::qcr {
namespace {

// A format of bars and spaces alone, with DataBar Limited among them, is read along the rows; the DataBar formats with
// finders have decoders of their own. Code 32 is a Code 39 symbol and is read as one.
std::unique_ptr<QCROnedDecoder> CreateDecoder(uint64_t format, const QCR_CodeArea& area) {
  constexpr uint64_t kReadAlongRows = BF_CODE_39 | BF_CODE_128 | BF_CODE_93 | BF_CODABAR | BF_ITF | BF_EAN_13 |
                                      BF_EAN_8 | BF_UPC_A | BF_UPC_E | BF_INDUSTRIAL_25 | BF_CODE_39_EXTENDED |
                                      BF_GS1_DATABAR_LIMITED | BF_MSI_CODE | BF_CODE_11;
  const bool alongRows = HasAnyFormat(format & 0xFFFF'FFFF, kReadAlongRows) || format == BF_NONSTANDARD_BARCODE ||
                         format == BF_MATRIX_25 || HasAnyFormat(format, kAddOnFormats | kTelepenPair | BF_CODE_32);
  return alongRows ? std::make_unique<QCROnedDecoder>(&area) : CreateDataBarDecoder(format, &area);
}

}  // namespace

// The unit's own value is not handed on: a decoder would only keep it, as nothing reads it. The specifications come
// with the hints, where the decoder looks for them when it holds none of its own. No entry builds a decoder only to
// discard it: such an entry would do nothing, and nothing calls one.
OnedUnitOutcome DecodeUnitWithOnedDecoder(const QCR_CodeArea& area, const QVMatrix& binaryImage,
                                          const OnedUnitOptions& options, DecodeHints& hints) {
  // A one-track pharmacode area comes here as every linear unit does, but it has no characters to read along rows:
  // its own decoder measures the bars. Left to the format table it would get a DataBar decoder, which reads nothing
  // of it.
  if (hints.formats == BF_PHARMACODE_ONE_TRACK) {
    QCRPharmaCodeDecoder decoder(&area);
    decoder.m_inputs.hints = &hints;
    decoder.m_inputs.binaryImage = binaryImage;
    return {decoder.DecodeArea(false), options.attemptState, {}};
  }

  const std::unique_ptr<QCROnedDecoder> decoder = CreateDecoder(hints.formats, area);
  decoder->m_inputs.hints = &hints;
  decoder->mBarcodeFormat = hints.formats;
  decoder->m_inputs.binaryImage = binaryImage;
  decoder->m_inputs.secondPass = options.secondPass;
  decoder->m_inputs.attemptState = options.attemptState;
  decoder->m_inputs.scanRowsInfo.score = area.scanRows.score;
  // A set-up that finds no specification or no standard format leaves the non-standard format, for which no fragment
  // decoder reads anything; one refused later reads the standard format that it found.
  if (hints.formats == BF_NONSTANDARD_BARCODE) decoder->ApplyNonStandardFormat();
  decoder->m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(decoder->mBarcodeFormat);
  // Unlikely formats get half the rows.
  const float weight = options.attemptIndex >= 0 && options.attemptIndex <= 2 ? 1.0f : 0.5f;
  const OnedResult result = decoder->Decode(options.directions, weight);
  return {result, decoder->m_inputs.attemptState, std::move(decoder->m_inputs.scanRowsInfo)};
}

void KeepBetterScanRows(ScanRowsInfo& areaRows, const ScanRowsInfo& attemptRows) {
  if (attemptRows.score <= areaRows.score) return;
  areaRows.score = attemptRows.score;
  areaRows.confirmed = attemptRows.confirmed;
  areaRows.stackedFormat = attemptRows.stackedFormat;
  areaRows.rows = attemptRows.rows;
}

std::vector<ScanRowStatistics> ListScanRowStatistics(const QVMatrix& binaryImage) {
  constexpr int kRows = 8;
  QCROnedDecoderBase decoder;
  decoder.m_inputs.binaryImage = binaryImage;
  decoder.PlanScanRows();
  decoder.BuildScanRows(false, kRows);
  std::vector<ScanRowStatistics> statistics;
  for (const RowRef& row : decoder.m_rows.all) {
    int barLength = 0;
    for (const OnedRun& run : row->m_vecRuns) barLength += IsBarRun(run) ? run.length : 0;
    statistics.push_back({row->RunCount(), barLength});
  }
  return statistics;
}

}  // namespace quorvex::qcr
