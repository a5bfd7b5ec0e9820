#pragma once

#include "codec/decoder_result.h"
#include "codec/result.h"

namespace quorvex::qcr {

// How much a decoded QR Code is trusted for its error-correction level; above a number of codewords, ever less.
struct QRSymbolRating {
  codec::QRErrorCorrectionLevel level = codec::QRErrorCorrectionLevel::L;
  int score = 0;
};
QRSymbolRating RateQRSymbol(const codec::DecoderResult& decoded);

codec::QRCodeDetails MakeQRDetails(const codec::DecoderResult& decoded, int dimension,
                                   codec::QRErrorCorrectionLevel level, bool model1);

// M1, which cannot correct errors, is trusted least.
int RateMicroQRSymbol(const codec::DecoderResult& decoded);

}  // namespace quorvex::qcr
