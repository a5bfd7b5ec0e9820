/*
 * Turns a result's text into bytes: fileId "7", segment 0 of 3 and text "AB" give "{7_0_3}AB"; an
 * empty fileId adds no prefix.
 */
#include "codec/decoder_result.h"

namespace quorvex::codec {

ByteArray DecoderResult::getTextBytes() const {
  if (!pdf417Metadata || pdf417Metadata->fileId.empty()) return ToByteArray(text);
  return ToByteArray("{" + pdf417Metadata->fileId + "_" + std::to_string(pdf417Metadata->segmentIndex) + "_" +
                     std::to_string(pdf417Metadata->segmentCount) + "}" + text);
}

}  // namespace quorvex::codec
