#pragma once

#include <optional>
#include <span>

#include "codec/decoder_result.h"
#include "symbology/pdf417/error_correction.h"

namespace quorvex::codec::pdf417 {

class DecodedBitStreamParser {
 public:
  // Decodes corrected data codewords, which for PDF417 begin with the length descriptor. `ecLevel` is the PDF417
  // level, or the number of MicroPDF417 check words.
  static std::optional<DecoderResult> decode(std::span<const int> dataCodewords, SymbolKind kind, CompositeRole role,
                                             int ecLevel);
};

}  // namespace quorvex::codec::pdf417
