#pragma once

#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "settings/modes.h"

namespace quorvex::codec::datamatrix {

// From the modules of an ECC 200 symbol, with the corner of its finder pattern at the lower left, to its text.
std::optional<DecoderResult> DecodeDataMatrixEcc200(const BitMatrix& bits, MirrorMode mirrorMode);

}  // namespace quorvex::codec::datamatrix
