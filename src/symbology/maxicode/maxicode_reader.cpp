#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "quorvex/barcode_format.h"
#include "symbology/maxicode/decoder.h"
#include "symbology/maxicode/sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

class MaxiCodeReader : public Reader {
 public:
  using Reader::Reader;

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage, QVMatrix& moduleImage) override {
    // The sampler reads both images at the same pixels: an empty pair, or two of different sizes, has nothing to read.
    if (binaryImage.empty() || binaryImage.Bounds() != greyImage.Bounds()) return nullptr;
    // Unlike the other formats, MaxiCode is read mirrored only when a specification asks for it.
    const MirrorMode mirrorMode = m_pHints && m_pHints->formatSpecification ? m_mirrorMode : MM_NORMAL;
    MXSampler sampler(binaryImage, greyImage, m_pHints, mirrorMode);
    // `RunMXSampler` is SampleMaxiCodeGrid, called directly: with the library linked whole no entry table stands
    // between reader and sampler.
    const auto sampled = sampler.SampleMaxiCodeGrid(m_pCodeArea->maxiCode, moduleImage);
    // Nothing sampled, or no time left, ends the read: the second pass is not tried then.
    if (!IsDecodable(sampled)) return nullptr;
    if (auto result = DecodeSampled(*sampled, sampler.IsMirrored(), false)) return result;
    const auto resampled = sampler.SampleSecondPass();
    return IsDecodable(resampled) ? DecodeSampled(*resampled, sampler.IsMirrored(), true) : nullptr;
  }

 private:
  bool IsDecodable(const std::optional<QCRSamplerResult>& sampled) const {
    return sampled && !sampled->bits.empty() && !IsNeedExiting(m_pTimeoutChecker);
  }

  // The second pass rates its sound codewords' share of the sampling confidence without truncating it.
  QVRef<codec::Result> DecodeSampled(const QCRSamplerResult& sampled, bool mirrored, bool secondPass) const {
    constexpr int kEnhancedScore = 100;
    constexpr int kStandardScore = 80;
    const auto decoded = codec::maxicode::DecodeMaxiCode(sampled.bits);
    if (!decoded) return nullptr;
    const bool isEnhanced = decoded->dataCodewordCount == codec::maxicode::kEnhancedDataCodewords;
    auto result = MakeResult(BF_MAXICODE, *decoded, sampled);
    result->moduleSize = MathUtils::trunc(m_pCodeArea->moduleSize);
    result->confidence =
        CalcReadConfidence(isEnhanced ? kEnhancedScore : kStandardScore, sampled.confidence, *decoded, secondPass);
    result->mirrored = mirrored;
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreateMaxiCodeReader(const ReaderContext& context) {
  return std::make_unique<MaxiCodeReader>(context);
}

}  // namespace quorvex::qcr
