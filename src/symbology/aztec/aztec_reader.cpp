#include <algorithm>

#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "symbology/aztec/decoder.h"
#include "symbology/aztec/sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::aztec::Decoder;

class AztecReader : public Reader {
 public:
  using Reader::Reader;

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage, QVMatrix& moduleImage) override {
    if (binaryImage.empty()) return nullptr;
    const AztecSampler sampler(binaryImage, greyImage, m_pHints);
    auto symbol = sampler.DetectSymbol(*m_pCodeArea, m_mirrorMode);
    if (!symbol) return nullptr;
    if (symbol->mode.format.isRune()) return MakeRuneResult(*symbol);

    if (!sampler.SampleThroughTransform(*symbol, moduleImage)) return nullptr;
    auto result = DecodeSampled(*symbol);
    // Compact symbols get no retry. A time-out would only stop the retry's decoding, so the retry is not begun.
    if (result || symbol->mode.format.compact || IsNeedExiting(m_pTimeoutChecker)) return result;
    const auto resampled = SampleAgain(sampler, *symbol, moduleImage);
    return resampled ? DecodeSampled(*resampled) : nullptr;
  }

 private:
  std::optional<AztecSamplerResult> SampleAgain(const AztecSampler& sampler, const AztecSamplerResult& symbol,
                                                QVMatrix& moduleImage) const {
    // Up to four layers there is only the central pair of grid lines, which encloses no block: sampled along the grid
    // such a symbol stays all light, which never decodes, so it takes the other retry whatever the mode says.
    if (m_partitionModes.alignmentPartition && ReferenceGridLineCount(symbol.dimensionX) > 1) {
      return sampler.SampleByGridLines(symbol, moduleImage);
    }
    auto redetected = sampler.RedetectCorners(symbol);
    if (!redetected || !sampler.SampleThroughTransform(*redetected, moduleImage)) return std::nullopt;
    return redetected;
  }

  // `DecodeAztecEntry` is folded in here: the decoder is called directly on the sampled matrix, and its check-word
  // score stands for the confidence that an entry would have written back.
  QVRef<codec::Result> DecodeSampled(const AztecSamplerResult& symbol) const {
    if (IsNeedExiting(m_pTimeoutChecker)) return nullptr;
    LogSampledModules(symbol.bits, "Aztec_SAMPLE_IMAGE.png");
    const auto decoded = Decoder::decode(symbol.bits, symbol.mode.format);
    if (!decoded) return nullptr;
    // The decode's own rating is its check-word score. It rests on the mode message alone, which a retry shares, so
    // the retry is rated as the first decode would have been.
    return MakeAztecResult(*decoded, symbol,
                           CalcReadConfidence(Decoder::scoreCheckWords(*decoded), symbol.confidence, *decoded));
  }

  // A rune ends with its mode ring, so it is the more credible the less bound detection had to move from there.
  QVRef<codec::Result> MakeRuneResult(AztecSamplerResult symbol) const {
    constexpr int kBestConfidence = 90;
    // A rune carries one byte; any other value was not read from a rune's message.
    constexpr unsigned kMaxRuneValue = 255;
    const int value = symbol.mode.format.dataCodewords;
    if (static_cast<unsigned>(value) > kMaxRuneValue) return nullptr;
    const QuadPoints& ring = symbol.mode.ring.corners;
    const int outerArea = QV_Quad(symbol.corners()).GetArea();
    const int ringArea = QV_Quad(ring).GetArea();
    if (outerArea < ringArea) symbol.points = std::vector<codec::ResultPoint>(ring.begin(), ring.end());
    // Two empty quadrilaterals say nothing of the rune: no confidence.
    const double likeness =
        std::max(outerArea, ringArea) > 0 ? double(std::min(outerArea, ringArea)) / std::max(outerArea, ringArea) : 0;
    return MakeAztecResult({{static_cast<uint8_t>(value)}, std::to_string(value)}, symbol,
                           MathUtils::round(static_cast<float>(likeness * kBestConfidence)));
  }

  QVRef<codec::Result> MakeAztecResult(const codec::DecoderResult& decoded, const AztecSamplerResult& symbol,
                                       int confidence) const {
    const codec::aztec::SymbolFormat& format = symbol.mode.format;
    auto result = MakeResult(BF_AZTEC, decoded, symbol);
    result->textBytes = decoded.rawBytes;
    result->confidence = confidence;
    result->mirrored = symbol.mirrored;
    result->aztecDetails = {format.dimension(), format.dimension(), format.compact ? -format.layers : format.layers};
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreateAztecReader(const ReaderContext& context) {
  return std::make_unique<AztecReader>(context);
}

}  // namespace quorvex::qcr
