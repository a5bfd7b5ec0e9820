#pragma once

#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "settings/modes.h"

namespace quorvex::codec::datamatrix {

// From the modules of an odd-sized symbol, with the corner of its finder pattern at the lower left, to its text.
// The result's level is "0" to "4" for ECC 000, 050, 080, 100 and 140.
std::optional<DecoderResult> DecodeDataMatrixEcc000To140(const BitMatrix& bits, MirrorMode mirrorMode);

}  // namespace quorvex::codec::datamatrix
