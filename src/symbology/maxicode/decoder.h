#pragma once

#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"

namespace quorvex::codec::maxicode {

// The data codewords of mode 5, which spends more on error correction than the others.
inline constexpr int kEnhancedDataCodewords = 78;

// Decodes a matrix of 30 x 33 modules.
// `DecodeMaxiCodeEntry` is this function under its own name: the reader calls it directly on the sampled modules.
std::optional<DecoderResult> DecodeMaxiCode(const BitMatrix& modules);

}  // namespace quorvex::codec::maxicode
