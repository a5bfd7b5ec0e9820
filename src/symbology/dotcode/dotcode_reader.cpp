#include <cmath>

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "symbology/dotcode/decoder.h"
#include "symbology/dotcode/sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::dotcode::DotCodeDecoder;
using codec::dotcode::DotCodeMirrorMode;
using codec::dotcode::DotCodeOrientation;

// The dots alone, without a sampled grid, are worth this much.
constexpr int kDotcodeReaderDotMatrixConfidence = 80;
// DotCode has no finder pattern to rate the symbol by.
constexpr int kSymbolScore = 70;
// The angle is reported with this value of pi, so an edge pointing straight up gives 269 degrees.
constexpr double kAnglePi = 3.141592653;

// Where the reading frame's first corner lies among the sampler's corners, for each orientation.
int FirstCornerOf(DotCodeOrientation orientation) {
  switch (orientation) {
    case DotCodeOrientation::Upright:
      return 0;
    case DotCodeOrientation::Turned180:
      return 2;
    case DotCodeOrientation::TurnedLeft:
      return 3;
    case DotCodeOrientation::TurnedRight:
      return 1;
  }
  return 0;
}

struct Decoded {
  codec::BitMatrix modules;
  codec::DecoderResult message;
};

class DotCodeReader : public Reader {
 public:
  using Reader::Reader;

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage, QVMatrix& moduleImage) override {
    if (binaryImage.empty()) return nullptr;
    DotCodeDecoder decoder(static_cast<DotCodeMirrorMode>(m_mirrorMode));

    DotCodeSmapler first(binaryImage, greyImage, m_pHints, m_pTimeoutChecker);
    auto sampled = first.SampleModules(*m_pCodeArea);
    if (sampled) first.SampleBitMatrix(*sampled, moduleImage);
    if (IsNeedExiting(m_pTimeoutChecker) || !sampled) return nullptr;
    if (auto decoded = DecodeEither(decoder, first, *sampled)) return Finish(*decoded, decoder, *sampled);

    // Dots that print smaller than their modules are grown by the difference and sampled once more.
    const int meanDot = first.MeanDotRunLength();
    const float moduleSize = m_pCodeArea->moduleSize;
    if (meanDot == 0 || static_cast<float>(meanDot) >= moduleSize) return nullptr;
    const int kernel = MathUtils::trunc(std::max(moduleSize + 0.5 - meanDot, 1.0));
    const QVMatrix grown = QVBlur::Morphology(binaryImage, MorphOperation::Dilate, MorphShape::Ellipse, kernel, kernel);
    DotCodeSmapler second(grown, greyImage, m_pHints, m_pTimeoutChecker);
    sampled = second.SampleModules(*m_pCodeArea);
    const bool ok = sampled && second.SampleBitMatrix(*sampled, moduleImage);
    if (IsNeedExiting(m_pTimeoutChecker) || !sampled) return nullptr;
    if (!ok && !second.DotMatrix()) return nullptr;
    if (auto decoded = DecodeEither(decoder, second, *sampled)) return Finish(*decoded, decoder, *sampled);
    return nullptr;
  }

 private:
  // The sampled matrix, else the dot matrix that the sampler collected on its way.
  std::optional<Decoded> DecodeEither(DotCodeDecoder& decoder, const DotCodeSmapler& sampler,
                                      QCRSamplerResult& sampled) const {
    if (!sampled.bits.empty()) {
      if (auto message = decoder.Decode(sampled.bits)) return Decoded{sampled.bits, std::move(*message)};
    }
    const auto& dots = sampler.DotMatrix();
    if (!dots) return std::nullopt;
    auto message = decoder.Decode(*dots);
    sampled.confidence = kDotcodeReaderDotMatrixConfidence;
    if (!message) return std::nullopt;
    const bool sameSize = dots->getWidth() == sampled.dimensionX && dots->getHeight() == sampled.dimensionY;
    if (sameSize && sampler.CornerPoints().size() >= 4) {
      sampled.SetCornerPoints(sampler.CornerPoints());
    } else {
      const QuadPoints& vertices = m_pCodeArea->GetVertices();
      sampled.points = {codec::ResultPoint(vertices[0]), codec::ResultPoint(vertices[1]),
                        codec::ResultPoint(vertices[2]), codec::ResultPoint(vertices[3])};
    }
    return Decoded{*dots, std::move(*message)};
  }

  QVRef<codec::Result> Finish(const Decoded& decoded, const DotCodeDecoder& decoder,
                              const QCRSamplerResult& sampled) const {
    if (sampled.points.size() < 4) return nullptr;
    auto result = MakeResult(BF_DOTCODE, decoded.message, sampled);
    const int first = FirstCornerOf(decoder.orientation());
    for (int i = 0; i < 4; ++i) result->points[i] = sampled.points[(first + i) % 4];
    // The angle of the bottom edge, read from its right end to its left.
    const auto& p2 = result->points[2];
    const auto& p3 = result->points[3];
    const double radians = std::atan2(p2.y - p3.y, p2.x - p3.x);
    result->angle = MathUtils::trunc(radians / kAnglePi * 180 + 360) % 360;
    result->moduleMatrix = decoded.modules;
    result->confidence = CalcReadConfidence(kSymbolScore, sampled.confidence, decoded.message);
    return result;
  }
};

}  // namespace

std::unique_ptr<Reader> CreateDotCodeReader(const ReaderContext& context) {
  return std::make_unique<DotCodeReader>(context);
}

}  // namespace quorvex::qcr
