#pragma once

#include <optional>

#include "codec/decoder_result.h"
#include "codemodel/decoded_barcode.h"

namespace quorvex::fuzz {

// Takes a decoder's result the rest of the way to a caller's text.
inline void ConvertText(const std::optional<codec::DecoderResult>& result) {
  if (!result) return;
  result->getTextBytes();
  qcr::DecodeTextFromEciSegments(result->text, result->eciSegments);
}

}  // namespace quorvex::fuzz
