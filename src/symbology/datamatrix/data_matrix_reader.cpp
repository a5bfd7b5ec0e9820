/*
 * Decodes a Data Matrix symbol from a binary and a grey image and returns either a full result,
 * one that carries only a size, or null. Each pass builds its samplers for one kind of symbol, and
 * a sampling that does not decode hands over to the next. Sampled bits go through Decode, and a
 * success goes through MakeDataMatrixResult. The passes share m_isEcc000To140, which must keep its
 * value until a pass has built its result, and m_lastTriedSize, which feeds the size-only result.
 */
#include <algorithm>

#include "quorvex/barcode_format.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/datamatrix/ecc000_decoder.h"
#include "symbology/datamatrix/ortho_sampler.h"
#include "symbology/datamatrix/result_rating.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::datamatrix::DecodeDataMatrixEcc000To140;
using codec::datamatrix::DecodeDataMatrixEcc200;
using codec::datamatrix::kEcc200Level;
using codec::datamatrix::SymbolSize;

// Makes one pass for ECC 200 and, where enabled, one for ECC 000-140. A pass tries ever more costly ways to sample.
class DataMatrixReader : public Reader {
 public:
  using Reader::Reader;

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage, QVMatrix& moduleImage) override {
    if (binaryImage.empty()) return nullptr;
    const Images images = {binaryImage, greyImage, moduleImage};
    m_isEcc000To140 = m_pCodeArea->dataMatrix.oddSquare;
    // The area's oddSquare chooses the kind tried first, and the flip after a failed pass chooses
    // the other. With oddSquare set and both kinds enabled, ECC 000-140 runs first and ECC 200
    // second.
    for (int passes = m_pCodeArea->dataMatrix.ecc000To140Enabled ? 2 : 1; passes > 0; --passes) {
      if (auto result = RunPass(images)) return result;
      m_isEcc000To140 = !m_isEcc000To140;
    }
    // A symbol that was sampled but not decoded still reports its size, in columns and rows.
    if (!m_lastTriedSize) return nullptr;
    return MakeRef<codec::Result>(codec::DataMatrixDecodeInfo{m_lastTriedSize->columns, m_lastTriedSize->rows});
  }

 private:
  // Holds references only, so it must not outlive the decode call. The samplers write to modules
  // alone.
  struct Images {
    const QVMatrix& binary;
    const QVMatrix& grey;
    QVMatrix& modules;
  };

  QVRef<codec::Result> RunPass(const Images& images) {
    // Clears what an earlier pass may have left, so that each pass starts without module values.
    images.modules = {};
    const DMSampler sampler(images.binary, images.grey, m_pHints, m_pTimeoutChecker, m_isEcc000To140);
    if (!m_isEcc000To140 && !m_partitionModes.wholeBarcode) return LocateAndDecode(sampler);

    const DMOrthoSampler orthoSampler(images.binary, images.grey, m_pHints, m_pTimeoutChecker, m_isEcc000To140);
    auto located = orthoSampler.SupplementLocationInfo(*m_pCodeArea);
    const bool sampled = located && orthoSampler.SampleBits(*located, images.modules);
    if (IsNeedExiting(m_pTimeoutChecker)) return nullptr;
    if (sampled) {
      LogSampledModules(located->bits, "DataMatrix_SAMPLE_IMAGE.png");
      if (const auto decoded = Decode(*located)) return MakeDataMatrixResult(*decoded, *located);
      // Recorded only after a failed decode, so a located symbol that could not be sampled leaves
      // no size here.
      m_lastTriedSize = located->Size();
    }
    return RetrySampling(sampler, images);
  }

  QVRef<codec::Result> RetrySampling(const DMSampler& sampler, const Images& images) {
    if (auto detected = sampler.SampleByDetector(*m_pCodeArea)) {
      if (IsStopped()) return nullptr;
      if (const auto decoded = DecodeDetected(sampler, images, *detected)) {
        // Must come before the result is built, which takes its data from the same detected
        // object.
        WidenDecodedCorners(*detected, images.binary);
        return MakeDataMatrixResult(*decoded, *detected);
      }
    }
    return m_partitionModes.alignmentPartition && !IsStopped() ? LocateAndDecode(sampler) : nullptr;
  }

  // On the regular grid, then where the timing sides put each row and column, then in the size that they suggest.
  std::optional<codec::DecoderResult> DecodeDetected(const DMSampler& sampler, const Images& images,
                                                     DMSamplerResult& detected) {
    // Captures detected by reference, so the second call samples with whatever dimensions the
    // probe lines have set by then.
    const auto decodeOnRegularGrid = [&]() -> std::optional<codec::DecoderResult> {
      const bool sampled = sampler.SampleBits(detected, images.modules);
      if (!sampled || IsStopped()) return std::nullopt;
      return Decode(detected);
    };
    if (auto decoded = decodeOnRegularGrid(); decoded || IsStopped()) return decoded;
    m_lastTriedSize = detected.Size();

    sampler.SampleByProbeLines(detected);
    if (IsStopped()) return std::nullopt;
    std::optional<codec::DecoderResult> decoded;
    bool edgesSampled = false;
    if (!detected.columnPoints.empty() && detected.transform) {
      codec::BitMatrix bits =
          codec::SampleGridWithTransform(images.binary, detected.dimensionX, detected.dimensionY, *detected.transform,
                                         detected.columnPoints, detected.rowPoints);
      edgesSampled = !bits.empty();
      if (edgesSampled) {
        detected.bits = std::move(bits);
        decoded = Decode(detected);
      }
    }
    // With no bits from the row and column points and no new size, nothing is left that differs
    // from the first attempt.
    if (!edgesSampled && !detected.dimensionsRevised) return std::nullopt;
    // A read that another thread's result has made needless is dropped, and no further sampling starts.
    if (IsStopped()) return std::nullopt;
    if (decoded) return decoded;
    // Read again because the probe lines may have revised the dimensions since the first failure.
    m_lastTriedSize = detected.Size();
    return detected.dimensionsRevised ? decodeOnRegularGrid() : std::nullopt;
  }

  // Serves ECC 200 only and gives null in the other pass. Its failures do not change
  // m_lastTriedSize.
  QVRef<codec::Result> LocateAndDecode(const DMSampler& sampler) const {
    if (m_isEcc000To140) return nullptr;
    auto located = sampler.LocateAndSample(*m_pCodeArea);
    if (!located || IsStopped() || !sampler.SampleBitsByRegionGrid(*located) || IsStopped()) return nullptr;
    const auto decoded = Decode(*located);
    return decoded ? MakeDataMatrixResult(*decoded, *located) : nullptr;
  }

  // Reads no stop flag: the corners' own read goes ahead while the retries give way to another thread's result.
  std::optional<codec::DecoderResult> Decode(const DMSamplerResult& sampled) const {
    return m_isEcc000To140 ? DecodeDataMatrixEcc000To140(sampled.bits, m_mirrorMode)
                           : DecodeDataMatrixEcc200(sampled.bits, m_mirrorMode);
  }

  QVRef<codec::Result> MakeDataMatrixResult(const codec::DecoderResult& decoded, const DMSamplerResult& sampled) const {
    auto result = MakeResult(BF_DATAMATRIX, decoded, sampled);
    result->dataMatrixDetails = MakeDataMatrixDetails(decoded.dataMatrixVersion, sampled.Size());
    // Turns the first character of the level text into a number, so a text that starts with '1'
    // gives 1. The confidence below reads this field, so it must be set first.
    result->errorCorrectionLevel = m_isEcc000To140 ? decoded.ecLevel.front() - '0' : kEcc200Level;
    result->confidence =
        CalcReadConfidence(ScoreOfSymbol(result->errorCorrectionLevel, sampled.Size()), sampled.confidence, decoded);
    return result;
  }

  bool m_isEcc000To140 = false;               // In the current pass.
  std::optional<SymbolSize> m_lastTriedSize;  // Of the last symbol that was sampled but did not decode.
};

}  // namespace

std::unique_ptr<Reader> CreateDataMatrixReader(const ReaderContext& context) {
  return std::make_unique<DataMatrixReader>(context);
}

}  // namespace quorvex::qcr
