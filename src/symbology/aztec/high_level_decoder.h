#pragma once

#include <vector>

#include "codec/decoder_result.h"

namespace quorvex::codec::aztec {

// Turns corrected and unstuffed data bits into text and ECI segments (ISO/IEC 24778, 7.3.1). It stops where the bits
// run out, and leaves out a structured-append header. The text comes back by value in the result, not wrapped in a
// shared `codec::String`.
DecoderResult decodeText(const std::vector<bool>& bits);

}  // namespace quorvex::codec::aztec
