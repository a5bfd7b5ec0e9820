#pragma once

#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "settings/modes.h"

// From a module matrix to its text. A matrix whose format and version can be read only as a mirror image is left
// transposed.
namespace quorvex::codec::qrcode {

struct QRDecoder {
  MirrorMode mirrorMode = MM_BOTH;
  // Tries Model 1 first. Cleared once the format information shows a Model 2 symbol.
  bool model1 = false;
  // There is no option flag handed to the bit-stream parser and back, so no `GetOptionFlag`: nothing gives it a
  // meaning.
};

// With `versionFromDimension` the size alone gives the version, also where the symbol spells its version out.
std::optional<DecoderResult> DecodeQRBitMatrix(QRDecoder& decoder, BitMatrix& bits, bool versionFromDimension = false);

// `DecodeMicroQREntry` is this function: the Micro QR readers call it directly, so no table entry wraps it.
std::optional<DecoderResult> DecodeMicroQRBitMatrix(MirrorMode mirrorMode, BitMatrix& bits);

}  // namespace quorvex::codec::qrcode
