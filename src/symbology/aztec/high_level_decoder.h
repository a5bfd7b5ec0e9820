#pragma once

#include <vector>

#include "codec/decoder_result.h"

namespace quorvex::codec::aztec {

// Turns corrected and unstuffed data bits into text and ECI segments (ISO/IEC 24778, 7.3.1). It stops where the bits
// run out, and leaves out a structured-append header.
DecoderResult decodeText(const std::vector<bool>& bits);

}  // namespace quorvex::codec::aztec
