/*
 * Turns a decoder's result into the trust score and the QR details that a reader puts on its own
 * result. The score follows the error-correction level and, in RateQRSymbol, also the codeword
 * count. The details come from the symbol's dimension and the packed structured-append word.
 */
#include "symbology/qr/qr_result_rating.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "symbology/qr/bit_stream.h"

namespace quorvex::qcr {
namespace {

using codec::QRErrorCorrectionLevel;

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

}  // namespace

QRSymbolRating RateQRSymbol(const codec::DecoderResult& decoded) {
  const auto found = std::ranges::find(kLevelRatings, decoded.ecLevel, &LevelRating::name);
  // A level that no QR symbol spells earns no trust; its details take the record's first level.
  if (found == std::end(kLevelRatings)) return {QRErrorCorrectionLevel::H, 0};
  const LevelRating& rating = *found;
  // Trust shrinks in proportion once the count passes the level's bound: 5002 codewords at L give
  // 2501 / 5002 = 0.5 and a score of 35. The cap at 1 keeps smaller symbols at their level's full
  // score.
  const float sizeFactor = std::min(rating.maxFullyTrustedCodewords / decoded.codewordCount, 1.0f);
  return {rating.level, static_cast<int>(sizeFactor * rating.score)};
}

codec::QRCodeDetails MakeQRDetails(const codec::DecoderResult& decoded, int dimension, QRErrorCorrectionLevel level,
                                   bool model1) {
  // The version follows from the side length: 21 modules give 1 and 177 give 40.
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
    // Bits 4 to 7 hold the page, counted from 0, and bits 0 to 3 the total less one: a low byte of
    // 0x12 gives page 1 of 3 pages.
    details.page = decoded.structuredAppendSequence >> 4 & 0xF;
    details.totalPages = (decoded.structuredAppendSequence & 0xF) + 1;
    details.parity = static_cast<uint8_t>(decoded.structuredAppendParity);
  }
  return details;
}

int RateMicroQRSymbol(const codec::DecoderResult& decoded) {
  const std::string& level = decoded.ecLevel;
  return level == "L" ? 80 : level == "M" ? 90 : level == "Q" ? 100 : 70;
}

}  // namespace quorvex::qcr
