#pragma once

#include <optional>
#include <span>

#include "codec/decoder_result.h"
#include "symbology/pdf417/error_correction.h"

namespace quorvex::codec::pdf417 {

class DecodedBitStreamParser {
 public:
  // Decodes corrected data codewords, which for PDF417 begin with the length descriptor.
  static std::optional<DecoderResult> decode(std::span<const int> dataCodewords, SymbolKind kind, CompositeRole role);
};

}  // namespace quorvex::codec::pdf417
