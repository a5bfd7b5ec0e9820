#pragma once

#include <optional>

#include "codec/bit_matrix.h"
#include "codec/decoder_result.h"
#include "symbology/aztec/symbol_format.h"

namespace quorvex::codec::aztec {

class Decoder {
 public:
  // Decodes the modules of an upright symbol whose mode message has been read.
  static std::optional<DecoderResult> decode(const BitMatrix& modules, const SymbolFormat& format);

  // 100 when a decoded symbol has the check words that the standard recommends, less in proportion when it has fewer.
  static int scoreCheckWords(const DecoderResult& decoded);
};

// Packs bits, most significant first, into words. Bits that are left over come first and are dropped.
std::vector<int> PackWords(const std::vector<bool>& bits, int wordSize);

}  // namespace quorvex::codec::aztec
