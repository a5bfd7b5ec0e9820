#include "quorvex/barcode_format.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/micro_qr_sampler.h"
#include "symbology/qr/qr_result_rating.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

class MicroQRCodeReader : public Reader {
 public:
  using Reader::Reader;

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage, QVMatrix& moduleImage) override {
    if (binaryImage.empty()) return nullptr;
    const QCRMicroQRModuleSampler sampler(binaryImage, greyImage, m_pHints);
    // The sampler finds at most one Micro QR symbol in an area; its debug image is always the first.
    auto candidate = sampler.DetectCandidate(*m_pCodeArea);
    if (!candidate || !sampler.SampleBits(*candidate, moduleImage)) return nullptr;
    LogSampledModules(candidate->bits, "MICRO_QR_SAMPLE_IMAGE_0.png");
    if (IsStopped()) return nullptr;

    const auto decoded = codec::qrcode::DecodeMicroQRBitMatrix(m_mirrorMode, candidate->bits);
    if (!decoded) return nullptr;
    // As for QR Code, a mirrored read is told by the result's flag alone; the points stay as sampled.
    auto result = MakeResult(BF_MICRO_QR, *decoded, *candidate);
    result->confidence = CalcReadConfidence(RateMicroQRSymbol(*decoded), candidate->confidence, *decoded);
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreateMicroQRCodeReader(const ReaderContext& context) {
  return std::make_unique<MicroQRCodeReader>(context);
}

}  // namespace quorvex::qcr
