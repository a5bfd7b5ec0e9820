#include <algorithm>
#include <string>
#include <string_view>

#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/qr_result_rating.h"
#include "symbology/qr/qr_sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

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
      // A mirrored read is told by the result's flag alone: the points stay the picture's corners in the order
      // sampled, as for any other read, and are not swapped. The decoder reports mirroring only by that flag and
      // attaches nothing that would ask for a swap; swapping the first and third of four corners would cross the
      // quadrilateral. The model is the decoder's after decoding, not the
      // area's setting, so that a Model 2 symbol read with Model 1 enabled is reported as Model 2.
      if (decoded) return MakeQRCodeResult(*decoded, candidate, decoder.model1);
    }
    return nullptr;
  }

 private:
  // The corners, module size, measures and angle come with the candidate rather than one by one, and the decoder's
  // flag byte is the Model 1 flag; the PDF vector path fills its QR result itself from the same decoder result.
  QVRef<codec::Result> MakeQRCodeResult(const codec::DecoderResult& decoded, const QRCandidate& candidate,
                                        bool model1) const {
    const QRSymbolRating rating = RateQRSymbol(decoded);
    auto result = MakeResult(BF_QR_CODE, decoded, candidate);
    result->qrDetails = MakeQRDetails(decoded, candidate.dimensionX, rating.level, model1);
    result->confidence = CalcReadConfidence(rating.score, candidate.confidence, decoded);
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreateQRCodeReader(const ReaderContext& context) {
  return std::make_unique<QRCodeReader>(context);
}

}  // namespace quorvex::qcr
