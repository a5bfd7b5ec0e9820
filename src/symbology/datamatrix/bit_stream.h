#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "codec/decoder_result.h"

namespace quorvex::codec::datamatrix {

// Turns the corrected data codewords of an ECC 200 symbol into bytes. A stream without any text is a failure.
std::optional<DecoderResult> ParseDataMatrixBitStream(std::span<const uint8_t> codewords);

}  // namespace quorvex::codec::datamatrix
