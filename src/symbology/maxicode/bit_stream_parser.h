#pragma once

#include <optional>
#include <span>

#include "codec/decoder_result.h"

namespace quorvex::codec::maxicode {

inline constexpr int kPrimaryDataCodewords = 10;

// Modes 2 and 3 carry postal code, country and class of service in the primary message.
enum class Mode { NumericCarrier = 2, AlphanumericCarrier = 3, Standard = 4, FullErrorCorrection = 5, Programming = 6 };

// Decodes the corrected data codewords, primary message first. Nothing when they hold no text.
std::optional<DecoderResult> ParseMaxiCodeBitStream(std::span<const uint8_t> dataCodewords, Mode mode);

}  // namespace quorvex::codec::maxicode
