#include "symbology/oned/oned_entries.h"

#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/pharmacode_decoder.h"

namespace quorvex::qcr {
namespace {

std::unique_ptr<QCROnedDecoder> CreateDecoder(uint64_t format, const QCR_CodeArea& area) {
  const bool hasFinders = HasAnyFormat(format, BF_GS1_DATABAR) && !HasAnyFormat(format, BF_GS1_DATABAR_LIMITED);
  return hasFinders ? CreateDataBarDecoder(format, &area) : std::make_unique<QCROnedDecoder>(&area);
}

}  // namespace

OnedUnitOutcome DecodeUnitWithOnedDecoder(const QCR_CodeArea& area, const QVMatrix& binaryImage,
                                          const OnedUnitOptions& options, DecodeHints& hints) {
  if (hints.formats == BF_PHARMACODE_ONE_TRACK) {
    QCRPharmaCodeDecoder decoder(&area);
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
  if (hints.formats == BF_NONSTANDARD_BARCODE && !decoder->ApplyNonStandardFormat()) {
    return {{}, options.attemptState, {}};
  }
  decoder->m_inputs.fragmentDecoder = GetFragmentDecoderForFormat(decoder->mBarcodeFormat);
  // Unlikely formats get half the rows.
  const float weight = options.attemptIndex >= 0 && options.attemptIndex <= 2 ? 1.0f : 0.5f;
  const OnedResult result = decoder->Decode(options.directions, weight);
  return {result, decoder->m_inputs.attemptState, std::move(decoder->m_inputs.scanRowsInfo)};
}

void KeepBetterScanRows(ScanRowsInfo& areaRows, const ScanRowsInfo& attemptRows) {
  if (attemptRows.score <= areaRows.score) return;
  areaRows.score = attemptRows.score;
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
