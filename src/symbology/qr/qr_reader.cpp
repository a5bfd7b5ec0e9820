#include <algorithm>
#include <string>
#include <string_view>

#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "symbology/qr/bit_stream.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/qr_sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::QRErrorCorrectionLevel;

// How much a symbol of one error-correction level is trusted; above a number of codewords, ever less.
struct LevelRating {
  std::string_view name;
  QRErrorCorrectionLevel level;
  int score;
  float maxFullyTrustedCodewords;
};
constexpr LevelRating kLevelRatings[] = {{"L", QRErrorCorrectionLevel::L, 70, 2501},
                                         {"M", QRErrorCorrectionLevel::M, 80, 2501},
                                         {"Q", QRErrorCorrectionLevel::Q, 90, 3501},
                                         {"H", QRErrorCorrectionLevel::H, 100, 3501}};

codec::QRCodeDetails MakeDetails(const codec::DecoderResult& decoded, int dimension, QRErrorCorrectionLevel level,
                                 bool model1) {
  codec::QRCodeDetails details = {.rows = dimension,
                                  .columns = dimension,
                                  .errorCorrectionLevel = level,
                                  .version = (dimension - 17) / 4,
                                  .model = model1 ? 1 : 2,
                                  .mode = decoded.structuredAppendSequence >> 8,
                                  .parity = 0,
                                  .dataMask = decoded.qrDataMask,
                                  .codewords = decoded.qrCodewords};
  if (details.mode == codec::qrcode::kStructuredAppendMode) {
    details.page = decoded.structuredAppendSequence >> 4 & 0xF;
    details.totalPages = (decoded.structuredAppendSequence & 0xF) + 1;
    details.parity = static_cast<uint8_t>(decoded.structuredAppendParity);
  }
  return details;
}

// Samples and decodes the sampler's candidates one by one, until one reads.
class QRCodeReader : public Reader {
 public:
  using Reader::Reader;

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage, QVMatrix& moduleImage) override {
    if (binaryImage.empty()) return nullptr;
    // Model 1 has no alignment patterns.
    const bool model1Enabled = m_pCodeArea->qr.model1Enabled;
    const QCRQRModuleSampler sampler(binaryImage, greyImage, m_pHints, model1Enabled);
    codec::qrcode::QRDecoder decoder = {m_mirrorMode, model1Enabled};

    std::vector<QRCandidate> candidates = sampler.DetectCandidates(*m_pCodeArea, m_partitionModes.alignmentPartition);
    for (size_t i = 0; i < candidates.size(); ++i) {
      QRCandidate& candidate = candidates[i];
      if (!sampler.SampleBits(candidate, moduleImage)) continue;
      LogSampledModules(candidate.bits, "QR_SAMPLE_IMAGE_" + std::to_string(i) + ".png");
      if (IsStopped()) break;
      const auto decoded = DecodeQRBitMatrix(decoder, candidate.bits);
      if (decoded) return MakeQRCodeResult(*decoded, candidate, decoder.model1);
    }
    return nullptr;
  }

 private:
  QVRef<codec::Result> MakeQRCodeResult(const codec::DecoderResult& decoded, const QRCandidate& candidate,
                                        bool model1) const {
    const LevelRating& rating = *std::ranges::find(kLevelRatings, decoded.ecLevel, &LevelRating::name);
    const float sizeFactor = std::min(rating.maxFullyTrustedCodewords / decoded.codewordCount, 1.0f);
    auto result = MakeResult(BF_QR_CODE, decoded, candidate);
    result->qrDetails = MakeDetails(decoded, candidate.dimensionX, rating.level, model1);
    result->confidence = CalcReadConfidence(static_cast<int>(sizeFactor * rating.score), candidate.confidence, decoded);
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreateQRCodeReader(const ReaderContext& context) {
  return std::make_unique<QRCodeReader>(context);
}

}  // namespace quorvex::qcr
