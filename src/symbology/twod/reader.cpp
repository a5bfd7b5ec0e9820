/*
 * Holds what the readers of the single formats share: settings taken from the hints at
 * construction, the stop test, and the steps that turn a sampled and decoded symbol into a result
 * with a confidence. Missing hints or a missing format specification leave the default modes in
 * place.
 */
#include "symbology/twod/reader.h"

#include <algorithm>

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "platform/imaging/debug_image.h"
#include "settings/format_specification.h"
#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

PartitionModes PartitionModesOf(const DecodeHints* hints) {
  const QCR_BarcodeFormatSpecification* specification = hints ? hints->formatSpecification : nullptr;
  if (!specification) return {};
  const auto isListed = [&](PartitionMode mode) { return std::ranges::count(specification->partitionModes, mode) > 0; };
  const PartitionModes listed = {isListed(PM_WHOLE_BARCODE), isListed(PM_ALIGNMENT_PARTITION)};
  // Listing only PM_WHOLE_BARCODE turns alignment partition off, while listing neither mode gives
  // the defaults, with both on.
  return listed.wholeBarcode || listed.alignmentPartition ? listed : PartitionModes{};
}

Reader::Reader(const ReaderContext& context)
    : m_pCodeArea(context.codeArea),
      m_pTimeoutChecker(context.timeoutChecker),
      m_pHints(context.hints),
      m_partitionModes(PartitionModesOf(context.hints)) {
  const QCR_BarcodeFormatSpecification* specification = m_pHints ? m_pHints->formatSpecification : nullptr;
  if (specification) m_mirrorMode = specification->mirrorMode;
}

// Without hints there is no flag to watch, so the answer is false.
bool Reader::IsStopped() const { return m_pHints && m_pHints->stop.IsRaised(); }

QVRef<codec::Result> Reader::MakeResult(uint64_t format, const codec::DecoderResult& decoded,
                                        const QCRSamplerResult& sampled) const {
  // Needs a code area, whose angle is copied into the result. The module size is rounded to a
  // whole number.
  auto result =
      MakeRef<codec::Result>(decoded.text, decoded.rawBytes, decoded.getTextBytes(), sampled.points, format,
                             MathUtils::round(sampled.moduleSize), sampled.width, sampled.height, m_pCodeArea->angle);
  result->eciSegments = decoded.eciSegments;
  result->mirrored = decoded.mirrored;
  result->linkageFlag = decoded.linkageFlag;
  result->moduleMatrix = sampled.bits;
  return result;
}

int CalcReadConfidence(int symbolScore, int samplingConfidence, const codec::DecoderResult& decoded, bool unrounded) {
  constexpr float kSymbolWeight = 0.6f;
  constexpr float kReferenceScore = 70.0f;
  float readingScore = static_cast<float>(samplingConfidence);
  // A result that counts no codewords has corrected none: the sampling confidence stands whole.
  if (decoded.codewordCount > 0) {
    // With 30 codewords, 7 corrected and a sampling confidence of 85, 23 * 85 / 30 gives 65, or
    // about 65.17 when unrounded. Multiplying before dividing matters in the integer form, where
    // 23 / 30 alone would be 0.
    const int sound = decoded.codewordCount - decoded.errorsCorrected;
    readingScore = unrounded ? static_cast<float>(sound) * static_cast<float>(samplingConfidence) /
                                   static_cast<float>(decoded.codewordCount)
                             : static_cast<float>(sound * samplingConfidence / decoded.codewordCount);
  }
  return codec::CombineConfidence(symbolScore, readingScore, kSymbolWeight, kReferenceScore);
}

void LogSampledModules(const codec::BitMatrix& bits, const std::string& imageName) {
  constexpr int kLevel = 5;
  constexpr int kPixelsPerModule = 5;
  // Tested first so that the image is not built when it would not be logged.
  if (!QVLog::AllowLogging(kLevel, kLogImages)) return;
  // The name is passed as an argument, so a percent sign in it is not read as formatting.
  WriteImgLog(codec::CreateImageFromBitMatrix(bits, kPixelsPerModule), kLevel, "%s", imageName.c_str());
}

}  // namespace quorvex::qcr
